// The file layer on Windows: CreateFileW with the channels' own access and
// sharing, so the system itself refuses a second open of a held file under
// any spelling (case, a short name, "\\?\", a hard link) with code 32, in
// this process or another. Codes are the system's, as GetLastError gives
// them. A destination is written to a new file beside it and moved into its
// place when complete (see FileApi.h).
#include "files/FileApi.h"

#include "files/IoCodes.h"
#include "files/WinText.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <map>
#include <mutex>
#include <vector>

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

/// The code of a failed open. A name from outside text that the system
/// refuses because it is a folder or a link is refused as not regular.
int OpenFailure(int code, const std::wstring& path, bool strict) {
  if (strict && code == ERROR_ACCESS_DENIED) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      return IoCode::RefusedNotRegular;
  }
  return code;
}

DWORD SystemAccess(const TOpenRequest& request) {
  DWORD access = 0;
  if (request.Access & AccessRead)
    access |= GENERIC_READ;
  if (request.Access & AccessWrite)
    access |= GENERIC_WRITE;
  return access;
}

DWORD SystemShare(const TOpenRequest& request) {
  DWORD share = 0;
  if (request.Share & ShareRead)
    share |= FILE_SHARE_READ;
  if (request.Share & ShareWrite)
    share |= FILE_SHARE_WRITE;
  return share;
}

/// Where the last part of a path starts: after its last "\" or "/", or
/// after the drive of "C:name".
size_t NameStart(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash != std::wstring::npos)
    return slash + 1;
  return path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0]) ? 2 : 0;
}

/// A name of ours for a new file beside a destination. The new file is
/// made with CREATE_NEW, so a name that exists is never used: the name
/// need only differ between runs.
std::wstring RandomName() {
  static std::atomic<uint64_t> counter{0};
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  uint64_t x = static_cast<uint64_t>(now.QuadPart) ^
               (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) ^
               (counter++ * 0x9E3779B97F4A7C15ull);
  // splitmix64's finaliser spreads every input bit over the name.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static constexpr wchar_t Digits[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring name = L".ombrel-";
  for (int i = 0; i < 12; ++i, x /= 36)
    name += Digits[x % 36];
  return name + L".tmp";
}

/// The UTF-16 path for one of this program's; false for a name the system
/// cannot be given: not UTF-8, or with a NUL that would end it early and
/// name another file.
bool Wide(const std::string& path, std::wstring& wide) {
  return path.find('\0') == std::string::npos && WinText::WideFromUtf8(path, wide);
}

/// 0 for the codes that say nothing has the name (a folder on the way
/// missing included); the code itself otherwise.
int Missing(int code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : code;
}

/// A handle that only describes what a name leads to: no access, so it
/// reads nothing, waits for nothing and stands in no one's way; a folder
/// opens too.
HANDLE OpenForLook(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

/// The path the system finally reached for an open handle, in the "\\?\"
/// form; 0 or a code.
int FinalPath(HANDLE file, std::wstring& path) {
  std::wstring final(MAX_PATH, L'\0');
  DWORD length =
      ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
  if (length >= final.size()) {
    final.resize(length);
    length =
        ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
  }
  if (length == 0 || length >= final.size())
    return LastError();
  final.resize(length);
  path = std::move(final);
  return 0;
}

/// A destination being replaced: the destination held open (none for a
/// new one) and the paths of the destination and of the new file that the
/// channel writes. A staged one's new file lies in the temporary folder and
/// is copied into the destination held.
struct TReplacement {
  HANDLE Holder = INVALID_HANDLE_VALUE;
  std::wstring Dest;
  std::wstring Temp;
  bool Staged = false;
  bool New = false; ///< TDisposition::CreateNew: replaces nothing
  bool Closed = false; ///< the new file's handle is closed already
};

/// The Win32 code a watch gives a call; 0 to make the call.
int Watched(const char* name) { return Watch(name); }

/// Flushes a file's data and size to the disk; 0 or a code.
int Flush(HANDLE file, const char* name) {
  if (const int code = Watched(name))
    return code;
  return ::FlushFileBuffers(file) ? 0 : LastError();
}

/// Copies the whole of the staged file into the destination from its
/// start, cuts the destination to that size and flushes it; 0 or a code.
/// touched says whether the destination was written to.
int CopyStaged(HANDLE staged, HANDLE dest, bool& touched) {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(staged, start, nullptr, FILE_BEGIN) ||
      !::SetFilePointerEx(dest, start, nullptr, FILE_BEGIN))
    return LastError();
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(staged, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      return LastError();
    if (got == 0)
      break;
    for (DWORD done = 0; done < got;) {
      touched = true;
      DWORD n = 0;
      if (const int code = Watched("WriteFile(destination)"))
        return code;
      if (!::WriteFile(dest, buffer.data() + done, got - done, &n, nullptr))
        return LastError();
      if (n == 0)
        return IoCode::DiskFull;
      done += n;
    }
  }
  touched = true;
  if (const int code = Watched("SetEndOfFile(destination)"))
    return code;
  if (!::SetEndOfFile(dest))
    return LastError();
  return Flush(dest, "FlushFileBuffers(destination)");
}

