// The parts of the file layer that are the same on every system: the layer
// in use, the pass-through base of test layers, and the helpers built on
// the layer's calls.
#include "files/FileApi.h"

#include "files/IoCodes.h"

#include <algorithm>

namespace FileApi {

namespace {

TFileApi* GCurrent = nullptr;
TCallWatch* GWatch = nullptr;

} // namespace

TFileApi& Current() { return GCurrent ? *GCurrent : System(); }

int TPassThroughFileApi::Open(const TOpenRequest& request, THandle& handle) {
  return System().Open(request, handle);
}
int TPassThroughFileApi::OpenStandard(TStandard which, THandle& handle) {
  return System().OpenStandard(which, handle);
}
int TPassThroughFileApi::Duplicate(THandle handle, THandle& copy) {
  return System().Duplicate(handle, copy);
}
int TPassThroughFileApi::Read(THandle handle, void* buffer, size_t size,
                              size_t& got) {
  return System().Read(handle, buffer, size, got);
}
int TPassThroughFileApi::Write(THandle handle, const void* buffer, size_t size,
                               size_t& written) {
  return System().Write(handle, buffer, size, written);
}
int TPassThroughFileApi::Seek(THandle handle, int64_t delta) {
  return System().Seek(handle, delta);
}
int TPassThroughFileApi::Close(THandle handle) { return System().Close(handle); }
int TPassThroughFileApi::Commit(THandle handle) { return System().Commit(handle); }
int TPassThroughFileApi::Place(THandle handle, const TNameChoice& choose, std::string& placed) {
  return System().Place(handle, choose, placed);
}
std::optional<unsigned> TPassThroughFileApi::Permissions(THandle handle) {
  return System().Permissions(handle);
}
std::optional<uint64_t> TPassThroughFileApi::Size(THandle handle) {
  return System().Size(handle);
}
bool TPassThroughFileApi::IsDevice(THandle handle) { return System().IsDevice(handle); }
int TPassThroughFileApi::Stamp(THandle handle, TFileStamp& stamp) {
  return System().Stamp(handle, stamp);
}
std::string TPassThroughFileApi::TakeKept(THandle handle) {
  return System().TakeKept(handle);
}
int TPassThroughFileApi::Kind(const std::string& path, TLinks links, TPathKind& kind) {
  return System().Kind(path, links, kind);
}
int TPassThroughFileApi::MakeFolder(const std::string& path) {
  return System().MakeFolder(path);
}
int TPassThroughFileApi::FollowLinks(const std::string& path, std::string& target) {
  return System().FollowLinks(path, target);
}

TScopedFileApi::TScopedFileApi(TFileApi& api) : FPrevious(GCurrent) {
  GCurrent = &api;
}

TScopedFileApi::~TScopedFileApi() { GCurrent = FPrevious; }

TScopedCallWatch::TScopedCallWatch(TCallWatch& watch) : FPrevious(GWatch) {
  GWatch = &watch;
}

TScopedCallWatch::~TScopedCallWatch() { GWatch = FPrevious; }

int Watch(const char* name) noexcept { return GWatch ? GWatch->Before(name) : 0; }

namespace {

/// The folder a path names its last part in: "." for a bare name, the root
/// for a name in it; on Windows also "C:" for "C:name", and either slash.
std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos)
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  // A name in a root (\x, C:\x): the root, with its slash.
  if (slash == 0 || (slash == 2 && path[1] == ':'))
    return path.substr(0, slash + 1);
  return path.substr(0, slash);
#else
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
#endif
}

/// Opens a file to be read whole or in part, as a source is opened.
int OpenToRead(const std::string& path, THandle& handle) {
  return Current().Open({path, AccessRead, ShareRead | ShareWrite,
                         TDisposition::OpenExisting},
                        handle);
}

/// Reads into bytes, after what it holds, until it holds limit bytes or
/// the file ends; closes the handle in any case.
int ReadAndClose(THandle handle, std::string& bytes, size_t limit) {
  TFileApi& api = Current();
  int code = 0;
  char block[64 * 1024];
  while (code == 0 && bytes.size() < limit) {
    size_t got = 0;
    code = api.Read(handle, block, std::min(sizeof block, limit - bytes.size()), got);
    if (code == 0 && got == 0)
      break;
    bytes.append(block, got);
  }
  const int closed = api.Close(handle);
  return code != 0 ? code : closed;
}

} // namespace

bool Exists(const std::string& path) {
  TPathKind kind = TPathKind::None;
  return Current().Kind(path, TLinks::Own, kind) == 0 && kind != TPathKind::None;
}

bool FileExists(const std::string& path) {
  TPathKind kind = TPathKind::None;
  return Current().Kind(path, TLinks::Follow, kind) == 0 &&
         (kind == TPathKind::File || kind == TPathKind::Other);
}

int ReadStart(const std::string& path, size_t size, std::string& head) {
  head.clear();
  THandle handle = InvalidHandle;
  if (const int code = OpenToRead(path, handle))
    return code;
  return ReadAndClose(handle, head, size);
}

int ReadWhole(const std::string& path, std::optional<std::string>& bytes) {
  bytes.reset();
  THandle handle = InvalidHandle;
  if (const int code = OpenToRead(path, handle)) {
    // Nothing there, or a folder on the way missing. Some systems say 3
    // for a file in the place of a folder too: that one is a failure.
    TPathKind kind = TPathKind::File;
    if (code == IoCode::FileNotFound ||
        (code == IoCode::PathNotFound &&
         Current().Kind(path, TLinks::Follow, kind) == 0 && kind == TPathKind::None))
      return 0;
    return code;
  }
  std::string read;
  if (const auto size = Current().Size(handle))
    read.reserve(static_cast<size_t>(*size));
  if (const int code = ReadAndClose(handle, read, read.max_size()))
    return code;
  bytes = std::move(read);
  return 0;
}

int MakeFolders(const std::string& path) {
  TFileApi& api = Current();
  TPathKind kind = TPathKind::None;
  if (const int code = api.Kind(path, TLinks::Follow, kind))
    return code;
  if (kind == TPathKind::Folder)
    return 0;
  if (kind != TPathKind::None)
    return IoCode::PathNotFound;
  if (const std::string parent = FolderOf(path); parent != path)
    if (const int code = MakeFolders(parent))
      return code;
  const int code = api.MakeFolder(path);
  if (code == IoCode::FileExists || code == IoCode::AlreadyExists) {
    // Made meanwhile, by another: good if it is a folder.
    if (api.Kind(path, TLinks::Follow, kind) == 0 && kind == TPathKind::Folder)
      return 0;
  }
  return code;
}

int ReplaceWhole(const std::string& path, std::string_view bytes) {
  TFileApi& api = Current();
  std::string target;
  if (const int code = api.FollowLinks(path, target))
    return code;
  if (const int code = MakeFolders(FolderOf(target)))
    return code;
  THandle handle = InvalidHandle;
  if (const int code = api.Open({target, AccessWrite, ShareRead, TDisposition::CreateAlways,
                                 TOpenCheck::ReplaceWholeOnly},
                                handle))
    return code;
  for (size_t done = 0; done < bytes.size();) {
    size_t written = 0;
    int code = api.Write(handle, bytes.data() + done, bytes.size() - done, written);
    if (code == 0 && written == 0)
      code = IoCode::DiskFull;
    if (code != 0) {
      api.Close(handle); // not committed: the file stays as it was
      return code;
    }
    done += written;
  }
  return api.Commit(handle);
}

} // namespace FileApi
