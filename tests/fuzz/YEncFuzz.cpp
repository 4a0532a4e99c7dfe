// yEnc's format layer over arbitrary bytes: every kernel set decodes the
// text as a body exactly as a plain model of the rules does, whole and in
// pieces; every line goes through the keyword parsers, whose answers keep
// their promises; every way of computing CRC-32 agrees.
//
// The first byte steers the run: the pieces the body comes in are at most
// that many bytes long (0: whole).

#include "codec/Crc32.h"
#include "codec/Kernels.h"
#include "codec/YEnc.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/YEncText.h"

#include <string>
#include <string_view>
#include <vector>

using namespace FuzzSupport;

namespace {

/// The body rules, one character at a time. stop: where a keyword line or
/// a begin line starts, or npos.
std::string Model(std::string_view text, size_t& stop) {
  std::string out;
  stop = std::string::npos;
  bool lineStart = true, escape = false, skipDot = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (lineStart) {
      const std::string_view rest = text.substr(i);
      if (rest.starts_with("=y") || rest.starts_with("begin ") || rest.starts_with("begin-")) {
        stop = i;
        break;
      }
      lineStart = false;
      if (c == '.') {
        out += static_cast<char>(c - 42);
        skipDot = true;
        continue;
      }
    }
    const bool dropDot = skipDot && c == '.';
    skipDot = false;
    if (dropDot)
      continue;
    if (c == '\n' || c == '\r') {
      lineStart = c == '\n';
      escape = false;
    } else if (escape) {
      escape = false;
      out += static_cast<char>(c - 106);
    } else if (c == '=') {
      escape = true;
    } else {
      out += static_cast<char>(c - 42);
    }
  }
  return out;
}

void CheckLine(std::string_view line) {
  if (const auto begin = YEnc::ParseBegin(line)) {
    Check(YEnc::IsBeginLine(line), "a =ybegin line parsed that the scanner would not look at",
          std::string(line));
    Check(begin->Part != 0u && begin->Total != 0u, "part or total 0 accepted");
  }
  if (const auto part = YEnc::ParsePart(line))
    Check(part->Begin >= 1 && part->End >= part->Begin, "a =ypart range out of order");
  if (YEnc::ParseEnd(line))
    Check(line.starts_with("=yend"), "=yend parsed from another line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t longest = size > 0 ? data[0] : 0;
  const std::string_view text =
      size > 0 ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)
               : std::string_view();

  size_t stop = 0;
  const std::string want = Model(text, stop);
  std::vector<size_t> pieces;
  if (longest > 0)
    for (size_t sum = 0, i = 0; sum < text.size(); sum += pieces.back(), ++i)
      pieces.push_back(1 + (i * 7919 + text.size()) % longest);
  for (const Kernels::TKernelSet* set : Kernels::AllSets())
    for (const auto& cut : {std::vector<size_t>{}, pieces}) {
      const auto got = YEncText::DecodeInPieces(text, cut, set->DecodeYEnc);
      Check(got.Sound, "a call broke its word", set->Name);
      Check(got.Stop == stop, "stopped elsewhere", set->Name);
      Check(got.Bytes == want, "bytes differ from the model's", set->Name);
    }

  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
      end = text.size();
    CheckLine(text.substr(at, end - at));
    at = end + 1;
  }

  const uint32_t crc = Crc32Impl::Zlib().Update(0, text.data(), text.size());
  for (const Crc32Impl::TCrc32* way : Crc32Impl::All())
    Check(way->Update(0, text.data(), text.size()) == crc, "CRC-32 differs", way->Name);
  return 0;
}
