#pragma once

// Shared pieces of the fuzz targets: a private work folder, file helpers, a
// file layer that hands out reads in small pieces, and a hard check that
// stops the run (libFuzzer and the replay programs both report an abort).

#include "FileApi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FuzzSupport {

namespace fs = std::filesystem;

[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what,
               detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

inline void Check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok)
    Fail(what, detail);
}

/// The process's own folder under the temporary folder, made on first use
/// and made the current folder (a name from a begin line is written there),
/// removed at exit. Give libFuzzer absolute paths, since the current folder
/// moves.
inline const fs::path& WorkDir() {
  static const fs::path dir = [] {
    std::string templ = (fs::temp_directory_path() / "ombrel-fuzz-XXXXXX").string();
    if (!::mkdtemp(templ.data()))
      Fail("mkdtemp");
    fs::current_path(templ);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(WorkDir(), ec);
    });
    return fs::path(templ);
  }();
  return dir;
}

/// Empties the work folder, so each input starts from the same state.
inline void ClearWorkDir() {
  for (const auto& entry : fs::directory_iterator(WorkDir()))
    fs::remove_all(entry.path());
}

/// The entries of the work folder, by name.
inline std::vector<std::string> WorkDirNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(WorkDir()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    Fail("cannot write", path);
}

inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// The permission bits of a file, or nullopt when it is not there.
inline std::optional<unsigned> Permissions(const std::string& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status))
    return std::nullopt;
  return static_cast<unsigned>(status.permissions() & fs::perms::all);
}

/// The process's umask.
inline unsigned Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

/// Passes every call to the system's layer, but no read returns more than
/// Chunk bytes: lines then cross the channel's refills at every place.
class TChunkedReads final : public FileApi::TPassThroughFileApi {
public:
  explicit TChunkedReads(size_t chunk) : FChunk(std::max<size_t>(chunk, 1)) {}
  int Read(FileApi::THandle handle, void* buffer, size_t size, size_t& got) override {
    return FileApi::System().Read(handle, buffer, std::min(size, FChunk), got);
  }

private:
  size_t FChunk;
};

} // namespace FuzzSupport
