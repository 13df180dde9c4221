// The building blocks that everything else trusts: the checksum, the two block encodings and the
// value decoding of multi-valued properties.

#include <gtest/gtest.h>

#include <random>

#include "pst/BlockBuffers.h"
#include "pst/BlockCache.h"
#include "pst/Crc.h"
#include "pst/Crypt.h"
#include "pst/Value.h"

namespace {

TEST(PstPrimitives, ChecksumMatchesTheFileFormatsCrc) {
    const std::string digits = "123456789";
    EXPECT_EQ(pst::PstCrc32(pst::ByteSpan(reinterpret_cast<const uint8_t*>(digits.data()), digits.size())),
              0x2dfd2d88u);
    pst::Bytes pattern;
    for (int i = 0; i < 768; ++i) {
        pattern.push_back(static_cast<uint8_t>(i));
    }
    // Odd lengths and offsets exercise the byte-wise tail next to the four-byte loop.
    EXPECT_EQ(pst::PstCrc32(pattern), 0x45602b3fu);
    uint32_t split = pst::PstCrc32(pst::ByteSpan(pattern).first(101));
    EXPECT_EQ(pst::PstCrc32(pst::ByteSpan(pattern).subspan(101), split), 0x45602b3fu);
}

// The CRC bit by bit, as the file format defines it: the reference the fast paths must equal.
uint32_t BitwiseCrc(pst::ByteSpan data, uint32_t crc) {
    for (uint8_t b : data) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc;
}

TEST(PstPrimitives, ChecksumEqualsTheBitwiseDefinitionAtEveryLengthAndAlignment) {
    // Lengths around the 16-, 64- and 256-byte steps of the folding paths, unaligned starts, a running
    // value carried in, and a block-sized buffer.
    std::mt19937 random(11);
    pst::Bytes data(70000);
    for (auto& b : data) {
        b = static_cast<uint8_t>(random());
    }
    for (size_t offset = 0; offset < 4; ++offset) {
        for (size_t size = 0; size <= 600; ++size) {
            pst::ByteSpan part = pst::ByteSpan(data).subspan(offset, size);
            for (uint32_t start : {0u, 0xDEADBEEFu}) {
                ASSERT_EQ(pst::PstCrc32(part, start), BitwiseCrc(part, start))
                    << "offset " << offset << ", size " << size << ", start " << start;
            }
        }
    }
    for (size_t size : {8176u, 8192u, 65535u, 69999u}) {
        pst::ByteSpan part = pst::ByteSpan(data).subspan(1, size);
        EXPECT_EQ(pst::PstCrc32(part, 0), BitwiseCrc(part, 0)) << "size " << size;
    }
}

TEST(PstPrimitives, EncodingsRoundTripAndChangeTheData) {
    std::mt19937 random(7);
    pst::Bytes data(4099);
    for (auto& b : data) {
        b = static_cast<uint8_t>(random());
    }
    for (auto e : {pst::Encryption::Permute, pst::Encryption::Cyclic}) {
        for (uint32_t key : {0u, 0x12345678u, 0xFFFFFFFFu}) {
            pst::Bytes copy = data;
            pst::EncodeBlock(e, copy, key);
            EXPECT_NE(copy, data);
            pst::DecodeBlock(e, copy, key);
            EXPECT_EQ(copy, data) << pst::EncryptionName(e) << " key " << key;
        }
    }
    pst::Bytes cyclic = data;
    pst::EncodeBlock(pst::Encryption::Cyclic, cyclic, 1);
    pst::DecodeBlock(pst::Encryption::Cyclic, cyclic, 2);
    EXPECT_NE(cyclic, data) << "the cyclic key matters";
}

TEST(PstPrimitives, PermuteDecodesLongRunsAsByteByByte) {
    // Long runs may take a vector path and short tails the byte loop: both must agree.
    std::mt19937 random(11);
    for (size_t size : {1u, 63u, 64u, 65u, 200u, 8176u}) {
        pst::Bytes data(size);
        for (auto& b : data) {
            b = static_cast<uint8_t>(random());
        }
        pst::Bytes whole = data;
        pst::DecodeBlock(pst::Encryption::Permute, whole, 0);
        for (auto& b : data) {
            pst::DecodeBlock(pst::Encryption::Permute, std::span(&b, 1), 0);
        }
        EXPECT_EQ(whole, data) << "size " << size;
    }
}

TEST(PstPrimitives, BlockCacheStaysWithinItsBytesAndKeepsWhatWasUsedLast) {
    pst::BlockCache cache(1000);
    const auto block = [](size_t size) { return std::make_shared<const pst::BlockData>(size); };
    for (uint64_t key = 4; key <= 40; key += 4) {
        cache.Insert(key, block(100));
    }
    EXPECT_EQ(cache.SizeBytes(), 1000u);
    ASSERT_TRUE(cache.Find(4));  // now the most recently used but one
    cache.Insert(44, block(100));
    EXPECT_LE(cache.SizeBytes(), 1000u);
    EXPECT_TRUE(cache.Find(4));
    EXPECT_TRUE(cache.Find(44));
    EXPECT_FALSE(cache.Find(8)) << "the least recently used goes first";

    cache.Insert(44, block(300));  // replaced, not added
    EXPECT_EQ(cache.Find(44)->size(), 300u);
    EXPECT_LE(cache.SizeBytes(), 1000u);

    cache.Insert(48, block(5000));  // larger than the cache: kept alone until the next insert
    EXPECT_EQ(cache.Find(48)->size(), 5000u);
    EXPECT_EQ(cache.SizeBytes(), 5000u);
    EXPECT_FALSE(cache.Find(4));
}

TEST(PstPrimitives, BlockCacheFindsEveryEntryItHoldsWhileEntriesComeAndGo) {
    // Dropping an entry moves its neighbours in the table: none may become unreachable. Every
    // byte the cache counts must belong to an entry a lookup still finds, with its own content.
    pst::BlockCache cache(64 * 1024);
    std::mt19937 random(5);
    const uint64_t keys = 3000;
    for (int step = 0; step < 20000; ++step) {
        const uint64_t key = (random() % keys) * 4;
        if (random() % 3 == 0) {
            cache.Find(key);
            continue;
        }
        auto block = std::make_shared<pst::BlockData>(64 + random() % 1000);
        std::fill(block->begin(), block->end(), static_cast<uint8_t>(key));
        cache.Insert(key, std::move(block));
    }
    size_t found = 0;
    for (uint64_t key = 0; key < keys * 4; key += 4) {
        if (auto block = cache.Find(key)) {
            found += block->capacity();
            EXPECT_EQ((*block)[0], static_cast<uint8_t>(key)) << key;
        }
    }
    EXPECT_EQ(found, cache.SizeBytes());
    EXPECT_LE(cache.SizeBytes(), 64u * 1024);
}

TEST(PstPrimitives, BlockBuffersAreHandedOutAgainAndMayOutliveTheirPool) {
    auto pool = std::make_shared<pst::BlockBuffers>();
    auto first = pool->Take(3000);
    ASSERT_EQ(first->size(), 3000u);
    const uint8_t* where = first->data();
    first.reset();
    auto again = pool->Take(2500);  // the same power-of-two class
    EXPECT_EQ(again->data(), where) << "a buffer let go is handed out again";
    EXPECT_EQ(again->size(), 2500u);
    auto other = pool->Take(100);  // a smaller class gets its own
    EXPECT_NE(other->data(), where);
    EXPECT_EQ(pool->Take(70000)->size(), 70000u) << "larger than any block: allocated as it is";

    pool.reset();
    std::fill(again->begin(), again->end(), 1);  // still its owner's after the pool has gone
    again.reset();                               // and let go without it
    other.reset();
}

TEST(PstPrimitives, MultiValuedBlobsAreCheckedBeforeUse) {
    // count 2, offsets 12 and 14, then "ab" "cd"
    pst::Bytes good = {2, 0, 0, 0, 12, 0, 0, 0, 14, 0, 0, 0, 'a', 'b', 'c', 'd'};
    auto v = pst::Value::FromStoredMulti(pst::PropType::Binary | pst::PropType::MultiValued, good);
    ASSERT_EQ(v.Count(), 2u);
    EXPECT_EQ(v.Element(1), (pst::Bytes{'c', 'd'}));
    EXPECT_EQ(v.Stored(), good);

    const pst::Bytes bad[] = {
        {0xFF, 0xFF, 0xFF, 0x7F},                                    // a count the blob cannot hold
        {2, 0, 0, 0, 12, 0, 0, 0, 40, 0, 0, 0, 'a'},                 // an offset past the end
        {2, 0, 0, 0, 14, 0, 0, 0, 12, 0, 0, 0, 'a', 'b', 'c', 'd'},  // offsets going backwards
        {1, 0, 0, 0, 2, 0, 0, 0},                                    // an offset inside the header
    };
    for (const auto& b : bad) {
        EXPECT_THROW(pst::Value::FromStoredMulti(pst::PropType::Binary | pst::PropType::MultiValued, b),
                     pst::Error);
    }
    EXPECT_THROW(pst::Value::FromStoredMulti(pst::PropType::Long | pst::PropType::MultiValued, pst::Bytes(7)),
                 pst::Error);
}

}  // namespace
