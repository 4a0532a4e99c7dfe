// The file layer on POSIX: open(2) and friends, with the Win32 sharing rules
// kept in a process-wide table of open files keyed by device and inode, so
// that a file reached by another spelling (./x, a symlink, a hard link) still
// conflicts.
#include "FileApi.h"

#include "IoCodes.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace FileApi {

namespace {

bool ParentExists(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string parent;
  if (slash == std::string::npos)
    parent = ".";
  else if (slash == 0)
    parent = "/";
  else
    parent = path.substr(0, slash);
  struct stat st {};
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The I/O code for an errno value, given the path the call used.
int CodeForErrno(int error, const std::string& path) {
  switch (error) {
  case ENOENT:
    return ParentExists(path) ? IoCode::FileNotFound : IoCode::PathNotFound;
  case ENOTDIR:
  case ENAMETOOLONG:
    return IoCode::PathNotFound;
  case EMFILE:
  case ENFILE:
    return IoCode::TooManyOpenFiles;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR:
    return IoCode::AccessDenied;
  case ETXTBSY:
  case EBUSY:
    return IoCode::SharingViolation;
  case ENOSPC:
  case EDQUOT:
    return IoCode::DiskFullSystem;
  case EBADF:
    return IoCode::InvalidHandle;
  case ENXIO:
  case ENODEV:
  case EAGAIN:
    return IoCode::NotReady;
  case EEXIST:
    return IoCode::FileExists;
  case EINVAL:
    return IoCode::InvalidParameter;
  case EFBIG:
  case EOVERFLOW:
    return IoCode::FileTooLarge;
  case EIO:
    return IoCode::IoDevice;
  case EPIPE:
    return IoCode::NoReader;
  case ELOOP:
    return IoCode::CantResolveFilename;
  default:
    return IoCode::GenFailure;
  }
}

struct TShareEntry {
  THandle Handle;
  unsigned Access;
  unsigned Share;
};

using TFileKey = std::pair<dev_t, ino_t>;

class TPosixFileApi final : public TFileApi {
public:
  int Open(const TOpenRequest& request, THandle& handle) override {
    handle = InvalidHandle;
    // The system would stop reading a path at a NUL and open another file.
    if (request.Path.find('\0') != std::string::npos)
      return IoCode::InvalidName;
    const bool wantRead = request.Access & AccessRead;
    const bool wantWrite = request.Access & AccessWrite;
    const bool create = request.Disposition == TDisposition::CreateAlways;
    const bool strict = request.Check == TOpenCheck::RegularNoFollow;

    // Never O_TRUNC here: a file another channel holds must not be cut
    // before the sharing check. O_NONBLOCK keeps a FIFO without a writer
    // from blocking the open; the kind is checked right after.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    flags |= wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
    if (create)
      flags |= O_CREAT;
    if (strict)
      flags |= O_NOFOLLOW;

    int fd;
    do
      fd = ::open(request.Path.c_str(), flags,
                  static_cast<mode_t>(request.CreateMode & 0777));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // ELOOP: a symlink; ENXIO: a FIFO or device; EISDIR: a folder.
      if (strict && (errno == ELOOP || errno == ENXIO || errno == EISDIR))
        return IoCode::RefusedNotRegular;
      return CodeForErrno(errno, request.Path);
    }

    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int code = CodeForErrno(errno, request.Path);
      ::close(fd);
      return code;
    }
    const bool regular = S_ISREG(st.st_mode);
    if (!regular) {
      int code = 0;
      if (strict)
        code = IoCode::RefusedNotRegular;
      else if (S_ISDIR(st.st_mode) || !create)
        // A folder is never a file; a source must be a regular file, or its
        // end could never be known (a FIFO, /dev/zero).
        code = IoCode::AccessDenied;
      if (code != 0) {
        ::close(fd);
        return code;
      }
    }
    if (S_ISFIFO(st.st_mode) && wantRead) {
      // Opened for reading too, a FIFO would be its own reader and a write
      // would wait forever once the pipe is full: write it as a pipe, which
      // fails at once when nobody reads.
      ::close(fd);
      do
        fd = ::open(request.Path.c_str(),
                    O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      while (fd < 0 && errno == EINTR);
      if (fd < 0)
        return CodeForErrno(errno, request.Path);
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
      ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    if (regular && !create)
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // one pass, front to back

    std::lock_guard lock(FMutex);
    if (regular) {
      const TFileKey key{st.st_dev, st.st_ino};
      if (Conflicts(key, request.Access, request.Share)) {
        ::close(fd);
        return IoCode::SharingViolation;
      }
      // Only a file with something in it is cut: ext4 takes a truncation to
      // zero as a file being replaced and flushes it to disk on close.
      if (create && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        const int code = CodeForErrno(errno, request.Path);
        ::close(fd);
        return code;
      }
      Hold(key, {fd, request.Access, request.Share});
    }
    handle = fd;
    return 0;
  }

  int OpenStandard(TStandard which, THandle& handle) override {
    handle = InvalidHandle;
    const bool input = which == TStandard::Input;
    const int fd = ::fcntl(input ? STDIN_FILENO : STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
      return CodeForErrno(errno, {});
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int code = CodeForErrno(errno, {});
      ::close(fd);
      return code;
    }
    if (S_ISREG(st.st_mode)) {
      const unsigned access = input ? AccessRead : AccessWrite;
      std::lock_guard lock(FMutex);
      const TFileKey key{st.st_dev, st.st_ino};
      if (Conflicts(key, access, ShareRead)) {
        ::close(fd);
        return IoCode::SharingViolation;
      }
      Hold(key, {fd, access, ShareRead});
    }
    handle = fd;
    return 0;
  }

  int Duplicate(THandle handle, THandle& copy) override {
    copy = InvalidHandle;
    const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
      return CodeForErrno(errno, {});
    std::lock_guard lock(FMutex);
    if (const auto it = FKeys.find(handle); it != FKeys.end()) {
      const TFileKey key = it->second;
      for (const TShareEntry& held : FOpen[key])
        if (held.Handle == handle) {
          Hold(key, {fd, held.Access, held.Share});
          break;
        }
    }
    copy = fd;
    return 0;
  }

  int Read(THandle handle, void* buffer, size_t size, size_t& got) override {
    got = 0;
    ssize_t n;
    do
      n = ::read(handle, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0)
      return CodeForErrno(errno, {});
    got = static_cast<size_t>(n);
    return 0;
  }

  int Write(THandle handle, const void* buffer, size_t size,
            size_t& written) override {
    written = 0;
    ssize_t n;
    do
      n = ::write(handle, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0)
      return CodeForErrno(errno, {});
    written = static_cast<size_t>(n);
    return 0;
  }

  int Seek(THandle handle, int64_t delta) override {
    if (::lseek(handle, static_cast<off_t>(delta), SEEK_CUR) < 0)
      return CodeForErrno(errno, {});
    return 0;
  }

  int Close(THandle handle) override {
    {
      std::lock_guard lock(FMutex);
      const auto it = FKeys.find(handle);
      if (it != FKeys.end()) {
        auto& entries = FOpen[it->second];
        std::erase_if(entries,
                      [&](const TShareEntry& e) { return e.Handle == handle; });
        if (entries.empty())
          FOpen.erase(it->second);
        FKeys.erase(it);
      }
    }
    // The descriptor is gone after close(2) whatever it reports.
    if (::close(handle) != 0 && errno != EINTR)
      return CodeForErrno(errno, {});
    return 0;
  }

  std::optional<unsigned> Permissions(THandle handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode))
      return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 0777);
  }

  std::optional<uint64_t> Size(THandle handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode))
      return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }

private:
  // Both with FMutex held.
  bool Conflicts(const TFileKey& key, unsigned access, unsigned share) {
    const auto it = FOpen.find(key);
    if (it == FOpen.end())
      return false;
    for (const TShareEntry& held : it->second)
      if ((access & ~held.Share) != 0 || (held.Access & ~share) != 0)
        return true;
    return false;
  }
  void Hold(const TFileKey& key, const TShareEntry& entry) {
    FOpen[key].push_back(entry);
    FKeys[entry.Handle] = key;
  }

  std::mutex FMutex;
  std::map<TFileKey, std::vector<TShareEntry>> FOpen;
  std::map<THandle, TFileKey> FKeys;
};

} // namespace

TFileApi& System() {
  static TPosixFileApi api;
  return api;
}

} // namespace FileApi
