// SSSE3 forms of the kernels. Everything between the target pragmas is
// built for SSSE3, so the rest of the program needs no special flags; the
// set is chosen at run time only on a CPU that has SSSE3.
#include "KernelsX86.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

// Inside the region, so that the run loops are built for SSSE3 too.
#include "KernelRuns.h"

namespace Kernels {

namespace {

size_t FindLineStopSsse3(const char* data, size_t size) {
  const __m128i cr = _mm_set1_epi8(13), lf = _mm_set1_epi8(10),
                ctrlZ = _mm_set1_epi8(26);
  size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)),
        _mm_cmpeq_epi8(x, ctrlZ));
    if (const int mask = _mm_movemask_epi8(hit))
      return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  for (; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == 13 || c == 10 || c == 26)
      return i;
  }
  return size;
}

// 16 values of six bits (a b c d of four groups) to 12 bytes, in the first
// 12 bytes of the result.
inline __m128i PackGroups(__m128i values) {
  const __m128i pairs =
      _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140)); // a*64+b, c*64+d
  const __m128i triples =
      _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000)); // ab*4096+cd
  return _mm_shuffle_epi8(triples, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14,
                                                 13, 12, -1, -1, -1, -1));
}

inline __m128i UUValues(__m128i chars) {
  return _mm_and_si128(_mm_sub_epi8(chars, _mm_set1_epi8(32)),
                       _mm_set1_epi8(63));
}

// Base64 characters to values, with a check that every one is of the
// alphabet: a character is valid when the classes of its low and its high
// nibble share no bit. Returns those shared bits.
inline __m128i Base64Values(__m128i x, __m128i& values) {
  const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                      0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B,
                                      0x1B, 0x1A);
  const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04,
                                      0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                                      0x10, 0x10);
  const __m128i lutRoll =
      _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(x, 4), nibble);
  const __m128i loNibbles = _mm_and_si128(x, nibble);
  const __m128i lo = _mm_shuffle_epi8(lutLo, loNibbles);
  const __m128i hi = _mm_shuffle_epi8(lutHi, hiNibbles);
  const __m128i isSlash = _mm_cmpeq_epi8(x, _mm_set1_epi8('/'));
  const __m128i roll =
      _mm_shuffle_epi8(lutRoll, _mm_add_epi8(isSlash, hiNibbles));
  values = _mm_add_epi8(x, roll);
  return _mm_and_si128(lo, hi); // non-zero where a character is not valid
}

// Decodes 16 characters at a time; the last block may overlap the one
// before it, decoding the same bytes again. Fewer than four groups go to
// the portable kernel.
template <bool Base64>
inline bool DecodeGroups(const char* in, size_t groups, uint8_t* out) {
  const size_t chars = groups * 4;
  if (chars < 16)
    return Base64 ? Portable().DecodeBase64Groups(in, groups, out)
                  : (Portable().DecodeUUGroups(in, groups, out), true);
  __m128i bad = _mm_setzero_si128();
  size_t i = 0;
  for (;;) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i values;
    if (Base64)
      bad = _mm_or_si128(bad, Base64Values(x, values));
    else
      values = UUValues(x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 4 * 3),
                     PackGroups(values));
    if (i + 16 == chars)
      break;
    i = i + 32 <= chars ? i + 16 : chars - 16;
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) == 0xFFFF;
}

void DecodeUUGroupsSsse3(const char* in, size_t groups, uint8_t* out) {
  DecodeGroups<false>(in, groups, out);
}

bool DecodeBase64GroupsSsse3(const char* in, size_t groups, uint8_t* out) {
  return DecodeGroups<true>(in, groups, out);
}

// 12 bytes (the first 12 of the input) to 16 values of six bits.
inline __m128i SplitGroups(__m128i in) {
  in = _mm_shuffle_epi8(in, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7,
                                          10, 9, 11, 10));
  const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0FC0FC00));
  const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
  const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003F03F0));
  const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
  return _mm_or_si128(t1, t3);
}

inline __m128i UUChars(__m128i values) {
  // Value 0 is the backquote, every other value v the character 32 + v.
  const __m128i zero = _mm_cmpeq_epi8(values, _mm_setzero_si128());
  return _mm_add_epi8(_mm_add_epi8(values, _mm_set1_epi8(32)),
                      _mm_and_si128(zero, _mm_set1_epi8(64)));
}

inline __m128i Base64Chars(__m128i values) {
  const __m128i shift = _mm_setr_epi8(
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  __m128i index = _mm_subs_epu8(values, _mm_set1_epi8(51));
  const __m128i capital = _mm_cmpgt_epi8(_mm_set1_epi8(26), values);
  index = _mm_or_si128(index, _mm_and_si128(capital, _mm_set1_epi8(13)));
  return _mm_add_epi8(_mm_shuffle_epi8(shift, index), values);
}

template <bool UU>
size_t EncodeLines(const uint8_t* data, size_t lineCount, char* out) {
  char* const start = out;
  for (size_t line = 0; line < lineCount; ++line, data += 45) {
    if (UU)
      *out++ = 'M';
    // Bytes 0, 12, 24 and 33 give characters 0, 16, 32 and 44: the last
    // block overlaps the third by one group.
    static constexpr int In[4] = {0, 12, 24, 33};
    static constexpr int Out[4] = {0, 16, 32, 44};
    for (int b = 0; b < 4; ++b) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + In[b]));
      const __m128i values = SplitGroups(bytes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + Out[b]),
                       UU ? UUChars(values) : Base64Chars(values));
    }
    out[60] = '\r';
    out[61] = '\n';
    out += 62;
  }
  return static_cast<size_t>(out - start);
}

size_t EncodeFullLinesSsse3(TAlphabet alphabet, const uint8_t* data,
                            size_t lineCount, char* out) {
  return alphabet == TAlphabet::UU ? EncodeLines<true>(data, lineCount, out)
                                   : EncodeLines<false>(data, lineCount, out);
}

struct TSsse3Ops {
  static size_t FindLineStop(const char* d, size_t n) { return FindLineStopSsse3(d, n); }
  static size_t FindLineStop64(const char* d) { return FindLineStopSsse3(d, 64); }
  static void DecodeUUGroups(const char* in, size_t groups, uint8_t* out) {
    DecodeGroups<false>(in, groups, out);
  }
  static bool DecodeBase64Groups(const char* in, size_t groups, uint8_t* out) {
    return DecodeGroups<true>(in, groups, out);
  }
};

size_t DecodeUURunSsse3(const char* text, size_t size, uint8_t* out,
                        size_t room, size_t& written) {
  return DecodeUURunT<TSsse3Ops>(text, size, out, room, written);
}

size_t DecodeBase64RunSsse3(const char* text, size_t size, uint8_t* out,
                            size_t room, size_t& written) {
  return DecodeBase64RunT<TSsse3Ops>(text, size, out, room, written);
}

} // namespace

} // namespace Kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace Kernels {

const TKernelSet& Ssse3Kernels() {
  static constexpr TKernelSet Set{"ssse3",
                                  FindLineStopSsse3,
                                  DecodeUUGroupsSsse3,
                                  DecodeBase64GroupsSsse3,
                                  EncodeFullLinesSsse3,
                                  DecodeUURunSsse3,
                                  DecodeBase64RunSsse3};
  return Set;
}

} // namespace Kernels
