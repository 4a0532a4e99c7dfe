#pragma once

// Every I/O code the file layer and the channels report, with the text the
// user sees for it (EInOutError::MessageFor). The codes are Win32's: a
// Windows file layer reports the system's codes as they are, the POSIX one
// maps errno onto them. A code without a text of its own reads "I/O error N".

// X(name, code, text or nullptr, reason or nullptr). The reason says in
// plain words what a code with no text of its own means, for a front end
// to show beside the number (EInOutError::ReasonFor). 223 has a text of its
// own, the one Unix tools give for a file past the size limit (ulimit -f)
// or the file system's. RefusedNotRegular is
// the file layer's own: an open with TOpenCheck::RegularNoFollow met a
// link or something that is not a regular file.
#define OMBREL_IO_CODES(X)                                                     \
  X(RefusedNotRegular, -1, nullptr, nullptr)                                  \
  X(FileNotFound, 2, "File not found", nullptr)                               \
  X(PathNotFound, 3, "Invalid filename", nullptr)                             \
  X(TooManyOpenFiles, 4, "Too many open files", nullptr)                      \
  X(AccessDenied, 5, "File access denied", nullptr)                           \
  X(InvalidHandle, 6, nullptr, "the file is not open for that")               \
  X(NotReady, 21, nullptr, "the device is not ready")                         \
  X(GenFailure, 31, nullptr, "the system could not do it")                    \
  X(SharingViolation, 32, nullptr, "the file is in use")                      \
  X(FileExists, 80, nullptr, "the file exists")                               \
  X(BrokenPipe, 109, nullptr, "the pipe has been ended")                      \
  X(InvalidParameter, 87, nullptr, "the system refused the request")          \
  X(ReadBeyondEnd, 100, "Read beyond end of file", nullptr)                   \
  X(DiskFull, 101, "Disk full", nullptr)                                      \
  X(FileNotOpen, 103, nullptr, "the file is not open")                        \
  X(NotOpenForInput, 104, nullptr, "the file is not open for reading")        \
  X(NotOpenForOutput, 105, nullptr, "the file is not open for writing")       \
  X(DiskFullSystem, 112, nullptr, "no space left on the device")              \
  X(InvalidName, 123, nullptr, "the name is not valid")                       \
  X(AlreadyExists, 183, nullptr, "a file of that name exists")                \
  X(FileTooLarge, 223, "File too large", nullptr)                             \
  X(NoReader, 232, nullptr, "nothing reads the pipe any more")                \
  X(FileCutShort, 1006, nullptr, "the file was cut short while it was read")  \
  X(IoDevice, 1117, nullptr, "the device reported an error")                  \
  X(CantResolveFilename, 1921, nullptr, "too many symbolic links")

namespace IoCode {

#define OMBREL_IO_CODE_NAME(name, code, text, reason) inline constexpr int name = code;
OMBREL_IO_CODES(OMBREL_IO_CODE_NAME)
#undef OMBREL_IO_CODE_NAME

} // namespace IoCode
