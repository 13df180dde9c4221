/*
 * Saves a failed item as a .msg file. The whole content is read through ReadMessageContent first,
 * then a unique name is claimed with mode 0600 and MsgFileWriter writes the file there. Properties
 * the writer skips are logged and the file is kept; a write that throws removes the file.
 */
#include "mapi/MessageFile.h"

#include <unistd.h>

#include "base/Hex.h"
#include "base/UniqueFile.h"
#include "mapi/platform/MessageContentReader.h"
#include "msgfile/MsgFileWriter.h"
#include "runtime/Log.h"

namespace Tarvik::MAPI {

std::optional<std::filesystem::path> SaveMessageFile(IMessage& message, const std::filesystem::path& path) {
    msgfile::MessageContent content;
    HRESULT hr = ReadMessageContent(message, content);
    if (FAILED(hr)) {
        LogLine("**Warning**: the message could not be read for %s: error 0x%x", path.c_str(),
                static_cast<unsigned>(hr));
        return std::nullopt;
    }
    // The name is claimed first; the writer then puts the finished file in its place.
    UniqueFile claimed = CreateUniqueFile(path.string(), 0600);
    if (claimed.fd < 0) {
        LogLine("**Warning**: no message file can be created as %s", path.c_str());
        return std::nullopt;
    }
    // Only the name is needed from the claim, since the writer opens the path itself.
    close(claimed.fd);
    std::filesystem::path written = claimed.path;
    try {
        msgfile::MsgFileResult result = msgfile::MsgFileWriter::Write(content, written);
        for (const auto& skipped : result.skipped) {
            LogLine("**Warning**: %s: property 0x%08x of the %s is not in the file: %s", written.c_str(),
                    skipped.tag, skipped.object.c_str(), skipped.reason.c_str());
        }
        return written;
    } catch (const std::exception& error) {
        LogLine("**Warning**: the message file %s could not be written: %s", written.c_str(), error.what());
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the catch block.
        std::filesystem::remove(written, ignored);
        return std::nullopt;
    }
}

// Example: folder "out" with prefix "12-" gives "out/12-<hex of the entry id>.msg".
std::filesystem::path FailedItemFileName(const std::filesystem::path& folder, const EntryId& entryId,
                                         const std::string& prefix) {
    return folder / (prefix + Hex::Encode(entryId) + ".msg");
}

}  // namespace Tarvik::MAPI
