#pragma once

// The x86 kernels written once for any vector width. A set's file includes
// this inside its target region and supplies V, its vector operations:
//
//   Name                  the set's name
//   T, Width              the vector type and its bytes (16 or 32)
//   Load, Store           unaligned, Width bytes
//   Set1(c), Set1x32(v)   c in every byte, v in every 32-bit word
//   Lanes(t)              a 16-byte table in every 16-byte lane
//   And Or Add8 Sub8 Eq8 Gt8 SubsU8 Shuffle8 MAddUbs16 MAdd16 MulHiU16
//   MulLo16 Nibbles       the instructions of those names (Nibbles: the
//                         high nibble of every byte)
//   Mask(x)               the top bit of every byte, one bit each
//   IsZero(x)
//   Compact(x)            the 12 packed bytes of every lane brought together
//   LoadSplit(p)          Width / 4 * 3 bytes from p, 12 in every lane
//   Lane(x, i)            the 16-byte lane i of x
//   ExpandBits(m)         0xFF in byte i where bit i of m is set, else 0
//
// Everything here sits in an unnamed namespace, so that each set's file
// builds its own copy for its own instructions.

#include "codec/Format.h"
#include "codec/KernelRuns.h"
#include "codec/Kernels.h"
#include "codec/YEnc.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Kernels {

namespace {

/// For every 8-bit mask of bytes to drop: the indices of the bytes kept, in
/// order, for a shuffle that packs them; and how many there are.
struct TPackTable {
  std::array<std::array<uint8_t, 8>, 256> Indices{};
  std::array<uint8_t, 256> Kept{};
  constexpr TPackTable() {
    for (unsigned drop = 0; drop < 256; ++drop) {
      unsigned kept = 0;
      for (uint8_t i = 0; i < 8; ++i)
        if (!(drop >> i & 1))
          Indices[drop][kept++] = i;
      for (unsigned i = kept; i < 8; ++i)
        Indices[drop][i] = 0x80;
      Kept[drop] = static_cast<uint8_t>(kept);
    }
  }
};
inline constexpr TPackTable PackTable;

template <class V>
struct TSimdKernels {
  using T = typename V::T;
  static constexpr size_t W = V::Width;

  static uint64_t Stops(const char* at) {
    const T x = V::Load(at);
    return V::Mask(V::Or(V::Or(V::Eq8(x, V::Set1(Format::CR)),
                               V::Eq8(x, V::Set1(Format::LF))),
                         V::Eq8(x, V::Set1(Format::CtrlZ))));
  }

  static size_t FindLineStop(const char* data, size_t size) {
    size_t i = 0;
    for (; i + W <= size; i += W)
      if (const uint64_t mask = Stops(data + i))
        return i + static_cast<size_t>(__builtin_ctzll(mask));
    for (; i < size; ++i)
      if (data[i] == Format::CR || data[i] == Format::LF ||
          data[i] == Format::CtrlZ)
        return i;
    return size;
  }

  // The first CR, LF or Ctrl-Z in 64 bytes, or 64. Two blocks are joined
  // and tested once; more are tested one by one, each as it comes.
  static size_t FindLineStop64(const char* data) {
    if constexpr (W == 32) {
      const uint64_t mask = Stops(data) | Stops(data + W) << W;
      return mask ? static_cast<size_t>(__builtin_ctzll(mask)) : 64;
    } else {
      for (size_t k = 0; k < 64; k += W)
        if (const uint64_t mask = Stops(data + k))
          return k + static_cast<size_t>(__builtin_ctzll(mask));
      return 64;
    }
  }

  // The common UU line in one pass over 64 bytes: "M", 60 characters and
  // perhaps one more, all from space to backquote, then a CR or LF (as
  // FullUULineStopT decides, without a byte-by-byte check).
  static size_t FullUULineStop(const char* p) {
    if (*p != Format::UUFullCount)
      return 0;
    uint64_t ok = 0, ends = 0;
    for (size_t k = 0; k < 64; k += W) {
      const T x = V::Load(p + k);
      const T offset = V::Sub8(x, V::Set1(' '));
      ok |= V::Mask(V::Eq8(V::SubsU8(offset, V::Set1('`' - ' ')), V::Set1(0))) << k;
      ends |= V::Mask(V::Or(V::Eq8(x, V::Set1(Format::CR)), V::Eq8(x, V::Set1(Format::LF))))
              << k;
    }
    constexpr size_t Short = Format::MaxUULineText;
    constexpr uint64_t Line = (uint64_t{1} << Short) - 1;
    if ((ok & Line) != Line)
      return 0;
    if (ends >> Short & 1)
      return Short;
    return (ok >> Short & ends >> (Short + 1) & 1) ? Short + 1 : 0;
  }

