// The file layer on POSIX: open(2) and friends, with the Win32 sharing rules
// kept in a process-wide table of open files keyed by device and inode, so
// that a file reached by another spelling (./x, a symlink, a hard link) still
// conflicts.
#include "files/FileApi.h"

#include "files/IoCodes.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/random.h>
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


/// Takes an open-file-description lock on the whole file, so that other
/// processes see the sharing too: shared for a file read, exclusive for a
/// destination. 0, or 32 when another holds a lock that conflicts. A file
/// system without such locks is used without them.
int LockAcrossProcesses(int fd, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
    return 0;
  if (errno == EAGAIN || errno == EACCES)
    return IoCode::SharingViolation;
  return 0; // ENOLCK, EINVAL, EOPNOTSUPP: no locks here
}

/// The folder part and the last part of a path ("." for a bare name).
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

/// Paths whose links are the system's views of open files (/dev/stdout,
/// /proc/self/fd/1): never resolved, written as they are.
bool IsProcessView(const std::string& path) {
  std::string absolute = path;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd))
      absolute = std::string(cwd) + "/" + path;
  }
  return absolute.starts_with("/proc/") || absolute.starts_with("/dev/fd/") ||
         absolute == "/dev/stdout" || absolute == "/dev/stderr" ||
         absolute == "/dev/stdin";
}

/// Follows the symlinks of a destination's last part, so that the file they
/// lead to is replaced and the links stay. Sets direct when the path is (or
/// leads to) a view of an open file. 0 or a code.
int ResolveLinks(const std::string& path, std::string& target, bool& direct) {
  target = path;
  direct = false;
  for (int hops = 0; hops < 40; ++hops) {
    if (IsProcessView(target)) {
      direct = true;
      return 0;
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return 0; // not there yet, or the file itself
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0)
      return CodeForErrno(errno, path);
    link.resize(static_cast<size_t>(n));
    if (link.empty() || link[0] != '/') {
      const auto [folder, name] = SplitPath(target);
      link = folder + "/" + link;
    }
    target = std::move(link);
  }
  return CodeForErrno(ELOOP, path);
}

/// Blocks every signal (those on which the command line removes its
/// replacements among them) while a name is made and recorded, so that
/// none ends the process between the two.
class TSignalsBlocked {
public:
  TSignalsBlocked() {
    sigset_t set;
    ::sigfillset(&set);
    ::pthread_sigmask(SIG_BLOCK, &set, &FPrevious);
  }
  ~TSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr); }
  TSignalsBlocked(const TSignalsBlocked&) = delete;
  TSignalsBlocked& operator=(const TSignalsBlocked&) = delete;

private:
  sigset_t FPrevious;
};

/// The named replacement files of the moment, where a signal handler can
/// reach them: a folder descriptor and a short name per slot.
struct TPendingSlot {
  std::atomic<int> Used{0};
  int Folder = -1;
  char Name[32] = {};
};
TPendingSlot GPending[16];

int RecordPending(int folder, const std::string& name) {
  for (int i = 0; i < 16; ++i) {
    TPendingSlot& slot = GPending[i];
    if (slot.Used.load() != 0)
      continue;
    slot.Folder = folder;
    std::snprintf(slot.Name, sizeof slot.Name, "%s", name.c_str());
    slot.Used.store(1);
    return i;
  }
  return -1; // more than 16 at once: such a file is only removed by a run
}

void ForgetPending(int slot) {
  if (slot >= 0)
    GPending[slot].Used.store(0);
}

/// The files seen in place (TFileApi::Map) of the moment, where the SIGBUS
/// handler can reach them: a file cut short by another program under its
/// view makes a read of a page past its new end fault, which would end the
/// process. The handler puts zero pages there instead, from the one that
/// faulted to the view's end, and marks the view: the read goes on, and the
/// channel fails at its next step.
struct TViewSlot {
  std::atomic<int> Used{0};
  std::atomic<uintptr_t> Begin{0}, End{0}; ///< whole pages
  std::atomic<bool> Cut{false};
};
TViewSlot GViews[64];
struct sigaction GBusBefore;

