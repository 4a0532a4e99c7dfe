#include "files/Exceptions.h"

EInOutError::EInOutError(int code, std::string path)
    : Exception(MessageFor(code), std::move(path)), FErrorCode(code) {}

namespace {

std::string DamagedMessage(int code, const std::string& kept) {
  std::string message = EInOutError::MessageFor(code);
  if (const char* reason = EInOutError::ReasonFor(code))
    message += std::string(" (") + reason + ")";
  return message + "; the destination may be damaged: its new content is kept in " + kept;
}

} // namespace

EDestinationDamaged::EDestinationDamaged(int code, std::string path, const std::string& kept)
    : Exception(DamagedMessage(code, kept), std::move(path)), FErrorCode(code) {}

std::string EInOutError::MessageFor(int code) {
  switch (code) {
#define OMBREL_IO_CODE_TEXT(name, value, text, reason)                         \
  case value:                                                                  \
    if (const char* own = text)                                                \
      return own;                                                              \
    break;
    OMBREL_IO_CODES(OMBREL_IO_CODE_TEXT)
#undef OMBREL_IO_CODE_TEXT
  }
  return "I/O error " + std::to_string(code);
}

std::string FailureText(const std::exception& e) {
  std::string text = e.what();
  if (const auto* io = dynamic_cast<const EInOutError*>(&e))
    if (const char* reason = EInOutError::ReasonFor(io->ErrorCode()))
      text += std::string(" (") + reason + ")";
  return text;
}

const char* EInOutError::ReasonFor(int code) {
  switch (code) {
#define OMBREL_IO_CODE_REASON(name, value, text, reason)                       \
  case value:                                                                  \
    return reason;
    OMBREL_IO_CODES(OMBREL_IO_CODE_REASON)
#undef OMBREL_IO_CODE_REASON
  }
  return nullptr;
}
