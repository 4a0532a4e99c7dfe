// The file layer on Windows: CreateFileW with the channels' own access and
// sharing, so the system itself refuses a second open of a held file under
// any spelling (case, a short name, "\\?\", a hard link) with code 32, in
// this process or another. Codes are the system's, as GetLastError gives
// them.
#include "FileApi.h"

#include "IoCodes.h"
#include "WinText.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

namespace FileApi {

namespace {

// The most one ReadFile or WriteFile call moves.
constexpr size_t MaxTransfer = 1u << 30;

HANDLE ToSystem(THandle handle) { return reinterpret_cast<HANDLE>(handle); }

int LastError() {
  const DWORD error = ::GetLastError();
  return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

/// Whether the handle is a plain file on a disk: not a folder, a device
/// (NUL, CON), a pipe or a reparse point.
bool IsPlainFile(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK)
    return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info))
    return false;
  return (info.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

class TWin32FileApi final : public TFileApi {
public:
  int Open(const TOpenRequest& request, THandle& handle) override {
    handle = InvalidHandle;
    std::wstring wide;
    // A NUL would end the path early and name another file.
    if (request.Path.find('\0') != std::string::npos ||
        !WinText::WideFromUtf8(request.Path, wide))
      return ERROR_INVALID_NAME;
    const std::wstring path = WinText::SystemPath(wide);

    DWORD access = 0;
    if (request.Access & AccessRead)
      access |= GENERIC_READ;
    if (request.Access & AccessWrite)
      access |= GENERIC_WRITE;
    DWORD share = 0;
    if (request.Share & ShareRead)
      share |= FILE_SHARE_READ;
    if (request.Share & ShareWrite)
      share |= FILE_SHARE_WRITE;
    const bool create = request.Disposition == TDisposition::CreateAlways;
    const bool strict = request.Check == TOpenCheck::RegularNoFollow;

    DWORD disposition = create ? CREATE_ALWAYS : OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (!create)
      flags |= FILE_FLAG_SEQUENTIAL_SCAN; // one pass, front to back
    if (strict) {
      // Opened as it is, link or not, and cut only once it proved a plain
      // file: CREATE_ALWAYS would replace what the link points to.
      disposition = OPEN_ALWAYS;
      flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    }

    const HANDLE file = ::CreateFileW(path.c_str(), access, share, nullptr,
                                      disposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const int code = LastError();
      if (strict && code == ERROR_ACCESS_DENIED) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
          return IoCode::RefusedNotRegular;
      }
      return code;
    }
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;

    int code = 0;
    if (strict) {
      if (!IsPlainFile(file)) {
        code = IoCode::RefusedNotRegular;
      } else if (existed) {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file, &size) ||
            (size.QuadPart > 0 && !::SetEndOfFile(file)))
          code = LastError();
      }
    } else if (!create && ::GetFileType(file) != FILE_TYPE_DISK) {
      // A source must be a file, or its end could never be known (CON, a
      // pipe).
      code = IoCode::AccessDenied;
    }
    if (code != 0) {
      ::CloseHandle(file);
      return code;
    }
    handle = reinterpret_cast<THandle>(file);
    return 0;
  }

  // A handle of our own on the stream, read and written with ReadFile and
  // WriteFile: binary, no CR LF translation, no Ctrl-Z end. A file behind
  // it was opened by the shell with write or read access, so the system's
  // sharing refuses the same file as a source or destination (code 32).
  int OpenStandard(TStandard which, THandle& handle) override {
    handle = InvalidHandle;
    const HANDLE stream = ::GetStdHandle(
        which == TStandard::Input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE)
      return ERROR_INVALID_HANDLE;
    return Duplicate(reinterpret_cast<THandle>(stream), handle);
  }

  int Duplicate(THandle handle, THandle& copy) override {
    copy = InvalidHandle;
    HANDLE duplicate = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, ToSystem(handle), process, &duplicate, 0,
                           FALSE, DUPLICATE_SAME_ACCESS))
      return LastError();
    copy = reinterpret_cast<THandle>(duplicate);
    return 0;
  }

  int Read(THandle handle, void* buffer, size_t size, size_t& got) override {
    got = 0;
    DWORD n = 0;
    if (!::ReadFile(ToSystem(handle), buffer,
                    static_cast<DWORD>(std::min(size, MaxTransfer)), &n, nullptr)) {
      const int code = LastError();
      return code == ERROR_BROKEN_PIPE ? 0 : code; // a pipe's writer is done
    }
    got = n;
    return 0;
  }

  int Write(THandle handle, const void* buffer, size_t size,
            size_t& written) override {
    written = 0;
    DWORD n = 0;
    if (!::WriteFile(ToSystem(handle), buffer,
                     static_cast<DWORD>(std::min(size, MaxTransfer)), &n, nullptr))
      return LastError();
    written = n;
    return 0;
  }

  int Seek(THandle handle, int64_t delta) override {
    LARGE_INTEGER distance{};
    distance.QuadPart = delta;
    if (!::SetFilePointerEx(ToSystem(handle), distance, nullptr, FILE_CURRENT))
      return LastError();
    return 0;
  }

  int Close(THandle handle) override {
    if (!::CloseHandle(ToSystem(handle)))
      return LastError();
    return 0;
  }

  /// Windows keeps no permission bits: a begin line says 644, and a mode
  /// read from one is not applied.
  std::optional<unsigned> Permissions(THandle) override { return std::nullopt; }

  // The destination is written where it stands, as CreateFileW's
  // CREATE_ALWAYS gives it: nothing is left to put in place.
  int Commit(THandle handle) override { return Close(handle); }

  int Stamp(THandle handle, TFileStamp& stamp) override {
    stamp = {};
    // A pipe or a console has no size or time to compare, and neither has a
    // stream the system will not describe: nothing to stamp.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(ToSystem(handle)) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(ToSystem(handle), &info))
      return 0;
    stamp.Size = static_cast<int64_t>(
        (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // 100-nanosecond intervals: the same ordering as the epoch's nanoseconds.
    stamp.ModifiedNs = static_cast<int64_t>(
        (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    stamp.Regular = IsPlainFile(ToSystem(handle));
    return 0;
  }

  std::optional<uint64_t> Size(THandle handle) override {
    LARGE_INTEGER size{};
    if (!IsPlainFile(ToSystem(handle)) || !::GetFileSizeEx(ToSystem(handle), &size))
      return std::nullopt;
    return static_cast<uint64_t>(size.QuadPart);
  }
};

} // namespace

TFileApi& System() {
  static TWin32FileApi api;
  return api;
}

// Windows starts a program with its standard handles or without them; the
// channels never take their place, so there is nothing to fill.
unsigned OpenClosedStandardDescriptors() noexcept { return 0; }

// Destinations are written in place: no file waits to be put in place.
void RemovePendingReplacements() noexcept {}

} // namespace FileApi
