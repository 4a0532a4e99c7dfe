#include "codec/Blocks.h"

#include "codec/Bodies.h"
#include "codec/Mime.h"

#include <algorithm>
#include <cctype>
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

std::string_view ReadWholeLine(ITextInput& in, const TLineHead& line, size_t size,
                               std::string& buffer, bool& tooLong) {
  tooLong = false;
  if (line.Rest.empty() && !in.LineGoesOn() && line.Head.size() <= size)
    return line.Head;
  // The head may lie in buffer: gathered apart, then put there.
  std::string gathered;
  const auto add = [&](std::string_view piece) {
    const size_t room = size - std::min(size, gathered.size());
    tooLong = tooLong || piece.size() > room;
    gathered.append(piece.substr(0, room));
  };
  add(line.Head);
  add(line.Rest);
  while (in.LineGoesOn())
    add(in.ReadPiece());
  buffer = std::move(gathered);
  return buffer;
}

std::optional<TBlockStart> YEncStart(std::string_view line, bool tooLong) {
  if (!YEnc::IsBeginLine(line))
    return std::nullopt;
  auto begin = YEnc::ParseBegin(line);
  if (!begin)
    return std::nullopt;
  TBlockStart start;
  start.Kind = TBlockKind::YEnc;
  start.Name = begin->Name;
  start.NameTooLong = tooLong;
  start.YBegin = std::move(*begin);
  return start;
}

bool IsEndLine(ITextInput& in, const TLineHead& line) {
  return LineCodec::IsEndLine(line.Head) &&
         line.Rest.find_first_not_of(" \t") == std::string_view::npos &&
         (!in.LineGoesOn() || in.SkipRestOfLine());
}

std::optional<TBlockStart> StartInBody(ITextInput& in, const TLineHead& line, bool& readOn) {
  readOn = false;
  if (YEnc::IsBeginLine(line.Head)) {
    // A yEnc post: its whole line (a name that is too long is cut).
    readOn = !line.Rest.empty() || in.LineGoesOn();
    std::string buffer;
    bool tooLong = false;
    const std::string_view whole =
        ReadWholeLine(in, line, LineCodec::MaxName + 512, buffer, tooLong);
    return YEncStart(whole, tooLong);
  }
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

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return Lower(a) == Lower(b); });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// Decimal digits at i, as a part number (1 to 10 million); i moves past
/// them. 0 when there are none or too many.
uint32_t Number(std::string_view text, size_t& i) {
  const size_t start = i;
  uint64_t n = 0;
  while (i < text.size() && IsDigit(text[i]) && i - start < 9)
    n = n * 10 + static_cast<uint64_t>(text[i++] - '0');
  if (i == start || (i < text.size() && IsDigit(text[i])) || n > 10000000)
    return 0;
  return static_cast<uint32_t>(n);
}

void SkipBlanks(std::string_view text, size_t& i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
}

/// "part N of M" or "section N of M" at i, as a whole word: its numbers and
/// its end.
bool WordsAt(std::string_view text, size_t i, uint32_t& n, uint32_t& m, size_t& end) {
  if (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) != 0))
    return false;
  for (const std::string_view word : {"part", "section"}) {
    if (!StartsWithNoCase(text.substr(i), word))
      continue;
    size_t k = i + word.size();
    const size_t afterWord = k;
    SkipBlanks(text, k);
    if (k == afterWord)
      return false;
    n = Number(text, k);
    SkipBlanks(text, k);
    if (n == 0 || !StartsWithNoCase(text.substr(k), "of"))
      return false;
    k += 2;
    const size_t afterOf = k;
    SkipBlanks(text, k);
    if (k == afterOf)
      return false;
    m = Number(text, k);
    end = k;
    return m != 0 && n <= m;
  }
  return false;
}

