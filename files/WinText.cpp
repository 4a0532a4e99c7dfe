#include "files/WinText.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace WinText {

namespace {

std::wstring Widen(UINT codePage, DWORD flags, std::string_view bytes, bool& ok) {
  ok = true;
  std::wstring wide;
  if (bytes.empty())
    return wide;
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) {
    ok = false;
    return wide;
  }
  wide.resize(static_cast<size_t>(length));
  ::MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), length);
  return wide;
}

} // namespace

bool WideFromUtf8(std::string_view utf8, std::wstring& wide) {
  bool ok;
  wide = Widen(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, ok);
  return ok;
}

std::wstring WideFromUtf8(std::string_view utf8) {
  bool ok;
  return Widen(CP_UTF8, 0, utf8, ok);
}

std::string Utf8FromWide(std::wstring_view wide) {
  std::string utf8;
  if (wide.empty())
    return utf8;
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0)
    return utf8;
  utf8.resize(static_cast<size_t>(length));
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr,
                        nullptr);
  return utf8;
}

std::string Utf8FromAnsi(std::string_view ansi) {
  bool ok;
  return Utf8FromWide(Widen(CP_ACP, 0, ansi, ok));
}

std::wstring FullPath(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0)
    return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()),
                                            full.data(), nullptr);
    if (length == 0)
      return path; // the open reports what is wrong with it
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

std::wstring SystemPath(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0)
    return path;
  const std::wstring full = FullPath(path);
  if (full.size() < MAX_PATH || full.rfind(L"\\\\.\\", 0) == 0)
    return path;
  if (full.rfind(L"\\\\", 0) == 0)
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

} // namespace WinText
