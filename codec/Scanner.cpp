#include "codec/Scanner.h"

namespace Decoding {

namespace {

// Editors on Windows put a byte-order mark at the start of a UTF-8 text.
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

} // namespace

std::optional<TBlockStart> TScanner::Next() {
  if (FPending) {
    std::optional<TBlockStart> start = std::move(FPending);
    FPending.reset();
    return start;
  }
  for (bool textStart = FIn.AtStart();; textStart = false) {
    // Empty lines are never start lines: a run of line ends goes at once.
    if (FIn.SkipLineEnds() > 0)
      textStart = false;
    // A Ctrl-Z ends the text only when nothing but Ctrl-Z follows it (the
    // padding old systems wrote); otherwise the search goes on with the
    // line after it.
    if (FIn.AtEnd()) {
      if (!FIn.ResumeAfterCtrlZ())
        break;
      textStart = false;
      continue;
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
