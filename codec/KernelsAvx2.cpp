// AVX2 forms of the kernels, 32 characters at a time. Everything between
// the target pragmas is built for AVX2, so the rest of the program needs no
// special flags; the set is chosen at run time only on a CPU that has AVX2.
#include "KernelsX86.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Inside the region, so that the run loops are built for AVX2 too.
#include "KernelRuns.h"

namespace Kernels {

namespace {

// Searches for line stops and converts between text and bytes in 32-byte blocks. Decoding turns
// characters into six-bit values, which PackGroups256 joins into bytes; encoding runs the other
// way, through SplitGroups256 and Chars256. TAvx2Ops hands the search and the group decoders to
// the shared run templates, while Avx2Kernels gathers the entry points and SimdSets offers them
// after asking the CPU. No state is kept between calls, but callers owe the slack: a decoded block
// stores 32 bytes of which 24 count, and an encoded line loads four bytes past its 45.
size_t FindLineStopAvx2(const char* data, size_t size) {
  const __m256i cr = _mm256_set1_epi8(13), lf = _mm256_set1_epi8(10),
                ctrlZ = _mm256_set1_epi8(26);
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i x =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i hit = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(x, cr), _mm256_cmpeq_epi8(x, lf)),
        _mm256_cmpeq_epi8(x, ctrlZ));
    // Bit n of the mask stands for byte n, so the lowest set bit is the first stop. The count of
    // trailing zeros is undefined for 0, hence the test first.
    if (const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit)))
      return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  // The last size % 32 bytes go one by one, so nothing past size is read.
  for (; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == 13 || c == 10 || c == 26)
      return i;
  }
  return size;
}

// The first CR, LF or Ctrl-Z in 64 bytes, or 64.
inline size_t FindLineStop64Avx2(const char* data) {
  const __m256i cr = _mm256_set1_epi8(13), lf = _mm256_set1_epi8(10),
                ctrlZ = _mm256_set1_epi8(26);
  const auto stops = [&](const char* at) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    // Unsigned on purpose: a hit in byte 31 makes the int negative, and widening that to 64 bits
    // would fill the upper half with false hits.
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(x, cr), _mm256_cmpeq_epi8(x, lf)),
        _mm256_cmpeq_epi8(x, ctrlZ))));
  };
  // The second half is widened before the shift, as shifting 32 bits by 32 is undefined. A stop at
  // byte 61 is bit 29 of the second half and so bit 61 here.
  const uint64_t mask = stops(data) | uint64_t{stops(data + 32)} << 32;
  return mask ? static_cast<size_t>(__builtin_ctzll(mask)) : 64;
}

// 32 values of six bits to 24 bytes, in the first 24 bytes of the result.
inline __m256i PackGroups256(__m256i values) {
  // Joins a, b to a*64+b, then two such pairs to ab*4096+cd. Values 16, 54, 5, 52 give 1078 and
  // 372, then 0x436174; the shuffle puts its bytes in the order 43 61 74.
  const __m256i pairs =
      _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i triples = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i packed = _mm256_shuffle_epi8(
      triples, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1,
                                -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12,
                                -1, -1, -1, -1));
  // The shuffle works within each 16-byte half and leaves 12 bytes in each; moving the 32-bit
  // words closes the gap between them.
  return _mm256_permutevar8x32_epi32(packed,
                                     _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
}

// As Base64Values, for 32 characters.
inline __m256i Base64Values256(__m256i x, __m256i& values) {
  const __m256i lutLo = _mm256_setr_epi8(
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
      0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
      0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi = _mm256_setr_epi8(
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
      0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
      0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,
                       0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // There is no shift for single bytes, so the mask removes the bits that come in from the
  // neighbouring byte.
  const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(x, 4), nibble);
  const __m256i lo = _mm256_shuffle_epi8(lutLo, _mm256_and_si256(x, nibble));
  const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
  const __m256i isSlash = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('/'));
  // The high nibble picks the offset to add. "+" and "/" share nibble 2 but need different ones,
  // so "/" steps down to entry 1: 43 + 19 = 62, 47 + 16 = 63.
  values = _mm256_add_epi8(
      x, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(isSlash, hiNibbles)));
  return _mm256_and_si256(lo, hi);
}

template <bool Base64>
inline bool DecodeGroups256(const char* in, size_t groups, uint8_t* out) {
  const size_t chars = groups * 4;
  // Too short for one block; this also keeps chars - 32 below from wrapping.
  if (chars < 32)
    return Base64 ? Portable().DecodeBase64Groups(in, groups, out)
                  : (Portable().DecodeUUGroups(in, groups, out), true);
  __m256i bad = _mm256_setzero_si256();
  size_t i = 0;
  for (;;) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i values;
    if (Base64)
      bad = _mm256_or_si256(bad, Base64Values256(x, values));
    else
      values = _mm256_and_si256(_mm256_sub_epi8(x, _mm256_set1_epi8(32)),
                                _mm256_set1_epi8(63));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 4 * 3),
                        PackGroups256(values));
    if (i + 32 == chars)
      break;
    // The last block is moved back to end exactly at the input's end, so no input slack is needed.
    // With 10 groups the blocks start at characters 0 and 8, writing from bytes 0 and 6; the
    // overlap gets the same bytes twice.
    i = i + 64 <= chars ? i + 32 : chars - 32;
  }
  // Bad characters are only gathered in the loop, so a failure shows after all of out is written.
  // For UU bad stays zero and the result is true.
  return _mm256_testz_si256(bad, bad) != 0;
}

