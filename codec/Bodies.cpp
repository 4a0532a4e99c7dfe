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

bool IsChar(TAlphabet alphabet, char c) {
  return alphabet == TAlphabet::XX ? Format::XXValues[static_cast<unsigned char>(c)] != 0xFF
                                   : Format::IsUUChar(c);
}

unsigned Value(TAlphabet alphabet, char c) {
  return alphabet == TAlphabet::XX ? Format::XXValues[static_cast<unsigned char>(c)]
                                   : Format::UUValue(c);
}

bool AllChars(TAlphabet alphabet, std::string_view text) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return IsChar(alphabet, c); });
}

/// The characters a data line of this count has: the count and its groups.
size_t Needed(unsigned count) { return 1 + 4 * ((count + 2) / 3); }

/// A data line just as long as its count needs (an encoder may add a
/// character or two); every character of the alphabet.
bool Fits(TAlphabet alphabet, std::string_view line) {
  if (line.empty() || !AllChars(alphabet, line))
    return false;
  const unsigned count = Value(alphabet, line[0]);
  return count <= MaxCount && line.size() >= Needed(count) && line.size() <= Needed(count) + 2;
}

/// A full line of 45 bytes, maybe a few blanks short (a transport strips
/// them): surely data, wherever it stands.
bool IsFullLine(TAlphabet alphabet, std::string_view line) {
  constexpr size_t Full = Format::MaxUULineText;
  return !line.empty() && Value(alphabet, line[0]) == MaxCount && IsChar(alphabet, line[0]) &&
         line.size() + 4 >= Full && line.size() <= Full + 2 && AllChars(alphabet, line);
}

const char* NoDataReason(TAlphabet alphabet) {
  return alphabet == TAlphabet::XX ? "lines that are no xxencode data were skipped"
                                   : "lines that are no UU data were skipped";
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
    const size_t used = run(text.data(), text.size(), out.Reserve(Room), Room, written);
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
  std::string buffer, nextBuffer;
  // A line read ahead that is still to be looked at.
  std::optional<TLineHead> pending;
  for (;;) {
    TLineHead line;
    if (pending) {
      line = *pending;
      pending.reset();
    } else {
      // Plain UU lines straight from the buffer; they settle the alphabet.
      if (!FBoundary && FAlphabet != TAlphabet::XX && DecodeRuns(in, out, run)) {
        FAlphabet = TAlphabet::UU;
        if (in.AtEnd())
          return Ended(result, TBodyEnd::NoEnd);
      }
      // A data line needs at most its first 85 characters.
      line = ReadLineHead(in, MaxUULineUsed, buffer);
    }
    const std::string_view head = line.Head;

    // A start line of any format ends the body before it.
    bool readOn = false;
    if (auto start = StartInBody(in, line, readOn)) {
      result.Next = std::move(start);
      return Ended(result, TBodyEnd::NoEnd);
    }
    // A bare "end" where a data line should be: the zero-count line was
    // lost (a transport stripped the lone space some encoders write). A
    // long line read whole to tell is gone, and no data either.
    if (!readOn && head.starts_with("end")) {
      const bool whole = !in.LineGoesOn();
      if (IsEndLine(in, line))
        return Ended(result, TBodyEnd::End);
      readOn = !whole;
    }

    // The first line that is data settles UU or xxencode: a line of the
    // xxencode alphabet just as long as its count says is xxencode.
    if (FAlphabet == TAlphabet::Undecided && !readOn && line.Rest.empty() && !in.LineGoesOn()) {
      if (Fits(TAlphabet::XX, head))
        FAlphabet = TAlphabet::XX;
      else if (!head.empty() && AllChars(TAlphabet::UU, head) &&
               Value(TAlphabet::UU, head[0]) <= MaxCount)
        FAlphabet = TAlphabet::UU;
    }
    const TAlphabet alphabet = FAlphabet == TAlphabet::XX ? TAlphabet::XX : TAlphabet::UU;
    // Of a long line only the head is data, but all of it must be of the
    // alphabet.
    bool valid = !readOn && !head.empty() && AllChars(alphabet, head) &&
                 AllChars(alphabet, line.Rest);
    while (in.LineGoesOn()) {
      const std::string_view piece = in.ReadPiece();
      valid = valid && AllChars(alphabet, piece);
    }

    if (valid && Value(alphabet, head[0]) == 0) {
      // The zero-count line: the data ends, and "end" must follow. Empty
      // lines before it are a CR LF that a transport made CR CR LF.
      TLineHead next = ReadLineHead(in, MaxUULineUsed, nextBuffer);
      while (next.Head.empty() && !in.LineGoesOn() && !in.AtEnd())
        next = ReadLineHead(in, MaxUULineUsed, nextBuffer);
      bool nextReadOn = false;
      if (auto start = StartInBody(in, next, nextReadOn)) {
        result.Next = std::move(start);
        return Ended(result, TBodyEnd::NoEnd);
      }
      const bool whole = !in.LineGoesOn();
      if (!nextReadOn && IsEndLine(in, next))
        return Ended(result, TBodyEnd::End);
      if (!FBoundary)
        return Ended(result, TBodyEnd::NoEnd);
      // Between posts a line of one blank is no zero-count line: the line
      // after it is looked at anew (unless it was read whole to tell).
      if (whole && !nextReadOn)
        pending = next;
      else if (in.AtEnd())
        return Ended(result, TBodyEnd::NoEnd);
      continue;
    }
    const bool data = valid && Value(alphabet, head[0]) <= MaxCount;
    if (IsSignatureLine(head) || (IsHeaderLine(head) && !Fits(alphabet, head))) {
      // A post boundary: mail or news headers, or a signature, up to the
      // next line that is surely data.
      FBoundary = true;
    } else if (data) {
      if (!FBoundary || IsFullLine(alphabet, head) || Fits(alphabet, head)) {
        FBoundary = false;
        // A line of zero bytes written with spaces loses them in mail and
        // arrives as its count character alone ("M" for 45 zero bytes): a
        // count from 1 to 45 makes even a line of one or two characters
        // data.
        uint8_t* const to = out.Reserve(63 + Kernels::OutputSlack);
        out.Commit(alphabet == TAlphabet::XX ? LineCodec::DecodeXXLine(head, to)
                                             : LineCodec::DecodeUULine(head, to));
      }
    } else if (head.size() > 2 && !FBoundary) {
      // Not data, and nothing around it says why: the bytes go on, the
      // text is said to be damaged. (Empty lines, and lines of one or two
      // characters, are what transports leave.)
      result.Damage = NoDataReason(alphabet);
    }
    // The text ran out inside the body: it was cut short.
    if (in.AtEnd())
      return Ended(result, TBodyEnd::NoEnd);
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
