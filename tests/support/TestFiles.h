#pragma once

// Small helpers for tests that work on real files in a temporary folder.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace TestFiles {

namespace fs = std::filesystem;

/// A fresh folder under the system's temporary folder, removed with its
/// contents at the end of the scope.
class TScopedTempDir {
public:
  TScopedTempDir() {
    std::string templ = (fs::temp_directory_path() / "ombrel-test-XXXXXX").string();
    if (!::mkdtemp(templ.data()))
      throw std::runtime_error("mkdtemp failed");
    FPath = templ;
  }
  ~TScopedTempDir() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  TScopedTempDir(const TScopedTempDir&) = delete;
  TScopedTempDir& operator=(const TScopedTempDir&) = delete;

  const fs::path& Path() const { return FPath; }
  /// The path of a file name inside the folder, as a string.
  std::string operator/(const std::string& name) const { return (FPath / name).string(); }

private:
  fs::path FPath;
};

/// Makes a folder the current one for its lifetime.
class TScopedChdir {
public:
  explicit TScopedChdir(const fs::path& dir) : FPrevious(fs::current_path()) {
    fs::current_path(dir);
  }
  ~TScopedChdir() {
    std::error_code ec;
    fs::current_path(FPrevious, ec);
  }
  TScopedChdir(const TScopedChdir&) = delete;
  TScopedChdir& operator=(const TScopedChdir&) = delete;

private:
  fs::path FPrevious;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
  out.close();
  // The encoder writes a source's permissions into its begin line: keep
  // them the usual ones whatever the umask.
  std::error_code ec;
  fs::permissions(path, fs::perms(0644), ec);
}

/// Reproducible random bytes.
inline std::string RandomBytes(size_t size, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s)
    c = static_cast<char>(rng() & 0xFF);
  return s;
}

/// A checksum of a file's bytes (FNV-1a, 64 bits), to show a file unchanged.
inline uint64_t Checksum(const std::string& path) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : ReadFile(path)) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

} // namespace TestFiles
