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
