#pragma once

// Small helpers for tests that work on real files in a temporary folder.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "files/NameRules.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace TestFiles {

namespace fs = std::filesystem;

/// A fresh folder under the system's temporary folder, removed with its
/// contents at the end of the scope.
class TScopedTempDir {
public:
  TScopedTempDir() {
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      const fs::path path = fs::temp_directory_path() /
                            ("ombrel-test-" + std::to_string(random()) + "-" +
                             std::to_string(random()));
      if (fs::create_directory(path)) {
        FPath = path;
        break;
      }
      if (attempt == 100)
        throw std::runtime_error("no fresh temporary folder");
    }
  }
  ~TScopedTempDir() {
    std::error_code ec;
#ifdef _WIN32
    // In the long form, so that paths past 260 characters inside go too.
    RemoveTree(L"\\\\?\\" + FPath.wstring());
#else
    fs::remove_all(FPath, ec);
#endif
  }
  TScopedTempDir(const TScopedTempDir&) = delete;
  TScopedTempDir& operator=(const TScopedTempDir&) = delete;

  const fs::path& Path() const { return FPath; }
  /// The path of a file name inside the folder, as the program spells paths
  /// (UTF-8 on Windows).
  std::string operator/(const std::string& name) const {
    return NameRules::PathString(FPath / NameRules::NativePath(name));
  }

private:
#ifdef _WIN32
  static void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
          continue;
        const std::wstring path = folder + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveTree(path);
        else
          ::DeleteFileW(path.c_str());
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(folder.c_str());
  }
#endif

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
  std::ifstream in(NameRules::NativePath(path), std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(NameRules::NativePath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
  out.close();
  // The encoder writes a source's permissions into its begin line: keep
  // them the usual ones whatever the umask.
  std::error_code ec;
  fs::permissions(NameRules::NativePath(path), fs::perms(0644), ec);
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
