#pragma once

// yEnc, the news format: its keyword lines and its body. A block is
//
//   =ybegin part=2 total=9 line=128 size=4000000 name=holiday photo.jpg
//   =ypart begin=500001 end=1000000          (multipart posts only)
//   ...body: raw bytes, each the byte plus 42, "=" escaping NUL, LF, CR
//   and "=" (the character plus 64 more), lines ended by CR LF...
//   =yend size=500000 part=2 pcrc32=1a2b3c4d crc32=5e6f7a8b
//
// This layer knows the shapes only: the caller reads the text (as raw
// bytes: a body line ends at LF or CR LF only, and Ctrl-Z is data), finds
// the keyword lines, feeds the body to DecodeBody, and judges the values
// (sizes, CRCs, offsets, names). A body's loop, in outline:
//
//   TBodyState state;                       // after the =ybegin/=ypart line
//   for (;;) {                              // text: the bytes not yet consumed
//     used = DecodeBody(state, text, size, out, written);
//     crc = Crc32(crc, out, written);       // and write them out
//     if (state.AtKeyword || state.AtBeginLine)
//       break;                              // the line at text + used is the caller's
//     keep text + used (at most 5 bytes), read more after it; at the text's
//     end, once more with state.PassBeginLine set, then "No end line."
//   }

#include "codec/Crc32.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace YEnc {

// ---------------------------------------------------------------------------
// Keyword lines. Each function takes one line without its line end (a CR
// left at its end is dropped too). Every field is "key=value", fields are
// parted by spaces or tabs, keys are lower case as encoders write them, and
// a key the line does not know is skipped. A number is decimal digits only
// (no sign, no blanks inside) and must fit in 64 bits; a CRC is 1 to 8 hex
// digits of either case. A field of a known key whose value breaks these
// rules refuses the whole line; when a key is given twice the first counts.
// A line that does not start with its keyword costs a compare or two.
// ---------------------------------------------------------------------------

/// What a "=ybegin" line says.
struct TYBegin {
  /// size=: the bytes of the whole file (not of this part). Required.
  uint64_t Size = 0;
  /// line=: the encoder's line length; informative only.
  std::optional<uint64_t> Line;
  /// part=: this part's number, 1 for the first; present in multipart posts.
  std::optional<uint64_t> Part;
  /// total=: how many parts the file was posted in (newer encoders only).
  std::optional<uint64_t> Total;
  /// name=: the rest of the line after "name=", spaces inside and at both
  /// ends kept, nothing else done to it (the caller applies its name
  /// rule). Empty when the line has no name= field or an empty one.
  std::string Name;
};

/// What a "=ypart" line says: where this part's bytes go in the file, as
/// 1-based inclusive offsets (begin=1 end=500000 is the first 500000).
struct TYPart {
  uint64_t Begin = 0; ///< >= 1
  uint64_t End = 0;   ///< >= Begin
  /// The part's bytes: End - Begin + 1.
  uint64_t Size() const noexcept { return End - Begin + 1; }
};

/// What a "=yend" line says. Every field is optional: old encoders write
/// size= only, single-part posts have no part= or pcrc32=.
struct TYEnd {
  std::optional<uint64_t> Size;     ///< size=: the bytes of this part
  std::optional<uint64_t> Part;     ///< part=
  std::optional<uint32_t> PartCrc;  ///< pcrc32=: CRC-32 of this part's bytes
  std::optional<uint32_t> Crc;      ///< crc32=: CRC-32 of the whole file
};

/// A line that starts "=y": "=ybegin", "=ypart", "=yend" or another
/// keyword. Inside a body such a line is never data (an encoder never
/// writes "=y": "y" is not an escaped character), so it ends the body.
inline bool IsKeywordLine(std::string_view line) noexcept {
  return line.size() >= 2 && line[0] == '=' && line[1] == 'y';
}

/// A line that starts "=ybegin" and a space or tab: the one the scanner
/// looks for; ParseBegin tells whether it really begins a block.
bool IsBeginLine(std::string_view line) noexcept;

