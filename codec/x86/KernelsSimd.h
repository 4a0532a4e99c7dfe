#pragma once

// The x86 kernels written once for any vector width. A set's file includes
// this inside its target region and supplies V, its vector operations:
//
//   Name                  the set's name
//   T, Width              the vector type and its bytes (16 or 32)
//   Load, Store           unaligned, Width bytes
//   Set1(c), Set1x32(v)   c in every byte, v in every 32-bit word
//   Lanes(t)              a 16-byte table in every 16-byte lane
//   And Or Xor Add8 Sub8 Eq8 Gt8 SubsU8 Shuffle8 MAddUbs16 MAdd16 MulHiU16
//   MulLo16 Nibbles       the instructions of those names (Nibbles: the
//                         high nibble of every byte)
//   Mask(x)               the top bit of every byte, one bit each
//   IsZero(x)
//   Compact(x)            the 12 packed bytes of every lane brought together
//   LoadSplit(p)          Width / 4 * 3 bytes from p, 12 in every lane
//   Lane(x, i)            the 16-byte lane i of x
//   ExpandBits(m)         0xFF in byte i where bit i of m is set, else 0
//   Join(lanes)           the vector of W / 16 lanes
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

/// For every 8-bit mask of bytes to drop: the shuffle indices that pack
/// the bytes kept of a 16-byte lane's first half (Low: their indices, then
/// zeros) and of its second half (High: eight zeros, their indices, then
/// zeros). A lane's index is Low of its first half ORed with the 16 bytes
/// of High of its second half that start as many bytes on as the first
/// half drops: those of the second half then follow those of the first,
/// with one shuffle and one store for the lane.
struct TCompactTable {
  alignas(64) std::array<std::array<uint8_t, 8>, 256> Low{};
  // A row more, of zeros, for the last row's read past its end.
  alignas(64) std::array<std::array<uint8_t, 16>, 257> High{};
  constexpr TCompactTable() {
    for (unsigned drop = 0; drop < 256; ++drop) {
      unsigned kept = 0;
      for (uint8_t i = 0; i < 8; ++i)
        if (!(drop >> i & 1)) {
          Low[drop][kept] = i;
          High[drop][8 + kept] = static_cast<uint8_t>(8 + i);
          ++kept;
        }
    }
  }
};
inline constexpr TCompactTable CompactTable;

