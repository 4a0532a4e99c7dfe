// The portable kernel set, and the exact one that takes no runs.
#include "codec/Kernels.h"

#include "codec/Format.h"
#include "codec/KernelRuns.h"
#include "codec/YEnc.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Kernels {

namespace {

// Does the codec's searching, decoding and encoding in plain C++, with look-up tables and
// eight-byte words for speed. PortableSet and ExactSet share these functions and differ in their
// run entries: ExactSet has NoRun there, which takes no text and so leaves every line to the
// caller. TPortableOps gives the same functions to the run templates. Only the yEnc decoder
// carries state from call to call, in the caller's TBodyState.
size_t FindLineStopPortable(const char* data, size_t size) {
  // Eight bytes at a time: any byte below 27 (Ctrl-Z + 1) may be a stop;
  // look closer only then.
  constexpr uint64_t Ones = 0x0101010101010101ull;
  constexpr uint64_t Highs = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    // Subtracting 27 sets the top bit of a smaller byte: LF gives 10 - 27 = 0xEF. Bytes from 0x80
    // up may keep theirs, so ~word rules them out.
    if (((word - Ones * (Format::CtrlZ + 1)) & ~word & Highs) != 0)
      break;
  }
  // Runs from the suspect word to the end of data, since a tab, say, stops the loop above without
  // being a stop.
  for (; i < size; ++i)
    if (data[i] == Format::CR || data[i] == Format::LF || data[i] == Format::CtrlZ)
      return i;
  return size;
}

void DecodeUUGroupsPortable(const char* in, size_t groups, uint8_t* out) {
  const auto v = Format::UUValue;
  for (size_t g = 0; g < groups; ++g, in += 4, out += 3) {
    const unsigned a = v(in[0]), b = v(in[1]), c = v(in[2]), d = v(in[3]);
    // The casts drop the bits that belong to the byte before. Values 2, 20, 33, 5 give 8 | 1 = 9,
    // then 320 | 8 = 328, cut to 72, then 2112 | 5 = 2117, cut to 69.
    out[0] = static_cast<uint8_t>(a << 2 | b >> 4);
    out[1] = static_cast<uint8_t>(b << 4 | c >> 2);
    out[2] = static_cast<uint8_t>(c << 6 | d);
  }
}

// The value of every byte: 0..63 for the alphabet, 0xFF for the rest ("="
// included), so that one OR of a group's values tells a bad character.
constexpr std::array<uint8_t, 256> Base64Values = [] {
  std::array<uint8_t, 256> values{};
  values.fill(0xFF);
  for (uint8_t v = 0; v < 64; ++v)
    values[static_cast<unsigned char>(Format::Base64Alphabet[v])] = v;
  return values;
}();

bool DecodeBase64GroupsPortable(const char* in, size_t groups, uint8_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  unsigned bad = 0;
  for (size_t g = 0; g < groups; ++g, p += 4, out += 3) {
    const unsigned a = Base64Values[p[0]], b = Base64Values[p[1]],
                   c = Base64Values[p[2]], d = Base64Values[p[3]];
    bad |= a | b | c | d;
    out[0] = static_cast<uint8_t>(a << 2 | b >> 4);
    out[1] = static_cast<uint8_t>(b << 4 | c >> 2);
    out[2] = static_cast<uint8_t>(c << 6 | d);
  }
  // Valid values use only the low six bits, so a single 0xFF anywhere lifts bad to 64 or more. No
  // groups at all counts as valid.
  return bad < 64;
}

// Works as the Base64 form does, and relies on Format::XXValues holding 64 or more for any
// character to be refused.
bool DecodeXXGroupsPortable(const char* in, size_t groups, uint8_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  unsigned bad = 0;
  for (size_t g = 0; g < groups; ++g, p += 4, out += 3) {
    const unsigned a = Format::XXValues[p[0]], b = Format::XXValues[p[1]],
                   c = Format::XXValues[p[2]], d = Format::XXValues[p[3]];
    bad |= a | b | c | d;
    out[0] = static_cast<uint8_t>(a << 2 | b >> 4);
    out[1] = static_cast<uint8_t>(b << 4 | c >> 2);
    out[2] = static_cast<uint8_t>(c << 6 | d);
  }
  return bad < 64;
}

