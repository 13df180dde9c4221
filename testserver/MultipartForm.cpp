/*
 * Parses multipart/form-data request bodies into FormPart records. FormBoundary takes the boundary
 * from the Content-Type header. BodyBoundary reconciles it with the first line of the body, also
 * accepting a percent-decoded match, and returns the spelling actually used. ParseMultipartForm
 * splits the body on that boundary and reads each part's headers with ParsePartHeaders. Every
 * failure throws FormError.
 */
#include "testserver/MultipartForm.h"

#include <algorithm>

#include "base/Hex.h"
#include "base/Utf8.h"
#include "testserver/HeaderParameters.h"

namespace Tarvik::TestServer {

namespace {

// Rewraps a parameter parse failure as a FormError naming the header.
HeaderParameters Parameters(std::string_view value, const char* what) {
    try {
        return ParseHeaderParameters(value);
    } catch (const std::invalid_argument& error) {
        throw FormError(std::string("invalid ") + what + ": " + error.what());
    }
}

// Lines are separated by CR LF, and the last line may lack one. Field names are case-insensitive,
// and only Content-Disposition, Content-Type and Content-Transfer-Encoding are read; other fields
// are ignored. If Content-Disposition repeats, the last one wins.
FormPart ParsePartHeaders(std::string_view headers) {
    FormPart part;
    bool disposition = false;
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t end = std::min(headers.find("\r\n", pos), headers.size());
        std::string_view line = headers.substr(pos, end - pos);
        // When the last line has no CR LF, pos moves past the end and the loop stops.
        pos = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            throw FormError("malformed part header line");
        }
        std::string name = AsciiLower(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        if (name == "content-disposition") {
            HeaderParameters parsed = Parameters(value, "Content-Disposition");
            auto fieldName = parsed.params.find("name");
            // Only form-data with a name parameter is accepted; filename is optional.
            if (parsed.value != "form-data" || fieldName == parsed.params.end()) {
                throw FormError("part without form-data name");
            }
            part.name = fieldName->second;
            if (auto filename = parsed.params.find("filename"); filename != parsed.params.end()) {
                part.filename = filename->second;
            }
            disposition = true;
        } else if (name == "content-type") {
            part.contentType = TrimBlanks(value);
        } else if (name == "content-transfer-encoding") {
            part.transferEncoding = AsciiLower(TrimBlanks(value));
        }
    }
    if (!disposition) {
        throw FormError("part without Content-Disposition");
    }
    return part;
}

// What cpp-httplib makes of a header value: %XX becomes that byte, %uXXXX that code point in UTF-8.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // %uXXXX needs exactly four hex digits, e.g. "%u00E9" becomes é in UTF-8. Anything else
        // falls through to %XX handling, so "a%2Fb" gives "a/b", and escapes that match neither
        // pattern are copied as written.
        if (text[i] == '%' && i + 5 < text.size() && text[i + 1] == 'u') {
            int value = 0;
            bool hex = true;
            for (size_t k = i + 2; k < i + 6; ++k) {
                hex = hex && Hex::DigitValue(text[k]) >= 0;
                // The max keeps the arithmetic defined for a non-hex digit; value is discarded in
                // that case anyway.
                value = value * 16 + std::max(0, Hex::DigitValue(text[k]));
            }
            if (hex) {
                Utf8::Append(out, static_cast<char32_t>(value));
                i += 5;
                continue;
            }
        }
        if (text[i] == '%' && i + 2 < text.size() && Hex::DigitValue(text[i + 1]) >= 0 &&
            Hex::DigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(Hex::DigitValue(text[i + 1]) * 16 + Hex::DigitValue(text[i + 2]));
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

// Returns the boundary as spelled in the body, since ParseMultipartForm must match the literal
// text. For example, a declared "a b" with a first line "--a%20b" returns "a%20b".
std::string BodyBoundary(std::string_view body, std::string_view declared) {
    size_t lineEnd = body.find("\r\n");
    if (!body.starts_with("--") || lineEnd == std::string_view::npos) {
        throw FormError("form does not start with a boundary line");
    }
    std::string boundary(body.substr(2, lineEnd - 2));
    if (boundary != declared && PercentDecoded(boundary) != declared) {
        throw FormError("form does not start with its boundary");
    }
    return boundary;
}

// The boundary is looked up before the media type is checked but is used only after that check
// passes. An empty boundary is refused.
std::string FormBoundary(std::string_view contentType) {
    HeaderParameters parsed = Parameters(contentType, "Content-Type");
    auto boundary = parsed.params.find("boundary");
    if (parsed.value != "multipart/form-data") {
        throw FormError("Content-Type is not multipart/form-data");
    }
    if (boundary == parsed.params.end() || boundary->second.empty()) {
        throw FormError("multipart/form-data without boundary");
    }
    return boundary->second;
}

// The body must begin with the delimiter, so no preamble is allowed. A closing delimiter may be
// followed only by an optional CR LF.
std::vector<FormPart> ParseMultipartForm(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    const std::string nextDelimiter = "\r\n" + delimiter;
    if (!body.starts_with(delimiter)) {
        throw FormError("form does not start with its boundary");
    }
    std::vector<FormPart> parts;
    size_t pos = delimiter.size();
    while (true) {
        // Reached after a delimiter, this accepts only "--" or "--\r\n" as the end of the form.
        if (body.substr(pos) == "--\r\n" || body.substr(pos) == "--") {
            if (parts.empty()) {
                throw FormError("form without parts");
            }
            return parts;
        }
        if (body.compare(pos, 2, "\r\n") != 0) {
            throw FormError("malformed boundary line");
        }
        pos += 2;
        // A blank line straight after the delimiter means the part has no headers, and so no
        // Content-Disposition.
        if (body.compare(pos, 2, "\r\n") == 0) {
            throw FormError("part without Content-Disposition");
        }
        size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string_view::npos) {
            throw FormError("part header section does not end");
        }
        FormPart part = ParsePartHeaders(body.substr(pos, headersEnd - pos));
        size_t contentStart = headersEnd + 4;
        // The first CR LF + delimiter followed by "--" or CR LF ends the part.
        size_t contentEnd = contentStart;
        while (true) {
            contentEnd = body.find(nextDelimiter, contentEnd);
            if (contentEnd == std::string_view::npos) {
                throw FormError("form without closing boundary");
            }
            size_t after = contentEnd + nextDelimiter.size();
            if (body.compare(after, 2, "--") == 0 || body.compare(after, 2, "\r\n") == 0) {
                break;
            }
            // Resumes one past a false match, e.g. boundary "b" with content containing
            // "\r\n--bx".
            ++contentEnd;
        }
        part.content = body.substr(contentStart, contentEnd - contentStart);
        parts.push_back(std::move(part));
        pos = contentEnd + nextDelimiter.size();
        // A closing "--" followed by more data cannot end the form at the loop's top, so it is
        // refused here.
        if (body.compare(pos, 2, "--") == 0 && body.substr(pos) != "--\r\n" && body.substr(pos) != "--") {
            throw FormError("data after the closing boundary");
        }
    }
}

}  // namespace Tarvik::TestServer
