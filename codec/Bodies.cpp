#include "codec/Bodies.h"

#include "codec/Kernels.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace Decoding {

namespace {

// The characters of a UU line that the decoder uses at most: a count of 63
// and its 21 groups.
constexpr size_t MaxUULineUsed = 85;
// The largest count a data line carries: the 45 bytes of a full line.
constexpr unsigned MaxCount = Format::LineBytes;
// The start of a long Base64 line held to tell what the line is.
constexpr size_t Base64Head = 256;

using TAlphabet = TUUBody::TAlphabet;

TUUAlphabet Of(TAlphabet alphabet) {
  return alphabet == TAlphabet::XX ? TUUAlphabet::XX : TUUAlphabet::UU;
}

unsigned Value(TUUAlphabet alphabet, char c) {
  return alphabet == TUUAlphabet::XX ? Format::XXValues[static_cast<unsigned char>(c)]
                                     : Format::UUValue(c);
}

bool AllChars(TUUAlphabet alphabet, std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return IsAlphabetChar(alphabet, c); });
}

const char* NoDataReason(TUUAlphabet alphabet) {
  return alphabet == TUUAlphabet::XX ? "lines that are no xxencode data were skipped"
                                     : "lines that are no UU data were skipped";
}

// How much of a line tells what it is: a subject, a banner, a header.
constexpr size_t LineLook = 1024;

/// A line of a UU body as far as it tells what it is: its first LineLook
/// bytes, whatever pieces it came in, and of the rest (read past) whether
/// it is all blanks, all of the UU alphabet, all of the xxencode one.
struct TLineLook {
  std::string_view Text;
  bool Longer = false; ///< the line goes on past Text
  bool RestBlank = true, RestUU = true, RestXX = true;
};

/// line: its first LineLook bytes at least, or all of it (ReadLineHead).
TLineLook LookAtLine(ITextInput& in, const TLineHead& line) {
  TLineLook look;
  const auto rest = [&](std::string_view piece) {
    if (piece.empty())
      return;
    look.Longer = true;
    look.RestBlank = look.RestBlank && piece.find_first_not_of(" \t") == std::string_view::npos;
    look.RestUU = look.RestUU && AllChars(TUUAlphabet::UU, piece);
    look.RestXX = look.RestXX && AllChars(TUUAlphabet::XX, piece);
  };
  look.Text = line.Head.substr(0, LineLook);
  rest(line.Head.substr(look.Text.size()));
  rest(line.Rest);
  while (in.LineGoesOn())
    rest(in.ReadPiece());
  return look;
}

} // namespace

bool DecodeRuns(ITextInput& in, IByteOutput& out, TRunKernel run) {
  constexpr size_t Room = IByteOutput::MaxReserve;
  bool any = false;
  for (;;) {
    const std::string_view text = in.Buffered();
    if (text.empty())
      return any;
    size_t written = 0;
    // Room for what the buffered text can give, so a short text never
    // asks for a large buffer.
    const size_t room = std::min(Room, text.size() + Kernels::OutputSlack);
    const size_t used = run(text.data(), text.size(), out.Reserve(room), room, written);
    out.Commit(written);
    in.Consume(used);
    if (used == 0)
      return any;
    any = true;
  }
}

TBodyResult TUUBody::Ended(TBodyResult& result, TBodyEnd end) const {
  result.End = end;
  result.XX = FAlphabet == TAlphabet::XX;
  return std::move(result);
}

