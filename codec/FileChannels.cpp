#include "FileChannels.h"

#include "Exceptions.h"
#include "Kernels.h"

#include <algorithm>
#include <cstring>

using namespace FileApi;

// ---------------------------------------------------------------- file ----

template <class TByte>
void TChannelFile<TByte>::Fail(int code) const {
  throw EInOutError(code, FPath);
}

template <class TByte>
void TChannelFile<TByte>::Open(unsigned access, unsigned share,
                               TDisposition disposition, TOpenCheck check,
                               unsigned createMode) {
  THandle handle = InvalidHandle;
  if (const int code = Current().Open(
          {FPath, access, share, disposition, check, createMode}, handle))
    Fail(code);
  FHandle = handle;
}

template <class TByte>
void TChannelFile<TByte>::OpenStandard(TStandard which) {
  THandle handle = InvalidHandle;
  if (const int code = Current().OpenStandard(which, handle))
    Fail(code);
  FHandle = handle;
}

template <class TByte>
void TChannelFile<TByte>::OpenCopy(THandle handle) {
  THandle copy = InvalidHandle;
  if (const int code = Current().Duplicate(handle, copy))
    Fail(code);
  FHandle = copy;
}

template <class TByte>
std::optional<unsigned> TChannelFile<TByte>::Permissions() const {
  return Current().Permissions(FHandle);
}

template <class TByte>
std::optional<uint64_t> TChannelFile<TByte>::Size() const {
  return Current().Size(FHandle);
}

template <class TByte>
size_t TChannelFile<TByte>::Read(TByte* data, size_t size) {
  size_t got = 0;
  if (const int code = Current().Read(FHandle, data, size, got))
    Fail(code);
  return got;
}

template <class TByte>
void TChannelFile<TByte>::WriteBuffer(size_t size) {
  size_t done = 0;
  while (done < size) {
    size_t written = 0;
    if (const int code = Current().Write(FHandle, FBuffer.get() + done,
                                         size - done, written))
      Fail(code);
    if (written == 0)
      Fail(IoCode::DiskFull);
    done += written;
  }
}

template <class TByte>
void TChannelFile<TByte>::Append(const TByte* data, size_t size,
                                 size_t& pending) {
  while (size > 0) {
    if (pending == BufferSize) {
      WriteBuffer(pending);
      pending = 0;
    }
    const size_t n = std::min(size, BufferSize - pending);
    std::memcpy(FBuffer.get() + pending, data, n);
    pending += n;
    data += n;
    size -= n;
  }
}

template <class TByte>
void TChannelFile<TByte>::Seek(int64_t delta) {
  if (const int code = Current().Seek(FHandle, delta))
    Fail(code);
}

template <class TByte>
void TChannelFile<TByte>::Close(size_t pending) {
  try {
    WriteBuffer(pending);
  } catch (...) {
    Release();
    throw;
  }
  const int code = Current().Close(FHandle);
  FHandle = InvalidHandle;
  if (code)
    Fail(code);
}

template <class TByte>
void TChannelFile<TByte>::Release() noexcept {
  if (FHandle != InvalidHandle) {
    Current().Close(FHandle);
    FHandle = InvalidHandle;
  }
}

template class TChannelFile<char>;
template class TChannelFile<uint8_t>;

// ---------------------------------------------------------------- text ----

void TTextChannel::SetPath(const std::string& path) {
  Abandon();
  FFile.SetPath(path);
}

template <class TOpen> void TTextChannel::OpenBy(TOpen open, TState state) {
  if (IsOpen())
    CloseFile();
  open();
  FState = state;
  FPos = FEnd = 0;
  FBufferStart = 0;
  FEof = false;
  FFindLineStop = Kernels::Active().FindLineStop;
}

void TTextChannel::Open(unsigned access, unsigned share,
                        TDisposition disposition, TState state) {
  OpenBy([&] { FFile.Open(access, share, disposition); }, state);
}

void TTextChannel::OpenRead() {
  Open(AccessRead, ShareWrite, TDisposition::OpenExisting, TState::Reading);
}

void TTextChannel::OpenReadCopy(THandle handle) {
  OpenBy([&] { FFile.OpenCopy(handle); }, TState::Reading);
}

void TTextChannel::OpenWrite(TLineEnds ends) {
  Open(AccessWrite, ShareRead, TDisposition::CreateAlways, TState::Writing);
  FLineEnds = ends;
}

void TTextChannel::OpenWriteStandard(TLineEnds ends) {
  OpenBy([&] { FFile.OpenStandard(TStandard::Output); }, TState::Writing);
  FLineEnds = ends;
}

std::optional<uint64_t> TTextChannel::Size() const {
  if (FState == TState::Closed)
    FFile.Fail(IoCode::FileNotOpen);
  return FFile.Size();
}

bool TTextChannel::Refill() {
  FBufferStart += FEnd;
  FPos = FEnd = 0;
  if (FEof)
    return false;
  FEnd = FFile.Read(FFile.Buffer(), BufferSize);
  if (FEnd == 0)
    FEof = true;
  return FEnd != 0;
}

bool TTextChannel::AtEndSlow() {
  if (FState != TState::Reading)
    FFile.Fail(IoCode::NotOpenForInput);
  if (FPos == FEnd && !Refill())
    return true;
  if (FFile.Buffer()[FPos] == CtrlZ) {
    // Nothing after a Ctrl-Z is text: the channel stays at its end.
    FEof = true;
    FPos = FEnd;
    return true;
  }
  return false;
}

