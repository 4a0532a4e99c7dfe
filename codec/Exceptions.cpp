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

const char* IoErrorReason(int code) {
  // The file layer's own codes for what the system reported.
  switch (code) {
  case 6: return "the file is not open for that";
  case 21: return "the device is not ready";
  case 31: return "the system could not do it";
  case IoCode::SharingViolation: return "the file is in use";
  case 80: return "the file exists";
  case 87: return "the system refused the request";
  case IoCode::FileNotOpen: return "the file is not open";
  case IoCode::NotOpenForInput: return "the file is not open for reading";
  case IoCode::NotOpenForOutput: return "the file is not open for writing";
  case IoCode::DiskFullSystem: return "no space left on the device";
  case 123: return "the name is not valid";
  case 223: return "the file is too large";
  case 1117: return "the device reported an error";
  case 1921: return "too many symbolic links";
  default: return nullptr;
  }
}
