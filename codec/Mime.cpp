#include "codec/Mime.h"

#include "codec/Bodies.h"
#include "codec/Format.h"
#include "codec/Kernels.h"
#include "codec/LineCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace Mime {

using namespace Decoding;

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  return lower;
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

/// A hex digit's value (either case), -1 for any other character.
int HexValue(char c) { return Format::HexValues[static_cast<unsigned char>(c)]; }

void AppendUtf8(std::string& to, uint32_t code) {
  if (code < 0x80) {
    to += static_cast<char>(code);
  } else if (code < 0x800) {
    to += static_cast<char>(0xC0 | code >> 6);
    to += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    to += static_cast<char>(0xE0 | code >> 12);
    to += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    to += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool ValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t n = 0;
    uint32_t code = 0, least = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 1, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (i + n >= bytes.size())
      return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Windows-1252's 0x80 to 0x9F; the five it leaves undefined stand for
// themselves.
constexpr std::array<uint16_t, 32> Windows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

enum class TCharset { Utf8, Latin1, Latin9, Windows1252, Other };

TCharset CharsetOf(std::string_view name) {
  std::string lower = LowerCase(Trim(name));
  // "UTF-8*en": RFC 2231 lets a language follow the set.
  lower = lower.substr(0, lower.find('*'));
  if (lower == "utf-8" || lower == "utf8" || lower == "us-ascii" || lower == "ascii")
    return TCharset::Utf8;
  if (lower == "iso-8859-1" || lower == "iso8859-1" || lower == "iso_8859-1" || lower == "latin1" ||
      lower == "latin-1" || lower == "l1")
    return TCharset::Latin1;
  if (lower == "iso-8859-15" || lower == "iso8859-15" || lower == "latin-9" || lower == "latin9")
    return TCharset::Latin9;
  if (lower == "windows-1252" || lower == "cp1252" || lower == "x-cp1252")
    return TCharset::Windows1252;
  return TCharset::Other;
}

std::string FromSingleByte(std::string_view bytes, TCharset set) {
  std::string text;
  for (const char ch : bytes) {
    uint32_t code = static_cast<unsigned char>(ch);
    if (set == TCharset::Windows1252 && code >= 0x80 && code < 0xA0)
      code = Windows1252[code - 0x80];
    if (set == TCharset::Latin9) {
      switch (code) {
      case 0xA4: code = 0x20AC; break;
      case 0xA6: code = 0x0160; break;
      case 0xA8: code = 0x0161; break;
      case 0xB4: code = 0x017D; break;
      case 0xB8: code = 0x017E; break;
      case 0xBC: code = 0x0152; break;
      case 0xBD: code = 0x0153; break;
      case 0xBE: code = 0x0178; break;
      default: break;
      }
    }
    AppendUtf8(text, code);
  }
  return text;
}

/// One encoded word at text[i] ("=?set?B?...?="): its text as UTF-8 and
/// its end; nullopt when none stands there.
std::optional<std::string> EncodedWordAt(std::string_view text, size_t i, size_t& end) {
  if (text.substr(i, 2) != "=?")
    return std::nullopt;
  const size_t q1 = text.find('?', i + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?')
    return std::nullopt;
  const char kind = Lower(text[q1 + 1]);
  if (kind != 'b' && kind != 'q')
    return std::nullopt;
  const size_t close = text.find("?=", q1 + 3);
  if (close == std::string_view::npos)
    return std::nullopt;
  const std::string_view charset = text.substr(i + 2, q1 - i - 2);
  const std::string_view data = text.substr(q1 + 3, close - q1 - 3);
  if (data.find_first_of(" \t") != std::string_view::npos)
    return std::nullopt;
  std::string bytes;
  if (kind == 'q') {
    for (size_t k = 0; k < data.size(); ++k) {
      if (data[k] == '_') {
        bytes += ' ';
      } else if (data[k] == '=' && k + 2 < data.size() + 0 && HexValue(data[k + 1]) >= 0 &&
                 HexValue(data[k + 2]) >= 0) {
        bytes += static_cast<char>(HexValue(data[k + 1]) * 16 + HexValue(data[k + 2]));
        k += 2;
      } else {
        bytes += data[k];
      }
    }
  } else {
    uint32_t bits = 0;
    int count = 0;
    for (const char c : data) {
      const unsigned at = static_cast<unsigned char>(c) - Format::Base64TableFirst;
      const unsigned v = at < Format::Base64DecodeTable.size() ? Format::Base64DecodeTable[at] : 127u;
      if (v > 63)
        continue;
      bits = bits << 6 | v;
      if ((count += 6) >= 8) {
        count -= 8;
        bytes += static_cast<char>(bits >> count & 0xFF);
      }
    }
  }
  end = close + 2;
  return ToUtf8(bytes, charset);
}

} // namespace

std::string ToUtf8(std::string_view bytes, std::string_view charset) {
  const TCharset set = CharsetOf(charset);
  if (set == TCharset::Latin1 || set == TCharset::Latin9 || set == TCharset::Windows1252)
    return FromSingleByte(bytes, set);
  if (ValidUtf8(bytes))
    return std::string(bytes);
  return FromSingleByte(bytes, TCharset::Windows1252);
}

std::string DecodeEncodedWords(std::string_view text) {
  std::string result;
  bool lastWasWord = false;
  size_t blanksFrom = std::string::npos; // blanks after a word, held
  for (size_t i = 0; i < text.size();) {
    size_t end = 0;
    if (auto word = EncodedWordAt(text, i, end)) {
      // Blanks between two encoded words are not part of the text.
      if (lastWasWord && blanksFrom != std::string::npos)
        result.erase(blanksFrom);
      result += *word;
      lastWasWord = true;
      blanksFrom = std::string::npos;
      i = end;
      continue;
    }
    const char c = text[i++];
    if (lastWasWord && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (blanksFrom == std::string::npos)
        blanksFrom = result.size();
    } else {
      lastWasWord = false;
      blanksFrom = std::string::npos;
    }
    result += c;
  }
  return result;
}

TFieldValue ParseFieldValue(std::string_view field) {
  TFieldValue parsed;
  size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t' || field[i] == '\r' ||
                                field[i] == '\n'))
      ++i;
  };
  // The value, up to the first ";" outside quotes.
  const size_t semi = field.find(';');
  parsed.Value = LowerCase(Trim(field.substr(0, semi)));
  if (semi == std::string_view::npos)
    return parsed;
  i = semi + 1;
  while (i < field.size()) {
    skipBlanks();
    const size_t nameStart = i;
    while (i < field.size() && field[i] != '=' && field[i] != ';')
      ++i;
    std::string name = LowerCase(Trim(field.substr(nameStart, i - nameStart)));
    if (i >= field.size() || field[i] == ';') {
      ++i; // a parameter without a value
      continue;
    }
    ++i; // "="
    skipBlanks();
    std::string value;
    if (i < field.size() && field[i] == '"') {
      // A quoted string: a backslash takes the next character as it is.
      for (++i; i < field.size() && field[i] != '"'; ++i) {
        if (field[i] == '\\' && i + 1 < field.size())
          ++i;
        value += field[i];
      }
      ++i;
      while (i < field.size() && field[i] != ';')
        ++i;
    } else {
      const size_t start = i;
      while (i < field.size() && field[i] != ';')
        ++i;
      value = Trim(field.substr(start, i - start));
    }
    ++i;
    if (!name.empty())
      parsed.Parameters.emplace_back(std::move(name), std::move(value));
  }
  return parsed;
}

