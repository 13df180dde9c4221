/*
 * Stages one MIME text for upload. Write either renders it into a string (InMemory) or streams it
 * into an anonymous StagingFile (InFile), and returns nullptr when the file path fails. Both kinds
 * expose the result as a ByteSource through Bytes(), and MessageId reads the leading bytes of that
 * source to find the header's Message-ID.
 */
#include "import/StagedMime.h"

#include <algorithm>
#include <sstream>

#include "import/MessageAdder.h"
#include "import/MimeMessageId.h"
#include "import/StagingFile.h"
#include "tarvik/MessageStream.h"

namespace Tarvik::Import {

namespace {

class InMemory : public StagedMime {
  public:
    InMemory(std::string text, uint64_t written) : StagedMime(written), text_(std::move(text)) {}
    const tvk::ByteSource& Bytes() const override { return text_; }

  private:
    tvk::StringSource text_;
};

class InFile : public StagedMime {
  public:
    InFile(std::unique_ptr<StagingFile> file, uint64_t written)
        : StagedMime(written), file_(std::move(file)), bytes_(file_->Descriptor()) {}
    const tvk::ByteSource& Bytes() const override { return bytes_; }

  private:
    std::unique_ptr<StagingFile> file_;
    Tarvik::Mail::FileMessageStream bytes_;
};

constexpr size_t kHeaderReadLimit = 64 * 1024;

}  // namespace

std::unique_ptr<StagedMime> StagedMime::Write(const IMimeText& mime) {
    if (mime.Size() <= kStagedInMemoryUpTo) {
        std::ostringstream out;
        uint64_t written = mime.WriteTo(out);
        return std::make_unique<InMemory>(std::move(out).str(), written);
    }
    std::unique_ptr<StagingFile> file = StagingFile::Create();
    if (!file) {
        return nullptr;
    }
    uint64_t written = 0;
    try {
        written = mime.WriteTo(file->Stream());
    } catch (const std::ios_base::failure&) {
        return nullptr;
    }
    if (!file->Flush()) {
        return nullptr;
    }
    return std::make_unique<InFile>(std::move(file), written);
}

std::string StagedMime::MessageId() const {
    const tvk::ByteSource& bytes = Bytes();
    // Reads at most 64 KiB: a 500-byte message is read whole, while a 200 KiB one is read only up
    // to 65536 bytes, so a Message-ID past that point is not found.
    std::string header(static_cast<size_t>(std::min<uint64_t>(bytes.Size(), kHeaderReadLimit)), '\0');
    tvk::ReadExactly(bytes, 0, header.data(), header.size());
    return MessageIdInHeader(header);
}

}  // namespace Tarvik::Import