TBodyResult TUUBody::Decode(ITextInput& in, IByteOutput& out) {
  TBodyResult result;
  const auto run = Kernels::Active().DecodeUURun;
  const auto xxRun = Kernels::Active().DecodeXXRun;
  std::string buffer, nextBuffer;
  // A line read ahead that is still to be looked at: a later post's first
  // data line, or the line after a blank one between posts.
  std::optional<TLineHead> pending;
  if (!FFirstData.empty())
    pending = TLineHead{FFirstData, {}};
  for (;;) {
    TLineHead line;
    if (pending) {
      line = *pending;
      pending.reset();
    } else {
      // Plain lines straight from the buffer; UU ones settle the alphabet.
      if (!FBoundary && FAlphabet == TAlphabet::XX && DecodeRuns(in, out, xxRun) &&
          in.AtEnd())
        return Ended(result, TBodyEnd::Cut);
      if (!FBoundary && FAlphabet != TAlphabet::XX && DecodeRuns(in, out, run)) {
        FAlphabet = TAlphabet::UU;
        if (in.AtEnd())
          return Ended(result, TBodyEnd::Cut);
      }
      // As much of the line as tells what it is.
      line = ReadLineHead(in, LineLook, buffer);
    }

    // A start line of any format ends the body before it.
    bool readOn = false;
    if (auto start = StartInBody(in, line, readOn)) {
      if (FBoundary && FTag)
        start->Tag = FTag;
      result.Next = std::move(start);
      return Ended(result, TBodyEnd::NoEnd);
    }
    if (readOn || YEnc::IsBeginLine(line.Head)) {
      // A line that starts as a begin line and is none, read whole to
      // tell (a yEnc one always): no data, and it says nothing of the
      // posts.
      if (!FBoundary)
        result.Damage = NoDataReason(Of(FAlphabet));
      if (in.AtEnd())
        return Ended(result, TBodyEnd::Cut);
      continue;
    }
    // What the line is, its first kibibyte tells, whatever pieces the line
    // came in; of the rest, only whether it is blanks or of an alphabet.
    const TLineLook look = LookAtLine(in, line);
    const std::string_view text = look.Text;
    // A bare "end" where a data line should be: the zero-count line was
    // lost (a transport stripped the lone space some encoders write).
    if (LineCodec::IsEndLine(text) && look.RestBlank)
      return Ended(result, TBodyEnd::End);

    // The first line that is data settles UU or xxencode: a line of the
    // xxencode alphabet just as long as its count says is xxencode.
    // Of a long line, only its first 85 characters tell (and it is no
    // xxencode line: those are short).
    if (FAlphabet == TAlphabet::Undecided) {
      const std::string_view first = text.substr(0, MaxUULineUsed);
      const bool whole = !look.Longer && text.size() <= MaxUULineUsed;
      if (whole && FitsItsCount(TUUAlphabet::XX, first))
        FAlphabet = TAlphabet::XX;
      else if (!first.empty() && AllChars(TUUAlphabet::UU, first) &&
               Value(TUUAlphabet::UU, first[0]) <= MaxCount)
        FAlphabet = TAlphabet::UU;
    }
    const TUUAlphabet alphabet = Of(FAlphabet);
    // Of a long line only the head is data, but all of it must be of the
    // alphabet.
    const bool valid = !text.empty() && AllChars(alphabet, text) &&
                       (alphabet == TUUAlphabet::XX ? look.RestXX : look.RestUU);

    if (valid && Value(alphabet, text[0]) == 0) {
      // The zero-count line: the data ends, and "end" must follow. Empty
      // lines before it are a CR LF that a transport made CR CR LF.
      TLineHead next = ReadLineHead(in, LineLook, nextBuffer);
      while (next.Head.empty() && !in.LineGoesOn() && !in.AtEnd())
        next = ReadLineHead(in, LineLook, nextBuffer);
      bool nextReadOn = false;
      if (auto start = StartInBody(in, next, nextReadOn)) {
        result.Next = std::move(start);
        return Ended(result, TBodyEnd::NoEnd);
      }
      if (FBoundary) {
        // Between posts a line of one blank is no zero-count line: the
        // line after it is looked at anew (unless it was read whole to
        // tell), "end" among the rest.
        if (!nextReadOn)
          pending = next;
        else if (in.AtEnd())
          return Ended(result, TBodyEnd::Cut);
        continue;
      }
      return Ended(result, !nextReadOn && IsEndLine(in, next) ? TBodyEnd::End : TBodyEnd::NoEnd);
    }
    const bool data = valid && Value(alphabet, text[0]) <= MaxCount;
    if (IsSignatureLine(text) ||
        ((IsHeaderLine(text) || text.starts_with("From ")) && !FitsItsCount(alphabet, text))) {
      // A post boundary: mail or news headers (after a mailbox's "From "
      // line), or a signature, up to the next line that is surely data.
      if (!FBoundary)
        FTag.reset();
      FBoundary = true;
      if (auto tag = PartTagOf(text))
        FTag = std::move(tag);
    } else if (data) {
      if (!FBoundary || IsFullDataLine(alphabet, text) || FitsItsCount(alphabet, text)) {
        if (FBoundary && FTag) {
          // The post says which part it is: the session puts it in its
          // place, which may not be here.
          TBlockStart next;
          next.Kind = TBlockKind::Continuation;
          next.FirstData.assign(text);
          next.Tag = std::move(FTag);
          result.Next = std::move(next);
          return Ended(result, TBodyEnd::NextPart);
        }
        FBoundary = false;
        // A line of zero bytes written with spaces loses them in mail and
        // arrives as its count character alone ("M" for 45 zero bytes): a
        // count from 1 to 45 makes even a line of one or two characters
        // data.
        uint8_t* const to = out.Reserve(63 + Kernels::OutputSlack);
        out.Commit(alphabet == TUUAlphabet::XX ? LineCodec::DecodeXXLine(text, to)
                                               : LineCodec::DecodeUULine(text, to));
      }
    } else if (FBoundary) {
      // A banner between the posts may say which part follows.
      if (auto tag = PartTagOf(text))
        FTag = std::move(tag);
    } else if (text.size() > 2) {
      // Not data, and nothing around it says why: the bytes go on, the
      // text is said to be damaged. (Empty lines, and lines of one or two
      // characters, are what transports leave.)
      result.Damage = NoDataReason(alphabet);
    }
    // The text ran out inside the body: a later text may go on with it.
    if (in.AtEnd())
      return Ended(result, TBodyEnd::Cut);
  }
}