std::optional<std::string> TFieldValue::Parameter(std::string_view name) const {
  // RFC 2231: name*=set'lang'%XX..., or sections name*0, name*1*, ...
  std::map<unsigned, std::pair<bool, std::string>> sections;
  std::optional<std::string> plain;
  for (const auto& [key, value] : Parameters) {
    if (key == name) {
      if (!plain)
        plain = value;
      continue;
    }
    if (!key.starts_with(name) || key.size() <= name.size() || key[name.size()] != '*')
      continue;
    std::string_view rest = std::string_view(key).substr(name.size() + 1);
    const bool extended = rest.ends_with('*') || rest.empty();
    if (rest.ends_with('*'))
      rest.remove_suffix(1);
    unsigned number = 0;
    if (!rest.empty()) {
      if (rest.size() > 4 || rest.find_first_not_of("0123456789") != std::string_view::npos)
        continue;
      number = static_cast<unsigned>(std::stoul(std::string(rest)));
    }
    sections.emplace(number, std::make_pair(extended, value));
  }
  if (sections.empty() || !sections.contains(0)) {
    if (!plain)
      return std::nullopt;
    return DecodeEncodedWords(*plain);
  }
  std::string charset, bytes;
  bool anyExtended = false;
  unsigned expected = 0;
  for (const auto& [number, section] : sections) {
    if (number != expected++)
      break; // a gap ends the value
    const auto& [extended, value] = section;
    std::string_view text = value;
    if (extended && number == 0) {
      // set'language'text
      const size_t q1 = text.find('\'');
      const size_t q2 = q1 == std::string_view::npos ? q1 : text.find('\'', q1 + 1);
      if (q2 != std::string_view::npos) {
        charset = text.substr(0, q1);
        text.remove_prefix(q2 + 1);
      }
    }
    anyExtended = anyExtended || extended;
    for (size_t k = 0; k < text.size(); ++k) {
      if (extended && text[k] == '%' && k + 2 < text.size() + 0 && HexValue(text[k + 1]) >= 0 &&
          HexValue(text[k + 2]) >= 0) {
        bytes += static_cast<char>(HexValue(text[k + 1]) * 16 + HexValue(text[k + 2]));
        k += 2;
      } else {
        bytes += text[k];
      }
    }
  }
  if (!anyExtended)
    return DecodeEncodedWords(bytes);
  return ToUtf8(bytes, charset.empty() ? "us-ascii" : charset);
}

