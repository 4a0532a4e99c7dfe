#include "cli/ConsoleWin32.h"

#include "files/WinText.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace Console {

namespace {

/// How many bytes at the end of text begin a UTF-8 sequence that is not
/// complete yet; they wait for the rest.
size_t IncompleteTail(const std::string& text) {
  const size_t size = text.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(text[size - back]);
    if ((c & 0xC0) == 0x80)
      continue; // a continuation byte: look further back
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

/// Hands size units from data to write(at, count, written) until all are
/// out; false when a call fails or takes nothing.
template <class TUnit, class TWrite>
bool WriteAll(const TUnit* data, size_t size, TWrite write) {
  for (size_t done = 0; done < size;) {
    DWORD written = 0;
    if (!write(data + done, static_cast<DWORD>(size - done), written) || written == 0)
      return false;
    done += written;
  }
  return true;
}

} // namespace

TStdHandleBuf::TStdHandleBuf(unsigned long which) : FHandle(::GetStdHandle(which)) {
  DWORD mode = 0;
  FConsole = FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE &&
             ::GetConsoleMode(FHandle, &mode);
}

TStdHandleBuf::~TStdHandleBuf() { sync(); }

bool TStdHandleBuf::EnableEscapes() {
  DWORD mode = 0;
  return FConsole && ::GetConsoleMode(FHandle, &mode) &&
         ::SetConsoleMode(FHandle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

TStdHandleBuf::int_type TStdHandleBuf::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof()))
    FPending.push_back(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

std::streamsize TStdHandleBuf::xsputn(const char* s, std::streamsize n) {
  FPending.append(s, static_cast<size_t>(n));
  return n;
}

int TStdHandleBuf::sync() {
  if (FHandle == nullptr || FHandle == INVALID_HANDLE_VALUE) {
    FPending.clear();
    return 0;
  }
  bool ok;
  if (FConsole) {
    const size_t ready = FPending.size() - IncompleteTail(FPending);
    const std::wstring wide = WinText::WideFromUtf8(std::string_view(FPending).substr(0, ready));
    ok = WriteAll(wide.data(), wide.size(), [&](const wchar_t* at, DWORD count, DWORD& written) {
      return ::WriteConsoleW(FHandle, at, count, &written, nullptr);
    });
    FPending.erase(0, ready);
  } else {
    ok = WriteAll(FPending.data(), FPending.size(), [&](const char* at, DWORD count, DWORD& written) {
      return ::WriteFile(FHandle, at, count, &written, nullptr);
    });
    FPending.clear();
  }
  return ok ? 0 : -1;
}

} // namespace Console
