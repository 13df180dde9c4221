/*
 * Reads scripted HTTP conversations from scenario files and checks received requests against them.
 * Parser walks a file's lines once with a cursor, opening an exchange at each "===" line and
 * filling it from a ">>> request" section and a "<<< " answer; includes are parsed recursively and
 * a sequence reorders the result. Sections get %{NAME} variables filled in and %{LENGTH} set to
 * the body length, while %{BOUNDARY} is left for Compare, which accepts any well-formed boundary
 * there, the same one each time.
 */
#include "tests/support/HttpScenario.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

namespace {

// The 11-character placeholder stands for a boundary of 28: the 8-character start plus 20
// characters of the alphabet below, as IsBoundary checks.
constexpr std::string_view kBoundaryPlaceholder = "%{BOUNDARY}";
constexpr size_t kBoundaryLength = 28;
constexpr std::string_view kBoundaryStart = "--B-00=_";
constexpr std::string_view kBoundaryAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$%";

// Lines that end a section or a sequence: a marker alone or followed by a blank.
bool IsMarker(const std::string& line) {
    return line.starts_with("=== ") || line.starts_with(">>> ") || line.starts_with("<<< ") ||
           line == "===" || line == ">>>" || line == "<<<";
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Searching again past the inserted text keeps a replacement that contains the searched text from
// being replaced again.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

class Parser {
  public:
    // Trailing carriage returns are stripped, so files read alike with either line ending; CRLF
    // and LF go in with emplace, so values the test gives keep precedence.
    Parser(const std::filesystem::path& file, std::map<std::string, std::string> variables)
        : file_(file), variables_(std::move(variables)) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            throw std::runtime_error("cannot read scenario " + file.string());
        }
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines_.push_back(line);
        }
        variables_.emplace("CRLF", "\r\n");
        variables_.emplace("LF", "\n");
    }

    // Dispatch is by the start of each line, so an include with exactly three words and the
    // sequence line must be tested before the plain "===" that opens a named exchange. Included
    // exchanges are appended where the include stands, parsed with a copy of the variables. When a
    // sequence was read, the result follows it instead of file order.
    std::vector<HttpScenario::Exchange> Parse() {
        std::vector<HttpScenario::Exchange> exchanges;
        std::optional<std::vector<std::string>> order;
        while (at_ < lines_.size()) {
            const std::string& line = lines_[at_];
            std::vector<std::string> words = Words(line);
            if (line.empty() || line.starts_with('#')) {
                ++at_;
            } else if (line.starts_with("=== include ") && words.size() == 3) {
                std::vector<HttpScenario::Exchange> included =
                    Parser(file_.parent_path() / words[2], variables_).Parse();
                exchanges.insert(exchanges.end(), included.begin(), included.end());
                ++at_;
            } else if (line.starts_with("=== sequence")) {
                ++at_;
                order = ReadSequence();
            } else if (line.starts_with("===")) {
                exchanges.emplace_back().name = words.size() > 1 ? words[1] : "";
                ++at_;
            } else if (line.starts_with(">>> request")) {
                RequireExchange(exchanges).request = ReadSection(words, true);
            } else if (line.starts_with("<<< ")) {
                ReadAnswer(RequireExchange(exchanges), words);
            } else {
                Fail("unexpected line");
            }
        }
        return order ? Ordered(exchanges, *order) : exchanges;
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error(file_.string() + ":" + std::to_string(at_ + 1) + ": " + what);
    }

    // A request or answer before any "===" line goes into an unnamed exchange created here.
    HttpScenario::Exchange& RequireExchange(std::vector<HttpScenario::Exchange>& exchanges) {
        if (exchanges.empty()) {
            exchanges.emplace_back();
        }
        return exchanges.back();
    }

    // Collects names across lines up to the next marker, skipping comment lines; a later sequence
    // replaces an earlier one.
    std::vector<std::string> ReadSequence() {
        std::vector<std::string> names;
        for (; at_ < lines_.size() && !IsMarker(lines_[at_]); ++at_) {
            if (!lines_[at_].starts_with('#')) {
                for (std::string& name : Words(lines_[at_])) {
                    names.push_back(std::move(name));
                }
            }
        }
        return names;
    }

    // Each name takes a copy of the first exchange of that name, so repeating a name repeats the
    // exchange; an unknown name throws.
    std::vector<HttpScenario::Exchange> Ordered(const std::vector<HttpScenario::Exchange>& exchanges,
                                                const std::vector<std::string>& order) const {
        std::vector<HttpScenario::Exchange> sequence;
        for (const std::string& name : order) {
            auto found = std::find_if(exchanges.begin(), exchanges.end(),
                                      [&](const auto& e) { return e.name == name; });
            if (found == exchanges.end()) {
                throw std::runtime_error(file_.string() + ": the sequence names an unknown exchange " + name);
            }
            sequence.push_back(*found);
        }
        return sequence;
    }

    // close, reset and silence read no section and only set the action; a reply scans every word
    // for delay=, cut= and close, then reads its section.
    void ReadAnswer(HttpScenario::Exchange& exchange, const std::vector<std::string>& words) {
        const std::string& kind = words.at(1);
        if (kind == "close" || kind == "reset" || kind == "silence") {
            exchange.action = kind == "close"   ? HttpScenario::Action::Close
                              : kind == "reset" ? HttpScenario::Action::Reset
                                                : HttpScenario::Action::Silence;
            ++at_;
            return;
        }
        if (kind != "reply") {
            Fail("unknown answer " + kind);
        }
        for (const std::string& option : words) {
            if (option.starts_with("delay=")) {
                exchange.delay = std::chrono::milliseconds(std::stoi(option.substr(6)));
            } else if (option.starts_with("cut=")) {
                exchange.cut = std::stoul(option.substr(4));
            } else if (option == "close") {
                exchange.closeAfterReply = true;
            }
        }
        exchange.reply = ReadSection(words, false);
    }

    // Reads the section that starts at the current marker line.
    std::string ReadSection(const std::vector<std::string>& markerWords, bool isRequest) {
        // The head runs to the first blank line or marker without its comment lines; after the
        // blank line the body runs to the next marker, keeping lines that start with '#', and
        // loses trailing blank lines. Head lines always end in CRLF; body lines are joined with LF
        // unless the marker has the word crlf.
        bool crlf = std::find(markerWords.begin(), markerWords.end(), "crlf") != markerWords.end();
        ++at_;
        std::vector<std::string> head;
        for (; at_ < lines_.size() && !IsMarker(lines_[at_]) && !lines_[at_].empty(); ++at_) {
            if (!lines_[at_].starts_with('#')) {
                head.push_back(lines_[at_]);
            }
        }
        std::vector<std::string> body;
        if (at_ < lines_.size() && lines_[at_].empty()) {
            for (++at_; at_ < lines_.size() && !IsMarker(lines_[at_]); ++at_) {
                body.push_back(lines_[at_]);
            }
        }
        while (!body.empty() && body.back().empty()) {
            body.pop_back();
        }
        std::string bodyText;
        for (size_t i = 0; i < body.size(); ++i) {
            bodyText += (i > 0 ? (crlf ? "\r\n" : "\n") : "") + body[i];
        }
        bodyText = Substitute(bodyText);
        size_t length = bodyText.size();
        // Each %{BOUNDARY} counts as 28 bytes: a 30-byte body with one placeholder gives 30 - 11 +
        // 28 = 47. Reply lengths are the literal ones.
        if (isRequest) {
            // The boundary placeholder stands for a boundary of fixed length.
            size_t count = 0;
            for (size_t at = bodyText.find(kBoundaryPlaceholder); at != std::string::npos;
                 at = bodyText.find(kBoundaryPlaceholder, at + 1)) {
                ++count;
            }
            length = length - count * kBoundaryPlaceholder.size() + count * kBoundaryLength;
        }
        std::string headText;
        for (const std::string& line : head) {
            headText += line + "\r\n";
        }
        // The head is substituted before %{LENGTH} is replaced, so a test variable named LENGTH
        // would take its place.
        headText = Substitute(headText);
        ReplaceAll(headText, "%{LENGTH}", std::to_string(length));
        return headText + "\r\n" + bodyText;
    }

    // Fills %{NAME} with the test's variables; %{LENGTH} and %{BOUNDARY} stay for later.
    std::string Substitute(const std::string& text) const {
        // Unknown names other than LENGTH and BOUNDARY throw; a "%{" without a closing brace is
        // copied with the rest of the text.
        std::string result;
        size_t at = 0;
        while (at < text.size()) {
            size_t start = text.find("%{", at);
            size_t end = start == std::string::npos ? std::string::npos : text.find('}', start);
            if (end == std::string::npos) {
                result.append(text, at);
                break;
            }
            result.append(text, at, start - at);
            std::string name = text.substr(start + 2, end - start - 2);
            auto value = variables_.find(name);
            if (value != variables_.end()) {
                result += value->second;
            } else if (name == "LENGTH" || name == "BOUNDARY") {
                result.append(text, start, end - start + 1);
            } else {
                throw std::runtime_error(file_.string() + ": no value for %{" + name + "}");
            }
            at = end + 1;
        }
        return result;
    }

    std::filesystem::path file_;
    std::map<std::string, std::string> variables_;
    std::vector<std::string> lines_;
    size_t at_ = 0;
};

