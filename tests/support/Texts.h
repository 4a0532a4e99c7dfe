#pragma once

// Texts shaped like the ones people receive, made from bytes by plain
// encoders of the test's own (not the program's): UU and xxencode lines,
// Base64, and the posts of news servers and mailers around them.

#include <cstdint>
#include <string>
#include <vector>

namespace Texts {

inline constexpr char UUChars[] =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
inline constexpr char XXChars[] =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr char Base64Chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// The body lines of UU (or, with XXChars, xxencode) for bytes: 45 bytes a
/// line, a count character and groups of four; then the zero-count line.
inline std::vector<std::string> UULines(const std::string& bytes, const char* chars = UUChars) {
  std::vector<std::string> lines;
  for (size_t at = 0;; at += 45) {
    const size_t n = at < bytes.size() ? std::min<size_t>(45, bytes.size() - at) : 0;
    std::string line(1, chars[n]);
    for (size_t i = 0; i < n; i += 3) {
      const auto byte = [&](size_t k) {
        return i + k < n ? static_cast<uint8_t>(bytes[at + i + k]) : 0u;
      };
      const unsigned v = byte(0) << 16 | byte(1) << 8 | byte(2);
      for (int shift = 18; shift >= 0; shift -= 6)
        line += chars[v >> shift & 63];
    }
    lines.push_back(line);
    if (n == 0)
      return lines;
  }
}

/// Base64 of bytes in lines of width characters, padded with "=".
inline std::vector<std::string> Base64Lines(const std::string& bytes, size_t width = 76) {
  std::string all;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    const auto byte = [&](size_t k) { return k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u; };
    const unsigned v = byte(0) << 16 | byte(1) << 8 | byte(2);
    for (size_t k = 0; k < 4; ++k)
      all += k <= n ? Base64Chars[v >> (18 - 6 * k) & 63] : '=';
  }
  std::vector<std::string> lines;
  for (size_t i = 0; i < all.size(); i += width)
    lines.push_back(all.substr(i, width));
  return lines;
}

/// Lines joined, each ended by eol.
inline std::string Join(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
  std::string text;
  for (const std::string& line : lines)
    text += line + eol;
  return text;
}

/// Lines first to last-1 of a list.
inline std::vector<std::string> Slice(const std::vector<std::string>& lines, size_t first,
                                      size_t last) {
  return {lines.begin() + static_cast<ptrdiff_t>(std::min(first, lines.size())),
          lines.begin() + static_cast<ptrdiff_t>(std::min(last, lines.size()))};
}

/// A news post around a body: its headers, a blank line, the body, a
/// signature.
inline std::string Post(const std::string& subject, const std::string& body,
                        const std::string& eol = "\r\n") {
  return "Path: news.example.net!not-for-mail" + eol + "From: Jane Doe <jane@example.org>" +
         eol + "Newsgroups: alt.binaries.test" + eol + "Subject: " + subject + eol +
         "Date: Sat, 14 Mar 2026 10:00:00 +0000" + eol +
         "Message-ID: <" + std::to_string(subject.size()) + "@example.org>" + eol +
         "Lines: 120" + eol + eol + body + eol + "-- " + eol + "Jane Doe" + eol +
         "http://www.example.org/" + eol;
}

} // namespace Texts