size_t PageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

void OnBus(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (TViewSlot& slot : GViews) {
    const uintptr_t begin = slot.Begin.load(), end = slot.End.load();
    // A fault's signal has a positive code; one sent (kill) has not.
    if (info->si_code <= 0 || at < begin || at >= end)
      continue;
    const uintptr_t page = at & ~(uintptr_t{PageSize()} - 1);
    if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      slot.Cut.store(true);
      return;
    }
  }
  // Not a view's: as it would have gone without this handler.
  if ((GBusBefore.sa_flags & SA_SIGINFO) != 0 && GBusBefore.sa_sigaction) {
    GBusBefore.sa_sigaction(signal, info, context);
    return;
  }
  if (GBusBefore.sa_handler != SIG_DFL && GBusBefore.sa_handler != SIG_IGN) {
    GBusBefore.sa_handler(signal);
    return;
  }
  // The system's own action: the process ends.
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

void HandleBus() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBus;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &GBusBefore);
  });
}

/// A name of ours for a new file beside a destination.
std::string RandomName() {
  static constexpr char Digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[12];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<uint64_t> counter{0};
    const uint64_t v = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                       static_cast<uint64_t>(::time(nullptr)) ^ (counter++ << 40);
    std::memcpy(bytes, &v, 8);
    std::memset(bytes + 8, 0, 4);
  }
  std::string name = ".ombrel-";
  for (const uint8_t b : bytes)
    name += Digits[b % 36];
  return name + ".tmp";
}

struct TShareEntry {
  THandle Handle;
  unsigned Access;
  unsigned Share;
};

using TFileKey = std::pair<dev_t, ino_t>;

/// A destination being replaced: the new file (the handle the channel
/// writes), the destination held open, the folder and the names. A staged
/// one's new file lies in the temporary folder and is copied into the
/// destination held.
struct TReplacement {
  int Holder = -1;        ///< the existing destination, or -1 for a new one
  int Folder = -1;        ///< the new file's folder: the destination's, or
                          ///< the temporary one for a staged file
  std::string Name;       ///< the destination's name in it
  std::string Path;       ///< the destination's path, as the open gave it
  std::string TempName;   ///< the new file's name; empty while it has none
  int Slot = -1;          ///< its record for a signal handler
  bool Staged = false;    ///< the in-place path
  std::string StagePath;  ///< a staged file's path, for the user
  bool New = false;       ///< TDisposition::CreateNew: replaces nothing
};

/// The errno a watch gives a call, with errno set to it; 0 to make the call.
int Watched(const char* name) {
  const int error = Watch(name);
  if (error != 0)
    errno = error;
  return error;
}

/// Flushes a file's data to the disk; 0 or a code. A file that cannot be
/// flushed (one on a device that keeps nothing) counts as flushed.
int SyncData(int fd, const char* name) {
  if (Watched(name))
    return CodeForErrno(errno, {});
  while (::fdatasync(fd) != 0) {
    if (errno == EINTR)
      continue;
    if (errno == EINVAL || errno == EROFS)
      return 0;
    return CodeForErrno(errno, {});
  }
  return 0;
}

