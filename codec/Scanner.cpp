#include "codec/Scanner.h"

#include <utility>

namespace Decoding {

namespace {

// Editors on Windows put a byte-order mark at the start of a UTF-8 text.
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
// The head of a line that tells what the line is (a subject is longer than
// a start line): read whatever pieces the line comes in, and no more of it
// looked at, so that how a long line was cut changes nothing.
constexpr size_t LineHead = 1024;
constexpr std::string_view Base64Characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

} // namespace

bool TScanner::MailAhead(bool textStart) {
  // The line's head, as far as it tells, from the bytes that follow.
  std::string_view text = FIn.RawBytes();
  constexpr size_t Enough = 1024;
  while (text.size() < Enough && text.find('\n') == std::string_view::npos) {
    const bool more = FIn.RawMore();
    text = FIn.RawBytes();
    if (!more)
      break;
  }
  const bool bom = textStart && text.starts_with(Utf8Bom);
  if (bom)
    text.remove_prefix(Utf8Bom.size());
  const std::string_view line = text.substr(0, std::min(text.find_first_of("\r\n"), Enough));
  if (FMail ? !line.starts_with("From ") : !Mime::LooksLikeMail(line))
    return false;
  if (bom)
    FIn.Consume(Utf8Bom.size());
  if (!FMail)
    FMail = std::make_unique<Mime::TReader>(line.starts_with("From "));
  return true;
}

std::optional<TBlockStart> TScanner::Next() {
  if (FPending) {
    std::optional<TBlockStart> start = std::move(FPending);
    FPending.reset();
    return start;
  }
  for (bool textStart = FIn.AtStart();; textStart = false) {
    if (FMailReads) {
      // The mail is read as raw bytes from a line's start: the rest of a
      // long line that a block's decoder left goes first.
      if (FIn.LineGoesOn())
        FIn.SkipRestOfLine();
      std::optional<TBlockStart> start;
      switch (FMail->Next(FIn, start)) {
      case Mime::TReader::TStep::Block:
        return start;
      case Mime::TReader::TStep::End:
        FMailReads = false;
        return std::nullopt;
      case Mime::TReader::TStep::Plain:
        // A message of plain text: its lines are read as any text's, its
        // subject telling which part of a file its post is.
        FMailReads = false;
        FInHeaders = false;
        FTag = PartTagOf(FMail->Subject());
        break;
      }
      textStart = false;
    }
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
    // A message (its first line a header field) or a mailbox (a "From "
    // line, and each message after another "From " line): its reader
    // takes the text on.
    if (FFirstLine || (FMail && FMail->Mbox())) {
      if (MailAhead(textStart)) {
        FFirstLine = false;
        FMail->StartMessage();
        FMailReads = true;
        continue;
      }
    }
    // Its head, as much as tells what the line is, whatever pieces the
    // line came in.
    TLineHead line = ReadLineHead(FIn, LineHead, FBuffer);
    if (textStart && line.Head.starts_with(Utf8Bom))
      line.Head.remove_prefix(Utf8Bom.size());
    const bool empty = line.Head.empty() && line.Rest.empty() && !FIn.LineGoesOn();
    // (Of a longer line, the body tells whether the rest is Base64 too.)
    const std::string_view text = line.Head.substr(0, LineHead);
    if (std::exchange(FFirstLine, empty) && !empty && !text.starts_with('=') &&
        text.find_first_not_of(Base64Characters) == std::string_view::npos) {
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
      InItsMessage(*start);
      return start;
    }
    const bool whole = line.Rest.empty() && !FIn.LineGoesOn();
    if (whole && (IsFullDataLine(TUUAlphabet::UU, line.Head) ||
                  IsFullDataLine(TUUAlphabet::XX, line.Head))) {
      TBlockStart start;
      start.Kind = TBlockKind::Continuation;
      start.FirstData.assign(line.Head);
      start.Tag = std::exchange(FTag, std::nullopt);
      InItsMessage(start);
      return start;
    }
    // A new header block starts a new post.
    const bool header = IsHeaderLine(text);
    if (header && !FInHeaders)
      FTag.reset();
    FInHeaders = header;
    if (auto tag = PartTagOf(text))
      FTag = std::move(tag);
  }
  return std::nullopt;
}

} // namespace Decoding
