/*
 * Helpers for the msgfile tests that run the Python dump and summary scripts and msgconvert and
 * parse their JSON. They also supply a reproducible byte pattern delivered in bounded pieces that
 * can break off at a chosen point. A tool that exits nonzero records a test failure and yields an
 * empty object, so later checks fail instead of crashing.
 */
#include "tests/msgfile/MsgFileTestSupport.h"

#include <algorithm>
#include <stdexcept>

#include "base/Hex.h"
#include "tests/support/TestSupport.h"

namespace MsgFileTest {

namespace {

std::string Script(const char* name) {
    return (TestSupport::SourceDir() / "tests/msgfile" / name).string();
}

nlohmann::json RunJson(const std::vector<std::string>& argv) {
    TestSupport::CommandResult result = TestSupport::RunCommand(argv);
    if (result.exitCode != 0) {
        ADD_FAILURE() << argv[1] << " failed (" << result.exitCode << "): " << result.err;
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(result.out);
}

uint8_t PatternByte(uint64_t i) {
    // Multiplies the index by a constant and keeps bits 13 to 20, so Read and Bytes give the same
    // byte for the same position.
    return static_cast<uint8_t>((i * 2654435761u) >> 13);
}

}  // namespace

nlohmann::json DumpWithOlefile(const std::filesystem::path& file, bool compoundFileOnly) {
    std::vector<std::string> argv{"/usr/bin/python3", Script("msgdump.py")};
    if (compoundFileOnly)
        argv.push_back("--cfb");
    argv.push_back(file.string());
    return RunJson(argv);
}

nlohmann::json ConvertWithMsgconvert(const std::filesystem::path& file) {
    std::filesystem::path eml = file;
    eml.replace_extension(".eml");
    TestSupport::CommandResult converted =
        TestSupport::RunCommand({"msgconvert", "--outfile", eml.string(), file.string()});
    if (converted.exitCode != 0) {
        ADD_FAILURE() << "msgconvert failed (" << converted.exitCode << "): " << converted.err;
        return nlohmann::json::object();
    }
    return RunJson({"/usr/bin/python3", Script("emlsummary.py"), eml.string()});
}

size_t PatternSource::Read(uint8_t* buffer, size_t size) {
    // The check comes before a read. With 4096-byte pieces and failAt 50000, thirteen reads
    // deliver 53248 bytes before the fourteenth throws.
    if (position_ >= failAt_)
        throw std::runtime_error("the source broke off");
    // Takes the smallest of the request, the piece size and what remains, so a read at the end
    // returns 0.
    size_t count = static_cast<size_t>(std::min<uint64_t>({size, piece_, size_ - position_}));
    for (size_t i = 0; i < count; ++i)
        buffer[i] = PatternByte(position_ + i);
    position_ += count;
    return count;
}

std::string PatternSource::Bytes(uint64_t size) {
    std::string out(size, '\0');
    for (uint64_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(PatternByte(i));
    return out;
}

std::string DumpedBinary(std::string_view bytes) {
    // Values over 65536 bytes appear as "sha256:<hex>:<size>" to keep dumps small; smaller ones
    // appear as hex.
    if (bytes.size() > 65536)
        return "sha256:" + TestSupport::Sha256Hex(bytes) + ":" + std::to_string(bytes.size());
    return Hex::Encode(bytes);
}

}  // namespace MsgFileTest