std::string ExtensionOf(std::string_view type) {
  static const std::map<std::string_view, std::string_view> Extensions = {
      {"application/gzip", ".gz"},
      {"application/json", ".json"},
      {"application/msword", ".doc"},
      {"application/octet-stream", ".bin"},
      {"application/pdf", ".pdf"},
      {"application/pgp-signature", ".asc"},
      {"application/pkcs7-signature", ".p7s"},
      {"application/postscript", ".ps"},
      {"application/rtf", ".rtf"},
      {"application/vnd.ms-excel", ".xls"},
      {"application/vnd.ms-powerpoint", ".ppt"},
      {"application/vnd.oasis.opendocument.text", ".odt"},
      {"application/vnd.oasis.opendocument.spreadsheet", ".ods"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
      {"application/x-7z-compressed", ".7z"},
      {"application/x-gzip", ".gz"},
      {"application/x-pkcs7-signature", ".p7s"},
      {"application/x-tar", ".tar"},
      {"application/xml", ".xml"},
      {"application/zip", ".zip"},
      {"audio/mpeg", ".mp3"},
      {"audio/ogg", ".ogg"},
      {"audio/wav", ".wav"},
      {"image/bmp", ".bmp"},
      {"image/gif", ".gif"},
      {"image/heic", ".heic"},
      {"image/jpeg", ".jpg"},
      {"image/jpg", ".jpg"},
      {"image/pjpeg", ".jpg"},
      {"image/png", ".png"},
      {"image/svg+xml", ".svg"},
      {"image/tiff", ".tif"},
      {"image/webp", ".webp"},
      {"message/rfc822", ".eml"},
      {"text/calendar", ".ics"},
      {"text/csv", ".csv"},
      {"text/html", ".html"},
      {"text/plain", ".txt"},
      {"text/rtf", ".rtf"},
      {"text/vcard", ".vcf"},
      {"text/x-vcard", ".vcf"},
      {"text/xml", ".xml"},
      {"video/mp4", ".mp4"},
      {"video/mpeg", ".mpg"},
      {"video/quicktime", ".mov"},
  };
  const auto found = Extensions.find(type);
  return std::string(found == Extensions.end() ? ".bin" : found->second);
}

THeader ParseHeader(const std::vector<std::pair<std::string, std::string>>& fields) {
  THeader header;
  std::optional<std::string> typeName, dispositionName;
  for (const auto& [name, value] : fields) {
    if (name == "content-type") {
      header.Mime = true;
      const TFieldValue type = ParseFieldValue(value);
      // A type without its "/" is none (the default stands), as mail
      // readers take it.
      const size_t slash = type.Value.find('/');
      if (slash != std::string::npos && slash > 0 && slash + 1 < type.Value.size() &&
          type.Value.find_first_of(" \t") == std::string::npos) {
        header.Type = type.Value;
        header.TypeGiven = true;
      }
      header.Boundary = type.Parameter("boundary").value_or("");
      typeName = type.Parameter("name");
    } else if (name == "content-disposition") {
      header.Mime = true;
      const TFieldValue disposition = ParseFieldValue(value);
      header.Attachment = disposition.Value == "attachment";
      dispositionName = disposition.Parameter("filename");
    } else if (name == "content-transfer-encoding") {
      header.Mime = true;
      // Blanks after the value ("base64 ") do not count, nor a comment.
      std::string_view encoding = Trim(value);
      encoding = Trim(encoding.substr(0, encoding.find_first_of(" \t(;")));
      header.Encoding = LowerCase(encoding);
    } else if (name == "subject") {
      header.Subject = "Subject: " + std::string(Trim(value));
    }
  }
  std::optional<std::string> name = dispositionName ? dispositionName : typeName;
  // Blanks alone are no name.
  if (name && Trim(*name).empty())
    name.reset();
  header.Name = std::move(name);
  return header;
}

namespace {

/// A part of text with no file name (a message's own text): the scanner
/// reads it as any text; every other leaf part is an attachment.
bool IsPlainText(const THeader& header) {
  return header.Type.starts_with("text/") && !header.Attachment && !header.Name;
}

} // namespace

bool LooksLikeMail(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF"))
    head.remove_prefix(3);
  const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  return line.starts_with("From ") || IsHeaderLine(line);
}

namespace {

/// The head of the line at the input's place, read as raw bytes: lines end
/// at LF or CR LF only (a lone CR is data in a part's bytes).
struct TRawLine {
  std::string_view Head; ///< without its line end; up to the limit asked
  bool Whole = false;    ///< Head is the whole line
  size_t Break = 0;      ///< the bytes of its line end (0 at the text's end)
  bool AtEnd = false;    ///< no line: the text has ended
};

TRawLine PeekLine(ITextInput& in, size_t limit) {
  std::string_view text = in.RawBytes();
  for (;;) {
    const size_t lf = text.substr(0, limit + 2).find('\n');
    if (lf != std::string_view::npos) {
      TRawLine line{text.substr(0, lf), true, 1, false};
      if (line.Head.ends_with('\r')) {
        line.Head.remove_suffix(1);
        line.Break = 2;
      }
      return line;
    }
    if (text.size() > limit + 1)
      return {text.substr(0, limit), false, 0, false};
    const bool more = in.RawMore(); // the bytes move: the view is taken anew
    text = in.RawBytes();
    if (!more)
      return {text, true, 0, text.empty()};
  }
}

/// Takes a whole line that PeekLine gave.
void TakeLine(ITextInput& in, const TRawLine& line) { in.Consume(line.Head.size() + line.Break); }

/// Reads past the line at the input's place, however long.
void SkipLine(ITextInput& in) {
  for (;;) {
    const std::string_view text = in.RawBytes();
    if (text.empty())
      return;
    const size_t lf = text.find('\n');
    if (lf != std::string_view::npos) {
      in.Consume(lf + 1);
      return;
    }
    in.Consume(text.size());
  }
}

/// Hands the bytes of the line at the input's place to sink, in pieces, and
/// takes its line end: its size (0 when the text ended without one).
template <class TSink> size_t StreamLine(ITextInput& in, TSink&& sink) {
  for (;;) {
    std::string_view text = in.RawBytes();
    if (text.empty())
      return 0;
    const size_t lf = text.find('\n');
    if (lf != std::string_view::npos) {
      const size_t brk = lf > 0 && text[lf - 1] == '\r' ? 2 : 1;
      sink(text.substr(0, lf + 1 - brk));
      in.Consume(lf + 1);
      return brk;
    }
    // A CR at the end may be the first of a CR LF: judged with more.
    size_t take = text.size();
    if (text.back() == '\r' && --take == 0) {
      if (!in.RawMore()) {
        text = in.RawBytes(); // the bytes move, also when none came
        sink(text);
        in.Consume(text.size());
        return 0;
      }
      continue;
    }
    sink(text.substr(0, take));
    in.Consume(take);
  }
}

/// The head of a line that tells whether it ends a part: a boundary line is
/// "--", at most 70 characters (some mailers write more), "--" and blanks.
constexpr size_t StopHead = 512;
/// A begin line's head: its name, and room.
constexpr size_t BeginHead = LineCodec::MaxName + 512;
/// How much of one header line is read: more goes on in pieces.
constexpr size_t HeaderHead = 4096;

/// A "From " line in a mailbox's body, quoted by its writer: ">From ",
/// ">>From "...
bool IsQuotedFrom(std::string_view line) {
  const size_t k = line.find_first_not_of('>');
  return k > 0 && k != std::string_view::npos && line.substr(k).starts_with("From ");
}

/// Writes bytes to an output in pieces it can take.
void Put(IByteOutput& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t n = std::min(bytes.size(), IByteOutput::MaxReserve);
    out.Write(reinterpret_cast<const uint8_t*>(bytes.data()), n);
    bytes.remove_prefix(n);
  }
}

bool IsFieldName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return c > ' ' && c < 127 && c != ':';
  });
}

} // namespace

