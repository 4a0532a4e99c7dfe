#pragma once

// Runs of plain body lines decoded straight from the text buffer. A line is
// taken only when every rule of the body decoders gives the plain result for
// it; the first line that is not plain ends the run and goes to the exact,
// line-by-line decoder. Ops supplies the kernel set's own primitives, so each
// set instantiates these loops with its own instructions: those of
// TKernelSet, and FindLineStop64(p), FindLineStop over exactly 64 bytes.

#include "codec/Format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Kernels {

/// The longest line a run looks at; longer ones go to the exact decoder.
inline constexpr size_t RunLineLimit = 256;

/// Whether every one of n characters is one a UU line may hold (space to
/// backquote): eight at a time, a byte below the range borrowing and one
/// above it carrying into its top bit.
inline bool AllUUChars(const char* p, size_t n) {
  constexpr uint64_t Ones = 0x0101010101010101ull, Tops = Ones * 0x80;
  uint64_t bad = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    bad |= (w + Ones * (0x7F - '`')) | w | ((w - Ones * ' ') & ~w);
  }
  if (bad & Tops)
    return false;
  for (; i < n; ++i)
    if (!Format::IsUUChar(p[i]))
      return false;
  return true;
}

/// The stop (61 or 62) of the common UU line at p: "M", 60 characters and
/// one more of the UU range that encoders add, then a CR or LF; 0 for any
/// other line. Reads 64 bytes.
template <class Ops>
size_t FullUULineStopT(const char* p) {
  if (*p != Format::UUFullCount)
    return 0;
  const size_t stop = Ops::FindLineStop64(p);
  return (stop == Format::MaxUULineText || stop == Format::MaxUULineText + 1) &&
                 p[stop] != Format::CtrlZ && AllUUChars(p, stop)
             ? stop
             : 0;
}

template <class Ops>
size_t DecodeUURunT(const char* text, size_t size, uint8_t* out, size_t room,
                    size_t& writtenOut) {
  const char* p = text;
  const char* const end = text + size;
  // Counted in a local: out may alias a reference, which would be read
  // back after every store.
  size_t written = 0;
  while (p < end && room - written >= 63 + 16) {
    // The common line first: "M", 60 characters for 45 bytes, its line end
    // and the byte after it within the next 64 bytes.
    if (end - p >= 64) {
      if (const size_t stop = Ops::FullUULineStop(p)) {
        Ops::DecodeUUGroups(p + 1, Format::LineBytes / 3, out + written);
        written += Format::LineBytes;
        p += stop + 1;
        if (p[-1] == Format::CR && *p == Format::LF)
          ++p;
        continue;
      }
    }
    // The count character: 0 would be the zero-count line, not data, and
    // no data line carries more than 45 bytes.
    const size_t count = Format::UUValue(*p);
    if (count == 0 || count > Format::LineBytes || !Format::IsUUChar(*p))
      break;
    const size_t window = static_cast<size_t>(end - p) < RunLineLimit
                              ? static_cast<size_t>(end - p)
                              : RunLineLimit;
    const size_t stop = Ops::FindLineStop(p, window);
    // The byte after the stop must be here too (CR LF pairs), and a line
    // must be as long as its count needs, give or take two characters
    // that encoders add ("end" never is), every one of the UU range: any
    // other line goes to the exact rules.
    const size_t groups = (count + 2) / 3;
    if (stop + 1 >= window || p[stop] == Format::CtrlZ || stop < 1 + 4 * groups ||
        stop > 3 + 4 * groups || !AllUUChars(p, stop))
      break;
    Ops::DecodeUUGroups(p + 1, groups, out + written);
    written += count;
    p += stop + 1;
    if (p[-1] == Format::CR && *p == Format::LF)
      ++p;
  }
  writtenOut = written;
  return static_cast<size_t>(p - text);
}

template <class Ops>
size_t DecodeXXRunT(const char* text, size_t size, uint8_t* out, size_t room, size_t& writtenOut) {
  const char* p = text;
  const char* const end = text + size;
  const auto value = [](char c) { return unsigned{Format::XXValues[static_cast<unsigned char>(c)]}; };
  // Counted in a local: out may alias a reference, which would be read
  // back after every store.
  size_t written = 0;
  while (p < end && room - written >= 63 + 16) {
    // The common line first: "h", 60 characters for 45 bytes, its line end
    // and the byte after it within the next 64 bytes.
    if (*p == Format::XXFullCount && end - p >= 64) {
      const size_t stop = Ops::FindLineStop64(p);
      if ((stop == Format::MaxUULineText ||
           (stop == Format::MaxUULineText + 1 && value(p[Format::MaxUULineText]) < 64)) &&
          p[stop] != Format::CtrlZ &&
          Ops::DecodeXXGroups(p + 1, Format::LineBytes / 3, out + written)) {
        written += Format::LineBytes;
        p += stop + 1;
        if (p[-1] == Format::CR && *p == Format::LF)
          ++p;
        continue;
      }
    }
    // The count: 0 is the zero-count line ("+"), and no data line carries
    // more than 45 bytes.
    const size_t count = value(*p);
    if (count == 0 || count > Format::LineBytes)
      break;
    const size_t window = static_cast<size_t>(end - p) < RunLineLimit
                              ? static_cast<size_t>(end - p)
                              : RunLineLimit;
    const size_t stop = Ops::FindLineStop(p, window);
    // As long as its count needs, give or take two characters of the
    // alphabet; any other line goes to the exact rules.
    const size_t groups = (count + 2) / 3;
    if (stop + 1 >= window || p[stop] == Format::CtrlZ || stop < 1 + 4 * groups ||
        stop > 3 + 4 * groups)
      break;
    bool extra = true;
    for (size_t k = 1 + 4 * groups; k < stop; ++k)
      extra = extra && value(p[k]) < 64;
    if (!extra || !Ops::DecodeXXGroups(p + 1, groups, out + written))
      break;
    written += count;
    p += stop + 1;
    if (p[-1] == Format::CR && *p == Format::LF)
      ++p;
  }
  writtenOut = written;
  return static_cast<size_t>(p - text);
}

