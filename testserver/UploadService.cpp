/*
 * Serves a raw-format file upload. It reads the auth token from the Cookie header, consults the
 * test scenario, checks format, session, admin rights and size, and parses the multipart form for
 * exactly one file part, which it stores as a single-use upload whose token goes back in the body.
 * Each refusal is thrown as an UploadFailure and caught at the end of Handle, so it is recorded
 * and still passes through any scenario action that is waiting to shape the answer. A Lose action
 * lets the upload go through a transaction begun to lose its writes, so the client gets a token
 * that the store does not keep.
 */
#include "testserver/UploadService.h"

#include "testserver/Encoding.h"
#include "testserver/HeaderParameters.h"
#include "testserver/MultipartForm.h"

namespace Tarvik::TestServer {

namespace {

// An answer in the raw upload format; the reason loses any comma or quote of its own.
HttpAnswer RawAnswer(int status, std::string reason) {
    // The body is a comma-separated list with the reason in single quotes, so these characters
    // would break it: status 400 with reason "it's, bad" gives 400,'it;s; bad'.
    for (char& c : reason) {
        if (c == ',' || c == '\'') {
            c = ';';
        }
    }
    return HttpAnswer{status, "text/plain", std::to_string(status) + ",'" + reason + "'", Disconnect::None};
}

struct CookieToken {
    std::string token;
    bool adminCookie = false;
};

// Splits the header on ';', trims each pair and splits it at its first '='; a pair without '='
// gets an empty value. The admin cookie wins over the plain one in either order, and among cookies
// of one name the last counts: "TV_ADMIN_AUTH_TOKEN=a; TV_AUTH_TOKEN=b" gives {"a", true}.
CookieToken TokenFromCookie(std::string_view header) {
    CookieToken result;
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        // At the last pair find returns npos, which substr takes as "to the end".
        std::string pair = TrimBlanks(header.substr(pos, end == std::string_view::npos ? end : end - pos));
        size_t equals = pair.find('=');
        std::string name = pair.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
        if (name == "TV_ADMIN_AUTH_TOKEN") {
            result = CookieToken{value, true};
        } else if (name == "TV_AUTH_TOKEN" && !result.adminCookie) {
            result = CookieToken{value, false};
        }
        if (end == std::string_view::npos) {
            break;
        }
        pos = end + 1;
    }
    return result;
}

// Carries a finished error answer out of the checks in Handle, so each refusal is one throw.
class UploadFailure : public std::runtime_error {
  public:
    explicit UploadFailure(HttpAnswer answer) : std::runtime_error(answer.body), answer_(std::move(answer)) {}
    const HttpAnswer& Answer() const { return answer_; }

  private:
    HttpAnswer answer_;
};

}  // namespace

HttpAnswer UploadService::Handle(const UploadRequest& request, RequestRecord& record) {
    record.operation = "upload";
    CookieToken cookie = TokenFromCookie(request.cookie);
    Session session;
    TokenState state = state_.sessions.Check(cookie.token, session);
    // An expired session still names its account in the record, although the request is refused
    // further down.
    if (state == TokenState::Valid || state == TokenState::Expired) {
        record.account = session.account->name;
    }
    // The scenario is consulted before any check, so a scripted fault or expiry applies even to a
    // request that would otherwise be refused.
    std::optional<ScenarioAction> action = ConsultScenario(
        state_.scenario, RequestFacts{"upload", record.account, std::nullopt, request.body}, record);
    std::optional<ScenarioAction> pending;
    bool lose = false;
    HttpAnswer answer;
    try {
        if (action) {
            if (action->kind == ActionKind::Fault) {
                throw UploadFailure(RawAnswer(500, action->code));
            }
            if (action->kind == ActionKind::ExpireSession) {
                state_.sessions.Expire(cookie.token);
                throw UploadFailure(RawAnswer(401, "authtoken expired"));
            }
            // Lose leaves the answer as it would be and only rolls the upload back at commit.
            // Other actions timed Before answer at once and store nothing; the rest wait in
            // pending.
            if (action->kind == ActionKind::Lose) {
                lose = true;
            } else if (action->when == Timing::Before) {
                record.result = action->kind == ActionKind::Close ? "dropped" : "scripted answer";
                return ScriptedAnswer(*action, HttpAnswer{});
            } else {
                pending = action;
            }
        }
        // The format is checked before the session, so a non-raw request without a token gets 400,
        // not 401.
        if (request.format != "raw") {
            throw UploadFailure(RawAnswer(400, "only fmt=raw is served"));
        }
        if (state == TokenState::Expired) {
            throw UploadFailure(RawAnswer(401, "authtoken expired"));
        }
        if (state != TokenState::Valid) {
            throw UploadFailure(RawAnswer(401, "no valid authtoken present"));
        }
        // A plain token cookie is accepted for any valid session; the admin cookie must carry an
        // admin session.
        if (cookie.adminCookie && !session.admin) {
            throw UploadFailure(RawAnswer(401, "TV_ADMIN_AUTH_TOKEN does not hold an admin auth token"));
        }
        // The limit applies to the whole body, form framing included, before any parsing.
        if (static_cast<int64_t>(request.body.size()) > state_.config.maxUploadBytes) {
            throw UploadFailure(RawAnswer(413, "upload larger than the limit"));
        }
        std::vector<FormPart> parts;
        try {
            parts = ParseMultipartForm(request.body,
                                       BodyBoundary(request.body, FormBoundary(request.contentType)));
        } catch (const FormError& error) {
            throw UploadFailure(RawAnswer(400, error.what()));
        }
        const FormPart* file = nullptr;
        for (const FormPart& part : parts) {
            // Parts without a filename are form fields and are skipped; a second file part is
            // refused.
            if (part.filename) {
                if (file != nullptr) {
                    throw UploadFailure(RawAnswer(400, "one file per upload"));
                }
                file = &part;
            }
        }
        if (file == nullptr) {
            throw UploadFailure(RawAnswer(400, "the form holds no file"));
        }
        const std::string& encoding = file->transferEncoding;
        // The content is stored as received, so only identity encodings pass; an absent encoding
        // counts as one.
        if (!encoding.empty() && encoding != "binary" && encoding != "8bit" && encoding != "7bit") {
            throw UploadFailure(RawAnswer(400, "unsupported Content-Transfer-Encoding " + encoding));
        }
        // The token begins with the account's uuid and a colon, followed by random hex.
        UploadRecord upload{session.account->uuid + ":" + RandomHex(16), session.account->id, *file->filename,
                            file->contentType, std::string(file->content)};
        auto transaction = state_.store.Begin(lose);
        transaction->InsertUpload(upload);
        transaction->Commit();
        record.result = "ok";
        answer = HttpAnswer{200, "text/plain", "200,'null','" + upload.token + "'", Disconnect::None};
    } catch (const UploadFailure& failure) {
        record.result = failure.Answer().body;
        answer = failure.Answer();
    }
    // A pending After action gets the answer actually built, success or refusal.
    return pending ? ScriptedAnswer(*pending, std::move(answer)) : answer;
}

}  // namespace Tarvik::TestServer
