#pragma once

// Helpers of the fault tests: running the command-line program in-process,
// proving files unchanged, counting open descriptors, a watchdog against
// hangs and a file layer that fails one chosen call.

#include "tests/support/CliRun.h"
#include "worker/DisplayText.h"
#include "files/FileApi.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include "cli/Process.h"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Reliability {

namespace fs = std::filesystem;

using TArgs = std::vector<std::string>;
using TestCli::RunCli;
using TestCli::TCliResult;

/// "ombrel-cli: PATH: MESSAGE.\n", the shape of every failure line, the
/// path as messages show it.
inline std::string FailureLine(const std::string& path, const std::string& message) {
  return "ombrel-cli: " + DisplayText::ForDisplay(path) + ": " + message + ".\n";
}

/// Checksums files when made; Changed() names those that differ now (a
/// file that vanished counts as changed).
class TUnchanged {
public:
  explicit TUnchanged(std::vector<std::string> paths) : FPaths(std::move(paths)) {
    for (const std::string& p : FPaths)
      FSums[p] = TestFiles::Checksum(p);
  }
  std::vector<std::string> Changed() const {
    std::vector<std::string> changed;
    for (const std::string& p : FPaths)
      if (!fs::is_regular_file(p) || TestFiles::Checksum(p) != FSums.at(p))
        changed.push_back(p);
    return changed;
  }

private:
  std::vector<std::string> FPaths;
  std::map<std::string, uint64_t> FSums;
};

/// The names in a folder, sorted: a file left beside a destination shows.
inline std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// How many descriptors (handles on Windows) the process holds: a run that
/// leaked one shows.
inline size_t OpenDescriptors() {
#ifdef _WIN32
  // The valid handle values that are files or folders (Wine does not
  // count handles for GetProcessHandleCount, and keeps some of other kinds
  // that it makes on first use); the system hands out the lowest free
  // value, so a leaked one shows among the first few hundred.
  size_t n = 0;
  for (uintptr_t value = 4; value < 1024; value += 4) {
    const auto handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (::GetHandleInformation(handle, &flags) && ::GetFileType(handle) == FILE_TYPE_DISK)
      ++n;
  }
  return n;
#else
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
#endif
}

/// Ends the test process if it blocks (an open on a FIFO, say), so a hang
/// fails in seconds rather than at the CTest timeout.
class TWatchdog {
public:
  explicit TWatchdog(unsigned seconds)
      : FThread([this, seconds] {
          std::unique_lock lock(FMutex);
          if (!FWake.wait_for(lock, std::chrono::seconds(seconds), [this] { return FDone; })) {
            std::fputs("watchdog: the test blocked\n", stderr);
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard lock(FMutex);
      FDone = true;
    }
    FWake.notify_one();
    FThread.join();
  }
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

private:
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FDone = false;
  std::thread FThread;
};

using TestFiles::TScopedChdir;

/// Which call of the file layer a fault hits.
enum class TCall { Open, Read, Write, Close };

inline const char* CallName(TCall call) {
  switch (call) {
  case TCall::Open: return "open";
  case TCall::Read: return "read";
  case TCall::Write: return "write";
  case TCall::Close: return "close";
  }
  return "?";
}

/// Passes calls to the system's layer, except the first call of one kind on
/// one path (as the channel spells it), which fails with the given code. A
/// failed close still releases the descriptor, as close(2) does; a failed
/// commit puts nothing in place.
class TFaultFileApi final : public FileApi::TPassThroughFileApi {
public:
  TFaultFileApi(TCall call, std::string path, int code)
      : FCall(call), FPath(std::move(path)), FCode(code) {}

  bool Fired() const { return FFired; }

  int Open(const FileApi::TOpenRequest& request, FileApi::THandle& handle) override {
    if (Hits(TCall::Open, request.Path)) {
      handle = FileApi::InvalidHandle;
      return FCode;
    }
    const int code = FileApi::System().Open(request, handle);
    if (code == 0)
      FPaths[handle] = request.Path;
    return code;
  }
  int Duplicate(FileApi::THandle handle, FileApi::THandle& copy) override {
    const int code = FileApi::System().Duplicate(handle, copy);
    if (code == 0)
      FPaths[copy] = FPaths[handle];
    return code;
  }
  int Read(FileApi::THandle handle, void* buffer, size_t size, size_t& got) override {
    if (Hits(TCall::Read, FPaths[handle])) {
      got = 0;
      return FCode;
    }
    return FileApi::System().Read(handle, buffer, size, got);
  }
  int Write(FileApi::THandle handle, const void* buffer, size_t size,
            size_t& written) override {
    if (Hits(TCall::Write, FPaths[handle])) {
      written = 0;
      return FCode;
    }
    return FileApi::System().Write(handle, buffer, size, written);
  }
  /// A failed close of a file written drops it, as a failed commit does.
  int Close(FileApi::THandle handle) override {
    const bool fail = Hits(TCall::Close, FPaths[handle]);
    FPaths.erase(handle);
    const int code = FileApi::System().Close(handle);
    return fail ? FCode : code;
  }
  int Commit(FileApi::THandle handle) override {
    const bool fail = Hits(TCall::Close, FPaths[handle]);
    FPaths.erase(handle);
    if (fail) {
      FileApi::System().Close(handle);
      return FCode;
    }
    return FileApi::System().Commit(handle);
  }

private:
  bool Hits(TCall call, const std::string& path) {
    if (FFired || call != FCall || path != FPath)
      return false;
    FFired = true;
    return true;
  }