template <class Ops>
size_t DecodeBase64RunT(const char* text, size_t size, uint8_t* out,
                        size_t room, size_t& writtenOut) {
  const char* p = text;
  const char* const end = text + size;
  // Counted in a local: out may alias a reference, which would be read
  // back after every store.
  size_t written = 0;
  // The length of the lines so far (60 until one says otherwise: 76 in
  // mail): a line that ends there is checked by decoding it, as no line
  // end or stray passes the alphabet's check.
  size_t length = Format::FullLineChars;
  while (p < end && room - written >= RunLineLimit / 4 * 3 + 16) {
    // (The common lengths by a constant, for loops the compiler lays out:
    // ours, and mail's.)
    constexpr size_t MailLine = 76;
    if (static_cast<size_t>(end - p) > length + 1 &&
        (p[length] == Format::CR || p[length] == Format::LF) &&
        (length == Format::FullLineChars
             ? Ops::DecodeBase64Groups(p, Format::FullLineChars / 4, out + written)
         : length == MailLine ? Ops::DecodeBase64Groups(p, MailLine / 4, out + written)
                              : Ops::DecodeBase64Groups(p, length / 4, out + written))) {
      written += length / 4 * 3;
      p += length + 1;
      if (p[-1] == Format::CR && *p == Format::LF)
        ++p;
      continue;
    }
    const size_t window = static_cast<size_t>(end - p) < RunLineLimit
                              ? static_cast<size_t>(end - p)
                              : RunLineLimit;
    const size_t stop = Ops::FindLineStop(p, window);
    // Whole groups of alphabet characters only: no "=", no strays, not
    // "end", not short.
    if (stop + 1 >= window || p[stop] == Format::CtrlZ || stop < 4 || stop % 4 != 0 ||
        !Ops::DecodeBase64Groups(p, stop / 4, out + written))
      break;
    written += stop / 4 * 3;
    length = stop;
    p += stop + 1;
    if (p[-1] == Format::CR && *p == Format::LF)
      ++p;
  }
  writtenOut = written;
  return static_cast<size_t>(p - text);
}

/// The end of the leading run of quoted-printable lines in text that a
/// part's reader may take without looking at each: whole lines (their LF
/// in text, at most limit characters in all) that start with none of "-"
/// (a boundary), "F" (a mailbox's "From ") and ">" (a quoted one).
inline size_t QuotedPrintableRunEnd(const char* text, size_t limit) {
  size_t end = 0;
  while (end < limit) {
    const char c = text[end];
    if (c == '-' || c == 'F' || c == '>')
      break;
    const void* lf = std::memchr(text + end, Format::LF, limit - end);
    if (!lf)
      break;
    end = static_cast<size_t>(static_cast<const char*>(lf) - text) + 1;
  }
  return end;
}

/// Decodes quoted-printable lines from p to end, which follows a line's LF:
/// "=" and two hex digits (either case) is a byte; "=" before a line end
/// (LF, CR LF, or CR CR LF: a CR LF that a transport made CR CR LF) is a
/// soft break and gives nothing; every other byte, a line end too, is
/// itself. Returns the end of the bytes written to o.
inline uint8_t* DecodeQuotedPrintableLines(const char* p, const char* end, uint8_t* o) {
  // A line's LF is last, and no "=" is one: p[1] is always there, p[2]
  // when p[1] is no LF, p[3] when p[2] is no LF.
  while (p < end) {
    const char c = *p;
    if (c != '=') {
      *o++ = static_cast<uint8_t>(c);
      ++p;
    } else if (p[1] == Format::LF) {
      p += 2;
    } else if (p[1] == Format::CR && p[2] == Format::LF) {
      p += 3;
    } else if (p[1] == Format::CR && p[2] == Format::CR && p[3] == Format::LF) {
      p += 4;
    } else if (const int hi = Format::HexValues[static_cast<unsigned char>(p[1])],
               lo = Format::HexValues[static_cast<unsigned char>(p[2])];
               (hi | lo) >= 0) {
      *o++ = static_cast<uint8_t>(hi << 4 | lo);
      p += 3;
    } else {
      *o++ = '=';
      ++p;
    }
  }
  return o;
}

} // namespace Kernels
