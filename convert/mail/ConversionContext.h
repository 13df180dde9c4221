#pragma once
// What a mail conversion needs beyond the item itself; the caller (the import engine, a tool, a
// test) owns it and hands it to every conversion.

namespace Tarvik::MAPI {

class AddressResolver;

struct ConversionContext {
    // Turns the senders' and recipients' addresses into SMTP addresses (Exchange ones through the
    // job's directory).
    AddressResolver& addresses;
};

}  // namespace Tarvik::MAPI
