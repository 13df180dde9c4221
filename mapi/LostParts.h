#pragma once
// The parts of one source item that could not be read: a damaged recipient table, attachment table,
// attachment or attached message. The item is imported with what can be read, and the user is
// told what it lacks. The item and the views the converters read it through share one record;
// one worker thread uses it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Tarvik::MAPI {

// The names of lost parts, alike wherever they are found.
inline constexpr const char* kLostRecipientTable = "the recipient table";
inline constexpr const char* kLostAttachmentTable = "the attachment table";
// "3 of 200 recipients"
std::string LostRows(size_t lost, size_t count, const char* what);
// "attachment 2 (plan.pdf)", counting from 1; "attachment 2" without a name.
std::string AttachmentName(size_t index, const std::optional<std::string>& fileName);

class LostParts {
  public:
    // `part` names what is missing, "the recipient table", "attachment 2 (plan.pdf)"; a part noted
    // before (a table read twice) is not noted again.
    void Note(const std::string& part);

    bool Empty() const { return parts_.empty(); }
    const std::vector<std::string>& Parts() const { return parts_; }
    // The parts joined by "; ".
    std::string Describe() const;

  private:
    std::vector<std::string> parts_;
};

}  // namespace Tarvik::MAPI
