#include "LineCodec.h"

#include "Kernels.h"

namespace LineCodec {

std::optional<TBeginLine> ParseBeginLine(std::string_view line) {
  constexpr std::string_view UU = "begin", Base64 = "begin-base64";
  TBeginLine begin;
  if (line.starts_with(Base64)) {
    begin.Base64 = true;
    line.remove_prefix(Base64.size());
  } else if (line.starts_with(UU)) {
    line.remove_prefix(UU.size());
  } else {
    return std::nullopt;
  }
  size_t i = 0;
  while (i < line.size() && line[i] == ' ')
    ++i;
  if (i == 0)
    return std::nullopt; // "beginx", "begin-base64x"
  const size_t modeStart = i;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '7'; ++i)
    begin.Permissions = (begin.Permissions * 8 + unsigned(line[i] - '0')) & 0777;
  if (i == modeStart)
    return std::nullopt; // no mode: "begin the download"
  if (i < line.size()) {
    if (line[i] != ' ')
      return std::nullopt; // "begin 644x", "begin 649 x"
    begin.Name.assign(line.substr(i + 1));
  }
  return begin;
}

bool IsEndLine(std::string_view line) {
  return line.starts_with("end") &&
         line.find_first_not_of(" \t", 3) == std::string_view::npos;
}

size_t EncodeLine(const std::array<char, 64>& alphabet, bool base64,
                  const uint8_t* data, size_t size, char* out) {
  char* const start = out;
  if (!base64)
    *out++ = alphabet[size & 63];
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint8_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    *out++ = alphabet[b0 >> 2];
    *out++ = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = alphabet[((b1 & 15) << 2) | (b2 >> 6)];
    *out++ = alphabet[b2 & 63];
  }
  if (size - i == 1) {
    const uint8_t b0 = data[i];
    *out++ = alphabet[b0 >> 2];
    *out++ = alphabet[(b0 & 3) << 4];
    if (base64) {
      *out++ = '=';
      *out++ = '=';
    }
  } else if (size - i == 2) {
    const uint8_t b0 = data[i], b1 = data[i + 1];
    *out++ = alphabet[b0 >> 2];
    *out++ = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = alphabet[(b1 & 15) << 2];
    if (base64)
      *out++ = '=';
  }
  return static_cast<size_t>(out - start);
}

using Format::UUValue;

size_t DecodeUULine(std::string_view line, uint8_t* out) {
  const size_t count = UUValue(line[0]);
  const size_t groups = (count + 2) / 3;
  const char* p = line.data() + 1;
  if (line.size() >= 1 + 4 * groups) {
    // Every character the count needs is there. The kernel decodes whole
    // groups; the bytes of a last group beyond the count are not counted.
    Kernels::Active().DecodeUUGroups(p, groups, out);
    return count;
  }
  // The line is shorter than its count says: a character it lacks counts as
  // 0, as a trailing space that a mail transport stripped would.
  const char* const end = line.data() + line.size();
  const auto at = [&](size_t k) { return p + k < end ? UUValue(p[k]) : 0u; };
  size_t n = count;
  for (; n > 0; p += 4) {
    const unsigned a = at(0), b = at(1), c = at(2), d = at(3);
    *out++ = static_cast<uint8_t>(a << 2 | b >> 4);
    if (n >= 2)
      *out++ = static_cast<uint8_t>(b << 4 | c >> 2);
    if (n >= 3)
      *out++ = static_cast<uint8_t>(c << 6 | d);
    n = n >= 3 ? n - 3 : 0;
  }
  return count;
}

TBase64Line DecodeBase64Line(std::string_view line,
                             const TBase64DecodeTable& table, uint8_t* out,
                             size_t& written) {
  written = 0;
  // The common Unix encoders end their Base64 with a "====" line; what
  // follows it (a signature, another block) is not data.
  if (IsEndLine(line) || line.starts_with("===="))
    return TBase64Line::EndLine;
  const size_t len = line.size();
  if (len <= 2)
    return TBase64Line::Continue;

  // Characters outside the table count as 127, like those it marks so.
  const auto value = [&](size_t i) -> unsigned {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const unsigned at = c - Format::Base64TableFirst;
    return at < table.size() ? table[at] : 127u;
  };
  // A character the line lacks acts as "=": a group cut short by the line's
  // end gives the bytes its characters complete and ends the data.
  const auto isPad = [&](size_t i) { return i >= len || line[i] == '='; };

  // Positions below count from 0.
  size_t i = 0;
  while (value(i) >= 64 && i + 1 < len) {
    if (line[i] == Format::LF || line[i] == '=')
      return TBase64Line::EndNow;
    ++i;
  }
  if (i + 1 == len)
    return TBase64Line::Continue;

  bool stop = false;   // the data ends after this line
  bool padded = false; // an "=" of the text, not the line's end, said so
  while (i + 1 < len) {
    const unsigned a = value(i);
    if (a == 127) {
      ++i;
      continue;
    }
    if (a == 64)
      return TBase64Line::EndNow;
    const unsigned b = value(i + 1);
    const unsigned c = i + 2 < len ? value(i + 2) : 64u;
    out[written++] = static_cast<uint8_t>(a << 2 | b >> 4);
    if (isPad(i + 2)) {
      stop = true;
      padded = padded || i + 2 < len;
      i += 3;
      continue;
    }
    out[written++] = static_cast<uint8_t>(b << 4 | c >> 2);
    if (isPad(i + 3)) {
      stop = true;
      padded = padded || i + 3 < len;
      i += 3;
      continue;
    }
    out[written++] = static_cast<uint8_t>(c << 6 | value(i + 3));
    i += 4;
  }
  if (!stop)
    return TBase64Line::Continue;
  return padded ? TBase64Line::StopAfterLine : TBase64Line::CutAfterLine;
}

bool DecodeBase64PlainLine(std::string_view line, uint8_t* out,
                           size_t& written) {
  written = 0;
  const size_t len = line.size();
  if (len == 0 || len % 4 != 0 ||
      !Kernels::Active().DecodeBase64Groups(line.data(), len / 4, out))
    return false;
  written = len / 4 * 3;
  return true;
}

} // namespace LineCodec