  TCall FCall;
  std::string FPath;
  int FCode;
  bool FFired = false;
  std::map<FileApi::THandle, std::string> FPaths;
};

/// Reads the source slowly, in small pieces, and calls ready at its third
/// read (the run has opened its destination by then), so that a process
/// can be ended in the middle of the run.
class TSlowRun final : public FileApi::TPassThroughFileApi {
public:
  TSlowRun(std::string source, std::function<void()> ready)
      : FSource(std::move(source)), FReady(std::move(ready)) {}
  int Open(const FileApi::TOpenRequest& request, FileApi::THandle& handle) override {
    const int code = FileApi::System().Open(request, handle);
    if (code == 0 && request.Path == FSource)
      FSourceHandle = handle;
    return code;
  }
  int Duplicate(FileApi::THandle handle, FileApi::THandle& copy) override {
    const int code = FileApi::System().Duplicate(handle, copy);
    if (code == 0 && handle == FSourceHandle)
      FSourceHandle = copy;
    return code;
  }
  int Read(FileApi::THandle handle, void* buffer, size_t size, size_t& got) override {
    if (handle != FSourceHandle)
      return FileApi::System().Read(handle, buffer, size, got);
    if (++FReads == 3)
      FReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return FileApi::System().Read(handle, buffer, std::min<size_t>(size, 4096), got);
  }

private:
  std::string FSource;
  std::function<void()> FReady;
  int FReads = 0;
  FileApi::THandle FSourceHandle = FileApi::InvalidHandle;
};

/// Records the calls that create, flush, move and copy a new file, in
/// their order, and fails the first call of each name given with its code
/// (an errno value on POSIX, a Win32 code on Windows).
class TCallRecorder final : public FileApi::TCallWatch {
public:
  explicit TCallRecorder(std::map<std::string, int> failing = {})
      : FFailing(std::move(failing)) {}
  int Before(const char* name) override {
    FCalls.emplace_back(name);
    const auto it = FFailing.find(name);
    if (it == FFailing.end())
      return 0;
    const int code = it->second;
    FFailing.erase(it);
    return code;
  }
  const std::vector<std::string>& Calls() const { return FCalls; }

private:
  std::map<std::string, int> FFailing;
  std::vector<std::string> FCalls;
};

/// Points the temporary folder (where a destination whose folder takes no
/// new file is staged) at another folder for its lifetime.
class TScopedTempFolder {
public:
#ifdef _WIN32
  explicit TScopedTempFolder(const fs::path& folder) {
    FPrevious.resize(32768);
    const DWORD n = ::GetEnvironmentVariableW(L"TMP", FPrevious.data(),
                                              static_cast<DWORD>(FPrevious.size()));
    FHad = n > 0;
    FPrevious.resize(n);
    ::SetEnvironmentVariableW(L"TMP", folder.wstring().c_str());
  }
  ~TScopedTempFolder() { ::SetEnvironmentVariableW(L"TMP", FHad ? FPrevious.c_str() : nullptr); }

private:
  std::wstring FPrevious;
#else
  explicit TScopedTempFolder(const fs::path& folder) {
    if (const char* previous = std::getenv("TMPDIR")) {
      FHad = true;
      FPrevious = previous;
    }
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TScopedTempFolder() {
    if (FHad)
      ::setenv("TMPDIR", FPrevious.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

private:
  std::string FPrevious;
#endif
  bool FHad = false;

public:
  TScopedTempFolder(const TScopedTempFolder&) = delete;
  TScopedTempFolder& operator=(const TScopedTempFolder&) = delete;
};

#ifndef _WIN32

/// A signal that dumps core (QUIT, XCPU) must leave no core file where
/// the tests run: for a child process about to be ended by one.
inline void NoCoreFiles() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

/// Starts the command line in a child process that reads its source
/// slowly; returns once the run is under way. With prepare the child first
/// sets up its process as ombrel-cli's main does (signals, descriptors).
inline pid_t StartSlowRun(const std::vector<std::string>& args,
                          const std::string& source, bool prepare = false) {
  int ready[2];
  if (::pipe(ready) != 0)
    return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    NoCoreFiles();
    if (prepare)
      Process::Prepare();
    TSlowRun layer(source, [fd = ready[1]] {
      [[maybe_unused]] const auto n = ::write(fd, "r", 1);
      ::close(fd);
    });
    FileApi::TScopedFileApi scoped(layer);
    std::_Exit(RunCli(args).Status);
  }
  ::close(ready[1]);
  char c;
  [[maybe_unused]] const auto n = ::read(ready[0], &c, 1);
  ::close(ready[0]);
  return child;
}

/// The wait status of a child process that ends.
inline int WaitFor(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

inline int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

#endif

} // namespace Reliability
