#pragma once

// Whole-line kernels of the codec. The worker moves lines between its
// channels; these turn one line (or a run of full lines) into the other form.

#include "Format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LineCodec {

/// What a begin line says.
struct TBeginLine {
  bool Base64 = false;
  /// The mode's last three octal digits: permissions for a file the decode
  /// creates (never setuid, setgid or sticky).
  unsigned Permissions = 0;
  /// Everything after the one space that follows the mode, spaces
  /// included; empty when the line ends with the mode.
  std::string Name;
};

/// Takes a begin line apart: "begin" (UU) or "begin-base64" (Base64) at the
/// start of the line, one or more spaces, a mode of octal digits, then the
/// line's end or one space and the name. Any other line is no begin line:
/// "begin the download", "> begin 644 x", "begin" alone.
std::optional<TBeginLine> ParseBeginLine(std::string_view line);

/// The end line: "end", alone or with spaces and tabs after it (a mail
/// transport may pad a line).
bool IsEndLine(std::string_view line);

/// Encodes one line of 1 to 45 bytes without its line end: in UU with the
/// count character and no padding, in Base64 with "=" padding. Returns the
/// characters written (at most Format::MaxUULineText).
size_t EncodeLine(const std::array<char, 64>& alphabet, bool base64,
                  const uint8_t* data, size_t size, char* out);

/// Decodes a UU data line (its first character is the count, 1 to 63).
/// A character the count needs beyond the line's end counts as 0. Writes
/// count bytes (at most 63, plus Kernels::OutputSlack of scratch) and
/// returns the count.
size_t DecodeUULine(std::string_view line, uint8_t* out);

/// What a Base64 line leaves the body decoder to do.
enum class TBase64Line {
  Continue,      ///< go on with the next line, unless the text has ended
  StopAfterLine, ///< a padded group ended the data on this line
  /// The line's end cut its last group: the bytes its characters complete
  /// are written and the data ends, but nothing in the text ended it (a
  /// text cut short inside a line looks just so).
  CutAfterLine,
  EndNow,  ///< an "=" (or LF) where data should start: the body ends
  EndLine, ///< the end line or a "====" line: the body ends, nothing written
};

/// The reverse table of the Base64 body decoder: Format::Base64DecodeTable.
using TBase64DecodeTable = Format::TBase64DecodeTable;

/// Decodes one Base64 body line by the decoder's rules for stray
/// characters, "=" and short lines. out must hold line.size() bytes; the
/// bytes written are returned in written (they count even when the line
/// ends the body).
TBase64Line DecodeBase64Line(std::string_view line,
                             const TBase64DecodeTable& table, uint8_t* out,
                             size_t& written);

/// Fast path for a plain line: only alphabet characters, a whole number of
/// groups, no "=". out needs line.size() + Kernels::OutputSlack bytes.
/// Returns false, having written nothing that counts, for any other line,
/// which must then go to DecodeBase64Line.
bool DecodeBase64PlainLine(std::string_view line, uint8_t* out,
                           size_t& written);

} // namespace LineCodec
