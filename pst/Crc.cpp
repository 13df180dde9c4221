#include "pst/Crc.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pst {
namespace {

// The same polynomial as zlib's crc32, which inverts the value before and after: inverting around
// it gives the plain running CRC.
uint32_t ZlibCrc32(ByteSpan data, uint32_t crc) {
    return ~static_cast<uint32_t>(crc32_z(~crc, data.data(), data.size()));
}

#if defined(__x86_64__)
constexpr size_t kFoldMinimum = 64;
constexpr size_t kWideFoldMinimum = 256;

// Carry-less multiplication folds 64 bytes at a time (Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ", with the bit-reflected constants of this polynomial). Block and page
// CRCs cover every byte of the file, and zlib's table-driven loop made them the largest single cost
// of reading it. `data` holds at least 64 bytes and a whole number of 16-byte words.
#define TVK_CLMUL __attribute__((target("pclmul,sse4.1")))

TVK_CLMUL inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds `x` forward by the distance the constants `k` stand for and adds the next 16 bytes.
TVK_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)),
                         next);
}

// Constants for folding forward by 64 and by 16 bytes.
TVK_CLMUL inline __m128i By64() {
    return _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
}
TVK_CLMUL inline __m128i By16() {
    return _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
}

// Folds the remaining 16-byte words into `x`, then reduces it to the CRC.
TVK_CLMUL uint32_t Finish(__m128i x, const uint8_t* data, size_t size) {
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    for (; size >= 16; data += 16, size -= 16) {
        x = Fold(x, By16(), Load(data));
    }
    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, By16(), 0x10));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5k0, 0x00), _mm_srli_si128(x, 4));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

TVK_CLMUL uint32_t FoldCrc32(const uint8_t* data, size_t size, uint32_t crc) {
    __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(data + 16);
    __m128i x3 = Load(data + 32);
    __m128i x4 = Load(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; data += 64, size -= 64) {
        x1 = Fold(x1, By64(), Load(data));
        x2 = Fold(x2, By64(), Load(data + 16));
        x3 = Fold(x3, By64(), Load(data + 32));
        x4 = Fold(x4, By64(), Load(data + 48));
    }
    x1 = Fold(x1, By16(), x2);
    x1 = Fold(x1, By16(), x3);
    x1 = Fold(x1, By16(), x4);
    return Finish(x1, data, size);
}

// The same folding, four 128-bit lanes at a time, where the processor multiplies 512-bit vectors
// (VPCLMULQDQ): 256 bytes a step in four registers. `data` holds at least 256 bytes and a whole
// number of 16-byte words.
#define TVK_WIDE_CLMUL __attribute__((target("vpclmulqdq,avx512f,pclmul,sse4.1")))

TVK_WIDE_CLMUL inline __m512i Fold(__m512i x, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x11),
                                     _mm512_clmulepi64_epi128(x, k, 0x00), next, 0x96);  // a ^ b ^ c
}

TVK_WIDE_CLMUL uint32_t WideFoldCrc32(const uint8_t* data, size_t size, uint32_t crc) {
    // The same constants in every lane (the zero-masking form: the plain one reads an undefined
    // register, which GCC warns of).
    const __m512i by256 = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_set_epi64x(0x01322d1430, 0x011542778a));
    const __m512i by64 = _mm512_maskz_broadcast_i32x4(0xFFFF, By64());
    __m512i x[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = _mm512_loadu_si512(data + 64 * i);
    }
    x[0] = _mm512_xor_si512(x[0], _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, crc));
    data += 256;
    size -= 256;
    for (; size >= 256; data += 256, size -= 256) {
        for (int i = 0; i < 4; ++i) {
            x[i] = Fold(x[i], by256, _mm512_loadu_si512(data + 64 * i));
        }
    }
    __m512i y = Fold(Fold(Fold(x[0], by64, x[1]), by64, x[2]), by64, x[3]);
    for (; size >= 64; data += 64, size -= 64) {
        y = Fold(y, by64, _mm512_loadu_si512(data));
    }
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, y);
    __m128i lane = Fold(Fold(Fold(lanes[0], By16(), lanes[1]), By16(), lanes[2]), By16(), lanes[3]);
    return Finish(lane, data, size);
}

#undef TVK_WIDE_CLMUL
#undef TVK_CLMUL

bool CanFold() {
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

bool CanFoldWide() {
    static const bool supported =
        CanFold() && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f");
    return supported;
}
#endif

}  // namespace

uint32_t PstCrc32(ByteSpan data, uint32_t crc) {
#if defined(__x86_64__)
    if (data.size() >= kFoldMinimum && CanFold()) {
        const size_t folded = data.size() & ~size_t{15};
        crc = folded >= kWideFoldMinimum && CanFoldWide() ? WideFoldCrc32(data.data(), folded, crc)
                                                          : FoldCrc32(data.data(), folded, crc);
        data = data.subspan(folded);
    }
#endif
    return ZlibCrc32(data, crc);
}

}  // namespace pst