// Up to 100 bytes from 40 before the position, with CR and LF written as \r and \n so the excerpt
// cannot break the message's lines.
std::string Excerpt(const std::string& text, size_t at) {
    size_t start = at > 40 ? at - 40 : 0;
    std::string excerpt = text.substr(start, 100);
    ReplaceAll(excerpt, "\r", "\\r");
    ReplaceAll(excerpt, "\n", "\\n");
    return excerpt;
}

bool IsBoundary(std::string_view text) {
    return text.size() == kBoundaryLength && text.starts_with(kBoundaryStart) &&
           text.substr(kBoundaryStart.size()).find_first_not_of(kBoundaryAlphabet) == std::string_view::npos;
}

}  // namespace

// The whole file, includes too, is parsed here, so a malformed scenario throws from the
// constructor.
HttpScenario::HttpScenario(const std::filesystem::path& file, std::map<std::string, std::string> variables)
    : sequence_(Parser(file, std::move(variables)).Parse()) {}

// Walks template and received text together: literal bytes must match one for one, and each
// placeholder takes 28 received bytes that must form a boundary equal to the first one accepted.
// For example "a%{BOUNDARY}b" matches "a", a 28-byte boundary and "b", nothing more. Gives an
// empty string on a match, otherwise the reason, the received offset and excerpts of both texts.
std::string HttpScenario::Compare(const std::string& requestTemplate, const std::string& received) {
    size_t expectedAt = 0;
    size_t receivedAt = 0;
    std::optional<std::string> boundary;
    auto mismatch = [&](const std::string& why) {
        return why + " at byte " + std::to_string(receivedAt) + "\n  expected: ..." +
               Excerpt(requestTemplate, expectedAt) + "\n  received: ..." + Excerpt(received, receivedAt);
    };
    while (expectedAt < requestTemplate.size()) {
        size_t placeholder = requestTemplate.find(kBoundaryPlaceholder, expectedAt);
        size_t literalEnd = placeholder == std::string::npos ? requestTemplate.size() : placeholder;
        for (; expectedAt < literalEnd; ++expectedAt, ++receivedAt) {
            if (receivedAt >= received.size() || received[receivedAt] != requestTemplate[expectedAt]) {
                return mismatch("the request differs");
            }
        }
        if (placeholder == std::string::npos) {
            break;
        }
        std::string candidate = received.substr(receivedAt, kBoundaryLength);
        if (!IsBoundary(candidate) || (boundary && candidate != *boundary)) {
            return mismatch("no (or another) multipart boundary");
        }
        boundary = candidate;
        expectedAt += kBoundaryPlaceholder.size();
        receivedAt += kBoundaryLength;
    }
    // Extra received bytes after the template's end are a mismatch too.
    if (receivedAt != received.size()) {
        return mismatch("the request is longer than expected");
    }
    return {};
}

}  // namespace TestSupport
