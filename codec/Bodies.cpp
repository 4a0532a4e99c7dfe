#include "codec/Bodies.h"

#include "codec/Kernels.h"

#include <vector>

namespace Decoding {

namespace {

// The characters of a UU line that the decoder uses at most: a count of 63
// and its 21 groups.
constexpr size_t MaxUULineUsed = 85;

} // namespace

bool IsEndLine(ITextInput& in, std::string_view start) {
  return LineCodec::IsEndLine(start) && (!in.LineGoesOn() || in.SkipRestOfLine());
}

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

TBodyResult TUUBody::Decode(ITextInput& in, IByteOutput& out) {
  const auto run = Kernels::Active().DecodeUURun;
  for (;;) {
    if (DecodeRuns(in, out, run) && in.AtEnd())
      return {TBodyEnd::NoEnd};
    // A data line needs at most its first 85 characters: of a longer line
    // only those are kept.
    std::string_view line = in.ReadLineView();
    char head[MaxUULineUsed];
    if (in.LineGoesOn() && line.size() < MaxUULineUsed) {
      size_t held = line.copy(head, MaxUULineUsed);
      while (held < MaxUULineUsed && in.LineGoesOn())
        held += in.ReadPiece().copy(head + held, MaxUULineUsed - held);
      line = std::string_view(head, held);
    }
    if (!line.empty() && Format::UUValue(line[0]) == 0) {
      // The zero-count line: the data ends, and "end" must follow. Empty
      // lines before it are a CR LF that a transport made CR CR LF.
      std::string_view next = in.ReadLineView();
      while (next.empty() && !in.AtEnd())
        next = in.ReadLineView();
      return {IsEndLine(in, next) ? TBodyEnd::End : TBodyEnd::NoEnd};
    }
    // A bare "end" where a data line should be: the zero-count line was
    // lost (a transport stripped the lone space some encoders write).
    if (IsEndLine(in, line))
      return {TBodyEnd::End};
    // A line of zero bytes written with spaces loses them in mail and
    // arrives as its count character alone ("M" for 45 zero bytes): a
    // count from 1 to 45 makes even a line of one or two characters data.
    const bool strippedZeros = !line.empty() && line[0] >= '!' && line[0] <= 'M';
    if (line.size() > 2 || strippedZeros) {
      uint8_t* const to = out.Reserve(63 + Kernels::OutputSlack);
      out.Commit(LineCodec::DecodeUULine(line, to));
    }
    // The text ran out inside the body: it was cut short.
    if (in.AtEnd())
      return {TBodyEnd::NoEnd};
  }
}

TBodyResult TBase64Body::Decode(ITextInput& in, IByteOutput& out) {
  using LineCodec::TBase64Line;
  const LineCodec::TBase64DecodeTable& table = Format::Base64DecodeTable;
  std::vector<uint8_t> longLine;
  const auto run = Kernels::Active().DecodeBase64Run;
  for (;;) {
    // The data must end by an "=" of the text, an end line or a "===="
    // line; a body that just stops was cut short.
    if (DecodeRuns(in, out, run) && in.AtEnd())
      return {TBodyEnd::NoEnd};
    const std::string_view line = in.ReadLineView();
    auto result = TBase64Line::Continue;
    if (in.LineGoesOn()) {
      result = DecodeLongLine(in, out, line);
    } else {
      const size_t room = line.size() + Kernels::OutputSlack;
      const bool inPlace = room <= IByteOutput::MaxReserve;
      if (!inPlace)
        longLine.resize(room);
      uint8_t* const to = inPlace ? out.Reserve(room) : longLine.data();
      size_t written = 0;
      if (!LineCodec::DecodeBase64PlainLine(line, to, written))
        result = LineCodec::DecodeBase64Line(line, table, to, written);
      if (inPlace)
        out.Commit(written);
      else
        out.Write(to, written);
    }
    if (result == TBase64Line::CutAfterLine ||
        (result == TBase64Line::Continue && in.AtEnd()))
      return {TBodyEnd::NoEnd};
    if (result != TBase64Line::Continue)
      return {TBodyEnd::End};
  }
}

// A line longer than a piece, whose start was just read: decoded group by
// group as its pieces come.
LineCodec::TBase64Line TBase64Body::DecodeLongLine(ITextInput& in, IByteOutput& out,
                                                   std::string_view start) {
  constexpr size_t Chunk = IByteOutput::MaxReserve / 2;
  constexpr size_t Slack = LineCodec::TBase64LineDecoder::FeedSlack + Kernels::OutputSlack;
  LineCodec::TBase64LineDecoder decoder(Format::Base64DecodeTable);
  const auto feed = [&](std::string_view piece) {
    while (!piece.empty() && !decoder.Done()) {
      const std::string_view chunk = piece.substr(0, Chunk);
      out.Commit(decoder.Feed(chunk, out.Reserve(chunk.size() + Slack)));
      piece.remove_prefix(chunk.size());
    }
  };
  feed(start);
  while (in.LineGoesOn() && !decoder.Done())
    feed(in.ReadPiece());
  size_t written = 0;
  const auto result = decoder.Finish(out.Reserve(Slack), written);
  out.Commit(written);
  return result;
}

std::optional<TBlockStart> TStartLineParser::Finish() {
  auto begin = FBegin.Finish();
  if (!begin)
    return std::nullopt;
  TBlockStart start;
  start.Kind = begin->Base64 ? TBlockKind::BeginBase64 : TBlockKind::Begin;
  start.Permissions = begin->Permissions;
  start.Name = std::move(begin->Name);
  start.NameTooLong = begin->NameTooLong;
  return start;
}

std::optional<TBlockStart> ReadStartLine(ITextInput& in, std::string_view start) {
  TStartLineParser parser;
  parser.Feed(start);
  while (in.LineGoesOn() && !parser.Rejected())
    parser.Feed(in.ReadPiece());
  return parser.Finish();
}

std::unique_ptr<TBodyDecoder> MakeBodyDecoder(const TBlockStart& start) {
  switch (start.Kind) {
  case TBlockKind::Begin:
    return std::make_unique<TUUBody>();
  case TBlockKind::BeginBase64:
    return std::make_unique<TBase64Body>();
  }
  return nullptr;
}

} // namespace Decoding