/// The replacements of the moment, by the new file's handle. The lock is
/// held while a new file is made, moved or removed, so that a console
/// event (on a thread of its own) finds each either recorded or gone.
std::mutex GReplacementsLock;
std::map<THandle, TReplacement> GReplacements;

class TWin32FileApi final : public TFileApi {
public:
  bool Background() const override { return true; }

  int Open(const TOpenRequest& request, THandle& handle) override {
    handle = InvalidHandle;
    std::wstring wide;
    if (!Wide(request.Path, wide))
      return ERROR_INVALID_NAME;
    if (request.Disposition == TDisposition::CreateNew)
      return OpenReplacing(request, wide, handle);
    if (request.Disposition == TDisposition::CreateAlways) {
      // A path in the device namespace ("\\.\pipe\x"), one that names a
      // stream (":") or no file: written as it is.
      const std::wstring name = wide.substr(NameStart(wide));
      if (!wide.starts_with(L"\\\\.\\") && !name.empty() &&
          name.find(L':') == std::wstring::npos)
        return OpenReplacing(request, wide, handle);
      if (request.Check == TOpenCheck::ReplaceWholeOnly)
        return IoCode::AccessDenied;
    }
    return OpenDirect(request, WinText::SystemPath(wide), handle);
  }

  int Kind(const std::string& path, TLinks links, TPathKind& kind) override {
    kind = TPathKind::None;
    std::wstring wide;
    if (!Wide(path, wide))
      return ERROR_INVALID_NAME;
    const std::wstring system = WinText::SystemPath(wide);
    DWORD attributes = ::GetFileAttributesW(system.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      return Missing(LastError());
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && links == TLinks::Follow) {
      // What the link leads to, through a handle that only describes it.
      const HANDLE file = OpenForLook(system);
      if (file == INVALID_HANDLE_VALUE)
        return Missing(LastError());
      BY_HANDLE_FILE_INFORMATION info{};
      const bool described = ::GetFileInformationByHandle(file, &info);
      const int code = described ? 0 : LastError();
      ::CloseHandle(file);
      if (!described)
        return code;
      attributes = info.dwFileAttributes;
    }
    kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TPathKind::Folder
           : (attributes & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT))
               ? TPathKind::Other
               : TPathKind::File;
    return 0;
  }

  int MakeFolder(const std::string& path) override {
    std::wstring wide;
    if (!Wide(path, wide))
      return ERROR_INVALID_NAME;
    if (!::CreateDirectoryW(WinText::SystemPath(wide).c_str(), nullptr))
      return LastError();
    return 0;
  }

  int FollowLinks(const std::string& path, std::string& target) override {
    target = path;
    std::wstring wide;
    if (!Wide(path, wide))
      return ERROR_INVALID_NAME;
    const std::wstring system = WinText::SystemPath(wide);
    const DWORD attributes = ::GetFileAttributesW(system.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return 0; // nothing there yet, or no link
    // The system says where a link that leads somewhere ends; one that
    // leads nowhere is taken as it is.
    const HANDLE file = OpenForLook(system);
    if (file == INVALID_HANDLE_VALUE)
      return 0;
    std::wstring final;
    const int code = FinalPath(file, final);
    ::CloseHandle(file);
    if (code == 0)
      target = WinText::Utf8FromWide(final);
    return code;
  }

private:
  /// The open as the system does it: the file itself, created when asked.
  int OpenDirect(const TOpenRequest& request, const std::wstring& path,
                 THandle& handle) {
    const DWORD access = SystemAccess(request);
    const DWORD share = SystemShare(request);
    const bool create = request.Disposition == TDisposition::CreateAlways;
    const bool strict = request.Check == TOpenCheck::RegularNoFollow;

    if (!create) {
      // A source must be a file: a name whose attributes say device is
      // refused without being opened, with the code the check after the
      // open would give.
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE))
        return IoCode::AccessDenied;
    }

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
    if (file == INVALID_HANDLE_VALUE)
      return OpenFailure(LastError(), path, strict);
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

  /// CreateAlways: holds an existing destination and gives a new file
  /// beside it to write (see FileApi.h).
  int OpenReplacing(const TOpenRequest& request, const std::wstring& wide,
                    THandle& handle) {
    const DWORD access = SystemAccess(request);
    const DWORD share = SystemShare(request);
    const bool strict = request.Check == TOpenCheck::RegularNoFollow;
    const bool wholeOnly = request.Check == TOpenCheck::ReplaceWholeOnly;
    // Absolute, so that the move at the end reaches the same folder
    // whatever the current folder is by then.
    std::wstring dest = WinText::SystemPath(WinText::FullPath(wide));
    // A name from outside text is looked at as it is, link or not.
    const DWORD holdFlags =
        FILE_ATTRIBUTE_NORMAL | (strict ? FILE_FLAG_OPEN_REPARSE_POINT : 0);

    // The destination as it stands, opened as the channel would, not cut,
    // and with leave to replace it (DELETE): so the system says 5 or 32
    // before anything is made.
    // A new file that replaces nothing (CreateNew) holds no destination.
    const bool fresh = request.Disposition == TDisposition::CreateNew;
    HANDLE holder = fresh ? INVALID_HANDLE_VALUE
                          : ::CreateFileW(dest.c_str(), access | DELETE, share, nullptr,
                                          OPEN_EXISTING, holdFlags, nullptr);
    bool inPlace = false;
    if (holder == INVALID_HANDLE_VALUE && !fresh) {
      const int code = LastError();
      if (!wholeOnly && (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)) {
        // Maybe the file may be written but not replaced: another handle
        // on it shares writing but not deleting, or its permissions allow
        // one and not the other. Then it is written where it stands, as a
        // direct create would; otherwise this open says why not.
        holder = ::CreateFileW(dest.c_str(), access, share, nullptr, OPEN_EXISTING,
                               holdFlags, nullptr);
        if (holder == INVALID_HANDLE_VALUE)
          return OpenFailure(LastError(), dest, strict);
        inPlace = true;
      } else if (code != ERROR_FILE_NOT_FOUND) {
        return OpenFailure(code, dest, strict);
      }
    }

    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (holder != INVALID_HANDLE_VALUE) {
      const auto release = [&](int code) {
        ::CloseHandle(holder);
        return code;
      };
      if (::GetFileType(holder) != FILE_TYPE_DISK)
        // A device (NUL, CON) or a pipe is written as it is.
        return strict      ? release(IoCode::RefusedNotRegular)
               : wholeOnly ? release(IoCode::AccessDenied)
                           : Give(holder, handle);
      BY_HANDLE_FILE_INFORMATION info{};
      if (!::GetFileInformationByHandle(holder, &info))
        return release(LastError());
      if (strict && !IsPlainFile(holder))
        return release(IoCode::RefusedNotRegular);
      if (inPlace)
        return OpenStaged(holder, dest, handle);
      // The new file stands in for the old one: it is hidden if that was.
      if (const DWORD kept = info.dwFileAttributes &
                             (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED))
        attributes = kept;
      // A link named as the destination stays a link: the file it leads
      // to is the one replaced.
      const DWORD named = ::GetFileAttributesW(dest.c_str());
      if (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT))
        if (const int code = FinalPath(holder, dest))
          return release(code);
    }

    // The new file, beside the destination, under a name of ours. Others
    // may delete it: so may the console handler while it is written.
    const std::wstring folder = dest.substr(0, NameStart(dest));
    HANDLE file = INVALID_HANDLE_VALUE;
    int code = 0;
    {
      const std::lock_guard lock(GReplacementsLock);
      for (int tries = 0; tries < 100; ++tries) {
        std::wstring temp = WinText::SystemPath(folder + RandomName());
        if ((code = Watched("CreateFileW(new)")) != 0)
          break;
        file = ::CreateFileW(temp.c_str(), access | DELETE, share | FILE_SHARE_DELETE,
                             nullptr, CREATE_NEW, attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
          handle = reinterpret_cast<THandle>(file);
          GReplacements[handle] = {holder, dest, std::move(temp), false, fresh};
          return 0;
        }
        code = LastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
          break;
      }
    }
    if (holder != INVALID_HANDLE_VALUE) {
      if (code == ERROR_ACCESS_DENIED && !wholeOnly)
        // The folder takes no new file, but the destination may be
        // written: staged elsewhere, copied into it when complete.
        return OpenStaged(holder, dest, handle);
      ::CloseHandle(holder);
    }
    return code;
  }

  /// The in-place path: the bytes go to a new file in the user's temporary
  /// folder, which Commit copies into the destination held.
  int OpenStaged(HANDLE holder, const std::wstring& dest, THandle& handle) {
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0 || length > folder.size()) {
      const int code = length == 0 ? LastError() : ERROR_BUFFER_OVERFLOW;
      ::CloseHandle(holder);
      return code;
    }
    folder.resize(length);
    int code = 0;
    {
      const std::lock_guard lock(GReplacementsLock);
      for (int tries = 0; tries < 100; ++tries) {
        // Not hidden: it may be kept for the user.
        std::wstring temp = WinText::SystemPath(folder + RandomName().substr(1));
        if ((code = Watched("CreateFileW(staged)")) != 0)
          break;
        const HANDLE file =
            ::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
          handle = reinterpret_cast<THandle>(file);
          GReplacements[handle] = {holder, dest, std::move(temp), true};
          return 0;
        }
        code = LastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
          break;
      }
    }
    ::CloseHandle(holder);
    return code;
  }

