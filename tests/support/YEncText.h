#pragma once

// yEnc texts for tests, shaped as news posts are: "=ybegin line=128 ..."
// headers, CR LF line ends, the critical characters escaped, and, as a news
// server leaves them, leading dots doubled. The product has no encoder.

#include "codec/Crc32.h"
#include "codec/YEnc.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace YEncText {

struct TStyle {
  /// Characters on a full line (an escape pair at its end makes it one
  /// more), as the "line=" field says.
  size_t Line = 128;
  bool CrLf = true;
  /// Also escape a TAB or space at a line's start or end and a "." at a
  /// line's start, as the common encoders do.
  bool EscapeEdges = true;
  /// A line that starts with "." gets a second one, as a news server's
  /// transfer leaves it (with EscapeEdges off, so that such lines exist).
  bool DoubleDots = false;
};

/// The body lines for bytes, each with its line end.
inline std::string Body(std::string_view bytes, const TStyle& style = {}) {
  const std::string eol = style.CrLf ? "\r\n" : "\n";
  std::string text, line;
  const auto endLine = [&] {
    if (style.DoubleDots && !line.empty() && line[0] == '.')
      line.insert(line.begin(), '.');
    text += line;
    text += eol;
    line.clear();
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = static_cast<char>(static_cast<unsigned char>(bytes[i]) + 42);
    const bool first = line.empty(), last = line.size() + 1 >= style.Line || i + 1 == bytes.size();
    bool escape = c == '\0' || c == '\n' || c == '\r' || c == '=';
    if (style.EscapeEdges)
      escape = escape || ((first || last) && (c == ' ' || c == '\t')) || (first && c == '.');
    if (escape) {
      line += '=';
      line += static_cast<char>(c + 64);
    } else {
      line += c;
    }
    if (line.size() >= style.Line)
      endLine();
  }
  if (!line.empty())
    endLine();
  return text;
}

/// A single-part post of bytes named name: "=ybegin", the body, "=yend"
/// with its CRC.
inline std::string Post(std::string_view bytes, const std::string& name,
                        const TStyle& style = {}) {
  const std::string eol = style.CrLf ? "\r\n" : "\n";
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", Crc32(0, bytes.data(), bytes.size()));
  return "=ybegin line=" + std::to_string(style.Line) + " size=" + std::to_string(bytes.size()) +
         " name=" + name + eol + Body(bytes, style) + "=yend size=" +
         std::to_string(bytes.size()) + " crc32=" + crc + eol;
}

/// Part number part (from 1) of bytes cut in parts of partSize bytes, as a
/// multipart post: "=ybegin part= total=", "=ypart begin= end=", the body,
/// "=yend" with the part's size and CRC and the whole file's CRC.
inline std::string PartPost(std::string_view bytes, const std::string& name, size_t part,
                            size_t partSize, const TStyle& style = {}) {
  const std::string eol = style.CrLf ? "\r\n" : "\n";
  const size_t total = (bytes.size() + partSize - 1) / partSize;
  const size_t begin = (part - 1) * partSize;
  const std::string_view piece = bytes.substr(begin, partSize);
  char crc[40];
  std::snprintf(crc, sizeof crc, "pcrc32=%08x crc32=%08x",
                Crc32(0, piece.data(), piece.size()), Crc32(0, bytes.data(), bytes.size()));
  return "=ybegin part=" + std::to_string(part) + " total=" + std::to_string(total) +
         " line=" + std::to_string(style.Line) + " size=" + std::to_string(bytes.size()) +
         " name=" + name + eol + "=ypart begin=" + std::to_string(begin + 1) +
         " end=" + std::to_string(begin + piece.size()) + eol + Body(piece, style) +
         "=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(part) + " " +
         crc + eol;
}

/// What DecodeInPieces found.
struct TDecoded {
  std::string Bytes;
  /// Where the line that stopped the body starts, or npos.
  size_t Stop = std::string::npos;
  /// That line may be a begin line (else it is a keyword line).
  bool AtBeginLine = false;
  YEnc::TBodyState State;
  /// Every call kept its word: no more bytes out than characters consumed,
  /// and nothing left but the start of a line that may stop the body.
  bool Sound = true;
};

using TDecodeBody = size_t (*)(YEnc::TBodyState&, const char*, size_t, uint8_t*, size_t&);

/// Decodes a body as a reader would: piece after piece (each of the sizes
/// given, then the rest), giving the bytes held back again in front of the
/// next piece, until a line that stops the body or the end, where bytes
/// held back are given once more as data. Each piece lies in a buffer of
/// its own size plus YEnc::OutputSlack bytes for the output.
inline TDecoded DecodeInPieces(std::string_view text, const std::vector<size_t>& pieces = {},
                               TDecodeBody decode = YEnc::DecodeBody) {
  TDecoded result;
  std::string pending;
  size_t fed = 0, base = 0;
  const auto call = [&] {
    std::vector<uint8_t> out(pending.size() + YEnc::OutputSlack);
    size_t written = 0;
    const size_t used = decode(result.State, pending.data(), pending.size(), out.data(), written);
    result.Sound = result.Sound && written <= used && used <= pending.size();
    result.Bytes.append(reinterpret_cast<const char*>(out.data()), written);
    return used;
  };
  for (size_t piece = 0;; ++piece) {
    const size_t take = piece < pieces.size() ? std::min(pieces[piece], text.size() - fed)
                                              : text.size() - fed;
    pending.append(text.substr(fed, take));
    fed += take;
    const size_t used = call();
    if (result.State.AtKeyword || result.State.AtBeginLine) {
      result.Stop = base + used;
      result.AtBeginLine = result.State.AtBeginLine;
      return result;
    }
    const std::string_view left = std::string_view(pending).substr(used);
    result.Sound = result.Sound &&
                   (left.empty() || (result.State.LineStart &&
                                     (left == "=" || (left.size() <= 5 &&
                                                      std::string_view("begin").starts_with(left)))));
    base += used;
    pending.erase(0, used);
    if (fed == text.size())
      break;
  }
  if (!pending.empty()) {
    result.State.PassBeginLine = true;
    call();
  }
  return result;
}

} // namespace YEncText
