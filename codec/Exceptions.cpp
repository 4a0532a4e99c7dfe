#include "Exceptions.h"

EInOutError::EInOutError(int code, std::string path)
    : Exception(MessageFor(code), std::move(path)), FErrorCode(code) {}

std::string EInOutError::MessageFor(int code) {
  switch (code) {
#define OMBREL_IO_CODE_TEXT(name, value, text)                                 \
  case value:                                                                  \
    if (const char* own = text)                                                \
      return own;                                                              \
    break;
    OMBREL_IO_CODES(OMBREL_IO_CODE_TEXT)
#undef OMBREL_IO_CODE_TEXT
  }
  return "I/O error " + std::to_string(code);
}

const char* IoErrorReason(int code) {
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
  case IoCode::IoDevice: return "the device reported an error";
  case IoCode::CantResolveFilename: return "too many symbolic links";
  default: return nullptr;
  }
}