void TReader::StartMessage() {
  FState = TState::Header;
  FLevels.clear();
  ++FMessage;
  FPart = 0;
  FTop = true;
  FDeepTold = false;
  FCutTold = false;
  FSubject.clear();
}

std::string TReader::PartName() const {
  return "attachment-" + std::to_string(FMessage) + "-" + std::to_string(FPart);
}

std::optional<std::pair<TReader::TStop, size_t>> TReader::StopOf(std::string_view line) const {
  if (FMbox && line.starts_with("From "))
    return std::pair(TStop::From, size_t{0});
  if (!line.starts_with("--"))
    return std::nullopt;
  // The innermost first: a boundary that shares the start of an outer one
  // is told apart by what follows it, "--" and blanks only.
  for (size_t level = FLevels.size(); level-- > 0;) {
    const std::string& boundary = FLevels[level].Boundary;
    std::string_view rest = line.substr(2);
    if (boundary.empty() || !rest.starts_with(boundary))
      continue;
    rest.remove_prefix(boundary.size());
    const bool close = rest.starts_with("--");
    if (close)
      rest.remove_prefix(2);
    if (rest.find_first_not_of(" \t") != std::string_view::npos)
      continue;
    return std::pair(close ? TStop::Close : TStop::Boundary, level);
  }
  return std::nullopt;
}

bool TReader::IsStopLine(std::string_view line) {
  const auto stop = StopOf(line);
  if (stop) {
    FStop = stop->first;
    if (stop->first != TStop::From)
      FStopLevel = stop->second;
  }
  return stop.has_value();
}

bool TReader::PartMayEnd() const noexcept {
  return FMbox || InMultipart();
}

bool TReader::InMultipart() const noexcept {
  return std::any_of(FLevels.begin(), FLevels.end(),
                     [](const TLevel& level) { return !level.Boundary.empty(); });
}

void TReader::AfterStop() {
  const bool open = std::any_of(FLevels.begin(), FLevels.end(),
                                [](const TLevel& level) { return !level.Boundary.empty(); });
  switch (FStop) {
  case TStop::Boundary:
    FLevels.resize(FStopLevel + 1);
    FState = TState::Header;
    FTop = false;
    break;
  case TStop::Close:
    // The multipart's epilogue, then the part around it goes on.
    FLevels.resize(FStopLevel);
    FState = TState::Text;
    break;
  case TStop::From:
  case TStop::TextEnd:
    if (open && !FCutTold)
      Notice(": No end line.");
    if (FStop == TStop::From)
      StartMessage();
    else
      FState = TState::End;
    break;
  }
}

template <class TTake> void TReader::ReadPartLines(ITextInput& in, TTake&& take) {
  for (;;) {
    const TRawLine line = PeekLine(in, StopHead);
    if (line.AtEnd) {
      FStop = TStop::TextEnd;
      return;
    }
    if (line.Whole && IsStopLine(line.Head)) {
      TakeLine(in, line);
      return;
    }
    if (!take(line)) {
      FStop = TStop::TextEnd;
      return;
    }
  }
}

void TReader::SkipPart(ITextInput& in) {
  ReadPartLines(in, [&](const TRawLine&) {
    SkipLine(in);
    return true;
  });
  AfterStop();
}

bool TReader::ReadHeader(ITextInput& in, THeader& header, bool top) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string* current = nullptr; // a field kept, that a folded line goes on with
  size_t kept = 0;
  bool any = false, atEnd = false;
  const auto keep = [&](std::string_view text) {
    if (!current)
      return;
    if (kept + text.size() > HeaderCap) {
      header.Damaged = true;
      current = nullptr;
      return;
    }
    kept += text.size();
    current->append(text);
  };
  for (;;) {
    const TRawLine line = PeekLine(in, HeaderHead);
    if (line.AtEnd) {
      atEnd = true;
      break;
    }
    if (line.Whole && line.Head.empty()) {
      TakeLine(in, line);
      break;
    }
    // A mailbox's "From " line before the header block is its separator.
    if (top && FMbox && !any && line.Head.starts_with("From ")) {
      SkipLine(in);
      continue;
    }
    // A part cut short in its header: the line that ends it stands here.
    if (line.Whole && (any || !top) && IsStopLine(line.Head))
      break;
    const bool folded = line.Head.starts_with(' ') || line.Head.starts_with('\t');
    const size_t colon = line.Head.find(':');
    if (!folded && (colon == std::string_view::npos || !IsFieldName(line.Head.substr(0, colon)))) {
      // Not a header line: a message's body starts without the empty
      // line; in a part, its header is damaged.
      if (any && !top)
        header.Damaged = true;
      break;
    }
    if (!folded) {
      any = true;
      const std::string name = LowerCase(line.Head.substr(0, colon));
      current = nullptr;
      if (name == "content-type" || name == "content-disposition" ||
          name == "content-transfer-encoding" || (top && name == "subject")) {
        fields.emplace_back(name, std::string());
        current = &fields.back().second;
      }
    }
    if (!current && line.Whole) {
      TakeLine(in, line); // a field not kept, or its folded line
      continue;
    }
    // The line's text (after the name), read on in pieces when long.
    const size_t skip = folded ? 0 : colon + 1;
    size_t seen = 0;
    StreamLine(in, [&](std::string_view piece) {
      const size_t drop = std::min(piece.size(), skip - std::min(skip, seen));
      seen += piece.size();
      keep(piece.substr(drop));
    });
  }
  if (!any && atEnd)
    return false;
  header = [&] {
    THeader parsed = ParseHeader(fields);
    parsed.Damaged = header.Damaged;
    return parsed;
  }();
  return true;
}

