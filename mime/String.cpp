/*
 * Implements String as a list of slices over reference-counted buffers or byte sources, keeping
 * size_ equal to the sum of the slice lengths and never holding an empty slice. Appending grows
 * the last buffer in place when this string alone holds it and the slice ends at its end;
 * otherwise it adds a buffer or, for strings of 1024 bytes or more, shares the other string's
 * slices, merging adjacent slices of one buffer. Readers go through ForEachPiece, which reads
 * sources piece by piece, while View joins everything into one buffer that then stays the only
 * slice.
 */
#include "mime/String.h"

#include <algorithm>
#include <cstring>

namespace mimepp {
namespace {

// Appending a string shorter than this copies its bytes: a few hundred bytes are cheaper to copy
// than to track as a slice of their own.
constexpr size_t kShareThreshold = 1024;
// Smallest capacity of a new buffer, so a series of short appends fills one buffer instead of
// starting one each.
constexpr size_t kMinimumCapacity = 64;
// Bytes of a source are handed out in pieces of this size.
constexpr size_t kSourcePiece = 256 * 1024;

}  // namespace

String::String(const char* text) : String(text ? std::string_view(text) : std::string_view()) {}

// A null pointer gives the empty string whatever the length.
String::String(const char* data, size_t length) : String(std::string_view(data, data ? length : 0)) {}

String::String(std::string_view text) {
    Append(text);
}

String::String(const std::string& text) : String(std::string_view(text)) {}

String::String(std::string&& text) {
    // The adopted buffer becomes the only slice; an empty string adds none, so no slice is ever
    // empty.
    if (!text.empty()) {
        size_ = text.size();
        slices_.push_back({std::make_shared<std::string>(std::move(text)), 0, size_, nullptr});
    }
}

String String::FromSource(std::shared_ptr<const tvk::ByteSource> source) {
    String out;
    size_t size = static_cast<size_t>(source->Size());
    // The whole source becomes one slice with no storage; a size of 0 adds nothing.
    out.AppendSlice({nullptr, 0, size, std::move(source)});
    return out;
}

void String::ReadSource(const Slice& slice, PieceFunction each, void* context) {
    // One buffer of at most 256 KiB is reused for every piece: a 600 KiB slice is handed out as
    // 256, 256 and 88 KiB.
    std::string buffer(std::min(slice.length, kSourcePiece), '\0');
    for (size_t done = 0; done < slice.length;) {
        size_t want = std::min(buffer.size(), slice.length - done);
        // Reads start at the slice's own offset in the source, so a substring of a source reads
        // only its range.
        tvk::ReadExactly(*slice.source, slice.offset + done, buffer.data(), want);
        each(context, std::string_view(buffer.data(), want));
        done += want;
    }
}

std::string_view String::View() const {
    if (slices_.empty()) {
        return {};
    }
    // Several slices, or one slice of a source, are joined into a new buffer that replaces them
    // (slices_ is mutable for this), so only the first call pays; copies that shared the old
    // buffers keep them.
    if (slices_.size() > 1 || slices_.front().source) {
        auto joined = std::make_shared<std::string>(Str());
        slices_.assign(1, Slice{std::move(joined), 0, size_, nullptr});
    }
    return slices_.front().View();
}

std::string String::Str() const {
    std::string out;
    out.reserve(size_);
    ForEachPiece([&](std::string_view piece) { out.append(piece); });
    return out;
}

String String::Substr(size_t pos, size_t length) const {
    String out;
    if (pos >= size_) {
        return out;
    }
    length = std::min(length, size_ - pos);
    for (const Slice& slice : slices_) {
        if (length == 0) {
            break;
        }
        // Slices wholly before pos are skipped and pos drops by their length: with slices of 10
        // and 20 bytes, Substr(15, 8) skips the first and takes 8 bytes from offset 5 of the
        // second.
        if (pos >= slice.length) {
            pos -= slice.length;
            continue;
        }
        size_t take = std::min(length, slice.length - pos);
        // The new slice refers to the same buffer or source, so no bytes are copied.
        out.AppendSlice({slice.storage, slice.offset + pos, take, slice.source});
        length -= take;
        pos = 0;
    }
    return out;
}

bool String::CanExtendInPlace() const {
    if (slices_.empty()) {
        return false;
    }
    const Slice& last = slices_.back();
    // Writing in place needs a buffer no copy or substring holds (use_count 1) with the slice
    // reaching its end, so no other slice can see the new bytes.
    return last.storage && last.storage.use_count() == 1 && last.offset + last.length == last.storage->size();
}

String& String::Append(std::string_view bytes) {
    if (bytes.empty()) {
        return *this;
    }
    if (CanExtendInPlace()) {
        slices_.back().storage->append(bytes);
        slices_.back().length += bytes.size();
    } else {
        auto storage = std::make_shared<std::string>();
        storage->reserve(std::max(bytes.size(), kMinimumCapacity));
        storage->append(bytes);
        slices_.push_back({std::move(storage), 0, bytes.size(), nullptr});
    }
    size_ += bytes.size();
    return *this;
}

String& String::Append(const String& other) {
    // Appending itself would iterate slices_ while pushing onto it and could extend the buffer
    // being read; the copy holds another reference, so the bytes go to new buffers.
    if (&other == this) {
        String copy = other;
        return Append(copy);
    }
    // Under 1024 bytes the bytes are copied, which may extend this string's last buffer; longer
    // strings are shared slice by slice.
    if (other.size_ < kShareThreshold) {
        other.ForEachPiece([this](std::string_view piece) { Append(piece); });
        return *this;
    }
    for (const Slice& slice : other.slices_) {
        AppendSlice(slice);
    }
    return *this;
}

void String::AppendSlice(const Slice& slice) {
    if (slice.length == 0) {
        return;
    }
    if (!slices_.empty()) {
        Slice& last = slices_.back();
        // A slice that starts where the last one ends in the same buffer or source lengthens it:
        // {buf, 0, 10} followed by {buf, 10, 5} becomes {buf, 0, 15}.
        if (slice.Continues(last)) {
            last.length += slice.length;
            size_ += slice.length;
            return;
        }
    }
    slices_.push_back(slice);
    size_ += slice.length;
}

void String::Clear() {
    slices_.clear();
    size_ = 0;
}

void String::WriteTo(std::ostream& out) const {
    ForEachPiece(
        [&](std::string_view piece) { out.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
}

bool operator==(const String& a, std::string_view b) {
    // Comparing sizes first also keeps every memcmp inside b.
    if (a.size() != b.size()) {
        return false;
    }
    size_t pos = 0;
    bool equal = true;
    a.ForEachPiece([&](std::string_view piece) {
        // ForEachPiece has no way to stop, so after a mismatch the remaining pieces are still
        // read, only not compared.
        if (equal && std::memcmp(piece.data(), b.data() + pos, piece.size()) != 0) {
            equal = false;
        }
        pos += piece.size();
    });
    return equal;
}

bool operator==(const String& a, const String& b) {
    // b.View() joins b into one buffer, which gathers a multi-slice or source-backed b into
    // memory.
    return a.size() == b.size() && a == b.View();
}

std::ostream& operator<<(std::ostream& out, const String& text) {
    text.WriteTo(out);
    return out;
}

String operator+(String a, const String& b) {
    // a is taken by value, so the left operand's slices are shared by the copy and the append
    // changes only the copy.
    return std::move(a.Append(b));
}
String operator+(String a, std::string_view b) {
    return std::move(a.Append(b));
}
String operator+(String a, const char* b) {
    return std::move(a.Append(b));
}

}  // namespace mimepp