TBodyResult TBase64Body::Decode(ITextInput& in, IByteOutput& out) {
  using LineCodec::TBase64Line;
  TBodyResult result;
  bool damaged = false;
  const auto finish = [&](TBodyEnd end) {
    if (damaged && !result.Damage)
      result.Damage = "characters outside the Base64 alphabet among its data";
    result.End = end;
    return std::move(result);
  };
  std::vector<uint8_t> wide; // the bytes of a line too long to decode in place
  const auto run = Kernels::Active().DecodeBase64Run;
  const auto findStop = Kernels::Active().FindLineStop;
  for (;;) {
    // The body's line length: that of its first line.
    if (FLineLength == 0) {
      const std::string_view text = in.Buffered();
      if (const size_t stop = findStop(text.data(), text.size()); stop < text.size())
        FLineLength = stop;
    }
    // The data must end by an "=" of the text, an end line or a "===="
    // line; a body that just stops was cut short.
    if (DecodeRuns(in, out, run) && in.AtEnd())
      return finish(TBodyEnd::NoEnd);
    const TLineHead line = ReadLineHead(in, Base64Head, FHead);
    const bool longLine = !line.Rest.empty() || in.LineGoesOn();
    if (FLineLength == 0 && !longLine)
      FLineLength = line.Head.size();

    // A start line of any format ends the body before it.
    bool readOn = false;
    if (auto start = StartInBody(in, line, readOn)) {
      result.Next = std::move(start);
      return finish(TBodyEnd::NoEnd);
    }
    auto lineResult = TBase64Line::Continue;
    if (readOn) {
      damaged = true; // read whole to tell, and no Base64 line
    } else if (longLine) {
      lineResult = DecodeLongLine(in, out, line, damaged);
    } else {
      const std::string_view text = line.Head;
      const size_t room = text.size() + Kernels::OutputSlack;
      const bool inPlace = room <= IByteOutput::MaxReserve;
      if (!inPlace)
        wide.resize(room);
      uint8_t* const to = inPlace ? out.Reserve(room) : wide.data();
      size_t written = 0;
      if (!LineCodec::DecodeBase64PlainLine(text, to, written))
        lineResult = LineCodec::DecodeBase64Line(text, Format::Base64DecodeTable, to,
                                                 written, damaged);
      if (inPlace)
        out.Commit(written);
      else
        out.Write(to, written);
    }
    switch (lineResult) {
    case TBase64Line::Continue:
      if (in.AtEnd())
        return finish(TBodyEnd::NoEnd);
      break;
    case TBase64Line::CutAfterLine:
      return finish(TBodyEnd::NoEnd);
    case TBase64Line::EndLine:
      return finish(TBodyEnd::End);
    case TBase64Line::StopAfterLine:
    case TBase64Line::EndNow:
      ReadAfterData(in, result);
      return finish(TBodyEnd::End);
    }
  }
}