  // Values of six bits (a b c d of every group) to 12 bytes a lane, brought
  // together at the start of the result.
  static T PackGroups(T values) {
    const T pairs = V::MAddUbs16(values, V::Set1x32(0x01400140)); // a*64+b, c*64+d
    const T triples = V::MAdd16(pairs, V::Set1x32(0x00011000));   // ab*4096+cd
    return V::Compact(V::Shuffle8(
        triples, V::Lanes(_mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12,
                                        -1, -1, -1, -1))));
  }

  static T UUValues(T chars) {
    return V::And(V::Sub8(chars, V::Set1(32)), V::Set1(63));
  }

  // Base64 characters to values, with a check that every one is of the
  // alphabet: a character is valid when the classes of its low and its high
  // nibble share no bit. Returns those shared bits.
  static T Base64Values(T x, T& values) {
    const T lutLo = V::Lanes(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A));
    const T lutHi = V::Lanes(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                           0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10));
    const T lutRoll = V::Lanes(
        _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0));
    const T hiNibbles = V::Nibbles(x);
    const T lo = V::Shuffle8(lutLo, V::And(x, V::Set1(0x0F)));
    const T hi = V::Shuffle8(lutHi, hiNibbles);
    const T isSlash = V::Eq8(x, V::Set1('/'));
    values = V::Add8(x, V::Shuffle8(lutRoll, V::Add8(isSlash, hiNibbles)));
    return V::And(lo, hi); // non-zero where a character is not valid
  }

  // xxencode characters to values, checked as Base64Values does: "+" and
  // "-" share their high nibble, the rest lie in runs of a nibble each.
  static T XXValues(T x, T& values) {
    // Invalid low nibbles for the classes of high nibbles: 2 ("+" and "-"),
    // 3 (digits), 4 and 6 (no 0), 5 and 7 (up to A), other (none).
    const T lutLo = V::Lanes(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1A, 0x1B, 0x1B));
    const T lutHi = V::Lanes(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                           0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10));
    const T lutRoll = V::Lanes(_mm_setr_epi8(0, 0, -0x2B, -0x2E, -0x35, -0x35, -0x3B,
                                             -0x3B, 0, 0, 0, 0, 0, 0, 0, 0));
    const T hiNibbles = V::Nibbles(x);
    const T lo = V::Shuffle8(lutLo, V::And(x, V::Set1(0x0F)));
    const T hi = V::Shuffle8(lutHi, hiNibbles);
    // "-" is one more than "+" in the alphabet, two in the code.
    values = V::Add8(V::Add8(x, V::Shuffle8(lutRoll, hiNibbles)), V::Eq8(x, V::Set1('-')));
    return V::And(lo, hi);
  }

  enum TKind { UU, Base64, XX };

  // Decodes W characters at a time; the last block may overlap the one
  // before it, decoding the same bytes again. Fewer go to the portable
  // kernel.
  template <TKind Kind>
  static bool DecodeGroups(const char* in, size_t groups, uint8_t* out) {
    const size_t chars = groups * 4;
    if (chars < W) {
      if (Kind == UU)
        Portable().DecodeUUGroups(in, groups, out);
      return Kind == Base64 ? Portable().DecodeBase64Groups(in, groups, out)
             : Kind == XX   ? Portable().DecodeXXGroups(in, groups, out)
                            : true;
    }
    T bad = V::Set1(0);
    size_t i = 0;
    for (;;) {
      const T x = V::Load(in + i);
      T values;
      if (Kind == Base64)
        bad = V::Or(bad, Base64Values(x, values));
      else if (Kind == XX)
        bad = V::Or(bad, XXValues(x, values));
      else
        values = UUValues(x);
      V::Store(out + i / 4 * 3, PackGroups(values));
      if (i + W == chars)
        break;
      i = i + 2 * W <= chars ? i + W : chars - W;
    }
    return V::IsZero(bad);
  }

  static void DecodeUUGroups(const char* in, size_t groups, uint8_t* out) {
    DecodeGroups<UU>(in, groups, out);
  }

  static bool DecodeBase64Groups(const char* in, size_t groups, uint8_t* out) {
    return DecodeGroups<Base64>(in, groups, out);
  }

  static bool DecodeXXGroups(const char* in, size_t groups, uint8_t* out) {
    return DecodeGroups<XX>(in, groups, out);
  }

  // Bytes (12 a lane) to values of six bits.
  static T SplitGroups(T in) {
    in = V::Shuffle8(in, V::Lanes(_mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6,
                                                8, 7, 10, 9, 11, 10)));
    const T t0 = V::And(in, V::Set1x32(0x0FC0FC00));
    const T t1 = V::MulHiU16(t0, V::Set1x32(0x04000040));
    const T t2 = V::And(in, V::Set1x32(0x003F03F0));
    const T t3 = V::MulLo16(t2, V::Set1x32(0x01000010));
    return V::Or(t1, t3);
  }

  template <bool UU>
  static T Chars(T values) {
    if (UU) {
      // Value 0 is the backquote, every other value v the character 32 + v.
      const T zero = V::Eq8(values, V::Set1(0));
      return V::Add8(V::Add8(values, V::Set1(32)), V::And(zero, V::Set1(64)));
    }
    const T shift = V::Lanes(_mm_setr_epi8(
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0));
    T index = V::SubsU8(values, V::Set1(51));
    const T capital = V::Gt8(V::Set1(26), values);
    index = V::Or(index, V::And(capital, V::Set1(13)));
    return V::Add8(V::Shuffle8(shift, index), values);
  }

  template <bool UU>
  static size_t EncodeLines(const uint8_t* data, size_t lineCount, char* out) {
    // Blocks of W / 4 * 3 bytes give W characters each; the last block of a
    // line overlaps the one before it.
    constexpr size_t InBlock = W / 4 * 3;
    constexpr size_t Blocks = (Format::FullLineChars + W - 1) / W;
    char* const start = out;
    for (size_t line = 0; line < lineCount; ++line, data += Format::LineBytes) {
      if (UU)
        *out++ = Format::UUFullCount;
      for (size_t b = 0; b < Blocks; ++b) {
        const size_t in = std::min(b * InBlock, Format::LineBytes - InBlock);
        const size_t at = std::min(b * W, Format::FullLineChars - W);
        V::Store(out + at, Chars<UU>(SplitGroups(V::LoadSplit(data + in))));
      }
      out[Format::FullLineChars] = Format::CR;
      out[Format::FullLineChars + 1] = Format::LF;
      out += Format::FullLineChars + 2;
    }
    return static_cast<size_t>(out - start);
  }

  static size_t EncodeFullLines(TAlphabet alphabet, const uint8_t* data,
                                size_t lineCount, char* out) {
    return alphabet == TAlphabet::UU ? EncodeLines<true>(data, lineCount, out)
                                     : EncodeLines<false>(data, lineCount, out);
  }

  static size_t DecodeUURun(const char* text, size_t size, uint8_t* out,
                            size_t room, size_t& written) {
    return DecodeUURunT<TSimdKernels>(text, size, out, room, written);
  }

  static size_t DecodeBase64Run(const char* text, size_t size, uint8_t* out,
                                size_t room, size_t& written) {
    return DecodeBase64RunT<TSimdKernels>(text, size, out, room, written);
  }

  // yEnc: 64 characters a round. Their masks (an "=", a CR or LF, an LF)
  // go to 64-bit words, where the escapes, line starts and bytes to drop
  // are worked out; the characters less 42 (and 64 more where escaped) are
  // then packed, eight at a time, by a shuffle from PackTable. A round with
  // a line that stops the body goes to the portable decoder, as do the
  // text's last bytes.

  static uint64_t MaskEq(const T* v, char c) {
    uint64_t mask = 0;
    for (size_t k = 0; k < 64 / W; ++k)
      mask |= V::Mask(V::Eq8(v[k], V::Set1(c))) << (k * W);
    return mask;
  }

  // The bytes kept of a 16-byte lane, packed to out; returns how many.
  static size_t Pack(__m128i lane, unsigned drop, uint8_t* out) {
    const unsigned low = drop & 0xFF, high = drop >> 8;
    __m128i index = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(PackTable.Indices[low].data())),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(PackTable.Indices[high].data())));
    index = _mm_add_epi8(index, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8));
    const __m128i packed = _mm_shuffle_epi8(lane, index);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const size_t first = PackTable.Kept[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + first), _mm_unpackhi_epi64(packed, packed));
    return first + PackTable.Kept[high];
  }

  // One round of 64 characters at p, with 69 readable; false when a line
  // that stops the body starts in it, or the caller passes a begin line
  // (nothing is then written or changed).
  static bool DecodeYEncRound(YEnc::TBodyState& state, const char* p, uint8_t*& o) {
    if (state.PassBeginLine)
      return false;
    constexpr size_t N = 64 / W;
    T v[N];
    uint64_t lf = 0, dropped = 0;
    for (size_t k = 0; k < N; ++k) {
      v[k] = V::Load(p + k * W);
      const T isLf = V::Eq8(v[k], V::Set1(Format::LF));
      lf |= V::Mask(isLf) << (k * W);
      const T any = V::Or(V::Or(isLf, V::Eq8(v[k], V::Set1(Format::CR))),
                          V::Eq8(v[k], V::Set1('=')));
      dropped |= V::Mask(any) << (k * W);
    }
    const uint64_t escapeIn = state.Escape;
    const uint64_t lineStarts = lf << 1 | uint64_t{state.LineStart};
    // The common round: no line starts, no "=", CR or LF.
    if ((dropped | lineStarts | uint64_t{state.SkipDot}) == 0 && !escapeIn) {
      for (size_t k = 0; k < N; ++k)
        V::Store(o + k * W, V::Sub8(v[k], V::Set1(42)));
      o += 64;
      return true;
    }
    // Runs of "=": each escapes the next character, "=" too (no encoder
    // writes that, but it must decode as the rules say). A run's escapes
    // fall on every second "=" from its start: a subtraction finds them
    // all at once, as JSON parsers find escaping backslashes.
    const uint64_t eq = MaskEq(v, '=');
    uint64_t escapes = eq, escaped = eq << 1 | escapeIn;
    if (eq & escaped) {
      constexpr uint64_t Odd = 0xAAAAAAAAAAAAAAAAull;
      const uint64_t runs = eq & ~escapeIn;
      const uint64_t code = ((runs << 1 | Odd) - runs) ^ Odd;
      escaped = code ^ (eq | escapeIn);
      escapes = code & eq;
      dropped &= ~(eq & ~escapes); // an escaped "=" is data
    }
    // A line's first character: "=y" (a keyword line) and "begin " or
    // "begin-" (another framing's) stop the body, on the portable path;
    // after a ".", a second "." is dropped.
    uint64_t skip = 0, skipOut = 0;
    if (lineStarts | uint64_t{state.SkipDot}) {
      if (const uint64_t eqStarts = lineStarts & eq) {
        const uint64_t y = MaskEq(v, 'y') >> 1 | uint64_t{p[64] == 'y'} << 63;
        if (eqStarts & y)
          return false;
      }
      for (uint64_t b = lineStarts & MaskEq(v, 'b'); b; b &= b - 1) {
        const char* line = p + __builtin_ctzll(b);
        if (std::memcmp(line, "begin", 5) == 0 && (line[5] == ' ' || line[5] == '-'))
          return false;
      }
      const uint64_t dots = MaskEq(v, '.');
      const uint64_t dotStarts = lineStarts & dots;
      skip = (dotStarts << 1 | uint64_t{state.SkipDot}) & dots;
      skipOut = dotStarts >> 63;
      dropped |= skip;
    }
    for (size_t k = 0; k < N; ++k) {
      const T offset = V::Add8(V::Set1(42), V::And(V::ExpandBits(static_cast<uint32_t>(escaped >> (k * W))),
                                                   V::Set1(64)));
      const T values = V::Sub8(v[k], offset);
      for (size_t lane = 0; lane < W / 16; ++lane) {
        const unsigned drop = static_cast<unsigned>(dropped >> (k * W + lane * 16)) & 0xFFFF;
        o += Pack(V::Lane(values, lane), drop, o);
      }
    }
    state.LineStart = lf >> 63;
    state.Escape = escapes >> 63;
    state.SkipDot = skipOut;
    return true;
  }

  static size_t DecodeYEnc(YEnc::TBodyState& state, const char* text, size_t size,
                           uint8_t* out, size_t& written) {
    state.AtKeyword = state.AtBeginLine = false;
    uint8_t* o = out;
    size_t at = 0;
    while (size - at >= 64 + 5) {
      if (DecodeYEncRound(state, text + at, o)) {
        at += 64;
        continue;
      }
      size_t produced = 0;
      at += Portable().DecodeYEnc(state, text + at, 64, o, produced);
      o += produced;
      if (state.AtKeyword || state.AtBeginLine) {
        written = static_cast<size_t>(o - out);
        return at;
      }
    }
    size_t produced = 0;
    at += Portable().DecodeYEnc(state, text + at, size - at, o, produced);
    written = static_cast<size_t>(o - out) + produced;
    return at;
  }

  static size_t DecodeXXRun(const char* text, size_t size, uint8_t* out, size_t room,
                            size_t& written) {
    return DecodeXXRunT<TSimdKernels>(text, size, out, room, written);
  }

  static constexpr TKernelSet Set{V::Name,        FindLineStop,
                                  DecodeUUGroups, DecodeBase64Groups,
                                  EncodeFullLines, DecodeUURun,
                                  DecodeBase64Run, DecodeYEnc,
                                  DecodeXXGroups, DecodeXXRun};
};

} // namespace

} // namespace Kernels
