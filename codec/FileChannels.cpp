#include "FileChannels.h"

#include "Exceptions.h"
#include "Kernels.h"

#include <algorithm>
#include <cstring>

using namespace FileApi;

namespace {

void CloseQuietly(THandle& handle) noexcept {
  if (handle != InvalidHandle) {
    Current().Close(handle);
    handle = InvalidHandle;
  }
}

} // namespace

// ---------------------------------------------------------------- text ----

TTextChannel::TTextChannel() : FBuffer(new char[BufferSize]) {}

TTextChannel::~TTextChannel() { Abandon(); }

void TTextChannel::Fail(int code) const { throw EInOutError(code, FPath); }

void TTextChannel::SetPath(const std::string& path) {
  Abandon();
  FPath = path;
}

void TTextChannel::Open(unsigned access, unsigned share,
                        TDisposition disposition, TState state) {
  if (IsOpen())
    CloseFile();
  THandle handle = InvalidHandle;
  if (const int code =
          Current().Open({FPath, access, share, disposition}, handle))
    Fail(code);
  FHandle = handle;
  FState = state;
  FPos = FEnd = 0;
  FEof = false;
  FFindLineStop = Kernels::Active().FindLineStop;
}

void TTextChannel::OpenRead() {
  Open(AccessRead, ShareWrite, TDisposition::OpenExisting, TState::Reading);
}

void TTextChannel::OpenWrite() {
  Open(AccessWrite, ShareRead, TDisposition::CreateAlways, TState::Writing);
}

bool TTextChannel::Refill() {
  FPos = FEnd = 0;
  if (FEof)
    return false;
  size_t got = 0;
  if (const int code = Current().Read(FHandle, FBuffer.get(), BufferSize, got))
    Fail(code);
  FEnd = got;
  if (got == 0)
    FEof = true;
  return got != 0;
}

bool TTextChannel::AtEndSlow() {
  if (FState != TState::Reading)
    Fail(IoCode::NotOpenForInput);
  if (FPos == FEnd && !Refill())
    return true;
  if (FBuffer[FPos] == CtrlZ) {
    // Nothing after a Ctrl-Z is text: the channel stays at its end.
    FEof = true;
    FPos = FEnd;
    return true;
  }
  return false;
}

std::string_view TTextChannel::ReadLineViewSlow() {
  if (FState != TState::Reading)
    Fail(IoCode::NotOpenForInput);
  bool assembling = false;
  for (;;) {
    if (FPos == FEnd && !Refill()) {
      if (!assembling)
        FLine.clear();
      return FLine;
    }
    const char* const data = FBuffer.get();
    const size_t i = FPos + FFindLineStop(data + FPos, FEnd - FPos);
    const std::string_view piece(data + FPos, i - FPos);
    if (i == FEnd) {
      // The line goes on past the buffer.
      if (!assembling)
        FLine.assign(piece);
      else
        FLine.append(piece);
      assembling = true;
      FPos = FEnd;
      continue;
    }
    const char stop = data[i];
    if (stop == CtrlZ) {
      FEof = true;
      FPos = FEnd = 0;
      if (!assembling)
        FLine.assign(piece);
      else
        FLine.append(piece);
      return FLine;
    }
    FPos = i + 1;
    if (stop == CR && FPos == FEnd) {
      // The LF that may pair with this CR is in the next block.
      if (!assembling)
        FLine.assign(piece);
      else
        FLine.append(piece);
      if (Refill() && FBuffer[FPos] == LF)
        ++FPos;
      return FLine;
    }
    if (stop == CR && data[FPos] == LF)
      ++FPos;
    if (!assembling)
      return piece;
    FLine.append(piece);
    return FLine;
  }
}

void TTextChannel::ReadLine(std::string& line) { line.assign(ReadLineView()); }

void TTextChannel::Flush() {
  size_t done = 0;
  while (done < FEnd) {
    size_t written = 0;
    if (const int code = Current().Write(FHandle, FBuffer.get() + done,
                                         FEnd - done, written))
      Fail(code);
    if (written == 0)
      Fail(IoCode::DiskFull);
    done += written;
  }
  FEnd = 0;
}

char* TTextChannel::Reserve(size_t size) {
  if (FState != TState::Writing)
    Fail(FState == TState::Closed ? IoCode::FileNotOpen
                                  : IoCode::NotOpenForOutput);
  if (BufferSize - FEnd < size)
    Flush();
  return FBuffer.get() + FEnd;
}

void TTextChannel::WriteLine(std::string_view line) {
  if (FState != TState::Writing)
    Fail(FState == TState::Closed ? IoCode::FileNotOpen
                                  : IoCode::NotOpenForOutput);
  while (!line.empty()) {
    if (FEnd == BufferSize)
      Flush();
    const size_t n = std::min(line.size(), BufferSize - FEnd);
    std::memcpy(FBuffer.get() + FEnd, line.data(), n);
    FEnd += n;
    line.remove_prefix(n);
  }
  char* out = Reserve(2);
  out[0] = CR;
  out[1] = LF;
  FEnd += 2;
}

void TTextChannel::CloseFile() {
  if (FState == TState::Closed)
    Fail(IoCode::FileNotOpen);
  int code = 0;
  if (FState == TState::Writing) {
    try {
      Flush();
    } catch (...) {
      Abandon();
      throw;
    }
  }
  code = Current().Close(FHandle);
  FHandle = InvalidHandle;
  FState = TState::Closed;
  FPos = FEnd = 0;
  if (code)
    Fail(code);
}