/// Flushes a folder, so that a rename in it is on the disk. Done after the
/// rename, which cannot be undone by then: a folder that cannot be opened
/// for it (no read permission) or flushed is left to the system.
void SyncFolder(int folder) {
  if (Watched("fsync(folder)"))
    return;
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

/// Copies the whole of the staged file into the destination from its
/// start and cuts the destination to that size; 0 or a code. touched says
/// whether the destination was written to.
int CopyStaged(int staged, int dest, bool& touched) {
  std::vector<char> buffer(1 << 20);
  off_t offset = 0;
  for (;;) {
    ssize_t got;
    do
      got = ::pread(staged, buffer.data(), buffer.size(), offset);
    while (got < 0 && errno == EINTR);
    if (got < 0)
      return CodeForErrno(errno, {});
    if (got == 0)
      break;
    for (ssize_t done = 0; done < got;) {
      touched = true;
      ssize_t n = -1;
      if (!Watched("pwrite(destination)")) {
        do
          n = ::pwrite(dest, buffer.data() + done, static_cast<size_t>(got - done),
                       offset + done);
        while (n < 0 && errno == EINTR);
      }
      if (n < 0)
        return CodeForErrno(errno, {});
      if (n == 0)
        return IoCode::DiskFull;
      done += n;
    }
    offset += got;
  }
  touched = true;
  if (Watched("ftruncate(destination)") || ::ftruncate(dest, offset) != 0)
    return CodeForErrno(errno, {});
  return SyncData(dest, "fdatasync(destination)");
}

class TPosixFileApi final : public TFileApi {
public:
  bool Background() const override { return true; }

  int Open(const TOpenRequest& request, THandle& handle) override {
    handle = InvalidHandle;
    // The system would stop reading a path at a NUL and open another file.
    if (request.Path.find('\0') != std::string::npos)
      return IoCode::InvalidName;
    if (request.Disposition == TDisposition::CreateAlways)
      return OpenReplacing(request, handle);
    if (request.Disposition == TDisposition::CreateNew)
      return OpenNew(request, handle);
    return OpenDirect(request, handle);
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
      if (const int code =
              Track(fd, st, input ? AccessRead : AccessWrite, ShareRead)) {
        ::close(fd);
        return code;
      }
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
    if (auto replacement = TakeReplacement(handle)) {
      ::close(handle);
      Drop(*replacement);
      return 0;
    }
    return CloseTracked(handle);
  }

  int Commit(THandle handle) override {
    auto replacement = TakeReplacement(handle);
    if (!replacement)
      return CloseTracked(handle);
    TReplacement& r = *replacement;
    if (r.Staged)
      return CommitStaged(handle, r);
    if (r.New) {
      const std::string path = r.Path;
      std::string placed;
      return PlaceNew(handle, r, [&](unsigned attempt) { return attempt == 0 ? path : std::string(); },
                      placed);
    }
    // A file that takes another's place is on the disk before the rename,
    // and the rename after it: a power loss then leaves the old file or
    // the new one. A new destination replaces nothing and is not flushed.
    const bool replaces = r.Holder >= 0;
    int code = replaces ? SyncData(handle, "fdatasync(new)") : 0;
    if (code == 0 && r.TempName.empty())
      code = LinkUnnamed(handle, r);
    // Close first: a file system that reports a failed write only at close
    // must not leave a short file in place.
    if (::close(handle) != 0 && errno != EINTR && code == 0)
      code = CodeForErrno(errno, {});
    if (code == 0 && (Watched("renameat") ||
                      ::renameat(r.Folder, r.TempName.c_str(), r.Folder,
                                 r.Name.c_str()) != 0))
      code = CodeForErrno(errno, r.Name);
    if (code == 0) {
      r.TempName.clear(); // it is the destination now
      if (replaces)
        SyncFolder(r.Folder);
    }
    Drop(r);
    return code;
  }

  int Place(THandle handle, const TNameChoice& choose, std::string& placed) override {
    placed.clear();
    auto replacement = TakeReplacement(handle);
    if (!replacement || !replacement->New) {
      // Not a new file of CreateNew's: closed, and whatever it was
      // replacing stays as it was.
      if (replacement) {
        ::close(handle);
        Drop(*replacement);
        return IoCode::InvalidParameter;
      }
      CloseTracked(handle);
      return IoCode::InvalidParameter;
    }
    return PlaceNew(handle, *replacement, choose, placed);
  }

  std::string TakeKept(THandle handle) override {
    std::lock_guard lock(FMutex);
    const auto it = FKept.find(handle);
    if (it == FKept.end())
      return {};
    std::string path = std::move(it->second);
    FKept.erase(it);
    return path;
  }

  std::optional<unsigned> Permissions(THandle handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode))
      return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 0777);
  }

  bool Map(THandle handle, uint64_t offset, size_t size, TView& view) override {
    view = {};
    if (size == 0)
      return false;
    int slot = 0;
    for (int expected = 0; slot < 64; ++slot, expected = 0)
      if (GViews[slot].Used.compare_exchange_strong(expected, 1))
        break;
    if (slot == 64)
      return false; // the caller reads instead
    HandleBus();
    const uint64_t start = offset & ~uint64_t{PageSize() - 1};
    const size_t lead = static_cast<size_t>(offset - start);
    void* const data = ::mmap(nullptr, lead + size, PROT_READ, MAP_PRIVATE,
                              static_cast<int>(handle), static_cast<off_t>(start));
    if (data == MAP_FAILED) {
      GViews[slot].Used.store(0);
      return false;
    }
    // Read in order, a window at a time: the system reads ahead.
    ::madvise(data, lead + size, MADV_SEQUENTIAL);
    TViewSlot& held = GViews[slot];
    held.Cut.store(false);
    const auto begin = reinterpret_cast<uintptr_t>(data);
    held.End.store(begin + ((lead + size + PageSize() - 1) & ~(PageSize() - 1)));
    held.Begin.store(begin);
    view.Data = static_cast<const unsigned char*>(data) + lead;
    view.Size = size;
    view.Slot = slot;
    return true;
  }

  bool Position(THandle handle, uint64_t& position) override {
    const off_t at = ::lseek(static_cast<int>(handle), 0, SEEK_CUR);
    if (at < 0)
      return false;
    position = static_cast<uint64_t>(at);
    return true;
  }

  bool CutShort(const TView& view) override {
    return view.Slot >= 0 && GViews[view.Slot].Cut.load();
  }

  void Unmap(TView& view) noexcept override {
    if (view.Slot >= 0) {
      TViewSlot& held = GViews[view.Slot];
      const uintptr_t begin = held.Begin.load(), end = held.End.load();
      held.Begin.store(0);
      held.End.store(0);
      ::munmap(reinterpret_cast<void*>(begin), end - begin);
      held.Used.store(0);
    }
    view = {};
  }

  std::optional<uint64_t> Size(THandle handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode))
      return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }

  bool IsDevice(THandle handle) override {
    struct stat st {};
    return ::fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
  }

  int Stamp(THandle handle, TFileStamp& stamp) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0)
      return CodeForErrno(errno, {});
    stamp.Size = st.st_size;
    stamp.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                       st.st_mtim.tv_nsec;
    stamp.ChangedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 +
                      st.st_ctim.tv_nsec;
    stamp.Regular = S_ISREG(st.st_mode);
    return 0;
  }

  int Kind(const std::string& path, TLinks links, TPathKind& kind) override {
    kind = TPathKind::None;
    if (path.find('\0') != std::string::npos)
      return IoCode::InvalidName;
    struct stat st {};
    const int result = links == TLinks::Follow ? ::stat(path.c_str(), &st)
                                               : ::lstat(path.c_str(), &st);
    if (result != 0)
      return errno == ENOENT ? 0 : CodeForErrno(errno, path);
    kind = S_ISREG(st.st_mode)   ? TPathKind::File
           : S_ISDIR(st.st_mode) ? TPathKind::Folder
                                 : TPathKind::Other;
    return 0;
  }

  int MakeFolder(const std::string& path) override {
    if (path.find('\0') != std::string::npos)
      return IoCode::InvalidName;
    if (::mkdir(path.c_str(), 0777) != 0)
      return CodeForErrno(errno, path);
    return 0;
  }

  int FollowLinks(const std::string& path, std::string& target) override {
    target = path;
    if (path.find('\0') != std::string::npos)
      return IoCode::InvalidName;
    bool direct = false;
    return ResolveLinks(path, target, direct);
  }

