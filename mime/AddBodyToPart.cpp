/*
 * Stores a body in a MIME part together with its Content-Transfer-Encoding, either from bytes in
 * memory or from a byte source that is read again later. AddBodyToPart can first add CRs before
 * bare LFs, then lets a chooser pick 7bit, quoted-printable or Base64 and encodes at once.
 * AddFileSourceToPart scans the whole source once, then keeps it raw or wrapped in a Base64Source.
 */
#include "mime/AddBodyToPart.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "mime/Base64.h"
#include "mime/QuotedPrintable.h"
#include "mime/TransferEncoding.h"
#include "mime/TransferEncodingType.h"
#include "runtime/Log.h"

namespace Tarvik::MAPI::Util {
namespace {

// A CR is added only before an LF whose previous input byte is not CR, so "a\nb\r\n" becomes
// "a\r\nb\r\n". The reserve allows for about one added CR per 32 bytes.
std::string WithCrBeforeEveryLf(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 32 + 16);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
            out.push_back('\r');
        }
        out.push_back(bytes[i]);
    }
    return out;
}

}  // namespace

void AddBodyToPart(mimepp::Entity& part, const char* bytes, size_t length, bool normaliseLineEnds) {
    if (!bytes) {
        LogLine("Tarvik::MAPI::Util::AddBodyToPart: No body pStr found");
        return;
    }
    // `data` views the bytes in `normalised`, so `normalised` must outlive the encoding. A 7bit
    // body moves it into the result instead of copying it.
    std::string normalised;
    std::string_view data(bytes, length);
    if (normaliseLineEnds) {
        normalised = WithCrBeforeEveryLf(data);
        data = normalised;
    }
    mimepp::String encoded;
    // Base64 is the default, so the quoted-printable fallback below is labelled correctly.
    const char* encodingWord = "Base64";
    mimepp::BodyEncoding choice = normaliseLineEnds
                                      ? mimepp::ChooseTransferEncoding(data.data(), data.size())
                                      : mimepp::ChooseFileTransferEncoding(data.data(), data.size());
    switch (choice) {
        case mimepp::BodyEncoding::SevenBit:
            encodingWord = "7bit";
            encoded = normaliseLineEnds ? mimepp::String(std::move(normalised)) : mimepp::String(data);
            break;
        case mimepp::BodyEncoding::QuotedPrintable:
            try {
                encoded = mimepp::QuotedPrintableEncode(data);
                encodingWord = "Quoted-printable";
            } catch (const std::exception&) {
                encoded = mimepp::Base64Encode(data);
            }
            break;
        case mimepp::BodyEncoding::Base64:
            encoded = mimepp::Base64Encode(data);
            break;
    }
    part.Headers().ContentTransferEncoding().SetText(encodingWord);
    part.Body().SetText(encoded);
}

void AddFileSourceToPart(mimepp::Entity& part, std::shared_ptr<const tvk::ByteSource> file) {
    constexpr size_t kPiece = 1024 * 1024;
    const uint64_t size = file->Size();
    mimepp::EncodingScan scan(mimepp::EncodingScan::Kind::File, size);
    std::string piece(static_cast<size_t>(std::min<uint64_t>(size, kPiece)), '\0');
    bool scanning = true;
    // Each pass first shrinks the piece to what is left, so 2.5 MiB is read as 1, 1 and 0.5 MiB,
    // and an empty file reads nothing.
    for (uint64_t done = 0; done < size; done += piece.size()) {
        piece.resize(static_cast<size_t>(std::min<uint64_t>(size - done, kPiece)));
        tvk::ReadExactly(*file, done, piece.data(), piece.size());
        // After Feed returns false, the remaining pieces are still read, so an unreadable file
        // still throws here, but they are no longer fed to the scan.
        scanning = scanning && scan.Feed(piece);
    }
    bool sevenBit = scan.Result() == mimepp::BodyEncoding::SevenBit;
    std::shared_ptr<const tvk::ByteSource> text =
        sevenBit ? std::move(file) : std::make_shared<mimepp::Base64Source>(std::move(file));
    part.Headers().ContentTransferEncoding().SetText(sevenBit ? "7bit" : "Base64");
    part.Body().SetText(mimepp::String::FromSource(std::move(text)));
}

}  // namespace Tarvik::MAPI::Util