TReader::TStep TReader::Next(ITextInput& in, std::optional<TBlockStart>& start) {
  for (;;) {
    switch (FState) {
    case TState::End:
      return TStep::End;
    case TState::Part: {
      // The attachment found last was not decoded: read past it.
      TNullOutput nothing;
      DecodePart(in, nothing);
      continue;
    }
    case TState::Text: {
      // Text around the parts and in text parts: a begin line of another
      // format starts a block there, as anywhere.
      const TRawLine line = PeekLine(in, BeginHead);
      if (line.AtEnd) {
        FStop = TStop::TextEnd;
        AfterStop();
        continue;
      }
      if (line.Whole && line.Head.size() <= StopHead && IsStopLine(line.Head)) {
        TakeLine(in, line);
        AfterStop();
        continue;
      }
      if (line.Head.starts_with("begin") || line.Head.starts_with("=ybegin")) {
        std::optional<TBlockStart> block;
        if (line.Head.starts_with("=ybegin")) {
          block = YEncStart(line.Head, !line.Whole);
        } else {
          TStartLineParser parser;
          parser.Feed(line.Head);
          block = parser.Finish();
          if (block && !line.Whole)
            block->NameTooLong = true;
        }
        if (block) {
          if (line.Whole)
            TakeLine(in, line);
          else
            SkipLine(in);
          // A framed block ends where its part does, a yEnc body too
          // (read as raw bytes, to its "=yend" line or its part's end).
          block->Mime = this;
          start = std::move(block);
          return TStep::Block;
        }
      }
      SkipLine(in);
      continue;
    }
    case TState::Header:
      break;
    }

    THeader header;
    const bool top = FTop;
    FTop = false;
    if (!ReadHeader(in, header, top)) {
      FStop = TStop::TextEnd;
      AfterStop();
      continue;
    }
    if (top && FLevels.empty())
      FSubject = header.Subject;
    const bool multipart = header.Type.starts_with("multipart/");
    const bool message = header.Type == "message/rfc822" &&
                         (header.Encoding.empty() || header.Encoding == "7bit" ||
                          header.Encoding == "8bit" || header.Encoding == "binary");
    if (header.Damaged) {
      ++FPart;
      Notice(": The header of part " + std::to_string(FPart) + " of message " +
             std::to_string(FMessage) + " is damaged; the part was skipped.");
      SkipPart(in);
      continue;
    }
    if (multipart || message) {
      if (FLevels.size() >= DepthCap) {
        if (!FDeepTold)
          Notice(": Message " + std::to_string(FMessage) + " nests parts deeper than " +
                 std::to_string(DepthCap) + " levels; those were not read.");
        FDeepTold = true;
        FState = TState::Text;
        continue;
      }
      if (message) {
        // A forwarded message: its own header block follows.
        FLevels.push_back({});
        FTop = true;
        FState = TState::Header;
        continue;
      }
      if (!header.Boundary.empty()) {
        FLevels.push_back({header.Boundary});
        FState = TState::Text; // the preamble
        continue;
      }
    }
    // A leaf part, or a multipart without a boundary (read as text).
    ++FPart;
    const bool attachment = !multipart && !IsPlainText(header);
    if (!attachment) {
      FState = TState::Text;
      // A message of plain text: the scanner reads it as any text.
      if (top && FLevels.empty() && !multipart)
        return TStep::Plain;
      continue;
    }
    const std::string& encoding = header.Encoding;
    if (encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary") {
      FEncoding = TEncoding::Raw;
    } else if (encoding == "quoted-printable") {
      FEncoding = TEncoding::QuotedPrintable;
    } else if (encoding == "base64") {
      FEncoding = TEncoding::Base64;
    } else if (encoding == "x-uuencode" || encoding == "x-uue" || encoding == "uuencode" ||
               encoding == "uue") {
      FEncoding = TEncoding::UU;
    } else {
      // Not guessed: said, and the others go on.
      Notice(": Part " + std::to_string(FPart) + " of message " + std::to_string(FMessage) +
             " has the transfer encoding \"" + encoding.substr(0, 64) +
             "\", which is not known; the part was not decoded.");
      SkipPart(in);
      continue;
    }
    TBlockStart block;
    block.Kind = TBlockKind::Mime;
    block.Mime = this;
    block.MimeBase64 = FEncoding == TEncoding::Base64;
    if (header.Name) {
      block.Name = std::move(*header.Name);
      if (block.Name.size() > LineCodec::MaxName) {
        block.Name.resize(LineCodec::MaxName);
        block.NameTooLong = true;
      }
    }
    if (FEncoding == TEncoding::UU) {
      // Its body is a framed UU block: the begin line may name the file.
      std::optional<LineCodec::TBeginLine> begin;
      for (;;) {
        const TRawLine line = PeekLine(in, BeginHead);
        if (line.AtEnd || (line.Whole && IsStopLine(line.Head)))
          break;
        if (line.Whole)
          begin = LineCodec::ParseBeginLine(line.Head);
        SkipLine(in);
        if (begin)
          break;
      }
      if (!begin) {
        // No begin line before the part's end: nothing to decode.
        FState = TState::Part;
        SkipPart(in);
        continue;
      }
      if (!header.Name) {
        block.Name = begin->Name;
        block.NameTooLong = begin->NameTooLong;
      }
    }
    if (!header.Name && FEncoding != TEncoding::UU)
      block.Name = PartName() + ExtensionOf(header.Type);
    else if (block.Name.empty())
      block.Name = PartName() + ExtensionOf(header.Type);
    FState = TState::Part;
    start = std::move(block);
    return TStep::Block;
  }
}

