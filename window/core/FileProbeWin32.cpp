#include "window/core/FileProbe.h"

#include "files/NameRules.h"

#include <windows.h>

namespace {

/// Closes the handle on every way out.
struct THandle {
  HANDLE Handle;
  ~THandle() {
    if (Handle != INVALID_HANDLE_VALUE)
      ::CloseHandle(Handle);
  }
};

} // namespace

std::optional<std::string> FileProbe::ReadStart(const std::string& Path, size_t Size) {
  // Looked at before the open: a pipe or a device is never opened.
  const std::wstring path = NameRules::NativePath(Path).native();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (Path.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    return std::nullopt;
  const THandle file{::CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.Handle == INVALID_HANDLE_VALUE || ::GetFileType(file.Handle) != FILE_TYPE_DISK)
    return std::nullopt;
  std::string head(Size, '\0');
  DWORD got = 0;
  if (!::ReadFile(file.Handle, head.data(), static_cast<DWORD>(Size), &got, nullptr))
    return std::nullopt;
  head.resize(got);
  return head;
}

bool FileProbe::NameExists(const std::string& Path) {
  return !Path.empty() && ::GetFileAttributesW(NameRules::NativePath(Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
