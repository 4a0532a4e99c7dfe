#pragma once

// The facts of the framed text itself, for every part that reads or writes
// it: the line codec, each kernel set, the worker and the front ends.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Format {

inline constexpr size_t LineBytes = 45; ///< source bytes on a full body line
inline constexpr size_t FullLineChars = LineBytes / 3 * 4; ///< 60 characters
inline constexpr size_t MaxUULineText = 1 + FullLineChars; ///< "M" and 60
inline constexpr size_t MaxEncodedLine = MaxUULineText + 2; ///< with CR LF

/// The bytes that stop a line: CR, LF, and Ctrl-Z, which ends the text.
inline constexpr char CR = 13, LF = 10, CtrlZ = 26;
inline constexpr char LineStops[] = {CR, LF, CtrlZ, '\0'};

/// The UU alphabet: value 0 is the backquote, every other value v the
/// character 32 + v, so the space is never written.
inline constexpr char UUAlphabet[] =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
/// The Base64 alphabet of MIME.
inline constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// The xxencode alphabet: the UU framing with characters that survive
/// every character set ("+" is the zero-count line's).
inline constexpr char XXAlphabet[] =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/// The count character of a full UU line ("M"), and of an xxencode one ("h").
inline constexpr char UUFullCount = UUAlphabet[LineBytes];
inline constexpr char XXFullCount = XXAlphabet[LineBytes];

/// Whether a character is one a UU line may hold: space to backquote.
constexpr bool IsUUChar(char c) noexcept { return c >= ' ' && c <= '`'; }

/// The value of every byte in xxencode: 0..63, or 0xFF for a character
/// outside its alphabet.
inline constexpr std::array<uint8_t, 256> XXValues = [] {
  std::array<uint8_t, 256> values{};
  values.fill(0xFF);
  for (uint8_t v = 0; v < 64; ++v)
    values[static_cast<unsigned char>(XXAlphabet[v])] = v;
  return values;
}();

/// The value of a UU character: (code - 32) and 63. No character is
/// refused; the space and the backquote both give 0.
constexpr unsigned UUValue(char c) noexcept {
  return (static_cast<unsigned char>(c) - 32u) & 63u;
}

/// The reverse Base64 table for codes 43 ("+") to 122 ("z"): the value
/// 0..63, 64 for "=", 127 for the other characters of that range.
inline constexpr int Base64TableFirst = 43;
using TBase64DecodeTable = std::array<uint8_t, 80>;
inline constexpr TBase64DecodeTable Base64DecodeTable = [] {
  TBase64DecodeTable table{};
  table.fill(127);
  for (uint8_t v = 0; v < 64; ++v)
    table[Base64Alphabet[v] - Base64TableFirst] = v;
  table['=' - Base64TableFirst] = 64;
  return table;
}();

/// The value of every byte as a hex digit (either case): 0..15, or -1.
inline constexpr std::array<int8_t, 256> HexValues = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (int8_t v = 0; v < 16; ++v)
    values[static_cast<unsigned char>("0123456789ABCDEF"[v])] =
        values[static_cast<unsigned char>("0123456789abcdef"[v])] = v;
  return values;
}();

/// The lines Encode writes for a source of this many bytes: the begin line,
/// the body lines, in UU the zero-count line, and the end line.
constexpr uint64_t EncodedLineCount(uint64_t bytes, bool base64) noexcept {
  return (bytes + LineBytes - 1) / LineBytes + (base64 ? 2 : 3);
}

} // namespace Format