void DecodeUUGroupsAvx2(const char* in, size_t groups, uint8_t* out) {
  DecodeGroups256<false>(in, groups, out);
}

bool DecodeBase64GroupsAvx2(const char* in, size_t groups, uint8_t* out) {
  return DecodeGroups256<true>(in, groups, out);
}

// 24 bytes (12 from each address) to 32 values of six bits.
inline __m256i SplitGroups256(const uint8_t* first, const uint8_t* second) {
  // Each half gets its own load because the byte shuffle cannot cross halves. A load takes 16
  // bytes though only 12 are used.
  __m256i in = _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
  in = _mm256_shuffle_epi8(
      in, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1,
                           0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  // Each group now lies as two 16-bit words, b0:b1 and b1:b2. The high multiply acts as a right
  // shift by 10 and 6 for the first and third values, the low multiply as a left shift by 4 and 8
  // for the second and fourth.
  const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00));
  const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
  const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0));
  const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(t1, t3);
}

template <bool UU>
inline __m256i Chars256(__m256i values) {
  if (UU) {
    const __m256i zero = _mm256_cmpeq_epi8(values, _mm256_setzero_si256());
    return _mm256_add_epi8(_mm256_add_epi8(values, _mm256_set1_epi8(32)),
                           _mm256_and_si256(zero, _mm256_set1_epi8(64)));
  }
  const __m256i shift = _mm256_setr_epi8(
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  // Gives each character range its entry in shift: 0 for 26..51, 1 to 12 for 52..63, and 13 for
  // capitals, which the subtraction alone would also leave at 0. Value 27 takes entry 0 and
  // becomes "b"; value 5 takes entry 13 and becomes "F".
  __m256i index = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
  const __m256i capital = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
  index = _mm256_or_si256(index, _mm256_and_si256(capital, _mm256_set1_epi8(13)));
  return _mm256_add_epi8(_mm256_shuffle_epi8(shift, index), values);
}

template <bool UU>
size_t EncodeLines256(const uint8_t* data, size_t lineCount, char* out) {
  char* const start = out;
  for (size_t line = 0; line < lineCount; ++line, data += 45) {
    if (UU)
      *out++ = 'M';
    // Bytes 0 and 21 give characters 0 and 28: the blocks overlap by one
    // group.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        Chars256<UU>(SplitGroups256(data, data + 12)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 28),
                        Chars256<UU>(SplitGroups256(data + 21, data + 33)));
    // The second store ends at character 59, so the line end goes right behind it.
    out[60] = '\r';
    out[61] = '\n';
    out += 62;
  }
  return static_cast<size_t>(out - start);
}

size_t EncodeFullLinesAvx2(TAlphabet alphabet, const uint8_t* data,
                           size_t lineCount, char* out) {
  // The alphabet is tested once per call; the line loop is compiled separately for each.
  return alphabet == TAlphabet::UU ? EncodeLines256<true>(data, lineCount, out)
                                   : EncodeLines256<false>(data, lineCount, out);
}

// Passed to the run templates as a type, so that they call these functions directly and not
// through the set's pointers.
struct TAvx2Ops {
  static size_t FindLineStop(const char* d, size_t n) { return FindLineStopAvx2(d, n); }
  static size_t FindLineStop64(const char* d) { return FindLineStop64Avx2(d); }
  static void DecodeUUGroups(const char* in, size_t groups, uint8_t* out) {
    DecodeGroups256<false>(in, groups, out);
  }
  static bool DecodeBase64Groups(const char* in, size_t groups, uint8_t* out) {
    return DecodeGroups256<true>(in, groups, out);
  }
};

size_t DecodeUURunAvx2(const char* text, size_t size, uint8_t* out,
                       size_t room, size_t& written) {
  return DecodeUURunT<TAvx2Ops>(text, size, out, room, written);
}

size_t DecodeBase64RunAvx2(const char* text, size_t size, uint8_t* out,
                           size_t room, size_t& written) {
  return DecodeBase64RunT<TAvx2Ops>(text, size, out, room, written);
}

} // namespace

} // namespace Kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace Kernels {

// Stands outside the target region, so fetching the set's address needs no AVX2.
const TKernelSet& Avx2Kernels() {
  static constexpr TKernelSet Set{"avx2",
                                  FindLineStopAvx2,
                                  DecodeUUGroupsAvx2,
                                  DecodeBase64GroupsAvx2,
                                  EncodeFullLinesAvx2,
                                  DecodeUURunAvx2,
                                  DecodeBase64RunAvx2};
  return Set;
}

std::vector<const TKernelSet*> SimdSets() {
  // Fills in the CPU data that the tests below read, in case this runs during static
  // initialisation, before the runtime has done so.
  __builtin_cpu_init();
  std::vector<const TKernelSet*> sets;
  // The order of the tests makes the result widest first; a CPU with both features gets both sets.
  if (__builtin_cpu_supports("avx2"))
    sets.push_back(&Avx2Kernels());
  if (__builtin_cpu_supports("ssse3"))
    sets.push_back(&Ssse3Kernels());
  return sets;
}

} // namespace Kernels
