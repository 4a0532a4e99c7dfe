#pragma once

// Shared pieces of the fuzz targets: a private work folder, file helpers, a
// file layer that hands out reads in small pieces, and a hard check that
// stops the run (libFuzzer and the replay programs both report an abort).

#include "files/FileApi.h"
#include "files/FileChannels.h"
#include "files/NameRules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <chrono>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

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
  // Never destroyed: the clean-up at exit still needs it.
  static const fs::path* const dir = [] {
#ifdef _WIN32
    fs::path templ;
    for (auto n = std::chrono::steady_clock::now().time_since_epoch().count();; ++n) {
      templ = fs::temp_directory_path() / ("ombrel-fuzz-" + std::to_string(n));
      if (fs::create_directory(templ))
        break;
    }
#else
    std::string templ = (fs::temp_directory_path() / "ombrel-fuzz-XXXXXX").string();
    if (!::mkdtemp(templ.data()))
      Fail("mkdtemp");
#endif
    fs::current_path(templ);
    std::atexit([] {
      std::error_code ec;
      // Out of it first: Windows removes no folder that is a current one.
      fs::current_path(fs::temp_directory_path(), ec);
      fs::remove_all(WorkDir(), ec);
    });
    return new fs::path(templ);
  }();
  return *dir;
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
    names.push_back(NameRules::PathString(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(NameRules::NativePath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    Fail("cannot write", path);
}

inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(NameRules::NativePath(path), std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// The permission bits of a file, or nullopt when it is not there. Windows
/// keeps none: a file there has the 644 that begin lines say for it.
inline std::optional<unsigned> Permissions(const std::string& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(NameRules::NativePath(path), ec);
  if (ec || !fs::exists(status))
    return std::nullopt;
#ifdef _WIN32
  return 0644u;
#else
  return static_cast<unsigned>(status.permissions() & fs::perms::all);
#endif
}

#ifndef _WIN32
/// The process's umask.
inline unsigned Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}
#endif

/// Passes every call to the system's layer, but no read returns more than
/// Chunk bytes: lines then cross the channel's refills at every place. Long
/// lines come in pieces of about as many bytes while it lasts.
class TChunkedReads final : public FileApi::TPassThroughFileApi {
public:
  explicit TChunkedReads(size_t chunk)
      : FChunk(std::max<size_t>(chunk, 1)), FPieceSize(TTextChannel::PieceSize()) {
    TTextChannel::SetPieceSize(FChunk);
  }
  ~TChunkedReads() override { TTextChannel::SetPieceSize(FPieceSize); }
  TChunkedReads(const TChunkedReads&) = delete;
  TChunkedReads& operator=(const TChunkedReads&) = delete;
  int Read(FileApi::THandle handle, void* buffer, size_t size, size_t& got) override {
    return FileApi::System().Read(handle, buffer, std::min(size, FChunk), got);
  }

private:
  size_t FChunk;
  size_t FPieceSize;
};

} // namespace FuzzSupport