TBodyResult TReader::Finish(TBodyResult result) {
  // The text ended inside a multipart: its closing boundary never came.
  const bool open = std::any_of(FLevels.begin(), FLevels.end(),
                                [](const TLevel& level) { return !level.Boundary.empty(); });
  result.End = FStop == TStop::TextEnd && open ? TBodyEnd::NoEnd : TBodyEnd::End;
  if (result.End == TBodyEnd::NoEnd)
    FCutTold = true;
  AfterStop();
  return result;
}

TBodyResult TReader::DecodePart(ITextInput& in, IByteOutput& out) {
  if (FState != TState::Part)
    return {};
  FState = TState::Text;
  switch (FEncoding) {
  case TEncoding::Raw:
    return Finish(DecodeLines(in, out, false));
  case TEncoding::QuotedPrintable:
    return Finish(DecodeLines(in, out, true));
  case TEncoding::Base64:
    return Finish(DecodeBase64(in, out));
  case TEncoding::UU:
    return Finish(DecodeUU(in, out));
  }
  return {};
}

// 7bit, 8bit, binary and quoted-printable parts: read as the raw bytes they
// are (their line ends and any Ctrl-Z kept as the text has them), line by
// line only to find the line that ends the part, whose line break before it
// is the boundary's (RFC 2046), not the part's.
TBodyResult TReader::DecodeLines(ITextInput& in, IByteOutput& out, bool qp) {
  std::string_view held; // the line end of the line before
  std::string carry;     // quoted-printable: "=" or "=X" at a piece's end
  // "=XX" is a byte; "=" at the line's end a soft break; any other "="
  // stays as it is.
  const auto decode = [&](std::string_view piece) {
    std::string joined;
    if (!carry.empty()) {
      joined = carry + std::string(piece);
      piece = joined;
      carry.clear();
    }
    // Straight into the output, a slice at a time: a byte never grows
    // from its text.
    constexpr size_t Slice = 64 * 1024;
    while (!piece.empty()) {
      const size_t size = std::min(piece.size(), Slice);
      uint8_t* const start = out.Reserve(size);
      uint8_t* to = start;
      const char* p = piece.data();
      const char* const end = p + size;
      const char* const last = piece.data() + piece.size();
      while (p < end) {
        if (*p != '=') {
          *to++ = static_cast<uint8_t>(*p++);
        } else if (last - p < 3) {
          carry.assign(p, last); // judged with what follows
          p = last;
          break;
        } else if (const int hi = HexValue(p[1]), lo = HexValue(p[2]);
                   (hi | lo) >= 0) {
          *to++ = static_cast<uint8_t>(hi << 4 | lo);
          p += 3;
        } else {
          *to++ = '=';
          ++p;
        }
      }
      out.Commit(static_cast<size_t>(to - start));
      piece.remove_prefix(static_cast<size_t>(p - piece.data()));
    }
  };
  // Quoted-printable: runs of whole lines straight from the buffer, before
  // each line that may end the part. The line end held before goes first;
  // the run's last line end is held in turn.
  const auto runs = [&] {
    if (!qp)
      return;
    const auto run = Kernels::Active().DecodeQuotedPrintableRun;
    for (;;) {
      const std::string_view text = in.RawBytes();
      const size_t room = std::min(IByteOutput::MaxReserve - 2, text.size() + Kernels::OutputSlack);
      uint8_t* const start = out.Reserve(held.size() + room);
      if (!held.empty())
        std::memcpy(start, held.data(), held.size());
      size_t written = 0;
      const size_t used = run(text.data(), text.size(), start + held.size(), room, written);
      if (used == 0)
        return;
      const std::string_view last = text.substr(0, used);
      const bool soft = last.ends_with("=\n") || last.ends_with("=\r\n") ||
                        last.ends_with("=\r\r\n");
      const size_t heldBefore = held.size();
      held = soft ? std::string_view{} : last.ends_with("\r\n") ? "\r\n" : "\n";
      out.Commit(heldBefore + written - held.size());
      in.Consume(used);
    }
  };
  runs();
  ReadPartLines(in, [&](const TRawLine& line) {
    Put(out, held);
    held = {};
    // Mailbox writers quote a body's "From " lines: one ">" goes.
    if (FMbox && IsQuotedFrom(line.Head))
      in.Consume(1);
    size_t breakSize = 0;
    bool soft = false;
    if (!qp) {
      breakSize = StreamLine(in, [&](std::string_view piece) { Put(out, piece); });
    } else {
      breakSize = StreamLine(in, decode);
      // "=" at the line's end is a soft break; so is "=" CR before it, a
      // CR LF that a transport made CR CR LF. Of "==" there, the first is
      // an "=" that escapes nothing, the second the soft break.
      if (carry == "==") {
        Put(out, "=");
        carry = "=";
      }
      soft = carry == "=" || carry == "=\r";
      if (!soft)
        Put(out, carry);
      carry.clear();
    }
    if (breakSize == 0)
      return false;
    if (!soft) // a soft break has no line end
      held = breakSize == 2 ? "\r\n" : "\n";
    runs();
    return true;
  });
  // At the text's end (no boundary), the line end is the part's own.
  if (FStop == TStop::TextEnd)
    Put(out, held);
  return {};
}

