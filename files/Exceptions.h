#pragma once

#include "files/IoCodes.h"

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

/// A failed file operation. ErrorCode() is the I/O code (IoCodes.h: 2 file
/// not found, 32 sharing violation, 100 read beyond end, ...); the message is
/// the one that code stands for.
class EInOutError : public Exception {
public:
  EInOutError(int code, std::string path);
  int ErrorCode() const noexcept { return FErrorCode; }

  /// The user's text for an I/O code: "File not found", "I/O error 32", ...
  static std::string MessageFor(int code);
  /// The reason for a code whose message is only its number, in plain
  /// words ("the file is in use" for 32), for a front end to show beside
  /// the number; nullptr for a code with a message of its own or none known.
  static const char* ReasonFor(int code);

private:
  int FErrorCode;
};

/// A write to standard output that failed because nothing reads it any
/// more (a pipe's reader ended: "| head"). Not a failure to tell: nobody
/// wants more, and a command line stops at once and quietly, as Unix
/// tools ended by SIGPIPE do. A destination named by a path is no such
/// case: its failure is said.
class EReaderGone : public EInOutError {
public:
  using EInOutError::EInOutError;
};

/// A destination that may be damaged: the copy of its new content into it
/// (where its folder takes no new file) failed part-way. The message says
/// the cause and names the file that keeps the whole new content.
class EDestinationDamaged : public Exception {
public:
  EDestinationDamaged(int code, std::string path, const std::string& kept);
  int ErrorCode() const noexcept { return FErrorCode; }

private:
  int FErrorCode;
};
/// What a front end says of a failure: its message, and after an I/O code
/// that reads only as its number the reason in plain words, in brackets
/// ("I/O error 32 (the file is in use)").
std::string FailureText(const std::exception& e);