/// "(N/M)" or "[N/M]" at i: its numbers and its end.
bool BracketsAt(std::string_view text, size_t i, uint32_t& n, uint32_t& m, size_t& end) {
  const char open = text[i];
  if (open != '(' && open != '[')
    return false;
  size_t k = i + 1;
  n = Number(text, k);
  if (n == 0 || k >= text.size() || text[k] != '/')
    return false;
  ++k;
  m = Number(text, k);
  if (m == 0 || n > m || k >= text.size() || text[k] != (open == '(' ? ')' : ']'))
    return false;
  end = k + 1;
  return true;
}

} // namespace

std::optional<TPartTag> PartTagOf(std::string_view line) {
  const bool subject = StartsWithNoCase(line, "subject:");
  if (!subject && IsHeaderLine(line))
    return std::nullopt; // another header says nothing of parts
  // The last numbering of the line counts: a subject may hold a date or a
  // count before it.
  std::optional<TPartTag> tag;
  size_t from = 0, to = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    uint32_t n = 0, m = 0;
    size_t end = 0;
    if (WordsAt(line, i, n, m, end) || (subject && BracketsAt(line, i, n, m, end))) {
      tag = TPartTag{n, m, {}};
      from = i;
      to = end;
    }
  }
  if (tag && subject) {
    std::string stem = std::string(line.substr(8, from - 8)) + std::string(line.substr(to));
    stem.erase(0, stem.find_first_not_of(" \t"));
    stem.erase(stem.find_last_not_of(" \t") + 1);
    tag->Stem = std::move(stem);
  }
  return tag;
}

bool IsAlphabetChar(TUUAlphabet alphabet, char c) {
  return alphabet == TUUAlphabet::XX ? Format::XXValues[static_cast<unsigned char>(c)] != 0xFF
                                     : Format::IsUUChar(c);
}

namespace {

unsigned CountOf(TUUAlphabet alphabet, char c) {
  return alphabet == TUUAlphabet::XX ? Format::XXValues[static_cast<unsigned char>(c)]
                                     : Format::UUValue(c);
}

bool AllOf(TUUAlphabet alphabet, std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return IsAlphabetChar(alphabet, c); });
}

} // namespace

bool FitsItsCount(TUUAlphabet alphabet, std::string_view line) {
  if (line.empty() || !AllOf(alphabet, line))
    return false;
  const unsigned count = CountOf(alphabet, line[0]);
  const size_t needed = 1 + 4 * ((count + 2) / 3);
  return count <= Format::LineBytes && line.size() >= needed && line.size() <= needed + 2;
}

bool IsFullDataLine(TUUAlphabet alphabet, std::string_view line) {
  constexpr size_t Full = Format::MaxUULineText;
  return !line.empty() && IsAlphabetChar(alphabet, line[0]) &&
         CountOf(alphabet, line[0]) == Format::LineBytes && line.size() + 4 >= Full &&
         line.size() <= Full + 2 && AllOf(alphabet, line);
}

std::unique_ptr<TBodyDecoder> MakeBodyDecoder(const TBlockStart& start) {
  switch (start.Kind) {
  case TBlockKind::Begin:
    return InItsPart(start, std::make_unique<TUUBody>());
  case TBlockKind::BeginBase64:
    return InItsPart(start, std::make_unique<TBase64Body>());
  case TBlockKind::PlainBase64:
    return std::make_unique<TPlainBase64Body>(start.FirstLine);
  case TBlockKind::Continuation:
    return InItsPart(start,
                     std::make_unique<TUUBody>(TUUBody::TAlphabet::Undecided, start.FirstData));
  case TBlockKind::YEnc:
    return InItsPart(start, std::make_unique<TYEncBody>(start.YBegin));
  case TBlockKind::Mime:
    return std::make_unique<Mime::TPartBody>(*start.Mime);
  }
  return nullptr;
}

std::unique_ptr<TBodyDecoder> InItsPart(const TBlockStart& start,
                                        std::unique_ptr<TBodyDecoder> body) {
  if (!start.Mime || start.Kind == TBlockKind::Mime)
    return body;
  return std::make_unique<Mime::TTextBlockBody>(std::move(body), *start.Mime);
}

} // namespace Decoding
