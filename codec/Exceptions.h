#pragma once

#include <stdexcept>
#include <string>

/// Base of every failure the user sees. The message is the text shown to the
/// user (without the final full stop, which the front ends append); Path()
/// names the file the failure is about, or is empty.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message, std::string path = {})
      : std::runtime_error(message), FPath(std::move(path)) {}
  const std::string& Path() const noexcept { return FPath; }

private:
  std::string FPath;
};

/// A failed file operation. ErrorCode() is the Win32-style I/O code (2 file
/// not found, 32 sharing violation, 100 read beyond end, ...); the message is
/// the one that code stands for.
class EInOutError : public Exception {
public:
  EInOutError(int code, std::string path);
  int ErrorCode() const noexcept { return FErrorCode; }

  /// The user's text for an I/O code: "File not found", "I/O error 32", ...
  static std::string MessageFor(int code);

private:
  int FErrorCode;
};

/// I/O codes raised by the channels themselves, not by the system.
namespace IoCode {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int SharingViolation = 32;
inline constexpr int DiskFullSystem = 112;
inline constexpr int ReadBeyondEnd = 100;
inline constexpr int DiskFull = 101;
inline constexpr int FileNotOpen = 103;
inline constexpr int NotOpenForInput = 104;
inline constexpr int NotOpenForOutput = 105;
} // namespace IoCode

/// The reason for an I/O code whose message is only its number, in plain
/// words ("the file is in use" for 32), for a front end to show beside the
/// number; nullptr for a code with a message of its own or none known.
const char* IoErrorReason(int code);