// A line longer than its head: decoded group by group as its pieces come.
LineCodec::TBase64Line TBase64Body::DecodeLongLine(ITextInput& in, IByteOutput& out,
                                                   const TLineHead& line, bool& damaged) {
  constexpr size_t Chunk = IByteOutput::MaxReserve / 2;
  constexpr size_t Slack = LineCodec::TBase64LineDecoder::FeedSlack + Kernels::OutputSlack;
  LineCodec::TBase64LineDecoder decoder(Format::Base64DecodeTable);
  uint64_t length = 0;
  const auto feed = [&](std::string_view piece) {
    length += piece.size();
    while (!piece.empty() && !decoder.Done()) {
      const std::string_view chunk = piece.substr(0, Chunk);
      out.Commit(decoder.Feed(chunk, out.Reserve(chunk.size() + Slack)));
      piece.remove_prefix(chunk.size());
    }
  };
  feed(line.Head);
  feed(line.Rest);
  while (in.LineGoesOn() && !decoder.Done())
    feed(in.ReadPiece());
  // The rest of a line that ended the data counts for its length.
  while (in.LineGoesOn())
    length += in.ReadPiece().size();
  if (FLineLength == 0)
    FLineLength = length;
  size_t written = 0;
  const auto result = decoder.Finish(out.Reserve(Slack), written);
  out.Commit(written);
  damaged = damaged || decoder.Damaged();
  return result;
}

void TBase64Body::ReadAfterData(ITextInput& in, TBodyResult& result) {
  // A line of the body's length (of 16 characters or more, when that is
  // not known) made only of Base64: data that the "=" cut off. A signature
  // or prose after the data is not.
  const auto base64Only = [](std::string_view text) {
    return text.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
           std::string_view::npos;
  };
  const auto bodyLength = [&](uint64_t length) {
    return length >= 8 && (FLineLength == 0 ? length >= 16
                                            : length + 4 >= FLineLength &&
                                                  length <= FLineLength + 4);
  };
  std::string buffer;
  for (;;) {
    in.SkipLineEnds();
    if (in.AtEnd())
      return;
    const TLineHead line = ReadLineHead(in, Base64Head, buffer);
    bool readOn = false;
    if (auto start = StartInBody(in, line, readOn)) {
      result.Next = std::move(start);
      return;
    }
    if (readOn || line.Head.starts_with("====") || IsEndLine(in, line))
      return;
    uint64_t length = line.Head.size() + line.Rest.size();
    bool shaped = base64Only(line.Head) && base64Only(line.Rest);
    while (in.LineGoesOn()) {
      const std::string_view piece = in.ReadPiece();
      length += piece.size();
      shaped = shaped && base64Only(piece);
    }
    if (!shaped || !bodyLength(length))
      return;
    result.Damage = "Base64 lines follow the \"=\" that ended its data";
  }
}

} // namespace Decoding