private:
  /// The open as the system does it: the file itself, created when asked,
  /// an existing regular one cut to length 0.
  int OpenDirect(const TOpenRequest& request, THandle& handle) {
    const bool wantRead = request.Access & AccessRead;
    const bool wantWrite = request.Access & AccessWrite;
    const bool create = request.Disposition == TDisposition::CreateAlways;
    const bool strict = request.Check == TOpenCheck::RegularNoFollow;

    // Never O_TRUNC here: a file another channel holds must not be cut
    // before the sharing check. O_NONBLOCK keeps a FIFO without a writer
    // from blocking the open; the kind is checked right after.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    flags |= wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
    // A FIFO to be written is opened for writing alone: an open for both
    // and its close would end the input of a reader waiting on it.
    if (struct stat st {}; wantRead && wantWrite && create && !strict &&
                           ::stat(request.Path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      flags = (flags & ~O_RDWR) | O_WRONLY;
    if (create)
      flags |= O_CREAT;
    if (strict)
      flags |= O_NOFOLLOW;

    int fd;
    do
      fd = ::open(request.Path.c_str(), flags,
                  static_cast<mode_t>(request.CreateMode & 0777));
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENXIO && WaitsForReader(request))
      fd = OpenFifoForWriting(request);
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
    if (S_ISFIFO(st.st_mode) && (flags & O_ACCMODE) != O_WRONLY) {
      // Opened for reading too, a FIFO would be its own reader and a write
      // would wait forever once the pipe is full: write it as a pipe, which
      // fails at once when nobody reads, or waits for a reader when asked.
      ::close(fd);
      do
        fd = ::open(request.Path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      while (fd < 0 && errno == EINTR);
      if (fd < 0 && errno == ENXIO && WaitsForReader(request))
        fd = OpenFifoForWriting(request);
      if (fd < 0)
        return CodeForErrno(errno, request.Path);
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
      ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    if (regular && !create)
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // one pass, front to back

    if (regular) {
      if (const int code = Track(fd, st, request)) {
        ::close(fd);
        return code;
      }
      // Only a file with something in it is cut: ext4 takes a truncation to
      // zero as a file being replaced and flushes it to disk on close.
      if (create && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        const int code = CodeForErrno(errno, request.Path);
        CloseTracked(fd);
        return code;
      }
    }
    handle = fd;
    return 0;
  }

  /// CreateAlways: holds an existing destination and gives a new file
  /// beside it to write (see FileApi.h).
  int OpenReplacing(const TOpenRequest& request, THandle& handle) {
    const bool strict = request.Check == TOpenCheck::RegularNoFollow;
    const bool wholeOnly = request.Check == TOpenCheck::ReplaceWholeOnly;
    std::string target = request.Path;
    if (strict) {
      // A name from outside text: looked at, never opened, unless it is a
      // regular file (opening a device node can act on the device).
      struct stat st {};
      if (::fstatat(AT_FDCWD, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode))
          return IoCode::RefusedNotRegular;
      } else if (errno != ENOENT) {
        return CodeForErrno(errno, request.Path);
      }
    } else {
      bool direct = false;
      if (const int code = ResolveLinks(request.Path, target, direct))
        return code;
      if (direct)
        return wholeOnly ? IoCode::AccessDenied : OpenDirect(request, handle);
    }

    // A FIFO is written as it is, and never opened to be looked at: a
    // reader waiting on it would take that open and close for the end of
    // its input.
    if (struct stat st {}; !strict && ::stat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      return wholeOnly ? IoCode::AccessDenied : OpenDirect(request, handle);

    // The destination as it stands, opened as the channel would, not cut.
    const bool wantRead = request.Access & AccessRead;
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                (wantRead ? O_RDWR : O_WRONLY) | (strict ? O_NOFOLLOW : 0);
    int holder;
    do
      holder = ::open(target.c_str(), flags);
    while (holder < 0 && errno == EINTR);
    struct stat held {};
    if (holder < 0) {
      if (strict && (errno == ELOOP || errno == ENXIO || errno == EISDIR))
        return IoCode::RefusedNotRegular;
      if (wholeOnly && errno == ENXIO) // a FIFO nobody reads, a device
        return IoCode::AccessDenied;
      if (errno == ENXIO) // a FIFO that nobody reads, or a device
        return OpenDirect(request, handle);
      if (errno != ENOENT)
        return CodeForErrno(errno, request.Path);
    } else {
      if (::fstat(holder, &held) != 0) {
        const int code = CodeForErrno(errno, request.Path);
        ::close(holder);
        return code;
      }
      if (!S_ISREG(held.st_mode)) {
        ::close(holder);
        // A device, a pipe or a terminal is written as it is.
        return strict      ? IoCode::RefusedNotRegular
               : wholeOnly ? IoCode::AccessDenied
                           : OpenDirect(request, handle);
      }
      const int fl = ::fcntl(holder, F_GETFL);
      if (fl >= 0)
        ::fcntl(holder, F_SETFL, fl & ~O_NONBLOCK);
      if (const int code = Track(holder, held, request)) {
        ::close(holder);
        return code;
      }
    }

    TReplacement r;
    r.Holder = holder;
    const auto [folder, name] = SplitPath(target);
    r.Name = name;
    r.Folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int fd = -1;
    int error = r.Folder < 0 ? errno : 0;
    if (error == 0) {
      fd = MakeNewFile(r, static_cast<mode_t>(request.CreateMode & 0777));
      if (fd < 0)
        error = errno;
    }
    if (fd < 0) {
      const bool refused = error == EACCES || error == EPERM || error == EROFS;
      if (r.Folder >= 0)
        ::close(r.Folder);
      if (refused && holder >= 0 && !wholeOnly)
        // The folder takes no new file, but the destination may be
        // written: staged elsewhere, copied into it when complete.
        return OpenStaged(holder, handle);
      if (holder >= 0)
        CloseTracked(holder);
      return CodeForErrno(error, request.Path);
    }
    if (holder >= 0) {
      // The new file stands in for the old one: its permissions, and its
      // owner where this process may give it.
      if ((held.st_uid != ::geteuid() || held.st_gid != ::getegid()) &&
          ::fchown(fd, held.st_uid, held.st_gid) != 0 &&
          ::fchown(fd, static_cast<uid_t>(-1), held.st_gid) != 0) {
        // Not ours to give: the new file keeps this process's owner.
      }
      if (::fchmod(fd, held.st_mode & 0777) != 0) {
        // The file keeps the mode it was created with.
      }
    }
    std::lock_guard lock(FMutex);
    FReplacements.emplace(fd, std::move(r));
    handle = fd;
    return 0;
  }

  /// Makes the new file in r.Folder: unnamed where the system can, else
  /// under a name of ours, recorded for a signal's handler. The descriptor,
  /// or -1 with errno set.
  static int MakeNewFile(TReplacement& r, mode_t mode) {
    int fd = -1;
    if (!Watched("openat(new)"))
      fd = ::openat(r.Folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0 && errno != EACCES && errno != EPERM && errno != EROFS && errno != ENOSPC &&
        errno != EDQUOT && errno != EMFILE && errno != ENFILE) {
      // No unnamed files here: a name of ours.
      for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        const TSignalsBlocked blocked;
        const std::string temp = RandomName();
        fd = ::openat(r.Folder, temp.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC,
                      mode);
        if (fd >= 0) {
          r.TempName = temp;
          r.Slot = RecordPending(r.Folder, temp);
        } else if (errno != EEXIST) {
          break;
        }
      }
    }
    return fd;
  }

  /// CreateNew: a new file in the path's folder, and nothing else touched.
  int OpenNew(const TOpenRequest& request, THandle& handle) {
    TReplacement r;
    r.New = true;
    r.Path = request.Path;
    const auto [folder, name] = SplitPath(request.Path);
    r.Name = name;
    r.Folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (r.Folder < 0)
      return CodeForErrno(errno, request.Path);
    const int fd = MakeNewFile(r, static_cast<mode_t>(request.CreateMode & 0777));
    if (fd < 0) {
      const int code = CodeForErrno(errno, request.Path);
      ::close(r.Folder);
      return code;
    }
    std::lock_guard lock(FMutex);
    FReplacements.emplace(fd, std::move(r));
    handle = fd;
    return 0;
  }

  /// Puts a new file of CreateNew's in place under the first free name
  /// choose gives (see Place). The file gets a name of ours first and is
  /// closed before it takes its own: a file system that reports a failed
  /// write only at the close never shows a short file under its name.
  int PlaceNew(int fd, TReplacement& r, const TNameChoice& choose, std::string& placed) {
    int code = r.TempName.empty() ? LinkUnnamed(fd, r) : 0;
    if (::close(fd) != 0 && errno != EINTR && code == 0)
      code = CodeForErrno(errno, {});
    for (unsigned attempt = 0; code == 0; ++attempt) {
      const std::string path = choose(attempt);
      if (path.empty()) {
        code = IoCode::FileExists;
        break;
      }
      const std::string name = SplitPath(path).second;
      int result = Watched("renameat2(noreplace)")
                       ? -1
                       : ::renameat2(r.Folder, r.TempName.c_str(), r.Folder, name.c_str(),
                                     RENAME_NOREPLACE);
      if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // No such rename on this file system: a link, which never replaces
        // either, then the name of ours goes.
        result = ::linkat(r.Folder, r.TempName.c_str(), r.Folder, name.c_str(), 0);
        if (result == 0)
          ::unlinkat(r.Folder, r.TempName.c_str(), 0);
      }
      if (result == 0) {
        r.TempName.clear(); // it has its own name now
        placed = path;
        break;
      }
      if (errno != EEXIST)
        code = CodeForErrno(errno, path);
    }
    Drop(r);
    return code;
  }

  /// The in-place path: the bytes go to a new file of this user's only in
  /// the temporary folder, which Commit copies into the destination held.
  int OpenStaged(int holder, THandle& handle) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    if (!folder.ends_with('/'))
      folder += '/';
    TReplacement r;
    r.Holder = holder;
    r.Staged = true;
    r.Folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int error = r.Folder < 0 ? errno : 0;
    int fd = -1;
    for (int tries = 0; error == 0 && fd < 0 && tries < 100; ++tries) {
      const TSignalsBlocked blocked;
      const std::string temp = RandomName().substr(1); // not hidden: it may be kept
      if (!Watched("openat(staged)"))
        fd = ::openat(r.Folder, temp.c_str(),
                      O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
      if (fd >= 0) {
        r.TempName = temp;
        r.Slot = RecordPending(r.Folder, temp);
      } else if (errno != EEXIST) {
        error = errno;
      }
    }
    if (fd < 0) {
      if (r.Folder >= 0)
        ::close(r.Folder);
      CloseTracked(holder);
      return CodeForErrno(error != 0 ? error : EEXIST, folder);
    }
    r.StagePath = folder + r.TempName;
    std::lock_guard lock(FMutex);
    FReplacements.emplace(fd, std::move(r));
    handle = fd;
    return 0;
  }

  /// Copies a staged file into the destination. The staged file is on the
  /// disk first, so that a power loss during the copy leaves it; a copy
  /// that fails once it has written to the destination keeps it for the
  /// user (TakeKept).
  int CommitStaged(int fd, TReplacement& r) {
    bool touched = false;
    int code = SyncData(fd, "fdatasync(staged)");
    if (code == 0)
      code = CopyStaged(fd, r.Holder, touched);
    ::close(fd);
    if (code != 0 && touched) {
      std::lock_guard lock(FMutex);
      FKept[fd] = r.StagePath;
      r.TempName.clear(); // kept
    }
    Drop(r);
    return code;
  }

  /// Whether an open that met a FIFO without a reader waits for one.
  static bool WaitsForReader(const TOpenRequest& request) {
    struct stat st {};
    return request.WaitForReader && request.Disposition == TDisposition::CreateAlways &&
           request.Check == TOpenCheck::None &&
           ::stat(request.Path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }

  /// Opens a FIFO for writing, waiting for a reader; errno is set on
  /// failure. A signal's handler ends the wait as it ends the program.
  static int OpenFifoForWriting(const TOpenRequest& request) {
    int fd;
    do
      fd = ::open(request.Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    return fd;
  }

  /// Records a regular file in the sharing table and locks it against
  /// other processes; 32 when either refuses.
  int Track(int fd, const struct stat& st, unsigned access, unsigned share) {
    std::lock_guard lock(FMutex);
    const TFileKey key{st.st_dev, st.st_ino};
    if (Conflicts(key, access, share))
      return IoCode::SharingViolation;
    if (const int code = LockAcrossProcesses(fd, access & AccessWrite))
      return code;
    Hold(key, {fd, access, share});
    return 0;
  }
  int Track(int fd, const struct stat& st, const TOpenRequest& request) {
    return Track(fd, st, request.Access, request.Share);
  }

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

  int CloseTracked(THandle handle) {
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

  std::optional<TReplacement> TakeReplacement(THandle handle) {
    std::lock_guard lock(FMutex);
    const auto it = FReplacements.find(handle);
    if (it == FReplacements.end())
      return std::nullopt;
    TReplacement r = std::move(it->second);
    FReplacements.erase(it);
    return r;
  }

  /// Gives an unnamed new file a name of ours in its folder.
  int LinkUnnamed(int fd, TReplacement& r) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < 100; ++tries) {
      const TSignalsBlocked blocked;
      const std::string temp = RandomName();
      int result = ::linkat(AT_FDCWD, self.c_str(), r.Folder, temp.c_str(),
                            AT_SYMLINK_FOLLOW);
      if (result != 0 && errno == ENOENT) // no /proc
        result = ::linkat(fd, "", r.Folder, temp.c_str(), AT_EMPTY_PATH);
      if (result == 0) {
        r.TempName = temp;
        r.Slot = RecordPending(r.Folder, temp);
        return 0;
      }
      if (errno != EEXIST)
        return CodeForErrno(errno, r.Name);
    }
    return CodeForErrno(EEXIST, r.Name);
  }

  /// Removes the new file if it still has a name of ours, releases the
  /// destination held and the folder.
  void Drop(TReplacement& r) {
    if (!r.TempName.empty())
      ::unlinkat(r.Folder, r.TempName.c_str(), 0);
    ForgetPending(r.Slot);
    if (r.Holder >= 0)
      CloseTracked(r.Holder);
    ::close(r.Folder);
  }

  std::mutex FMutex;
  std::map<TFileKey, std::vector<TShareEntry>> FOpen;
  std::map<THandle, TFileKey> FKeys;
  std::map<THandle, TReplacement> FReplacements;
  std::map<THandle, std::string> FKept; ///< staged files kept by a failed copy
};

} // namespace

TFileApi& System() {
  static TPosixFileApi api;
  return api;
}

unsigned OpenClosedStandardDescriptors() noexcept {
  unsigned closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    closed |= 1u << fd;
    // The lowest free number is fd: those below it are open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return closed;
}

void RemovePendingReplacements() noexcept {
  for (TPendingSlot& slot : GPending)
    if (slot.Used.load() != 0)
      ::unlinkat(slot.Folder, slot.Name, 0);
}

} // namespace FileApi