TBodyResult TReader::DecodeBase64(ITextInput& in, IByteOutput& out) {
  const auto run = Kernels::Active().DecodeBase64Run;
  const auto groups = Kernels::Active().DecodeBase64Groups;
  uint8_t quad[4] = {};
  size_t count = 0;
  bool padded = false;
  uint8_t bytes[3 * 1024 + Kernels::OutputSlack];
  const auto value = [](char c) -> unsigned {
    const unsigned at = static_cast<unsigned char>(c) - Format::Base64TableFirst;
    return at < Format::Base64DecodeTable.size() ? Format::Base64DecodeTable[at] : 127u;
  };
  // Characters one by one: whitespace, line ends and strays skipped, the
  // data ends at "=".
  const auto slow = [&](std::string_view text) {
    size_t written = 0;
    for (const char c : text) {
      const unsigned v = value(c);
      if (v == 64) {
        padded = true;
        break;
      }
      if (v > 63)
        continue;
      quad[count++] = static_cast<uint8_t>(v);
      if (count == 4) {
        bytes[written++] = static_cast<uint8_t>(quad[0] << 2 | quad[1] >> 4);
        bytes[written++] = static_cast<uint8_t>(quad[1] << 4 | quad[2] >> 2);
        bytes[written++] = static_cast<uint8_t>(quad[2] << 6 | quad[3]);
        count = 0;
      }
    }
    out.Write(bytes, written);
  };
  const auto feed = [&](std::string_view piece) {
    // Whole blocks of groups through the kernel while no group is split.
    constexpr size_t Block = 1024;
    while (!piece.empty() && !padded) {
      const std::string_view block = piece.substr(0, Block);
      if (count == 0 && block.size() % 4 == 0 &&
          groups(block.data(), block.size() / 4, out.Reserve(block.size() / 4 * 3 + Kernels::OutputSlack))) {
        out.Commit(block.size() / 4 * 3);
      } else {
        slow(block);
      }
      piece.remove_prefix(block.size());
    }
  };
  // Runs of whole lines of whole groups, straight from the buffer, before
  // each line that is not one.
  const auto runs = [&] {
    if (count == 0 && !padded)
      DecodeRuns(in, out, run);
  };
  runs();
  ReadPartLines(in, [&](const TRawLine&) {
    if (StreamLine(in, feed) == 0)
      return false;
    runs();
    return true;
  });
  // A last group of 2 or 3 characters without its "=" still gives its 1 or
  // 2 bytes; a lone character gives none.
  if (count >= 2) {
    const uint8_t tail[2] = {static_cast<uint8_t>(quad[0] << 2 | quad[1] >> 4),
                             static_cast<uint8_t>(quad[1] << 4 | quad[2] >> 2)};
    out.Write(tail, count - 1);
  }
  return {};
}

// An x-uuencode part: the framed UU block after its begin line (read by
// Next), data lines to the zero-count line or "end".
TBodyResult TReader::DecodeUU(ITextInput& in, IByteOutput& out) {
  TBodyResult result;
  using TAlphabet = TUUBody::TAlphabet;
  TAlphabet alphabet = TAlphabet::Undecided;
  bool ended = false;
  // Runs of whole UU lines straight from the buffer (a boundary line is
  // never one: it starts with "--").
  const auto run = Kernels::Active().DecodeUURun;
  const auto runs = [&] {
    if (!ended && alphabet != TAlphabet::XX && DecodeRuns(in, out, run))
      alphabet = TAlphabet::UU;
  };
  runs();
  ReadPartLines(in, [&](const TRawLine& line) {
    const std::string_view head = line.Head;
    if (!ended && line.Whole && !head.empty()) {
      if (LineCodec::IsEndLine(head)) {
        ended = true;
      } else {
        if (alphabet == TAlphabet::Undecided)
          alphabet = FitsItsCount(TUUAlphabet::XX, head) ? TAlphabet::XX : TAlphabet::UU;
        const TUUAlphabet set = alphabet == TAlphabet::XX ? TUUAlphabet::XX : TUUAlphabet::UU;
        const unsigned count = set == TUUAlphabet::XX
                                   ? Format::XXValues[static_cast<unsigned char>(head[0])]
                                   : Format::UUValue(head[0]);
        const bool chars = std::all_of(head.begin(), head.end(),
                                       [&](char c) { return IsAlphabetChar(set, c); });
        if (chars && count == 0) {
          ended = true;
        } else if (chars && count <= Format::LineBytes) {
          uint8_t* const to = out.Reserve(63 + Kernels::OutputSlack);
          out.Commit(set == TUUAlphabet::XX ? LineCodec::DecodeXXLine(head, to)
                                            : LineCodec::DecodeUULine(head, to));
        } else if (head.size() > 2) {
          result.Damage = "lines that are no UU data were skipped";
        }
      }
    }
    SkipLine(in);
    runs();
    return true;
  });
  return result;
}

