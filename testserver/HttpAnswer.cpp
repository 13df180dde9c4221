/*
 * Applies scripted test-scenario behaviour to HTTP answers. ConsultScenario asks the scenario for
 * a decision about the request, sleeps for any delay, records a description of what happened on
 * the request record, and returns the action. ScriptedAnswer turns that action into the answer to
 * send, either replacing the normal answer or marking it for disconnection. DescribeAction
 * supplies the text used in the record.
 */
#include "testserver/HttpAnswer.h"

#include <chrono>
#include <thread>

namespace Tarvik::TestServer {

namespace {

const char* TimingName(Timing when) {
    switch (when) {
        case Timing::Before:
            return "before";
        case Timing::After:
            return "after";
        case Timing::Middle:
            return "middle";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

}  // namespace

// Only HttpError, Answer and Close change the answer. HttpError always uses a text/html content
// type. Close keeps the normal answer, and only Timing::Middle cuts it mid-answer; Before and
// After both disconnect before it.
HttpAnswer ScriptedAnswer(const ScenarioAction& action, HttpAnswer normal) {
    switch (action.kind) {
        case ActionKind::HttpError:
            return HttpAnswer{action.status, "text/html", action.body, Disconnect::None};
        case ActionKind::Answer:
            return HttpAnswer{action.status, action.contentType, action.body, Disconnect::None};
        case ActionKind::Close:
            normal.disconnect =
                action.when == Timing::Middle ? Disconnect::MiddleOfAnswer : Disconnect::BeforeAnswer;
            return normal;
        default:
            return normal;
    }
}

// An empty scenario returns at once, without calling Decide or touching the record.
std::optional<ScenarioAction> ConsultScenario(Scenario& scenario, const RequestFacts& facts,
                                              RequestRecord& record) {
    if (scenario.Empty()) {
        return std::nullopt;
    }
    ScenarioDecision decision = scenario.Decide(facts);
    // Joins descriptions with ", ", e.g. "delay 200 ms, close before".
    auto note = [&](const std::string& text) {
        record.scenario += (record.scenario.empty() ? "" : ", ") + text;
    };
    if (decision.delayMs > 0) {
        note("delay " + std::to_string(decision.delayMs) + " ms");
        // The sleep blocks the calling thread before the action is returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(decision.delayMs));
    }
    if (decision.action) {
        note(DescribeAction(*decision.action));
    }
    return decision.action;
}

std::string DescribeAction(const ScenarioAction& action) {
    switch (action.kind) {
        case ActionKind::Fault:
            return "fault " + action.code;
        case ActionKind::HttpError:
            return "httpError " + std::to_string(action.status) + " " + TimingName(action.when);
        case ActionKind::Answer:
            return "answer " + std::to_string(action.status) + " " + TimingName(action.when);
        case ActionKind::Delay:
            return "delay " + std::to_string(action.delayMs) + " ms";
        case ActionKind::Close:
            return std::string("close ") + TimingName(action.when);
        case ActionKind::ExpireSession:
            return "expireSession";
        case ActionKind::Lose:
            return "lose";
    }
    return "";
}

}  // namespace Tarvik::TestServer
