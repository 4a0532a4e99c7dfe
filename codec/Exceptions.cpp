#include "Exceptions.h"

EInOutError::EInOutError(int code, std::string path)
    : Exception(MessageFor(code), std::move(path)), FErrorCode(code) {}

std::string EInOutError::MessageFor(int code) {
  switch (code) {
  case IoCode::FileNotFound: return "File not found";
  case IoCode::PathNotFound: return "Invalid filename";
  case IoCode::TooManyOpenFiles: return "Too many open files";
  case IoCode::AccessDenied: return "File access denied";
  case IoCode::ReadBeyondEnd: return "Read beyond end of file";
  case IoCode::DiskFull: return "Disk full";
  default: return "I/O error " + std::to_string(code);
  }
}

const char* EInOutError::ReasonFor(int code) {
  switch (code) {
  case IoCode::InvalidHandle: return "the file is not open for that";
  case IoCode::NotReady: return "the device is not ready";
  case IoCode::GenFailure: return "the system could not do it";
  case IoCode::SharingViolation: return "the file is in use";
  case IoCode::FileExists: return "the file exists";
  case IoCode::InvalidParameter: return "the system refused the request";
  case IoCode::FileNotOpen: return "the file is not open";
  case IoCode::NotOpenForInput: return "the file is not open for reading";
  case IoCode::NotOpenForOutput: return "the file is not open for writing";
  case IoCode::DiskFullSystem: return "no space left on the device";
  case IoCode::InvalidName: return "the name is not valid";
  case IoCode::FileTooLarge: return "the file is too large";
  case IoCode::NoReader: return "nothing reads the pipe any more";
  case IoCode::IoDevice: return "the device reported an error";
  case IoCode::CantResolveFilename: return "too many symbolic links";
  default: return nullptr;
  }
}
