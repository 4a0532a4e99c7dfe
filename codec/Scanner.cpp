#include "codec/Scanner.h"

#include <utility>

namespace Decoding {

namespace {

// Editors on Windows put a byte-order mark at the start of a UTF-8 text.
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
// The head of a line that tells what the line is.
constexpr size_t LineHead = 64;
constexpr std::string_view Base64Characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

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
    // Its head, as much as tells what the line is, whatever pieces the
    // line came in.
    TLineHead line = ReadLineHead(FIn, LineHead, FBuffer);
    if (textStart && line.Head.starts_with(Utf8Bom))
      line.Head.remove_prefix(Utf8Bom.size());
    const bool empty = line.Head.empty() && line.Rest.empty() && !FIn.LineGoesOn();
    if (std::exchange(FFirstLine, empty) && !empty && !line.Head.starts_with('=') &&
        line.Head.find_first_not_of(Base64Characters) == std::string_view::npos &&
        line.Rest.find_first_not_of(Base64Characters) == std::string_view::npos) {
      TBlockStart start;
      start.Kind = TBlockKind::PlainBase64;
      start.FirstLine = line;
      return start;
    }
    // A long line is looked at piece by piece, and only while it may still
    // be a start line: a line of any length costs no more memory.
    if (YEnc::IsBeginLine(line.Head)) {
      bool tooLong = false;
      const std::string_view whole =
          ReadWholeLine(FIn, line, LineCodec::MaxName + 512, FSubject, tooLong);
      if (auto start = YEncStart(whole, tooLong)) {
        start->Tag = std::exchange(FTag, std::nullopt);
        return start;
      }
      continue;
    }
    if (auto start = ReadStartLine(FIn, line)) {
      start->Tag = std::exchange(FTag, std::nullopt);
      return start;
    }
    const bool whole = line.Rest.empty() && !FIn.LineGoesOn();
    if (whole && (IsFullDataLine(TUUAlphabet::UU, line.Head) ||
                  IsFullDataLine(TUUAlphabet::XX, line.Head))) {
      TBlockStart start;
      start.Kind = TBlockKind::Continuation;
      start.FirstData.assign(line.Head);
      start.Tag = std::exchange(FTag, std::nullopt);
      return start;
    }
    // A new header block starts a new post.
    const bool header = IsHeaderLine(line.Head);
    if (header && !FInHeaders)
      FTag.reset();
    FInHeaders = header;
    const std::string_view text = whole ? line.Head : ReadSubjectLine(FIn, line, FSubject);
    if (auto tag = PartTagOf(text))
      FTag = std::move(tag);
  }
  return std::nullopt;
}

} // namespace Decoding
