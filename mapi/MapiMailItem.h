#pragma once
// The converter's view of a message opened through the MAPI layer: a Tarvik::MAPI::Message of the
// item walk, or a message embedded in an attachment.
//
// What cannot be read of the item (a damaged recipient or attachment table, an attachment, an
// attached message) is left out and noted in the item's LostParts: a Message's own record, so that
// the item walk can tell the user. Recipients() and Attachments() then give what is readable
// instead of throwing.

#include <memory>
#include <string>

#include "mapi/LostParts.h"
#include "mapi/MailItem.h"
#include "mapi/platform/MapiInterfaces.h"

namespace Tarvik::MAPI {

class Message;

class MapiMailItem : public MailItem {
  public:
    // A message of the item walk, which must stay open while the item is used.
    explicit MapiMailItem(const Message& message);
    // An attached message: its losses go to `lost`, each named after `where` ("attachment 2: ").
    explicit MapiMailItem(std::unique_ptr<IMessage> owned,
                          std::shared_ptr<LostParts> lost = std::make_shared<LostParts>(),
                          std::string where = {});

    std::optional<int64_t> Integer(uint32_t tag) override;
    // Values too large for GetProps are read through their stream; failures throw HRException.
    std::optional<std::string> Bytes(uint32_t tag) override;
    std::vector<RecipientRow> Recipients() override;
    std::vector<std::unique_ptr<MailAttachment>> Attachments() override;

  private:
    SPropValue Value(uint32_t tag);
    void NoteLost(const std::string& part) { lost_->Note(where_ + part); }

    std::unique_ptr<IMessage> owned_;
    IMessage& message_;
    const Message* read_ = nullptr;  // its properties as the item walk read them
    std::shared_ptr<LostParts> lost_;
    std::string where_;
};

}  // namespace Tarvik::MAPI
