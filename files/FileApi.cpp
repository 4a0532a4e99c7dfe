// The parts of the file layer that are the same on every system: the layer
// in use and the pass-through base of test layers.
#include "files/FileApi.h"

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
std::optional<unsigned> TPassThroughFileApi::Permissions(THandle handle) {
  return System().Permissions(handle);
}
std::optional<uint64_t> TPassThroughFileApi::Size(THandle handle) {
  return System().Size(handle);
}
int TPassThroughFileApi::Stamp(THandle handle, TFileStamp& stamp) {
  return System().Stamp(handle, stamp);
}
std::string TPassThroughFileApi::TakeKept(THandle handle) {
  return System().TakeKept(handle);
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

} // namespace FileApi
