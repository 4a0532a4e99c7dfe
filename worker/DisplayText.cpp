#include "worker/DisplayText.h"

#include <algorithm>
#include <cstdint>

namespace DisplayText {

namespace {

/// The length of the valid UTF-8 sequence at the start of text and its
/// code point; 0 when there is none.
size_t DecodeUtf8(std::string_view text, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t len;
  uint8_t low = 0x80, high = 0xBF; // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0)
      low = 0xA0; // overlong
    if (lead == 0xED)
      high = 0x9F; // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < len || byte(1) < low || byte(1) > high)
    return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80)
      return 0;
    cp = cp << 6 | (byte(i) & 0x3F);
  }
  return len;
}

bool Hidden(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    out += "\\x";
    out += Hex[b >> 4];
    out += Hex[b & 15];
  }
}

} // namespace

std::string ForDisplay(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    // The next character: its length and whether it is shown as hex.
    const auto b = static_cast<uint8_t>(text[0]);
    size_t len = 1;
    bool escape = b < 0x20 || b == 0x7F;
    if (b >= 0x80) {
      char32_t cp = 0;
      len = DecodeUtf8(text, cp);
      escape = len == 0 || Hidden(cp);
      len = std::max<size_t>(len, 1);
    }
    if (out.size() + (escape ? 4 * len : len) > MaxBytes) {
      out += "...";
      break;
    }
    if (escape)
      AppendEscaped(out, text.substr(0, len));
    else
      out.append(text.data(), len);
    text.remove_prefix(len);
  }
  return out;
}

} // namespace DisplayText
