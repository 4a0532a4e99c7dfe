// yEnc's keyword lines, and the body decoder's entry.
#include "codec/YEnc.h"

#include "codec/Kernels.h"

#include <algorithm>
#include <charconv>

namespace YEnc {

namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

/// The line without a CR at its end, when it starts with keyword and then
/// a blank or its end; nullopt otherwise.
std::optional<std::string_view> AfterKeyword(std::string_view line,
                                             std::string_view keyword) noexcept {
  if (!line.starts_with(keyword))
    return std::nullopt;
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  line.remove_prefix(std::min(keyword.size(), line.size()));
  if (!line.empty() && !IsBlank(line.front()))
    return std::nullopt;
  return line;
}

bool ParseNumber(std::string_view text, std::optional<uint64_t>& value) {
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return false;
  value = number;
  return true;
}

bool ParseCrc(std::string_view text, std::optional<uint32_t>& value) {
  uint32_t crc = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), crc, 16);
  if (text.empty() || text.size() > 8 || error != std::errc() ||
      end != text.data() + text.size())
    return false;
  value = crc;
  return true;
}

/// Calls field(key, value, rest) for each "key=value" field of fields, in
/// order; rest is the line from the value on. A field returns false to
/// refuse the line, or sets stop to end the walk. Tokens without "=" are
/// skipped.
template <class TField>
bool ForEachField(std::string_view fields, TField field) {
  size_t at = 0;
  while (at < fields.size()) {
    if (IsBlank(fields[at])) {
      ++at;
      continue;
    }
    size_t stop = at;
    while (stop < fields.size() && !IsBlank(fields[stop]))
      ++stop;
    const std::string_view token = fields.substr(at, stop - at);
    if (const size_t equals = token.find('='); equals != std::string_view::npos) {
      bool end = false;
      if (!field(token.substr(0, equals), token.substr(equals + 1),
                 fields.substr(at + equals + 1), end))
        return false;
      if (end)
        return true;
    }
    at = stop;
  }
  return true;
}

/// A numeric field, the first time its key is seen.
bool Number(std::string_view value, std::optional<uint64_t>& field, bool& seen) {
  if (seen)
    return true;
  seen = true;
  return ParseNumber(value, field);
}

} // namespace

bool IsBeginLine(std::string_view line) noexcept {
  return line.size() > 7 && line.starts_with("=ybegin") && IsBlank(line[7]);
}

std::optional<TYBegin> ParseBegin(std::string_view line) {
  const auto fields = AfterKeyword(line, "=ybegin");
  if (!fields)
    return std::nullopt;
  std::optional<uint64_t> size, lineLength, part, total;
  bool seen[4] = {};
  TYBegin begin;
  const bool ok = ForEachField(*fields, [&](std::string_view key, std::string_view value,
                                            std::string_view rest, bool& end) {
    if (key == "name") {
      begin.Name = rest;
      end = true;
      return true;
    }
    if (key == "size")
      return Number(value, size, seen[0]);
    if (key == "line")
      return Number(value, lineLength, seen[1]);
    if (key == "part")
      return Number(value, part, seen[2]);
    if (key == "total")
      return Number(value, total, seen[3]);
    return true;
  });
  if (!ok || !size || part == 0u || total == 0u)
    return std::nullopt;
  begin.Size = *size;
  begin.Line = lineLength;
  begin.Part = part;
  begin.Total = total;
  return begin;
}

std::optional<TYPart> ParsePart(std::string_view line) {
  const auto fields = AfterKeyword(line, "=ypart");
  if (!fields)
    return std::nullopt;
  std::optional<uint64_t> first, last;
  bool seen[2] = {};
  const bool ok = ForEachField(*fields, [&](std::string_view key, std::string_view value,
                                            std::string_view, bool&) {
    if (key == "begin")
      return Number(value, first, seen[0]);
    if (key == "end")
      return Number(value, last, seen[1]);
    return true;
  });
  if (!ok || !first || !last || *first == 0 || *last < *first)
    return std::nullopt;
  return TYPart{*first, *last};
}

std::optional<TYEnd> ParseEnd(std::string_view line) {
  const auto fields = AfterKeyword(line, "=yend");
  if (!fields)
    return std::nullopt;
  TYEnd end;
  bool seen[4] = {};
  const bool ok = ForEachField(*fields, [&](std::string_view key, std::string_view value,
                                            std::string_view, bool&) {
    if (key == "size")
      return Number(value, end.Size, seen[0]);
    if (key == "part")
      return Number(value, end.Part, seen[1]);
    if (key == "pcrc32" || key == "crc32") {
      bool& once = seen[key == "crc32" ? 3 : 2];
      if (once)
        return true;
      once = true;
      return ParseCrc(value, key == "crc32" ? end.Crc : end.PartCrc);
    }
    return true;
  });
  if (!ok)
    return std::nullopt;
  return end;
}

size_t DecodeBody(TBodyState& state, const char* text, size_t size, uint8_t* out,
                  size_t& written) {
  return Kernels::Active().DecodeYEnc(state, text, size, out, written);
}

} // namespace YEnc