void TTextChannel::Abandon() noexcept {
  CloseQuietly(FHandle);
  FState = TState::Closed;
  FPos = FEnd = 0;
}

// ---------------------------------------------------------------- byte ----

TByteChannel::TByteChannel() : FBuffer(new uint8_t[BufferSize]) {}

TByteChannel::~TByteChannel() { Abandon(); }

void TByteChannel::Fail(int code) const { throw EInOutError(code, FPath); }

void TByteChannel::SetPath(const std::string& path) {
  Abandon();
  FPath = path;
}

void TByteChannel::Open(unsigned access, TDisposition disposition,
                        TOpenCheck check, unsigned createMode) {
  if (IsOpen())
    CloseFile();
  THandle handle = InvalidHandle;
  if (const int code = Current().Open(
          {FPath, access, ShareRead, disposition, check, createMode}, handle))
    Fail(code);
  FHandle = handle;
  FMode = TMode::Idle;
  FPos = FEnd = 0;
}

void TByteChannel::OpenRead() {
  // Reading a source needs read access only, so a read-only file can be
  // encoded; sharing only reading still keeps anyone from writing it.
  Open(AccessRead, TDisposition::OpenExisting, TOpenCheck::None, 0);
}

void TByteChannel::OpenWrite(TOpenCheck check, unsigned createMode) {
  Open(AccessRead | AccessWrite, TDisposition::CreateAlways, check,
       createMode);
}

std::optional<unsigned> TByteChannel::Permissions() const {
  CheckOpen();
  return Current().Permissions(FHandle);
}

void TByteChannel::CheckOpen() const {
  if (!IsOpen())
    Fail(IoCode::FileNotOpen);
}

void TByteChannel::ToReading() {
  if (FMode == TMode::Writing)
    Flush();
  if (FMode != TMode::Reading) {
    FMode = TMode::Reading;
    FPos = FEnd = 0;
  }
}

void TByteChannel::ToWriting() {
  if (FMode == TMode::Reading) {
    // Give back what was read ahead, so the write lands at the position.
    if (FEnd > FPos)
      if (const int code = Current().Seek(
              FHandle, -static_cast<int64_t>(FEnd - FPos)))
        Fail(code);
  }
  if (FMode != TMode::Writing) {
    FMode = TMode::Writing;
    FPos = FEnd = 0;
  }
}

size_t TByteChannel::ReadFromFile(uint8_t* data, size_t size) {
  size_t total = 0;
  while (total < size) {
    size_t got = 0;
    if (const int code = Current().Read(FHandle, data + total, size - total, got))
      Fail(code);
    if (got == 0)
      break;
    total += got;
  }
  return total;
}

void TByteChannel::ReadByte(uint8_t& b) {
  CheckOpen();
  ToReading();
  if (FPos == FEnd) {
    FPos = 0;
    FEnd = ReadFromFile(FBuffer.get(), BufferSize);
    if (FEnd == 0)
      Fail(IoCode::ReadBeyondEnd);
  }
  b = FBuffer[FPos++];
}

size_t TByteChannel::ReadBlock(uint8_t* data, size_t size) {
  CheckOpen();
  ToReading();
  const size_t buffered = std::min(size, FEnd - FPos);
  std::memcpy(data, FBuffer.get() + FPos, buffered);
  FPos += buffered;
  return buffered + ReadFromFile(data + buffered, size - buffered);
}

bool TByteChannel::AtEnd() {
  CheckOpen();
  ToReading();
  if (FPos < FEnd)
    return false;
  FPos = 0;
  FEnd = ReadFromFile(FBuffer.get(), BufferSize);
  return FEnd == 0;
}

void TByteChannel::Flush() {
  size_t done = 0;
  while (done < FEnd) {
    size_t written = 0;
    if (const int code =
            Current().Write(FHandle, FBuffer.get() + done, FEnd - done, written))
      Fail(code);
    if (written == 0)
      Fail(IoCode::DiskFull);
    done += written;
  }
  FEnd = 0;
}

uint8_t* TByteChannel::ReserveSlow(size_t size) {
  CheckOpen();
  ToWriting();
  if (BufferSize - FEnd < size)
    Flush();
  return FBuffer.get() + FEnd;
}

void TByteChannel::WriteByte(uint8_t b) {
  *Reserve(1) = b;
  ++FEnd;
}

void TByteChannel::WriteBlock(const uint8_t* data, size_t size) {
  CheckOpen();
  ToWriting();
  while (size > 0) {
    if (FEnd == BufferSize)
      Flush();
    const size_t n = std::min(size, BufferSize - FEnd);
    std::memcpy(FBuffer.get() + FEnd, data, n);
    FEnd += n;
    data += n;
    size -= n;
  }
}

void TByteChannel::CloseFile() {
  CheckOpen();
  if (FMode == TMode::Writing) {
    try {
      Flush();
    } catch (...) {
      Abandon();
      throw;
    }
  }
  const int code = Current().Close(FHandle);
  FHandle = InvalidHandle;
  FMode = TMode::Idle;
  FPos = FEnd = 0;
  if (code)
    Fail(code);
}

void TByteChannel::Abandon() noexcept {
  CloseQuietly(FHandle);
  FMode = TMode::Idle;
  FPos = FEnd = 0;
}
