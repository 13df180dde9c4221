// Parses and reassembles arbitrary messages, and runs the encoders on arbitrary bytes. Aborts when
// a property that must hold for any input fails:
// - an unchanged parse assembles to exactly the input;
// - after every parsed node is marked modified and rebuilt, rebuilding the parse of that result
//   again gives the same bytes (rebuilding is stable and loses nothing it wrote itself), unless a
//   nested multipart's delimiters can be read as those of one around it (then the structure
//   itself is ambiguous);
// - base64 and quoted-printable decode what they encoded (quoted-printable with CR LF line
//   breaks), also through AddBodyToPart and a parsed part; a file's bytes come back exactly even
//   after every line end was made CR LF;
// - a non-ASCII display name reads back exactly.
// Run by hand: build/fuzz/tests/mime/mime_fuzzer -max_total_time=600 tests/mime/golden

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mime/Mime.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void TouchFieldBody(mimepp::FieldBody& body);

void TouchMailbox(mimepp::Mailbox& mailbox) {
    (void)mailbox.DisplayName().DecodedText();
    mailbox.SetModified();
}

void TouchFieldBody(mimepp::FieldBody& body) {
    if (auto* list = dynamic_cast<mimepp::AddressList*>(&body)) {
        for (size_t i = 0; i < list->NumAddresses(); ++i) {
            TouchFieldBody(list->AddressAt(i));
        }
    } else if (auto* mailboxes = dynamic_cast<mimepp::MailboxList*>(&body)) {
        for (size_t i = 0; i < mailboxes->NumMailboxes(); ++i) {
            TouchMailbox(mailboxes->MailboxAt(i));
        }
    } else if (auto* group = dynamic_cast<mimepp::Group*>(&body)) {
        TouchFieldBody(group->MailboxList());
    } else if (auto* mailbox = dynamic_cast<mimepp::Mailbox*>(&body)) {
        TouchMailbox(*mailbox);
    } else if (auto* type = dynamic_cast<mimepp::MediaType*>(&body)) {
        for (size_t i = 0; i < type->NumParameters(); ++i) {
            type->ParameterAt(i).SetModified();
        }
    } else if (auto* disposition = dynamic_cast<mimepp::DispositionType*>(&body)) {
        (void)disposition->TypeCode();
        for (size_t i = 0; i < disposition->NumParameters(); ++i) {
            disposition->ParameterAt(i).SetModified();
        }
    } else if (auto* text = dynamic_cast<mimepp::Text*>(&body)) {
        for (size_t i = 0; i < text->NumEncodedWords(); ++i) {
            text->EncodedWordAt(i).SetModified();
        }
    } else if (auto* id = dynamic_cast<mimepp::MsgId*>(&body)) {
        (void)id->LocalPart();
    }
    body.SetModified();
}

// True when a delimiter line of the multipart `entity` (if it is one) would start with the
// delimiter of one of the multiparts around it; `boundaries` gets its boundary.
bool HasAmbiguousBoundary(mimepp::Entity& entity, std::vector<std::string>& boundaries) {
    mimepp::Field* field = entity.Headers().HasField("Content-Type");
    auto* type = field ? dynamic_cast<mimepp::MediaType*>(&field->FieldBody()) : nullptr;
    if (!type || type->TypeCode() != mimepp::TypeCode::Multipart) {
        return false;
    }
    std::string boundary = type->GetBoundary().Str();
    bool ambiguous = false;
    for (const std::string& outer : boundaries) {
        ambiguous = ambiguous || boundary.starts_with(outer);
    }
    boundaries.push_back(boundary);
    return ambiguous;
}