namespace {

/// Whether the message after the mailbox's "From " line at the input's
/// place is one the mail reader takes apart (its header says parts or an
/// attachment) rather than plain text, which is rather the next post of a
/// file posted in parts that a block's body goes on with. Looks at the
/// header's first 64 KiB.
bool MimeMessageFollows(ITextInput& in) {
  constexpr size_t Look = 64 * 1024;
  std::string_view text = in.RawBytes();
  while (text.size() < Look && text.find("\n\n") == std::string_view::npos &&
         text.find("\n\r\n") == std::string_view::npos) {
    const bool more = in.RawMore(); // the bytes move, also when none came
    text = in.RawBytes();
    if (!more)
      break;
  }
  text = text.substr(0, Look);
  // The fields the reader keeps, their folded lines joined, as ReadHeader
  // gathers them.
  std::vector<std::pair<std::string, std::string>> fields;
  std::string* current = nullptr;
  for (size_t at = text.find('\n'); at != std::string_view::npos && at + 1 < text.size();) {
    const size_t end = text.find('\n', at + 1);
    std::string_view line =
        text.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
    at = end;
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    if (line.empty())
      break; // the header's end
    if (line.starts_with(' ') || line.starts_with('\t')) {
      if (current)
        current->append(line);
      continue;
    }
    const size_t colon = line.find(':');
    const std::string name = LowerCase(line.substr(0, colon));
    current = nullptr;
    if (colon != std::string_view::npos &&
        (name == "content-type" || name == "content-disposition" ||
         name == "content-transfer-encoding")) {
      fields.emplace_back(name, line.substr(colon + 1));
      current = &fields.back().second;
    }
  }
  return !IsPlainText(ParseHeader(fields));
}

/// The text of a part as a framed block's body reads it: lines up to the
/// one that ends the part, where the text seems to end. Runs of whole lines
/// from the buffer stop short of any line that might end the part, which
/// is then looked at alone; raw bytes (a yEnc body's) stop at the line
/// that ends the part, so that a body without its end line keeps to its
/// part.
class TPartInput final : public ITextInput {
public:
  TPartInput(ITextInput& in, const TReader& reader) : FIn(in), FReader(reader) {}

  std::string_view ReadLineView() override {
    if (AtPartEnd())
      return {};
    FLooked = false;
    return FIn.ReadLineView();
  }
  bool LineGoesOn() const override { return FIn.LineGoesOn(); }
  std::string_view ReadPiece() override { return FIn.ReadPiece(); }
  bool SkipRestOfLine() override { return FIn.SkipRestOfLine(); }
  size_t SkipLineEnds() override {
    if (AtPartEnd())
      return 0;
    const size_t skipped = FIn.SkipLineEnds();
    FLooked = FLooked && skipped == 0;
    return skipped;
  }
  bool AtEnd() override { return FIn.AtEnd() || AtPartEnd(); }
  bool AtStart() const override { return FIn.AtStart(); }
  bool ResumeAfterCtrlZ() override {
    FLooked = false;
    return FIn.ResumeAfterCtrlZ();
  }
  std::string_view Buffered() override {
    if (AtPartEnd())
      return {};
    // Up to the first line that starts as a boundary or a "From " line.
    const std::string_view text = FIn.Buffered();
    size_t cut = text.size();
    for (size_t at = text.find('\n'); at != std::string_view::npos && at + 1 < cut;
         at = text.find('\n', at + 1)) {
      const char next = text[at + 1];
      if (next == '-' || next == 'F') {
        cut = at + 1;
        break;
      }
    }
    return text.substr(0, cut);
  }
  void Consume(size_t size) override {
    FLooked = false;
    FIn.Consume(size);
  }
  std::string_view RawBytes() override {
    if (AtPartEnd())
      return {};
    const std::string_view text = FIn.RawBytes();
    FRawCut = RawCut(text);
    return text.substr(0, FRawCut);
  }
  bool RawMore() override {
    // Nothing more when the part ends within the bytes there are.
    if (FRawCut < FIn.RawBytes().size())
      return false;
    FLooked = false;
    return FIn.RawMore();
  }

private:
  /// Where the raw bytes of the part end in text: just after the line end
  /// before a line that ends the part. A line whose end is not in text yet
  /// and might end the part is cut off too: more bytes tell.
  size_t RawCut(std::string_view text) const {
    for (size_t at = text.find('\n'); at != std::string_view::npos && at + 1 < text.size();
         at = text.find('\n', at + 1)) {
      const char next = text[at + 1];
      if (next != '-' && next != 'F')
        continue;
      std::string_view line = text.substr(at + 1, StopHead + 1);
      const size_t end = line.find_first_of("\r\n");
      if (end == std::string_view::npos && at + 1 + line.size() == text.size())
        return at + 1; // not whole yet
      if (end != std::string_view::npos && FReader.EndsPart(line.substr(0, end)))
        return at + 1;
    }
    return text.size();
  }

  /// At a line's start: whether the line ends the part.
  bool AtPartEnd() {
    if (FIn.LineGoesOn())
      FIn.SkipRestOfLine();
    if (!FLooked) {
      const TRawLine line = PeekLine(FIn, StopHead);
      FEnded = !line.AtEnd && line.Whole && FReader.EndsPart(line.Head);
      // In a plain message of a mailbox, the next message ends the block
      // only if it is no later post of the same file.
      if (FEnded && !FReader.InMultipart())
        FEnded = MimeMessageFollows(FIn);
      FLooked = true;
    }
    return FEnded;
  }

  ITextInput& FIn;
  const TReader& FReader;
  bool FLooked = false; ///< the line at the input's place was looked at
  bool FEnded = false;  ///< and it ends the part
  size_t FRawCut = 0;   ///< the raw bytes given last: where the part ends
};

} // namespace

TBodyResult TTextBlockBody::Decode(ITextInput& in, IByteOutput& out) {
  if (!FReader.PartMayEnd())
    return FBody->Decode(in, out);
  TPartInput part(in, FReader);
  return FBody->Decode(part, out);
}

} // namespace Mime
