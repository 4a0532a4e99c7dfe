#include "codec/Blocks.h"

#include "codec/Bodies.h"

#include <algorithm>
#include <iterator>

namespace Decoding {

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

std::optional<TBlockStart> ReadStartLine(ITextInput& in, const TLineHead& line) {
  TStartLineParser parser;
  parser.Feed(line.Head);
  if (!parser.Rejected())
    parser.Feed(line.Rest);
  while (in.LineGoesOn() && !parser.Rejected())
    parser.Feed(in.ReadPiece());
  return parser.Finish();
}

TLineHead ReadLineHead(ITextInput& in, size_t size, std::string& buffer) {
  TLineHead line;
  line.Head = in.ReadLineView();
  if (!in.LineGoesOn() || line.Head.size() >= size)
    return line;
  buffer.assign(line.Head);
  while (buffer.size() < size && in.LineGoesOn()) {
    const std::string_view piece = in.ReadPiece();
    const size_t taken = std::min(piece.size(), size - buffer.size());
    buffer.append(piece.substr(0, taken));
    line.Rest = piece.substr(taken);
  }
  line.Head = buffer;
  return line;
}

bool IsEndLine(ITextInput& in, const TLineHead& line) {
  return LineCodec::IsEndLine(line.Head) &&
         line.Rest.find_first_not_of(" \t") == std::string_view::npos &&
         (!in.LineGoesOn() || in.SkipRestOfLine());
}

std::optional<TBlockStart> StartInBody(ITextInput& in, const TLineHead& line, bool& readOn) {
  readOn = false;
  if (!line.Head.starts_with("begin"))
    return std::nullopt;
  // The line comes as head, rest, then the pieces still to read.
  std::string_view parts[] = {line.Head, line.Rest};
  size_t part = 0;
  std::string_view at = parts[0];
  const auto more = [&] {
    while (at.empty()) {
      if (part + 1 < std::size(parts)) {
        at = parts[++part];
      } else if (in.LineGoesOn()) {
        readOn = true;
        at = in.ReadPiece();
      } else {
        return false;
      }
    }
    return true;
  };
  // The first StartLineHead bytes decide.
  TStartLineParser parser;
  size_t fed = 0;
  while (fed < StartLineHead && !parser.Rejected() && !parser.Accepted() && more()) {
    const std::string_view piece = at.substr(0, StartLineHead - fed);
    parser.Feed(piece);
    fed += piece.size();
    at.remove_prefix(piece.size());
  }
  if (parser.Accepted()) {
    // The rest of the line is the name.
    while (more()) {
      parser.Feed(at);
      at = {};
    }
    return parser.Finish();
  }
  if (!parser.Rejected() && !more())
    return parser.Finish(); // the line ended within its head
  // No start line. A line undecided within its head, or read into, is
  // gone whole.
  if (!parser.Rejected())
    readOn = true;
  if (readOn)
    in.SkipRestOfLine();
  return std::nullopt;
}

bool IsHeaderLine(std::string_view line) {
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (line.empty() || !isLetter(line[0]))
    return false;
  size_t i = 1;
  while (i < line.size() && (isLetter(line[i]) || (line[i] >= '0' && line[i] <= '9') ||
                             line[i] == '-'))
    ++i;
  return i < line.size() && line[i] == ':' &&
         (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t');
}

bool IsSignatureLine(std::string_view line) { return line == "-- " || line == "--"; }

std::unique_ptr<TBodyDecoder> MakeBodyDecoder(const TBlockStart& start) {
  switch (start.Kind) {
  case TBlockKind::Begin:
    return std::make_unique<TUUBody>();
  case TBlockKind::BeginBase64:
    return std::make_unique<TBase64Body>();
  case TBlockKind::PlainBase64:
    return std::make_unique<TPlainBase64Body>(start.FirstLine);
  }
  return nullptr;
}

} // namespace Decoding
