#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/// The file layer under the channels: a small Win32-like file API. Every call
/// returns 0 on success or an I/O code of IoCodes.h (2 not found, 3 path not
/// found, 5 access denied, 32 sharing violation, 112 disk full, ...). The
/// channels turn those codes into EInOutError.
///
/// Opens honour access and sharing flags: a second open of the same file (by
/// any spelling) that asks for an access the first did not share, or that
/// refuses to share an access the first holds, fails with 32 and leaves the
/// file untouched. Windows applies them between all processes; on POSIX the
/// layer applies them between the files this process holds.
///
/// Paths are UTF-8 on Windows (the layer speaks UTF-16 to the system); on
/// POSIX they are the bytes the system takes.
namespace FileApi {

enum TAccess : unsigned { AccessRead = 1, AccessWrite = 2 };
enum TShare : unsigned { ShareNone = 0, ShareRead = 1, ShareWrite = 2 };
enum class TDisposition { OpenExisting, CreateAlways };

/// Extra checks on an open.
enum class TOpenCheck {
  None,
  /// The path came from outside text (a begin line): a symlink (on Windows
  /// any reparse point) is not followed and anything but a regular file (or
  /// nothing yet) is refused with IoCode::RefusedNotRegular.
  RegularNoFollow,
};

/// The standard streams a program starts with.
enum class TStandard { Input, Output };

/// A descriptor on POSIX, a HANDLE's value on Windows.
using THandle = std::intptr_t;
inline constexpr THandle InvalidHandle = -1;

struct TOpenRequest {
  const std::string& Path;
  unsigned Access;
  unsigned Share;
  TDisposition Disposition;
  TOpenCheck Check = TOpenCheck::None;
  /// Permission bits for a file the open creates, less the process's umask,
  /// on systems that keep them; a file that exists keeps its own.
  unsigned CreateMode = 0666;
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
  virtual int Close(THandle handle) = 0;
  /// The permission bits (0 to 0777) of an open regular file; nullopt on a
  /// system that keeps none, or for anything but a regular file (a pipe's
  /// bits say nothing of what it carries).
  virtual std::optional<unsigned> Permissions(THandle handle) = 0;
  /// The size of an open regular file; nullopt for anything else.
  virtual std::optional<uint64_t> Size(THandle handle) = 0;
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
  std::optional<unsigned> Permissions(THandle handle) override;
  std::optional<uint64_t> Size(THandle handle) override;
};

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

} // namespace FileApi
