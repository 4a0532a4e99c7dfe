#pragma once

// Windows only: the standard handles as output streams of UTF-8 text.

#include <streambuf>
#include <string>

namespace Console {

/// A stream buffer on a standard handle. On a console the UTF-8 text goes
/// out as UTF-16 through WriteConsoleW, so that any name shows as it is
/// whatever the console's code page; redirected, the bytes go out as they
/// are (UTF-8, no CR added).
class TStdHandleBuf final : public std::streambuf {
public:
  /// which: STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
  explicit TStdHandleBuf(unsigned long which);
  ~TStdHandleBuf() override;
  TStdHandleBuf(const TStdHandleBuf&) = delete;
  TStdHandleBuf& operator=(const TStdHandleBuf&) = delete;

  bool IsConsole() const noexcept { return FConsole; }
  /// Lets the console take the escape sequences a progress bar uses;
  /// false when it cannot (an old console, or no console).
  bool EnableEscapes();

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

private:
  void* FHandle;
  bool FConsole = false;
  std::string FPending;
};

} // namespace Console
