#pragma once

// Every I/O code the file layer and the channels report, with the text the
// user sees for it (EInOutError::MessageFor). The codes are Win32's: a
// Windows file layer reports the system's codes as they are, the POSIX one
// maps errno onto them. A code without a text of its own reads "I/O error N".

// X(name, code, text or nullptr). RefusedNotRegular is the file layer's
// own: an open with TOpenCheck::RegularNoFollow met a link or something
// that is not a regular file.
#define OMBREL_IO_CODES(X)                                                     \
  X(RefusedNotRegular, -1, nullptr)                                           \
  X(FileNotFound, 2, "File not found")                                        \
  X(PathNotFound, 3, "Invalid filename")                                      \
  X(TooManyOpenFiles, 4, "Too many open files")                               \
  X(AccessDenied, 5, "File access denied")                                    \
  X(InvalidHandle, 6, nullptr)                                                \
  X(NotReady, 21, nullptr)                                                    \
  X(GenFailure, 31, nullptr)                                                  \
  X(SharingViolation, 32, nullptr)                                            \
  X(FileExists, 80, nullptr)                                                  \
  X(InvalidParameter, 87, nullptr)                                            \
  X(ReadBeyondEnd, 100, "Read beyond end of file")                            \
  X(DiskFull, 101, "Disk full")                                               \
  X(FileNotOpen, 103, nullptr)                                                \
  X(NotOpenForInput, 104, nullptr)                                            \
  X(NotOpenForOutput, 105, nullptr)                                           \
  X(DiskFullSystem, 112, nullptr)                                             \
  X(InvalidName, 123, nullptr)                                                \
  X(FileTooLarge, 223, nullptr)                                               \
  X(IoDevice, 1117, nullptr)                                                  \
  X(CantResolveFilename, 1921, nullptr)

namespace IoCode {

#define OMBREL_IO_CODE_NAME(name, code, text) inline constexpr int name = code;
OMBREL_IO_CODES(OMBREL_IO_CODE_NAME)
#undef OMBREL_IO_CODE_NAME

} // namespace IoCode
