#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

/// The file layer under the channels: a small Win32-like file API. Every call
/// returns 0 on success or an I/O code of IoCodes.h (2 not found, 3 path not
/// found, 5 access denied, 32 sharing violation, 112 disk full, ...). The
/// channels turn those codes into EInOutError.
///
/// Opens honour access and sharing flags: a second open of the same file
/// (by any spelling) that asks for an access the first did not share, or
/// that refuses to share an access the first holds, fails with 32 and
/// leaves the file untouched. Windows applies them between all processes.
/// On POSIX the layer applies them between the files this process holds,
/// and between processes holds a source shared and an existing destination
/// exclusive where the file system has locks: a conflict fails with 32 too.
///
/// A destination is replaced whole or not at all. Open with CreateAlways
/// opens an existing regular destination without cutting it, with the
/// access and sharing asked (so it fails as the direct create would: 5 for
/// a file that may not be written, 32 for one held by a source) and holds
/// it to the end; the bytes go to a new file beside it. Commit puts that
/// file in place of the destination; Close without Commit drops it, and
/// the destination is as it was. Where the folder takes no new file but the
/// destination may be written, and for what is no regular file (/dev/null,
/// a pipe, a terminal), the destination itself is written, as a direct
/// create would. Where the folder takes no new file but the destination
/// may be written, the bytes go to a staged file in the temporary folder
/// ($TMPDIR, else /tmp; on Windows the user's), and Commit copies them into
/// the destination: it is never cut before its new content is complete. A
/// copy that fails part-way keeps the staged file (TakeKept names it). A
/// new file gets CreateMode less the umask; one that replaces a file takes
/// that file's permission bits (not its setuid, setgid and sticky bits)
/// and, where it may, its owner. On Windows the new file is moved into
/// place with MoveFileExW: it keeps a replaced file's hidden and system
/// attributes; a destination that another handle lets be written but not
/// replaced (it does not share deleting) is staged and copied as above;
/// and a new destination whose name another program took meanwhile is not
/// replaced (183).
///
/// A file that replaces another is flushed to the disk before it takes the
/// old one's place, and on POSIX the folder after the rename, so that a
/// power loss leaves the old file or the new one, never an empty one
/// (file systems that do not flush on rename would). A new file replaces
/// nothing and is not flushed: a crash can lose only what a run can make
/// again.
///
/// Paths are UTF-8 on Windows (the layer speaks UTF-16 to the system); on
/// POSIX they are the bytes the system takes.
///
/// Every file of the program goes through this layer: the runs' channels,
/// the window's look at a source (ReadStart, FileExists, Exists) and the
/// desktop's settings files (ReadWhole, ReplaceWhole). Those helpers below
/// are built on the calls of the layer in use (Current), so a test layer
/// sees and may change them all.
namespace FileApi {

enum TAccess : unsigned { AccessRead = 1, AccessWrite = 2 };
enum TShare : unsigned { ShareNone = 0, ShareRead = 1, ShareWrite = 2 };
/// OpenExisting: a file that is there. CreateAlways: the destination
/// replaced whole (see above). CreateNew: a file that replaces nothing: the
/// bytes go to a new file in the path's folder, and Place (or Commit, for
/// the path itself) puts it under a name that nothing has at that moment;
/// what has the path is never opened, followed or looked at.
enum class TDisposition { OpenExisting, CreateAlways, CreateNew };

/// The names Place tries, one by one: the path for each attempt (from 0),
/// in the folder of the open's path, or empty to give up. It runs inside
/// Place, and must not call the layer.
using TNameChoice = std::function<std::string(unsigned attempt)>;

/// Extra checks on an open.
enum class TOpenCheck {
  None,
  /// The path came from outside text (a begin line): a symlink (on Windows
  /// any reparse point) is not followed and anything but a regular file (or
  /// nothing yet) is refused with IoCode::RefusedNotRegular.
  RegularNoFollow,
  /// With CreateAlways: the bytes only ever go to a new file that Commit
  /// puts in place. Where that cannot be, the open fails rather than write
  /// the destination where it stands: a folder that takes no new file
  /// fails with the system's code, a destination that is no regular file
  /// (a device, a pipe, a view of an open file) with IoCode::AccessDenied,
  /// as a source that is none.
  ReplaceWholeOnly,
};

/// What a name stands for, looked at without opening it.
enum class TPathKind {
  None,   ///< nothing has the name
  File,   ///< a regular file
  Folder, ///< a folder
  Other,  ///< anything else: a device, a pipe, a socket, a link not followed
};

/// Whether a look at a name follows a link at its end.
enum class TLinks { Follow, Own };

/// The standard streams a program starts with.
enum class TStandard { Input, Output };

/// A descriptor on POSIX, a HANDLE's value on Windows.
using THandle = std::intptr_t;

/// What tells that a file changed: its size, last modification and last
/// change. A write in place that keeps the size moves the modification
/// time; a program that sets that time back (touch -r, a restore) still
/// moves the change time, which only the system sets.
struct TFileStamp {
  int64_t Size = 0;
  int64_t ModifiedNs = 0; ///< since the epoch, in nanoseconds (on Windows
                          ///< 100-nanosecond units since 1601)
  /// The change time, as ModifiedNs: POSIX's st_ctim (data or metadata
  /// changed), on Windows the ChangeTime of FILE_BASIC_INFO (the same).
  int64_t ChangedNs = 0;
  bool Regular = false;   ///< a regular file (the others have no true size)
  bool operator==(const TFileStamp&) const = default;
};
inline constexpr THandle InvalidHandle = -1;

/// Bytes of an open file seen in place, read only (TFileApi::Map).
struct TView {
  const unsigned char* Data = nullptr;
  size_t Size = 0;
  int Slot = -1; ///< the layer's own
};

struct TOpenRequest {
  const std::string& Path;
  unsigned Access;
  unsigned Share;
  TDisposition Disposition;
  TOpenCheck Check = TOpenCheck::None;
  /// Permission bits for a file the open creates, less the process's umask,
  /// on systems that keep them; a file that exists keeps its own.
  unsigned CreateMode = 0666;
  /// CreateAlways on a FIFO that nobody reads: wait for a reader, as a
  /// shell's "> fifo" does (a signal still ends the wait), rather than fail
  /// at once with 21. A program with a window must not freeze on it.
  bool WaitForReader = false;
};

class TFileApi {
public:
  virtual ~TFileApi() = default;
  virtual int Open(const TOpenRequest& request, THandle& handle) = 0;
  /// A handle of its own on a standard stream, whatever the stream is (a
  /// pipe, a terminal, a file): Input for reading, Output for writing,
  /// each sharing reading only. A regular file behind the stream joins the
  /// sharing check like such an open, so that a run cannot read and write
  /// one file through a stream and a path.
  virtual int OpenStandard(TStandard which, THandle& handle) = 0;
  /// A second handle on a file this layer opened, with the same position
  /// and the same share in the sharing check.
  virtual int Duplicate(THandle handle, THandle& copy) = 0;
  /// Reads up to size bytes; got == 0 with result 0 means end of file.
  virtual int Read(THandle handle, void* buffer, size_t size, size_t& got) = 0;
  /// Writes up to size bytes; written may be less than size.
  virtual int Write(THandle handle, const void* buffer, size_t size,
                    size_t& written) = 0;
  /// Moves the file position by delta from where it stands.
  virtual int Seek(THandle handle, int64_t delta) = 0;
  /// Closes the handle. A destination opened with CreateAlways and not
  /// committed stays as it was before the open.
  virtual int Close(THandle handle) = 0;
  /// Closes a handle opened with CreateAlways and puts what was written in
  /// place of the destination; for any other handle the same as Close. On
  /// failure the destination stays as it was; the handle is closed anyway.
  virtual int Commit(THandle handle) = 0;
  /// Closes a handle opened with TDisposition::CreateNew and puts the new
  /// file in place under the first name choose gives that nothing has,
  /// never over anything: each name is taken only by the system's own
  /// exclusive step (a rename that replaces nothing, a link; on Windows a
  /// move without MOVEFILE_REPLACE_EXISTING), so that a file that appears
  /// under a name between the choice and the step is kept and the next
  /// name is tried; never a look first and a write after. placed: the path
  /// used. When choose gives up: IoCode::FileExists, nothing placed. On any
  /// failure the new file is dropped; the handle is closed in every case.
  /// Commit on such a handle is Place with the open's path alone.
  virtual int Place(THandle handle, const TNameChoice& choose, std::string& placed) = 0;
  /// The permission bits (0 to 0777) of an open regular file; nullopt on a
  /// system that keeps none, or for anything but a regular file (a pipe's
  /// bits say nothing of what it carries).
  virtual std::optional<unsigned> Permissions(THandle handle) = 0;
  /// The size of an open regular file; nullopt for anything else.
  virtual std::optional<uint64_t> Size(THandle handle) = 0;
  /// Size, modification and change time of an open file.
  virtual int Stamp(THandle handle, TFileStamp& stamp) = 0;
  /// Whether an open handle is a character device (/dev/null, a terminal;
  /// on Windows NUL or a console), which takes a write at once.
  virtual bool IsDevice(THandle handle) = 0;
  /// After a Commit that failed while it copied a staged file into the
  /// destination (which may then be damaged): the path of the staged file,
  /// kept with the whole new content; empty otherwise. Asked once, right
  /// after that Commit.
  virtual std::string TakeKept(THandle handle) = 0;
  /// What has the name, without opening it: None when nothing has it (0,
  /// not a code), a code when the system cannot tell (a file where a
  /// folder of the path should be, no leave to look). With TLinks::Own a
  /// symlink is Other, also one that leads nowhere; on Windows a link to a
  /// folder is a folder either way.
  virtual int Kind(const std::string& path, TLinks links, TPathKind& kind) = 0;
  /// Makes one folder (on POSIX with 0777 less the umask). A name that is
  /// taken fails with IoCode::FileExists or IoCode::AlreadyExists.
  virtual int MakeFolder(const std::string& path) = 0;
  /// The path a name's symlinks lead to, link by link, also where the last
  /// leads to nothing yet; the path itself when it is no link (and for the
  /// system's views of open files, /dev/stdout, which are never resolved).
  virtual int FollowLinks(const std::string& path, std::string& target) = 0;
  /// Bytes [offset, offset + size) of an open regular file in place of a
  /// read into a buffer: no copy, and no call for each block. The range is
  /// within the size the file had when it was measured; false where the
  /// layer gives no such view (the caller reads instead). A file cut short
  /// while it is seen so does not end the program: what it lost reads as
  /// zeros, and CutShort says so. Unmap ends the view.
  virtual bool Map(THandle handle, uint64_t offset, size_t size, TView& view) {
    (void)handle, (void)offset, (void)size, (void)view;
    return false;
  }
  /// Where the next read of a handle starts; false where the layer cannot
  /// tell (it gives no views then either).
  virtual bool Position(THandle handle, uint64_t& position) {
    (void)handle, (void)position;
    return false;
  }
  /// Whether bytes of the view were lost since the file was cut short
  /// under it (they read as zeros).
  virtual bool CutShort(const TView& view) { return (void)view, false; }
  virtual void Unmap(TView& view) noexcept { view = {}; }
  /// Whether a channel may read and write a handle from a thread of its
  /// own, while the run's thread makes other calls (one call at a time on
  /// the handle): the system's layers say yes; a test layer, which records
  /// or fails calls in order, says no unless it is ready for that.
  virtual bool Background() const { return false; }
};

/// A layer that passes every call to the system's: a test layer derives
/// from it and overrides only the calls it changes.
class TPassThroughFileApi : public TFileApi {
public:
  int Open(const TOpenRequest& request, THandle& handle) override;
  int OpenStandard(TStandard which, THandle& handle) override;
  int Duplicate(THandle handle, THandle& copy) override;
  int Read(THandle handle, void* buffer, size_t size, size_t& got) override;
  int Write(THandle handle, const void* buffer, size_t size,
            size_t& written) override;
  int Seek(THandle handle, int64_t delta) override;
  int Close(THandle handle) override;
  int Commit(THandle handle) override;
  int Place(THandle handle, const TNameChoice& choose, std::string& placed) override;
  std::optional<unsigned> Permissions(THandle handle) override;
  std::optional<uint64_t> Size(THandle handle) override;
  int Stamp(THandle handle, TFileStamp& stamp) override;
  bool IsDevice(THandle handle) override;
  std::string TakeKept(THandle handle) override;
  int Kind(const std::string& path, TLinks links, TPathKind& kind) override;
  int MakeFolder(const std::string& path) override;
  int FollowLinks(const std::string& path, std::string& target) override;
};

/// Sees the system calls that create, flush, move and copy a new file, just
/// before each is made, and may fail one: the order of the flushes is what
/// keeps a file across a power loss, and it happens below the layer's own
/// calls. For tests; none is in place otherwise.
class TCallWatch {
public:
  virtual ~TCallWatch() = default;
  /// name: the system's call and what it acts on, as "fdatasync(new)" or
  /// "MoveFileExW". 0 lets the call be made; another value fails it as if
  /// the system had (an errno value on POSIX, a Win32 code on Windows).
  virtual int Before(const char* name) = 0;
};

/// Puts a watch in place for its lifetime.
class TScopedCallWatch {
public:
  explicit TScopedCallWatch(TCallWatch& watch);
  ~TScopedCallWatch();
  TScopedCallWatch(const TScopedCallWatch&) = delete;
  TScopedCallWatch& operator=(const TScopedCallWatch&) = delete;

private:
  TCallWatch* FPrevious;
};

/// What the watch in place says of a call (0 without one).
int Watch(const char* name) noexcept;

/// The layer the channels use: the system's unless a test put another.
TFileApi& Current();

/// Puts another layer in place for its lifetime (tests inject faults).
class TScopedFileApi {
public:
  explicit TScopedFileApi(TFileApi& api);
  ~TScopedFileApi();
  TScopedFileApi(const TScopedFileApi&) = delete;
  TScopedFileApi& operator=(const TScopedFileApi&) = delete;

private:
  TFileApi* FPrevious;
};

/// The system's layer, for a test layer to pass calls through.
TFileApi& System();

// Built on the layer in use. Each returns 0 or an I/O code.

/// True when anything has the name: a file, a folder, a device, a link
/// (also one that leads nowhere).
bool Exists(const std::string& path);
/// True for an existing file that is not a folder (links followed): a
/// regular file, or a device or pipe.
bool FileExists(const std::string& path);
/// Up to size bytes from the start of a regular file, opened as a source
/// is (reading, sharing reading and writing) and never in a way that
/// waits: a FIFO, a device or a folder is refused (IoCode::AccessDenied)
/// without being read. head holds what was read.
int ReadStart(const std::string& path, size_t size, std::string& head);
/// The whole of a small regular file, opened as ReadStart opens it, or
/// nullopt (and 0) when no file has the name, or a folder on its way is
/// missing.
int ReadWhole(const std::string& path, std::optional<std::string>& bytes);
/// Puts bytes in place of the file at path, whole or not at all: written
/// with CreateAlways and TOpenCheck::ReplaceWholeOnly and put in place by
/// Commit, so on any failure the file is as it was. Symlinks at path are
/// followed, so that a linked file stays linked; the folders missing on
/// the way to the file they lead to are made. A file that exists keeps
/// its permissions.
int ReplaceWhole(const std::string& path, std::string_view bytes);
/// Makes the folder and the folders missing on its way, as mkdir -p does;
/// 0 when it is there already. A file in the place of one fails with
/// IoCode::PathNotFound.
int MakeFolders(const std::string& path);

/// Removes the files that replacements are being written to (beside the
/// destination or staged), for a process that ends on a signal (on
/// Windows, a console event). Safe to
/// call from a signal handler, and on Windows from another thread while
/// the files are still open: they go when the process ends.
void RemovePendingReplacements() noexcept;

/// Puts the null device on standard descriptors 0, 1 and 2 that are closed,
/// so that no file opened later becomes one of them (a destination on
/// descriptor 2 would receive the messages). Call first thing in main.
/// Returns a mask of those that were closed: bit d for descriptor d.
unsigned OpenClosedStandardDescriptors() noexcept;

} // namespace FileApi
