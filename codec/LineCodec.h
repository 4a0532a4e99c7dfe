#pragma once

// Whole-line kernels of the codec. The worker moves lines between its
// channels; these turn one line (or a run of full lines) into the other form.

#include "Format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace LineCodec {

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
  EndNow,        ///< an "=" (or LF) where data should start: the body ends
  EndLine,       ///< the line "end": the body ends, nothing written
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