namespace Decoding {

namespace {

constexpr std::string_view HexDigits = "0123456789ABCDEFabcdef";

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

bool TPlainBase64Body::Feed(std::string_view chars, IByteOutput& out) {
  const auto& values = Format::Base64DecodeTable;
  const auto value = [&](char c) -> unsigned {
    const unsigned at = static_cast<unsigned char>(c) - Format::Base64TableFirst;
    return at < values.size() ? values[at] : 127u;
  };
  if (FHexOnly)
    FHexOnly = chars.find_first_not_of(HexDigits) == std::string_view::npos;
  const auto groups = Kernels::Active().DecodeBase64Groups;
  // One group of four: data, or the last group with its padding.
  const auto group = [&](const char* g, uint8_t* to) -> int {
    const unsigned a = value(g[0]), b = value(g[1]), c = value(g[2]), d = value(g[3]);
    if (FPadded || a > 63 || b > 63)
      return -1;
    if (c < 64 && d < 64) {
      to[0] = static_cast<uint8_t>(a << 2 | b >> 4);
      to[1] = static_cast<uint8_t>(b << 4 | c >> 2);
      to[2] = static_cast<uint8_t>(c << 6 | d);
      return 3;
    }
    FPadded = true;
    if (c < 64 && d == 64) {
      to[0] = static_cast<uint8_t>(a << 2 | b >> 4);
      to[1] = static_cast<uint8_t>(b << 4 | c >> 2);
      return 2;
    }
    if (c == 64 && d == 64) {
      to[0] = static_cast<uint8_t>(a << 2 | b >> 4);
      return 1;
    }
    return -1;
  };
  constexpr size_t Chunk = IByteOutput::MaxReserve / 4 * 3 / 4 * 4;
  while (!chars.empty()) {
    if (FCarried > 0 || chars.size() < 4) {
      while (FCarried < 4 && !chars.empty()) {
        FCarry[FCarried++] = chars.front();
        chars.remove_prefix(1);
      }
      if (FCarried < 4)
        return true;
      uint8_t* const to = out.Reserve(3);
      const int n = group(FCarry, to);
      if (n < 0)
        return false;
      out.Commit(static_cast<size_t>(n));
      FCarried = 0;
      continue;
    }
    // Whole groups through the kernel, the one that stops it by itself.
    const size_t take = std::min(chars.size() / 4 * 4, Chunk);
    uint8_t* const to = out.Reserve(take / 4 * 3 + Kernels::OutputSlack);
    if (!FPadded && groups(chars.data(), take / 4, to)) {
      out.Commit(take / 4 * 3);
      chars.remove_prefix(take);
      continue;
    }
    size_t done = 0, written = 0;
    for (; done < take; done += 4) {
      const int n = group(chars.data() + done, to + written);
      if (n < 0)
        return false;
      written += static_cast<size_t>(n);
    }
    out.Commit(written);
    chars.remove_prefix(take);
  }
  return true;
}

bool TPlainBase64Body::EndLine(uint64_t length) {
  FLong = FLong || length >= 16;
  if (FCarried != 0 || FLast)
    return false; // a line of whole groups only, and none after a short one
  if (FLineLength == 0)
    FLineLength = length;
  else if (length > FLineLength)
    return false;
  else if (length < FLineLength)
    FLast = true;
  // After the padding nothing may come; a line shorter than the first
  // is the last.
  FLast = FLast || FPadded;
  return true;
}

void TPlainBase64Body::DecodeLines(ITextInput& in, IByteOutput& out) {
  const auto groups = Kernels::Active().DecodeBase64Groups;
  const size_t length = static_cast<size_t>(FLineLength);
  if (FLast || length == 0 || length % 4 != 0 || length > IByteOutput::MaxReserve / 2)
    return;
  for (;;) {
    const std::string_view text = in.Buffered();
    size_t used = 0;
    const size_t room = std::min(IByteOutput::MaxReserve, text.size() + Kernels::OutputSlack);
    uint8_t* const to = out.Reserve(room);
    size_t written = 0;
    // A line of the length, its line end and the byte after it in the
    // buffer; every character of the alphabet. The kernel's check of the
    // alphabet finds any line end or Ctrl-Z inside the line: only the
    // place where it should end is looked at here.
    while (text.size() - used > length + 1 &&
           room - written >= length / 4 * 3 + Kernels::OutputSlack) {
      const char* const p = text.data() + used;
      if ((p[length] != Format::CR && p[length] != Format::LF) ||
          !groups(p, length / 4, to + written))
        break;
      if (FHexOnly)
        FHexOnly = std::string_view(p, length).find_first_not_of(HexDigits) == std::string_view::npos;
      written += length / 4 * 3;
      used += length + 1 + (p[length] == Format::CR && p[length + 1] == Format::LF);
    }
    out.Commit(written);
    in.Consume(used);
    if (used == 0)
      return;
  }
}

TBodyResult TPlainBase64Body::Decode(ITextInput& in, IByteOutput& out) {
  TBodyResult result;
  const auto notPlain = [&] {
    result.NotPlain = true;
    result.End = TBodyEnd::NoEnd;
    return std::move(result);
  };
  std::string buffer;
  TLineHead line = FFirstLine;
  for (bool first = true;; first = false) {
    if (!first) {
      DecodeLines(in, out);
      in.SkipLineEnds();
      if (in.AtEnd()) {
        // Ctrl-Z padding may end it; any other text after a Ctrl-Z is
        // more than Base64.
        if (in.ResumeAfterCtrlZ())
          return notPlain();
        break;
      }
      line = ReadLineHead(in, 16, buffer);
    }
    if (!in.LineGoesOn() && line.Rest.empty() && IsBlankLine(line.Head))
      continue;
    uint64_t length = line.Head.size() + line.Rest.size();
    bool ok = Feed(line.Head, out) && Feed(line.Rest, out);
    while (ok && in.LineGoesOn()) {
      const std::string_view piece = in.ReadPiece();
      length += piece.size();
      ok = Feed(piece, out);
    }
    if (!ok || !EndLine(length)) {
      // Not Base64 alone: a start line that broke it ends it as any body.
      if (!first && length == line.Head.size() + line.Rest.size()) {
        bool readOn = false;
        if (auto start = StartInBody(in, line, readOn))
          result.Next = std::move(start);
      }
      in.SkipRestOfLine();
      return notPlain();
    }
  }
  // Whole groups, the padding right, and no ordinary text.
  if (FCarried != 0 || !FLong || FHexOnly || FLineLength == 0)
    return notPlain();
  result.End = TBodyEnd::End;
  return result;
}

} // namespace Decoding

namespace Decoding {

std::optional<TBlockStart> TYEncBody::BeginLineAhead(ITextInput& in) {
  // The line's head as far as it tells (up to its LF), in the raw bytes.
  std::string_view text = in.RawBytes();
  while (text.size() < StartLineHead + 2 && text.find('\n') == std::string_view::npos) {
    const bool more = in.RawMore(); // the bytes move: the view is taken anew
    text = in.RawBytes();
    if (!more)
      break;
  }
  std::string_view head = text.substr(0, std::min(text.find('\n'), StartLineHead));
  if (head.ends_with('\r'))
    head.remove_suffix(1);
  TStartLineParser parser;
  parser.Feed(head);
  const bool lineEnds = head.size() < StartLineHead;
  if (parser.Rejected() || (!parser.Accepted() && !(lineEnds && parser.Finish())))
    return std::nullopt;
  // A begin line: read as a line, its name whole.
  std::string buffer;
  return ReadStartLine(in, ReadLineHead(in, 64, buffer));
}

TBodyResult TYEncBody::Decode(ITextInput& in, IByteOutput& out) {
  TBodyResult result;
  result.End = TBodyEnd::NoEnd;
  YEnc::TBodyState state;
  uint64_t limit = UINT64_MAX; // the bytes a placed part may write
  std::string buffer;
  constexpr size_t Take = IByteOutput::MaxReserve - YEnc::OutputSlack;
  const auto decode = [&](std::string_view text) {
    uint8_t* const to = out.Reserve(text.size() + YEnc::OutputSlack);
    size_t written = 0;
    const size_t used = YEnc::DecodeBody(state, text.data(), text.size(), to, written);
    result.Crc = Crc32(result.Crc, to, written);
    // A part's bytes stay within its place: the parts after it are not
    // written over.
    out.Commit(static_cast<size_t>(std::min<uint64_t>(written, limit - std::min(limit, result.Bytes))));
    result.Bytes += written;
    in.Consume(used);
    return used;
  };
  for (;;) {
    const std::string_view text = in.RawBytes();
    if (text.empty())
      return result; // the text ended before "=yend"
    const std::string_view part = text.substr(0, Take);
    const size_t used = decode(part);
    if (state.AtKeyword) {
      bool tooLong = false;
      const std::string_view line =
          ReadWholeLine(in, ReadLineHead(in, 64, buffer), 4096, buffer, tooLong);
      state = {};
      if (const auto end = YEnc::ParseEnd(line)) {
        result.YEnd = end;
        result.End = TBodyEnd::End;
        Check(result);
        return result;
      }
      if (line.starts_with("=yend")) {
        result.End = TBodyEnd::End;
        result.Damage = "its =yend line is damaged";
        return result;
      }
      if (auto start = YEncStart(line, tooLong)) {
        result.Next = std::move(start);
        Check(result);
        return result;
      }
      if (const auto ypart = YEnc::ParsePart(line); ypart && !result.Part && result.Bytes == 0) {
        result.Part = ypart;
        if (ypart->End <= FBegin.Size) {
          limit = ypart->Size();
          out.Place(ypart->Begin - 1, ypart->Size());
        } else {
          // A place past the file's end: its bytes go nowhere.
          limit = 0;
          result.Damage = "its place lies past the file's end";
        }
      }
      continue; // another keyword: no data
    }
    if (state.AtBeginLine) {
      if (auto start = BeginLineAhead(in)) {
        result.Next = std::move(start);
        Check(result);
        return result;
      }
      state.PassBeginLine = true;
      continue;
    }
    if (part.size() < text.size() || used == text.size())
      continue; // more in the buffer, or the buffer to fill anew
    // A line's first bytes that may start a keyword, held back: more after
    // them, or, at the text's end, they are data.
    if (!in.RawMore()) {
      state.PassBeginLine = true;
      decode(in.RawBytes());
      return result;
    }
  }
}

void TYEncBody::Check(TBodyResult& result) const {
  // Cut short: no end to check against.
  if (!result.YEnd)
    return;
  const YEnc::TYEnd& end = *result.YEnd;
  const uint64_t size = result.Part ? result.Part->Size() : FBegin.Size;
  if (result.Damage)
    return;
  if (result.Bytes != size || (end.Size && *end.Size != result.Bytes))
    result.Damage = "its size does not match";
  else if ((result.Part && end.PartCrc && *end.PartCrc != result.Crc) ||
           (!result.Part && !FBegin.Part && end.Crc && *end.Crc != result.Crc))
    result.Damage = "its CRC-32 does not match";
}

} // namespace Decoding