public:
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
    {
      const std::lock_guard lock(GReplacementsLock);
      if (const auto it = GReplacements.find(handle); it != GReplacements.end()) {
        // Not committed: the new file goes, the destination is as it was.
        if (!it->second.Closed)
          ::CloseHandle(ToSystem(handle));
        Drop(it);
        return 0;
      }
    }
    if (!::CloseHandle(ToSystem(handle)))
      return LastError();
    return 0;
  }

private:
  std::map<THandle, std::wstring> FKept; ///< staged files kept by a failed copy

public:

  /// Windows keeps no permission bits: a begin line says 644, and a mode
  /// read from one is not applied.
  std::optional<unsigned> Permissions(THandle) override { return std::nullopt; }

  int Commit(THandle handle) override {
    const std::lock_guard lock(GReplacementsLock);
    const auto it = GReplacements.find(handle);
    if (it == GReplacements.end()) {
      if (!::CloseHandle(ToSystem(handle)))
        return LastError();
      return 0;
    }
    TReplacement& r = it->second;
    if (r.Staged)
      return CommitStaged(handle, it);
    if (r.New) {
      const std::string path = WinText::Utf8FromWide(r.Dest);
      std::string placed;
      return PlaceNew(handle, it, [&](unsigned attempt) {
        return attempt == 0 ? path : std::string();
      }, placed);
    }
    const bool existed = r.Holder != INVALID_HANDLE_VALUE;
    // A file that takes another's place is on the disk before the move: a
    // power loss then leaves the old file or the new one. A new
    // destination replaces nothing and is not flushed.
    int code = existed ? Flush(ToSystem(handle), "FlushFileBuffers(new)") : 0;
    // Closed first: a failure that shows only at the close must not leave
    // a short file in place.
    if (!::CloseHandle(ToSystem(handle)) && code == 0)
      code = LastError();
    if (existed) {
      ::CloseHandle(r.Holder); // no handle of ours may stand in the way
      r.Holder = INVALID_HANDLE_VALUE;
    }
    // A new destination replaces nothing: a file that appeared under its
    // name meanwhile is another's (183). A rename in one folder needs no
    // write-through: nothing is copied.
    if (code == 0)
      code = Watched("MoveFileExW");
    if (code == 0 && !::MoveFileExW(r.Temp.c_str(), r.Dest.c_str(),
                                    existed ? MOVEFILE_REPLACE_EXISTING : 0))
      code = LastError();
    if (code == 0)
      r.Temp.clear(); // it is the destination now
    Drop(it);
    return code;
  }

  int Place(THandle handle, const TNameChoice& choose, std::string& placed) override {
    placed.clear();
    const std::lock_guard lock(GReplacementsLock);
    const auto it = GReplacements.find(handle);
    if (it == GReplacements.end() || !it->second.New) {
      // Not a new file of CreateNew's: closed, and whatever it was
      // replacing stays as it was.
      ::CloseHandle(ToSystem(handle));
      if (it != GReplacements.end())
        Drop(it);
      return ERROR_INVALID_PARAMETER;
    }
    return PlaceNew(handle, it, choose, placed);
  }

  std::string TakeKept(THandle handle) override {
    const std::lock_guard lock(GReplacementsLock);
    const auto it = FKept.find(handle);
    if (it == FKept.end())
      return {};
    std::string path = WinText::Utf8FromWide(it->second);
    FKept.erase(it);
    return path;
  }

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
    // The change time (data or metadata) is in the basic information only;
    // a system that will not give it leaves it 0 at every stamp.
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(ToSystem(handle), FileBasicInfo, &basic,
                                       sizeof basic))
      stamp.ChangedNs = basic.ChangeTime.QuadPart;
    stamp.Regular = IsPlainFile(ToSystem(handle));
    return 0;
  }

  bool IsDevice(THandle handle) override {
    return ::GetFileType(ToSystem(handle)) == FILE_TYPE_CHAR;
  }

  std::optional<uint64_t> Size(THandle handle) override {
    LARGE_INTEGER size{};
    if (!IsPlainFile(ToSystem(handle)) || !::GetFileSizeEx(ToSystem(handle), &size))
      return std::nullopt;
    return static_cast<uint64_t>(size.QuadPart);
  }