/// Takes a "=ybegin" line apart. Refused (nullopt), so that the line
/// begins no block: another keyword ("=ybegin2", "=ybeginning"), no size=
/// field, or a known field whose value is not a number as above, or is 0
/// for part= or total=.
std::optional<TYBegin> ParseBegin(std::string_view line);

/// Takes a "=ypart" line apart. Refused: another keyword, begin= or end=
/// missing or not a number, begin= 0, or end= before begin=. Whether the
/// range fits the file's size is the caller's to judge.
std::optional<TYPart> ParsePart(std::string_view line);

/// Takes a "=yend" line apart. Refused: another keyword, or a known field
/// whose value is not a number (size=, part=) or a CRC (pcrc32=, crc32=).
/// A "=yend" alone is a valid end with nothing to check.
std::optional<TYEnd> ParseEnd(std::string_view line);

// ---------------------------------------------------------------------------
// The body.
// ---------------------------------------------------------------------------

/// Where a body's decoding stands between two calls of DecodeBody. Start
/// each body with a fresh one (the body begins at a line's start, after
/// the "=ybegin" or "=ypart" line's LF).
struct TBodyState {
  /// The next character starts a line.
  bool LineStart = true;
  /// The last character was an escaping "=": the next one is escaped.
  bool Escape = false;
  /// The last character was a "." that started a line: a "." next is the
  /// other half of a doubled dot, and dropped.
  bool SkipDot = false;
  /// Set by DecodeBody when it stopped at a keyword line ("=y..."); both
  /// stops are cleared at the start of every call.
  bool AtKeyword = false;
  /// Set by DecodeBody when it stopped at a line that may be another
  /// framing's begin line ("begin " or "begin-...").
  bool AtBeginLine = false;
  /// Set by the caller: the line that starts the next call is data even if
  /// it starts "begin" (the caller found it is no begin line, or the text
  /// ends with it). The call clears it.
  bool PassBeginLine = false;
};

/// Room DecodeBody may write past the bytes it produces: out needs
/// size + OutputSlack bytes.
inline constexpr size_t OutputSlack = 64;

/// Decodes body text into out, which needs size + OutputSlack bytes, with
/// the kernel set in use; puts the bytes produced in written (never more
/// than the text consumed). The rules:
/// - every character is its byte plus 42 (mod 256); "=" escapes the next
///   character, which is its byte plus 106;
/// - CR and LF are never data: a line ends at LF (a CR before it, and a
///   lone CR anywhere, is dropped); an "=" right before a CR or LF escapes
///   nothing and is dropped too (a broken encoder's line end);
/// - every other byte is data, Ctrl-Z (0x1A, the byte 0xF0) and NUL
///   included, as is a "=" escaping any of them (an escaped "=" too);
/// - a line that starts with two dots stands for one dot (news servers
///   double a leading dot); one dot alone is data;
/// - a line that starts "=y" is a keyword line, not data: decoding stops
///   at its first character (AtKeyword);
/// - so does a line that starts "begin" and a space or "-" (AtBeginLine):
///   a body cut short ends at the next block of another framing. The
///   caller judges the line; to take it as data, call again from its start
///   with PassBeginLine set.
///
/// Returns the bytes of text consumed: all of them, except
/// - when it stopped at a line: the line starts at text + consumed (the
///   caller reads it, for example with ParseEnd; to go on past a keyword
///   line, skip it and call again);
/// - when the text ends with a line's first bytes that may yet start a
///   keyword or begin line (an "=", or "b" to "begin"): those bytes, at
///   most 5, are not consumed. Give them again in front of the text that
///   follows; at the end of the whole text, give them once more with
///   PassBeginLine set (an "=" alone stands for nothing).
/// State is carried over in state, so a body may come in buffers of any
/// size, cut anywhere.
size_t DecodeBody(TBodyState& state, const char* text, size_t size,
                  uint8_t* out, size_t& written);

} // namespace YEnc