// Marks every parsed node modified, decoding bodies on the way; returns whether the structure is
// ambiguous. Parts below the parse depth keep their text unparsed and are left alone.
bool TouchEntity(mimepp::Entity& entity, int level, std::vector<std::string> boundaries) {
    if (level > mimepp::kMaxParseLevel) {
        return false;
    }
    bool ambiguous = HasAmbiguousBoundary(entity, boundaries);
    mimepp::Headers& headers = entity.Headers();
    for (size_t i = 0; i < headers.NumFields(); ++i) {
        TouchFieldBody(headers.FieldAt(i).FieldBody());
        headers.FieldAt(i).SetModified();
    }
    mimepp::Body& body = entity.Body();
    if (mimepp::Field* field = headers.HasField("Content-Transfer-Encoding")) {
        auto& encoding = dynamic_cast<mimepp::TransferEncodingType&>(field->FieldBody());
        if (encoding.TypeCode() == mimepp::TransferEncodingCode::Base64) {
            (void)mimepp::Base64Decode(body.AsString().View());
        } else if (encoding.TypeCode() == mimepp::TransferEncodingCode::QuotedPrintable) {
            (void)mimepp::QuotedPrintableDecode(body.AsString().View());
        }
    }
    for (size_t i = 0; i < body.NumBodyParts(); ++i) {
        ambiguous = TouchEntity(body.BodyPartAt(i), level + 1, boundaries) || ambiguous;
    }
    if (body.Message()) {
        ambiguous = TouchEntity(*body.Message(), level + 1, boundaries) || ambiguous;
    }
    body.SetModified();
    headers.SetModified();
    entity.SetModified();
    return ambiguous;
}

struct Rebuild {
    std::string text;
    bool ambiguous;
};

Rebuild Rebuilt(const std::string& text) {
    mimepp::Message message;
    message.FromString(text);
    message.Parse();
    bool ambiguous = TouchEntity(message, 0, {});
    message.Assemble();
    return {message.AsString().Str(), ambiguous};
}

std::string WithCrLf(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
            out += '\r';
        }
        out += bytes[i];
    }
    return out;
}

// Every bare CR and bare LF made CR LF.
std::string Canonical(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            out += "\r\n";
            i += bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 1 : 0;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

void CheckMessage(const std::string& input) {
    mimepp::Message message;
    message.FromString(input);
    message.Parse();
    message.Assemble();
    Check(message.AsString() == input);
    Rebuild once = Rebuilt(input);
    if (!once.ambiguous) {
        Check(Rebuilt(once.text).text == once.text);
    }
}

void CheckEncoders(const std::string& bytes, bool normalise) {
    Check(mimepp::Base64Decode(mimepp::Base64Encode(bytes).View()) == bytes);
    Check(mimepp::QuotedPrintableDecode(mimepp::QuotedPrintableEncode(bytes).View()) == WithCrLf(bytes));

    mimepp::BodyPart part;
    Tarvik::MAPI::Util::AddBodyToPart(part, bytes.data(), bytes.size(), normalise);
    part.Assemble();
    mimepp::BodyPart parsed;
    parsed.FromString(part.AsString());
    parsed.Parse();
    // A file (no normalisation) must come back exactly, even from a server that makes every line end
    // CR LF.
    std::string body = normalise ? parsed.Body().AsString().Str() : Canonical(parsed.Body().AsString().Str());
    std::string expected = normalise ? WithCrLf(bytes) : bytes;
    switch (parsed.Headers().ContentTransferEncoding().TypeCode()) {
        case mimepp::TransferEncodingCode::Base64:
            Check(mimepp::Base64Decode(body) == expected);
            break;
        case mimepp::TransferEncodingCode::QuotedPrintable:
            Check(mimepp::QuotedPrintableDecode(body) == (normalise ? WithCrLf(expected) : expected));
            break;
        default:
            Check(body == expected);
    }
}

void CheckDisplayName(const std::string& name) {
    bool ascii = true;
    for (unsigned char c : name) {
        ascii = ascii && c < 0x80;
    }
    if (ascii) {
        return;  // plain names are written as they are, white space folded like any header text
    }
    mimepp::Message message;
    auto mailbox = std::make_unique<mimepp::Mailbox>();
    mailbox->SetDisplayName(name, "UTF-8");
    mailbox->SetLocalPart("a");
    message.Headers().From().AddMailbox(std::move(mailbox));
    message.Assemble();
    mimepp::Message parsed;
    parsed.FromString(message.AsString());
    parsed.Parse();
    Check(parsed.Headers().From().NumMailboxes() == 1);
    Check(parsed.Headers().From().MailboxAt(0).DisplayName().DecodedText() == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    CheckMessage(input);
    CheckEncoders(input, size % 2 == 0);
    CheckDisplayName(input.substr(0, 300));
    return 0;
}