std::string_view TTextChannel::ReadLineViewSlow() {
  if (FState != TState::Reading)
    FFile.Fail(IoCode::NotOpenForInput);
  bool assembling = false;
  for (;;) {
    if (FPos == FEnd && !Refill()) {
      if (!assembling)
        FLine.clear();
      return FLine;
    }
    const char* const data = FFile.Buffer();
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
      if (Refill() && FFile.Buffer()[FPos] == LF)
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
  FFile.WriteBuffer(FEnd);
  FEnd = 0;
}

char* TTextChannel::Reserve(size_t size) {
  if (FState != TState::Writing)
    FFile.Fail(FState == TState::Closed ? IoCode::FileNotOpen
                                        : IoCode::NotOpenForOutput);
  if (BufferSize - FEnd < size)
    Flush();
  return FFile.Buffer() + FEnd;
}

void TTextChannel::WriteLine(std::string_view line) {
  if (FState != TState::Writing)
    FFile.Fail(FState == TState::Closed ? IoCode::FileNotOpen
                                        : IoCode::NotOpenForOutput);
  FFile.Append(line.data(), line.size(), FEnd);
  if (FLineEnds == TLineEnds::Lf) {
    *Reserve(1) = LF;
    FEnd += 1;
    return;
  }
  char* out = Reserve(2);
  out[0] = CR;
  out[1] = LF;
  FEnd += 2;
}

void TTextChannel::CloseFile() {
  if (FState == TState::Closed)
    FFile.Fail(IoCode::FileNotOpen);
  const size_t pending = FState == TState::Writing ? FEnd : 0;
  FState = TState::Closed;
  FPos = FEnd = 0;
  FFile.Close(pending);
}

void TTextChannel::Abandon() noexcept {
  FFile.Release();
  FState = TState::Closed;
  FPos = FEnd = 0;
}

// ---------------------------------------------------------------- byte ----

void TByteChannel::SetPath(const std::string& path) {
  Abandon();
  FFile.SetPath(path);
}

void TByteChannel::Open(unsigned access, TDisposition disposition,
                        TOpenCheck check, unsigned createMode) {
  if (IsOpen())
    CloseFile();
  FFile.Open(access, ShareRead, disposition, check, createMode);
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

void TByteChannel::OpenStandard(TStandard which) {
  if (IsOpen())
    CloseFile();
  FFile.OpenStandard(which);
  FMode = TMode::Idle;
  FPos = FEnd = 0;
}

void TByteChannel::OpenReadStandard() { OpenStandard(TStandard::Input); }

void TByteChannel::OpenWriteStandard() { OpenStandard(TStandard::Output); }

std::optional<uint64_t> TByteChannel::Size() const {
  CheckOpen();
  return FFile.Size();
}

std::optional<unsigned> TByteChannel::Permissions() const {
  CheckOpen();
  return FFile.Permissions();
}

void TByteChannel::CheckOpen() const {
  if (!IsOpen())
    FFile.Fail(IoCode::FileNotOpen);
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
  // Give back what was read ahead, so the write lands at the position.
  if (FMode == TMode::Reading && FEnd > FPos)
    FFile.Seek(-static_cast<int64_t>(FEnd - FPos));
  if (FMode != TMode::Writing) {
    FMode = TMode::Writing;
    FPos = FEnd = 0;
  }
}

size_t TByteChannel::ReadFromFile(uint8_t* data, size_t size) {
  size_t total = 0;
  while (total < size) {
    const size_t got = FFile.Read(data + total, size - total);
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
    FEnd = ReadFromFile(FFile.Buffer(), BufferSize);
    if (FEnd == 0)
      FFile.Fail(IoCode::ReadBeyondEnd);
  }
  b = FFile.Buffer()[FPos++];
}

size_t TByteChannel::ReadBlock(uint8_t* data, size_t size) {
  CheckOpen();
  ToReading();
  const size_t buffered = std::min(size, FEnd - FPos);
  std::memcpy(data, FFile.Buffer() + FPos, buffered);
  FPos += buffered;
  return buffered + ReadFromFile(data + buffered, size - buffered);
}

bool TByteChannel::AtEnd() {
  CheckOpen();
  ToReading();
  if (FPos < FEnd)
    return false;
  FPos = 0;
  FEnd = ReadFromFile(FFile.Buffer(), BufferSize);
  return FEnd == 0;
}

void TByteChannel::Flush() {
  FFile.WriteBuffer(FEnd);
  FEnd = 0;
}

uint8_t* TByteChannel::ReserveSlow(size_t size) {
  CheckOpen();
  ToWriting();
  if (BufferSize - FEnd < size)
    Flush();
  return FFile.Buffer() + FEnd;
}

void TByteChannel::WriteByte(uint8_t b) {
  *Reserve(1) = b;
  ++FEnd;
}

void TByteChannel::WriteBlock(const uint8_t* data, size_t size) {
  CheckOpen();
  ToWriting();
  FFile.Append(data, size, FEnd);
}

void TByteChannel::CloseFile() {
  CheckOpen();
  const size_t pending = FMode == TMode::Writing ? FEnd : 0;
  FMode = TMode::Idle;
  FPos = FEnd = 0;
  FFile.Close(pending);
}

void TByteChannel::Abandon() noexcept {
  FFile.Release();
  FMode = TMode::Idle;
  FPos = FEnd = 0;
}