/// All ones for the characters that a yEnc line may not start with on the
/// quick path: "=" (maybe "=y"), "." (maybe doubled), "b" (maybe "begin").
inline constexpr std::array<uint64_t, 256> LineStarters = [] {
  std::array<uint64_t, 256> starters{};
  starters['='] = starters['.'] = starters['b'] = ~uint64_t{0};
  return starters;
}();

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

  // yEnc: 64 characters a round. A round's masks (an "=", a CR or LF, an
  // LF) go to 64-bit words. In most rounds every "=" escapes the character
  // after it and at most one line starts, with none of "=", "." or "b":
  // the escaped characters are then found by comparing the characters one
  // place back, and the characters less 42 (64 more where escaped) are
  // packed, a 16-byte lane at a time, by one shuffle each (CompactTable).
  // Where the lines are a multiple of 64 characters long (most posts:
  // "line=128"), each line is taken as whole rounds that drop only their
  // "=", its CR LF stepped over (LineRounds). The other rounds work their
  // masks out exactly (ExactRound); a round with a line that stops the
  // body goes to the portable decoder, as do the text's last bytes.

  static uint64_t MaskEq(const T* v, char c) {
    uint64_t mask = 0;
    for (size_t k = 0; k < 64 / W; ++k)
      mask |= V::Mask(V::Eq8(v[k], V::Set1(c))) << (k * W);
    return mask;
  }

  // Packs the bytes of a round's 64 values whose bits in drop are clear
  // to o, a 16-byte store a lane (up to 16 bytes past those kept are
  // written); returns the end of those kept. Where each lane's bytes go
  // and where its High row starts are worked out for all four lanes at
  // once, in 16-bit fields of a word.
  [[gnu::always_inline]] static uint8_t* Pack(const T* values, uint64_t drop, uint8_t* o) {
    constexpr uint64_t Bytes = 0x0101010101010101ull;
    constexpr uint64_t Fields = 0x0001000100010001ull;
    // Bytes dropped in every eight, and up to every eight.
    uint64_t count = drop - ((drop >> 1) & Bytes * 0x55);
    count = (count & Bytes * 0x33) + ((count >> 2) & Bytes * 0x33);
    count = (count + (count >> 4)) & Bytes * 0x0F;
    const uint64_t upTo = count * Bytes;
    // A lane starts 16 bytes on from the one before, less those dropped
    // before it.
    const uint64_t starts = 0x0030002000100000ull - ((upTo << 8) & Fields * 0xFF);
    // A lane's High row, as many bytes on as its first half drops.
    const uint64_t high = ((drop >> 4) & Fields * 0x0FF0) + (count & Fields * 0xFF);
    const auto* lowRows = CompactTable.Low.data();
    const auto* highBytes = CompactTable.High.data()->data();
    // The fields are read back from memory: a load each, where taking
    // them apart in registers costs two instructions each.
    uint16_t fields[3][4];
    std::memcpy(fields[0], &drop, 8);
    std::memcpy(fields[1], &high, 8);
    std::memcpy(fields[2], &starts, 8);
    asm("" : "+m"(fields));
    for (size_t k = 0; k < 64 / W; ++k) {
      __m128i index[W / 16];
      for (size_t lane = 0; lane < W / 16; ++lane) {
        const size_t field = k * W / 16 + lane;
        index[lane] = _mm_or_si128(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lowRows[fields[0][field] & 0xFF].data())),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(highBytes + fields[1][field])));
      }
      const T packed = V::Shuffle8(values[k], V::Join(index));
      for (size_t lane = 0; lane < W / 16; ++lane) {
        const size_t field = k * W / 16 + lane;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + fields[2][field]), V::Lane(packed, lane));
      }
    }
    return o + 64 - (upTo >> 56);
  }

  // A round's characters and masks: its LFs, its "=", and the bytes
  // dropped when every "=" escapes (CR, LF, "=").
  struct TRound {
    T v[64 / W];
    uint64_t Lf = 0, Eq = 0, Dropped = 0;
    [[gnu::always_inline]] explicit TRound(const char* p) {
      for (size_t k = 0; k < 64 / W; ++k) {
        v[k] = V::Load(p + k * W);
        const T isLf = V::Eq8(v[k], V::Set1(Format::LF));
        const T isEq = V::Eq8(v[k], V::Set1('='));
        Lf |= V::Mask(isLf) << (k * W);
        Eq |= V::Mask(isEq) << (k * W);
        Dropped |= V::Mask(V::Or(V::Or(isLf, V::Eq8(v[k], V::Set1(Format::CR))), isEq)) << (k * W);
      }
    }
  };

  // Writes a round's values less the bytes in drop, when every "=" in it
  // escapes the next character and the state's escape agrees with the
  // character before p; returns the end of those written.
  [[gnu::always_inline]] static uint8_t* Emit(const TRound& r, const char* p, uint64_t drop,
                                              uint8_t* o) {
    T values[64 / W];
    for (size_t k = 0; k < 64 / W; ++k)
      values[k] = V::Sub8(V::Sub8(r.v[k], V::Set1(42)),
                          V::And(V::Eq8(V::Load(p + k * W - 1), V::Set1('=')), V::Set1(64)));
    if (drop == 0) {
      for (size_t k = 0; k < 64 / W; ++k)
        V::Store(o + k * W, values[k]);
      return o + 64;
    }
    return Pack(values, drop, o);
  }

  // Decodes rounds at text + at while each has every "=" escape the next
  // character and at most one line start, with none of "=", "." or "b";
  // the character before text + at is readable. With toLine, a round with
  // an LF ends after it, so that the next starts a line. Returns where it
  // stopped: at a round that needs more, after such an LF, or fewer than
  // 69 characters from the end.
  [[gnu::always_inline]] static size_t QuickRounds(YEnc::TBodyState& state, const char* text,
                                                   size_t size, size_t at, uint8_t*& out,
                                                   bool toLine) {
    uint64_t lineStart = state.LineStart, escape = state.Escape;
    uint8_t* o = out;
    for (; size - at >= 64 + 5; at += 64) {
      const char* const p = text + at;
      const TRound r(p);
      const uint64_t lineStarts = r.Lf << 1 | lineStart;
      // One line start at most (a line of 64 characters or more), and not
      // with "=", "." or "b"; the "=" before p escapes the first character
      // just when the state says so.
      const uint64_t first = static_cast<unsigned char>(p[__builtin_ctzll(lineStarts | uint64_t{1} << 63)]);
      if ((lineStarts & (lineStarts - 1)) | (lineStarts & LineStarters[first]) |
          (r.Eq & (r.Eq << 1 | escape)) | (escape ^ uint64_t{p[-1] == '='}))
        break;
      if (toLine && r.Lf) {
        // Up to the LF: what follows it is the next round's.
        const unsigned lf = static_cast<unsigned>(__builtin_ctzll(r.Lf));
        o = Emit(r, p, r.Dropped | ~uint64_t{1} << lf, o);
        at += lf + 1;
        lineStart = 1;
        escape = 0;
        break;
      }
      o = Emit(r, p, r.Dropped, o);
      lineStart = r.Lf >> 63;
      escape = r.Eq >> 63;
    }
    state.LineStart = lineStart;
    state.Escape = escape;
    out = o;
    return at;
  }

  // Lines of n characters (a multiple of 64) then CR LF, from a line's
  // start at text + at (the LF before it readable), each as n / 64 whole
  // rounds: only their "=" are dropped, and the CR LF is stepped over.
  // Stops at a line that starts with "=", "." or "b", or is not so (the
  // rounds done of it stay done), or fewer than n + 5 characters from the
  // end; returns where.
  [[gnu::always_inline]] static size_t LineRounds(YEnc::TBodyState& state, const char* text,
                                                  size_t size, size_t at, size_t n,
                                                  uint8_t*& out) {
    uint64_t lineStart = 1, escape = 0;
    uint8_t* o = out;
    while (size - at >= n + 5) {
      const char* const p = text + at;
      if (LineStarters[static_cast<unsigned char>(p[0])])
        break;
      size_t done = 0;
      for (; done < n; done += 64) {
        const TRound r(p + done);
        // No CR or LF: the line goes on; no run of "=".
        if ((r.Dropped & ~r.Eq) | (r.Eq & (r.Eq << 1 | escape)))
          break;
        o = Emit(r, p + done, r.Eq, o);
        lineStart = 0;
        escape = r.Eq >> 63;
      }
      if (done < n || escape || p[n] != Format::CR || p[n + 1] != Format::LF) {
        at += done;
        break;
      }
      at += n + 2;
      lineStart = 1;
    }
    state.LineStart = lineStart;
    state.Escape = escape;
    out = o;
    return at;
  }

  // The characters of the line that starts at p before its CR LF, when
  // they are a multiple of 64 (as in posts of "line=128" or 256); else 0.
  static size_t LineLength(const char* p, size_t size) {
    for (size_t i = 0; i + W <= std::min<size_t>(size, 4096); i += W)
      if (const uint64_t lf = V::Mask(V::Eq8(V::Load(p + i), V::Set1(Format::LF)))) {
        const size_t n = i + static_cast<size_t>(__builtin_ctzll(lf)) - 1;
        return n > 0 && n % 64 == 0 && p[n] == Format::CR ? n : 0;
      }
    return 0;
  }

  // One round of 64 characters at p, with 69 readable, its masks worked
  // out exactly: runs of "=", lines that start with "=", "." or "b", a dot
  // to drop. False when a line that stops the body starts in it, or the
  // caller passes a begin line (nothing is then written or changed).
  [[gnu::noinline]] static bool ExactRound(YEnc::TBodyState& state, const char* p, uint8_t*& o) {
    if (state.PassBeginLine)
      return false;
    const TRound r(p);
    uint64_t dropped = r.Dropped;
    const uint64_t eq = r.Eq, escapeIn = state.Escape;
    const uint64_t lineStarts = r.Lf << 1 | uint64_t{state.LineStart};
    // Runs of "=": each escapes the next character, "=" too (no encoder
    // writes that, but it must decode as the rules say). A run's escapes
    // fall on every second "=" from its start: a subtraction finds them
    // all at once, as JSON parsers find escaping backslashes.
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
    if (const uint64_t eqStarts = lineStarts & eq) {
      const uint64_t y = MaskEq(r.v, 'y') >> 1 | uint64_t{p[64] == 'y'} << 63;
      if (eqStarts & y)
        return false;
    }
    for (uint64_t b = lineStarts & MaskEq(r.v, 'b'); b; b &= b - 1) {
      const char* line = p + __builtin_ctzll(b);
      if (std::memcmp(line, "begin", 5) == 0 && (line[5] == ' ' || line[5] == '-'))
        return false;
    }
    const uint64_t dots = MaskEq(r.v, '.');
    const uint64_t dotStarts = lineStarts & dots;
    dropped |= (dotStarts << 1 | uint64_t{state.SkipDot}) & dots;
    T values[64 / W];
    for (size_t k = 0; k < 64 / W; ++k)
      values[k] = V::Sub8(r.v[k], V::Add8(V::Set1(42),
                                          V::And(V::ExpandBits(static_cast<uint32_t>(escaped >> (k * W))),
                                                 V::Set1(64))));
    o = Pack(values, dropped, o);
    state.LineStart = r.Lf >> 63;
    state.Escape = escapes >> 63;
    state.SkipDot = dotStarts >> 63;
    return true;
  }

  static size_t DecodeYEnc(YEnc::TBodyState& state, const char* text, size_t size,
                           uint8_t* out, size_t& written) {
    state.AtKeyword = state.AtBeginLine = false;
    uint8_t* o = out;
    size_t at = 0;
    // The length of the lines, once found: 0 while it is looked for (a
    // few times), Unknown after.
    constexpr size_t Unknown = ~size_t{0};
    size_t lineLength = 0, looks = 0;
    while (size - at >= 64 + 5) {
      // The quick rounds read the character before them: not at the
      // text's start, where the state says what it was.
      if (at != 0 && !state.PassBeginLine && !state.SkipDot) {
        if (state.LineStart && !state.Escape && lineLength != Unknown) {
          if (lineLength == 0 && !(lineLength = LineLength(text + at, size - at)) && ++looks == 4)
            lineLength = Unknown;
          if (lineLength != 0 && lineLength != Unknown)
            at = LineRounds(state, text, size, at, lineLength, o);
        }
        const size_t from = at;
        at = QuickRounds(state, text, size, at, o, lineLength != Unknown);
        if (size - at < 64 + 5)
          break;
        if (at != from && (at - from) % 64 != 0)
          continue; // at a line's start
      }
      if (ExactRound(state, text + at, o)) {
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

  // Hex digits of either case: their values, and all ones where a byte is
  // one.
  static T HexDigits(T x, T& ok) {
    const T zero = V::Set1(0);
    const T digit = V::Sub8(x, V::Set1('0'));
    const T isDigit = V::Eq8(V::SubsU8(digit, V::Set1(9)), zero);
    const T letter = V::Sub8(V::Or(x, V::Set1(0x20)), V::Set1('a'));
    const T isLetter = V::Eq8(V::SubsU8(letter, V::Set1(5)), zero);
    ok = V::Or(isDigit, isLetter);
    return V::Or(V::And(isDigit, digit), V::And(isLetter, V::Add8(letter, V::Set1(10))));
  }

  // Quoted-printable lines 64 characters a round: every "=" is looked at
  // on its own (the characters an escape or a soft break drops are hex
  // digits, CR and LF, never an "=" that starts another), so a round's
  // bytes are its characters with each escape's "=" replaced by its byte,
  // less the characters dropped. Those past the round are dropped from the
  // next (carry: they follow each other from its start).
  static size_t DecodeQuotedPrintableRun(const char* text, size_t size, uint8_t* out,
                                         size_t room, size_t& written) {
    const size_t end =
        QuotedPrintableRunEnd(text, room > OutputSlack ? std::min(size, room - OutputSlack) : 0);
    const char* p = text;
    uint8_t* o = out;
    uint64_t carry = 0;
    for (; static_cast<size_t>(text + end - p) >= 64 + 3; p += 64) {
      T x[64 / W];
      uint64_t eq = 0;
      for (size_t k = 0; k < 64 / W; ++k) {
        x[k] = V::Load(p + k * W);
        eq |= V::Mask(V::Eq8(x[k], V::Set1('='))) << (k * W);
      }
      if ((eq | carry) == 0) {
        for (size_t k = 0; k < 64 / W; ++k)
          V::Store(o + k * W, x[k]);
        o += 64;
        continue;
      }
      uint64_t escapes = 0, soft2 = 0, soft3 = 0, soft4 = 0;
      T values[64 / W];
      for (size_t k = 0; k < 64 / W; ++k) {
        const char* const q = p + k * W;
        const T x1 = V::Load(q + 1), x2 = V::Load(q + 2), x3 = V::Load(q + 3);
        const T isEq = V::Eq8(x[k], V::Set1('='));
        T ok1, ok2;
        const T hi = HexDigits(x1, ok1), lo = HexDigits(x2, ok2);
        const T escape = V::And(isEq, V::And(ok1, ok2));
        const T cr1 = V::Eq8(x1, V::Set1(Format::CR)), cr2 = V::Eq8(x2, V::Set1(Format::CR));
        const T lf1 = V::Eq8(x1, V::Set1(Format::LF)), lf2 = V::Eq8(x2, V::Set1(Format::LF));
        const T lf3 = V::Eq8(x3, V::Set1(Format::LF));
        escapes |= V::Mask(escape) << (k * W);
        soft2 |= V::Mask(V::And(isEq, lf1)) << (k * W);
        const T eqCr = V::And(isEq, cr1);
        soft3 |= V::Mask(V::And(eqCr, lf2)) << (k * W);
        soft4 |= V::Mask(V::And(eqCr, V::And(cr2, lf3))) << (k * W);
        const T byte = V::Or(V::Shuffle8(V::Lanes(_mm_setr_epi8(0x00, 0x10, 0x20, 0x30, 0x40, 0x50,
                                                                0x60, 0x70, -0x80, -0x70, -0x60,
                                                                -0x50, -0x40, -0x30, -0x20, -0x10)),
                                         hi),
                             lo);
        values[k] = V::Xor(x[k], V::And(escape, V::Xor(x[k], byte)));
      }
      const uint64_t drop = carry | escapes << 1 | escapes << 2 | soft2 | soft2 << 1 | soft3 |
                            soft3 << 1 | soft3 << 2 | soft4 | soft4 << 1 | soft4 << 2 |
                            soft4 << 3;
      carry = escapes >> 63 | escapes >> 62 | soft2 >> 63 | soft3 >> 63 | soft3 >> 62 |
              soft4 >> 63 | soft4 >> 62 | soft4 >> 61;
      o = Pack(values, drop, o);
    }
    p += __builtin_ctzll(~carry);
    written = static_cast<size_t>(DecodeQuotedPrintableLines(p, text + end, o) - out);
    return end;
  }

  static constexpr TKernelSet Set{V::Name,        FindLineStop,
                                  DecodeUUGroups, DecodeBase64Groups,
                                  EncodeFullLines, DecodeUURun,
                                  DecodeBase64Run, DecodeYEnc,
                                  DecodeXXGroups, DecodeXXRun,
                                  DecodeQuotedPrintableRun};
};

} // namespace

} // namespace Kernels
