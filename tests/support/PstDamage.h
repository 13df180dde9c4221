#pragma once
// Damage as a bad disk page leaves it: one block of a PST file overwritten in its middle, so that
// its checksum no longer holds. Tests damage chosen nodes of a pstgen file (a folder, a message, a
// message's recipient table, attachment table or one attachment) and check what the reader and the
// import make of it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// Overwrites the middle of the data block of node `nid`, or of its subnode `subnode` (the recipient
// table 0x692, the attachment table 0x671, an attachment of PstAttachmentNids).
void DamagePstNode(const std::filesystem::path& file, uint32_t nid, std::optional<uint32_t> subnode = {});

// The node of the folder with this display name; 0 when there is none.
uint32_t PstFolderNid(const std::filesystem::path& file, const std::string& name);
// The node of the message with this subject, in any folder; 0 when there is none.
uint32_t PstMessageNid(const std::filesystem::path& file, const std::string& subject);
// The subnodes of a message's attachments, in table order.
std::vector<uint32_t> PstAttachmentNids(const std::filesystem::path& file, uint32_t messageNid);

}  // namespace TestSupport
