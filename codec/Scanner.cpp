#include "codec/Scanner.h"

namespace Decoding {

namespace {

// Editors on Windows put a byte-order mark at the start of a UTF-8 text.
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

} // namespace

std::optional<TBlockStart> TScanner::Next() {
  for (bool textStart = FIn.AtStart(); !FIn.AtEnd(); textStart = false) {
    // Empty lines are never start lines: a run of line ends goes at once.
    if (FIn.SkipLineEnds() > 0) {
      textStart = false;
      if (FIn.AtEnd())
        break;
    }
    std::string_view line = FIn.ReadLineView();
    if (textStart && line.starts_with(Utf8Bom))
      line.remove_prefix(Utf8Bom.size());
    // A long line is looked at piece by piece, and only while it may still
    // be a start line: a line of any length costs no more memory.
    if (auto start = ReadStartLine(FIn, line))
      return start;
  }
  return std::nullopt;
}

} // namespace Decoding
