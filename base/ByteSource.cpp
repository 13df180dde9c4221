/*
 * ReadExactly repeats ReadAt until a buffer is full, ByteRange clips reads to its window of a
 * larger source, and ReadAll sizes a string from Size() and fills it through ReadExactly.
 */
#include "base/ByteSource.h"

#include <algorithm>

#include "base/Error.h"

namespace tvk {

void ReadExactly(const ByteSource& source, uint64_t offset, char* buffer, size_t size) {
    for (size_t done = 0; done < size;) {
        size_t got = source.ReadAt(offset + done, buffer + done, size - done);
        // Zero before the buffer fills means the source ran short; without this throw the loop
        // would never end.
        if (got == 0) {
            throw Error(ErrorKind::Source, "the data ended before its stated size");
        }
        done += got;
    }
}

size_t ByteRange::ReadAt(uint64_t offset, char* buffer, size_t size) const {
    if (offset >= length_) {
        return 0;
    }
    uint64_t left = length_ - offset;
    return whole_->ReadAt(offset_ + offset, buffer, static_cast<size_t>(std::min<uint64_t>(size, left)));
}

std::string ReadAll(const ByteSource& source, uint64_t offset) {
    uint64_t size = source.Size();
    std::string bytes(offset < size ? static_cast<size_t>(size - offset) : 0, '\0');
    ReadExactly(source, offset, bytes.data(), bytes.size());
    return bytes;
}

}  // namespace tvk
