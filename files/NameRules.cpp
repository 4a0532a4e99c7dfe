#include "files/NameRules.h"

#include <algorithm>
#include <array>
#include <string>

#ifdef _WIN32
#include "files/WinText.h"
#endif

namespace NameRules {

namespace {

#ifdef _WIN32
constexpr bool WindowsRules = true;
#else
constexpr bool WindowsRules = false;
#endif

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

bool IsDeviceName(std::string_view base) {
  static constexpr std::array<std::string_view, 6> Fixed = {
      "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view device : Fixed)
    if (EqualsAsciiNoCase(base, device))
      return true;
  for (const std::string_view port : {"COM", "LPT"}) {
    if (base.size() < 4 || !EqualsAsciiNoCase(base.substr(0, 3), port))
      continue;
    const std::string_view number = base.substr(3);
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9')
      return true;
    // Superscript one, two and three, in UTF-8.
    if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3")
      return true;
  }
  return false;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    unsigned min, code;
    if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (bytes.size() - i < length)
      return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

bool IsSpecialOnWindows(std::string_view name) {
  if (name.empty())
    return false;
  if (name.back() == '.' || name.back() == ' ')
    return true;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 32 || std::string_view(":<>\"|?*").find(c) !=
                                                  std::string_view::npos)
      return true;
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ')
    base.remove_suffix(1);
  return IsDeviceName(base);
}

bool IsUsableBeginLineName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find('\0') != std::string_view::npos)
    return false;
  return !(WindowsRules && IsSpecialOnWindows(name));
}

std::string FromBeginLine(std::string_view bytes) {
#ifdef _WIN32
  if (!IsValidUtf8(bytes))
    return WinText::Utf8FromAnsi(bytes);
#endif
  return std::string(bytes);
}

std::string NameFromText(std::string_view raw) {
  std::string name = FromBeginLine(raw);
  // Blanks at the end come from a web page a name was copied from, or from
  // a transport that padded the line; no one means them.
  name.erase(name.find_last_not_of(" \t") + 1);
  if (const size_t sep = name.find_last_of("/\\"); sep != std::string::npos)
    name.erase(0, sep + 1);
  if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos ||
      !IsUsableBeginLineName(name))
    name.clear();
  return name;
}

std::string Numbered(std::string_view path, unsigned n) {
  const size_t slash = path.find_last_of(WindowsRules ? "/\\" : "/");
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = path.find('.', start + 1);
  if (dot == std::string_view::npos)
    dot = path.size();
  std::string numbered(path.substr(0, dot));
  numbered += '-' + std::to_string(n);
  numbered += path.substr(dot);
  return numbered;
}

std::filesystem::path NativePath(const std::string& path) {
#ifdef _WIN32
  return std::filesystem::path(WinText::WideFromUtf8(path));
#else
  return std::filesystem::path(path);
#endif
}

std::string PathString(const std::filesystem::path& path) {
#ifdef _WIN32
  return WinText::Utf8FromWide(path.native());
#else
  return path.native();
#endif
}

} // namespace NameRules