// Two output characters for each 12-bit value: a group of three bytes
// takes two look-ups.
struct TPairTable {
  std::array<std::array<char, 2>, 4096> Pairs;
  explicit TPairTable(const char* alphabet) : Pairs{} {
    for (unsigned v = 0; v < 4096; ++v)
      Pairs[v] = {alphabet[v >> 6], alphabet[v & 63]};
  }
};

size_t EncodeFullLinesPortable(TAlphabet alphabet, const uint8_t* data,
                               size_t lineCount, char* out) {
  // Both tables are built on the first call, whichever alphabet it asks for, and then kept.
  static const TPairTable UUPairs(Format::UUAlphabet),
      Base64Pairs(Format::Base64Alphabet);
  const bool uu = alphabet == TAlphabet::UU;
  const TPairTable& table = uu ? UUPairs : Base64Pairs;
  char* const start = out;
  for (size_t line = 0; line < lineCount; ++line) {
    if (uu)
      *out++ = Format::UUFullCount;
    for (size_t g = 0; g < Format::LineBytes / 3; ++g, data += 3, out += 4) {
      // The 24 bits split into two 12-bit indexes. Exactly three bytes are read per group, so this
      // form never touches the input slack.
      const unsigned v = (unsigned{data[0]} << 16) | (unsigned{data[1]} << 8) |
                         unsigned{data[2]};
      std::memcpy(out, table.Pairs[v >> 12].data(), 2);
      std::memcpy(out + 2, table.Pairs[v & 0xFFF].data(), 2);
    }
    out[0] = Format::CR;
    out[1] = Format::LF;
    out += 2;
  }
  return static_cast<size_t>(out - start);
}

// Eight bytes at a time, as one word: whether any byte is c, and every
// byte less 42 without borrows between them.
constexpr uint64_t EveryByte(uint8_t c) { return 0x0101010101010101ull * c; }

// The XOR turns c into zero, and a zero byte borrows when 1 is taken off. The borrow may also mark
// the byte above, so the result tells whether c occurs, not where.
bool HasByte(uint64_t word, uint8_t c) {
  const uint64_t x = word ^ EveryByte(c);
  return ((x - EveryByte(1)) & ~x & EveryByte(0x80)) != 0;
}

// With its top bit set each byte is at least 128, so taking 42 off cannot borrow from the next;
// the XOR then corrects the top bit. For 32: 0xA0 - 0x2A = 0x76, flipped to 0xF6, which is 32 - 42
// modulo 256.
uint64_t LessYEncOffset(uint64_t word) {
  return ((word | EveryByte(0x80)) - EveryByte(42)) ^ (~word & EveryByte(0x80));
}

// Returns less than size when it stops at a keyword line, a "begin" line or a line start too short
// to judge. LineStart is then still set, so the caller can pass the rest again with more text
// behind it.
size_t DecodeYEncPortable(YEnc::TBodyState& state, const char* text, size_t size,
                          uint8_t* out, size_t& written) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* const end = p + size;
  uint8_t* o = out;
  bool lineStart = state.LineStart, escape = state.Escape, skipDot = state.SkipDot;
  bool passBegin = state.PassBeginLine && lineStart;
  state.AtKeyword = state.AtBeginLine = state.PassBeginLine = false;
  while (p < end) {
    if (lineStart) {
      const size_t left = static_cast<size_t>(end - p);
      if (*p == '=') {
        // "=y" starts a keyword line; "=" alone at the end may yet.
        if (left < 2)
          break;
        if (p[1] == 'y') {
          state.AtKeyword = true;
          break;
        }
      } else if (*p == 'b' && !passBegin) {
        // "begin " or "begin-" may start another framing's block; its
        // first bytes at the end may yet.
        if (left < 6) {
          // Here left is 1 to 5, so the comparison stays inside "begin".
          if (std::memcmp(p, "begin", left) == 0)
            break;
        } else if (std::memcmp(p, "begin", 5) == 0 && (p[5] == ' ' || p[5] == '-')) {
          state.AtBeginLine = true;
          break;
        }
      } else if (*p == '.') {
        // Data whether or not a second dot follows; that one is dropped.
        *o++ = static_cast<uint8_t>('.' - 42);
        ++p;
        lineStart = passBegin = false;
        // Kept in the state, so a second dot is dropped even when it arrives in the next call.
        skipDot = true;
        continue;
      }
      lineStart = passBegin = false;
    }
    // A pending escape or dot changes the meaning of the next byte, so that byte must take the
    // slow path. So does each byte up to a special one in the next eight.
    if (!escape && !skipDot) {
      while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (HasByte(word, '=') || HasByte(word, Format::CR) || HasByte(word, Format::LF))
          break;
        word = LessYEncOffset(word);
        std::memcpy(o, &word, 8);
        p += 8;
        o += 8;
      }
      if (p == end)
        break;
    }
    const unsigned char c = *p++;
    if (skipDot) {
      skipDot = false;
      if (c == '.')
        continue;
    }
    // Line ends are never data. Only LF opens a new line, and either one cancels an escape left
    // open before it.
    if (c == Format::LF || c == Format::CR) {
      lineStart = c == Format::LF;
      escape = false;
    } else if (escape) {
      // 106 is the usual 42 plus the 64 that an escape adds: "=}" gives 125 - 106 = 19.
      escape = false;
      *o++ = static_cast<uint8_t>(c - 106);
    } else if (c == '=') {
      escape = true;
    } else {
      *o++ = static_cast<uint8_t>(c - 42);
    }
  }
  state.LineStart = lineStart;
  state.Escape = escape;
  state.SkipDot = skipDot;
  written = static_cast<size_t>(o - out);
  return static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(text));
}