private:
  static int Give(HANDLE file, THandle& handle) {
    handle = reinterpret_cast<THandle>(file);
    return 0;
  }

  /// Puts a new file of CreateNew's in place under the first free name
  /// choose gives (see Place), with GReplacementsLock held, so that the
  /// closed handle's value cannot come back as another file's key
  /// meanwhile. Closed first: a failure that shows only at the close must
  /// not leave a short file under its name.
  static int PlaceNew(THandle handle,
                      std::map<THandle, TReplacement>::iterator it, const TNameChoice& choose,
                      std::string& placed) {
    int code = 0;
    if (!::CloseHandle(ToSystem(handle)))
      code = LastError();
    it->second.Closed = true;
    for (unsigned attempt = 0; code == 0; ++attempt) {
      const std::string path = choose(attempt);
      std::wstring wide;
      const bool usable = Wide(path, wide);
      if (path.empty()) {
        code = IoCode::FileExists;
        break;
      }
      if (!usable) {
        code = ERROR_INVALID_NAME;
        break;
      }
      const std::wstring dest = WinText::SystemPath(WinText::FullPath(wide));
      if ((code = Watched("MoveFileExW")) != 0)
        break;
      // Without MOVEFILE_REPLACE_EXISTING: a name that anything has is
      // refused by the system itself, whenever that came.
      if (::MoveFileExW(it->second.Temp.c_str(), dest.c_str(), 0)) {
        it->second.Temp.clear(); // it has its own name now
        placed = path;
        break;
      }
      code = LastError();
      if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        code = 0; // the next name
    }
    Drop(it);
    return code;
  }

  /// Copies a staged file into the destination, with GReplacementsLock
  /// held. The staged file is on the disk first, so that a power loss
  /// during the copy leaves it; a copy that fails once it has written to
  /// the destination keeps it for the user (TakeKept).
  int CommitStaged(THandle handle, std::map<THandle, TReplacement>::iterator it) {
    TReplacement& r = it->second;
    const HANDLE staged = ToSystem(handle);
    bool touched = false;
    int code = Flush(staged, "FlushFileBuffers(staged)");
    if (code == 0)
      code = CopyStaged(staged, r.Holder, touched);
    ::CloseHandle(staged);
    if (code != 0 && touched) {
      FKept[handle] = r.Temp;
      r.Temp.clear(); // kept
    }
    Drop(it);
    return code;
  }

  /// Removes the new file if it is still there, releases the destination
  /// held and forgets the replacement. With GReplacementsLock held.
  static void Drop(std::map<THandle, TReplacement>::iterator it) {
    const TReplacement& r = it->second;
    if (!r.Temp.empty())
      ::DeleteFileW(r.Temp.c_str());
    if (r.Holder != INVALID_HANDLE_VALUE)
      ::CloseHandle(r.Holder);
    GReplacements.erase(it);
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

// Called on a console event's own thread while the run goes on: each new
// file is marked for deletion (it was opened sharing that), and goes when
// the process ends and its handles close.
void RemovePendingReplacements() noexcept {
  try {
    const std::lock_guard lock(GReplacementsLock);
    for (const auto& [handle, r] : GReplacements)
      ::DeleteFileW(r.Temp.c_str());
  } catch (...) {
    // The lock could not be taken: nothing to do but end.
  }
}

} // namespace FileApi