size_t DecodeQuotedPrintableRunPortable(const char* text, size_t size, uint8_t* out,
                                        size_t room, size_t& written) {
  // The slack is taken off room before the text is limited: room 100 allows 84 bytes of text. Room
  // of 16 or less allows none, and testing that first keeps the subtraction from wrapping.
  const size_t end =
      QuotedPrintableRunEnd(text, room > OutputSlack ? std::min(size, room - OutputSlack) : 0);
  written = static_cast<size_t>(DecodeQuotedPrintableLines(text, text + end, out) - out);
  return end;
}

struct TPortableOps {
  static size_t FindLineStop(const char* d, size_t n) { return FindLineStopPortable(d, n); }
  static size_t FindLineStop64(const char* d) { return FindLineStopPortable(d, 64); }
  // The template gets this very struct, which works because member bodies are compiled once the
  // class is complete.
  static size_t FullUULineStop(const char* p) { return FullUULineStopT<TPortableOps>(p); }
  static void DecodeUUGroups(const char* in, size_t groups, uint8_t* out) {
    DecodeUUGroupsPortable(in, groups, out);
  }
  static bool DecodeBase64Groups(const char* in, size_t groups, uint8_t* out) {
    return DecodeBase64GroupsPortable(in, groups, out);
  }
  static bool DecodeXXGroups(const char* in, size_t groups, uint8_t* out) {
    return DecodeXXGroupsPortable(in, groups, out);
  }
};

// Entries go by position and must follow the fields of TKernelSet. The run decoders share one
// signature, so the compiler would not notice two of them swapped.
const TKernelSet PortableSet{"portable",
                             FindLineStopPortable,
                             DecodeUUGroupsPortable,
                             DecodeBase64GroupsPortable,
                             EncodeFullLinesPortable,
                             DecodeUURunT<TPortableOps>,
                             DecodeBase64RunT<TPortableOps>,
                             DecodeYEncPortable,
                             DecodeXXGroupsPortable,
                             DecodeXXRunT<TPortableOps>,
                             DecodeQuotedPrintableRunPortable};

// Sets written as well, so that the caller reads a run of length zero and not a stale count.
size_t NoRun(const char*, size_t, uint8_t*, size_t, size_t& written) {
  written = 0;
  return 0;
}

const TKernelSet ExactSet{"exact",
                          FindLineStopPortable,
                          DecodeUUGroupsPortable,
                          DecodeBase64GroupsPortable,
                          EncodeFullLinesPortable,
                          NoRun,
                          NoRun,
                          DecodeYEncPortable,
                          DecodeXXGroupsPortable,
                          NoRun,
                          NoRun};

} // namespace

const TKernelSet& Portable() { return PortableSet; }
const TKernelSet& Exact() { return ExactSet; }

} // namespace Kernels
