#include "files/FileChannels.h"

#include "files/Exceptions.h"
#include "codec/Kernels.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

using namespace FileApi;

// ---------------------------------------------------------------- file ----

template <class TByte>
void TChannelFile<TByte>::Fail(int code) const {
  throw EInOutError(code, FPath);
}

namespace {

/// Whole buffers that channels gave back, for the next to take: a run that
/// writes many files of a megabyte (a mailbox's attachments) would
/// otherwise have the allocator hand each file fresh pages from the system
/// and give them back at its close, every page faulted in and cleared
/// again. Two are kept, as many as one file uses.
template <class TByte>
class TShelf {
public:
  static constexpr size_t Kept = 2;
  static std::unique_ptr<TByte[]> Take(size_t size) {
    {
      TStore& store = Store();
      std::lock_guard lock(store.Mutex);
      if (!store.Buffers.empty()) {
        auto buffer = std::move(store.Buffers.back());
        store.Buffers.pop_back();
        return buffer;
      }
    }
    return std::unique_ptr<TByte[]>(new TByte[size]);
  }
  static void Give(std::unique_ptr<TByte[]>& buffer) noexcept {
    if (!buffer)
      return;
    TStore& store = Store();
    std::lock_guard lock(store.Mutex);
    if (store.Buffers.size() < Kept)
      store.Buffers.push_back(std::move(buffer)); // within the room reserved
    buffer.reset();
  }

private:
  struct TStore {
    TStore() { Buffers.reserve(Kept); }
    std::mutex Mutex;
    std::vector<std::unique_ptr<TByte[]>> Buffers;
  };
  // Never destroyed: a channel may outlive any other static.
  static TStore& Store() {
    static TStore* const store = new TStore;
    return *store;
  }
};

} // namespace

template <class TByte>
void TChannelFile<TByte>::NeedBuffer(size_t bytes) {
  if (FBuffer)
    return;
  FCapacity = std::clamp<size_t>(bytes, 64, BufferSize);
  if (FCapacity == BufferSize)
    FBuffer = TShelf<TByte>::Take(BufferSize + Lead);
  else
    FBuffer.reset(new TByte[FCapacity + Lead]);
}

template <class TByte>
bool TChannelFile<TByte>::Grow(size_t keep) {
  if (FCapacity >= BufferSize)
    return false;
  std::unique_ptr<TByte[]> grown = TShelf<TByte>::Take(BufferSize + Lead);
  std::memcpy(grown.get(), FBuffer.get(), keep);
  FBuffer = std::move(grown);
  FCapacity = BufferSize;
  return true;
}

template <class TByte>
void TChannelFile<TByte>::ReleaseBuffer() noexcept {
  EndReadAhead(true);
  Quiet(); // a write behind fails at the next write, or at the close
  // Nor a thread: a run may keep many files open while it writes others.
  FBackground.reset();
  if (FCapacity == BufferSize)
    TShelf<TByte>::Give(FBuffer);
  FBuffer.reset();
  TShelf<TByte>::Give(FSpare);
  FCapacity = 0;
}

template <class TByte>
void TChannelFile<TByte>::Open(unsigned access, unsigned share,
                               TDisposition disposition, TOpenCheck check,
                               unsigned createMode) {
  Quiet();
  THandle handle = InvalidHandle;
  if (const int code = Current().Open(
          {FPath, access, share, disposition, check, createMode, FWaitForReader}, handle))
    Fail(code);
  FHandle = handle;
  FWriter = disposition != TDisposition::OpenExisting;
  FStandardOutput = false;
  FReadOnly = access == AccessRead;
  FLastFull = FWroteFull = false;
  FDevice = FWriter && Current().IsDevice(handle);
  // A file to read gets a buffer that holds all of it, up to the most.
  const auto size = FReadOnly ? Current().Size(handle) : std::nullopt;
  NeedBuffer(size && *size > 0 ? *size + 1 : StartSize);
}

namespace {
/// How much of a file seen in place is mapped at a time: a few blocks, so
/// that moving on is rare and the pages held stay few.
constexpr size_t WindowBlocks = 2;
} // namespace

template <class TByte>
void TChannelFile<TByte>::SeeInPlace() {
  if (FHandle == InvalidHandle || FMemory != TMemory::None || !FReadOnly || FInPlace)
    return;
  // A file that one buffer holds is read at once: a window costs more.
  // A handle shared with the caller (OpenCopy) is read from where it
  // stands, and left where the reads end.
  const auto size = Current().Size(FHandle);
  uint64_t at = 0;
  if (!size || !Current().Position(FHandle, at) || at >= *size ||
      *size - at <= BufferSize)
    return;
  TView view;
  if (!Current().Map(FHandle, at, std::min<uint64_t>(*size - at, WindowBlocks * BufferSize),
                     view))
    return;
  FView = view;
  FViewAt = FSeenFrom = FSeenTo = at;
  FSeenEnd = *size;
  FInPlace = true;
  ReleaseBuffer();
}

template <class TByte>
void TChannelFile<TByte>::See(uint64_t from, uint64_t to) {
  if (from >= FViewAt && to <= FViewAt + FView.Size)
    return;
  CheckCutShort();
  TView next;
  const uint64_t size = std::min<uint64_t>(FSeenEnd - from,
                                           std::max<uint64_t>(WindowBlocks * BufferSize, to - from));
  if (!Current().Map(FHandle, from, size, next))
    Fail(IoCode::GenFailure);
  // A view the caller took of the window before stays good until the next
  // move, as a buffer's bytes stay until the next read.
  Current().Unmap(FViewBefore);
  FViewBefore = FView;
  FView = next;
  FViewAt = from;
}

template <class TByte>
bool TChannelFile<TByte>::CutShort() const {
  return Current().CutShort(FView) || Current().CutShort(FViewBefore);
}

template <class TByte>
void TChannelFile<TByte>::CheckCutShort() const {
  if (CutShort())
    Fail(IoCode::FileCutShort);
}

template <class TByte>
void TChannelFile<TByte>::Unsee() noexcept {
  if (!FInPlace)
    return;
  Current().Unmap(FView);
  Current().Unmap(FViewBefore);
  FInPlace = false;
  if (FSeenTo != FSeenFrom && FHandle != InvalidHandle)
    Current().Seek(FHandle, static_cast<int64_t>(FSeenTo - FSeenFrom));
  FViewAt = FSeenFrom = FSeenTo = FSeenEnd = 0;
}

template <class TByte>
void TChannelFile<TByte>::OpenStandard(TStandard which) {
  Quiet();
  THandle handle = InvalidHandle;
  if (const int code = Current().OpenStandard(which, handle))
    Fail(code);
  FHandle = handle;
  FStandardOutput = which == TStandard::Output;
  FReadOnly = which == TStandard::Input;
  FLastFull = FWroteFull = false;
  FDevice = FStandardOutput && Current().IsDevice(handle);
  NeedBuffer();
}

template <class TByte>
void TChannelFile<TByte>::OpenCopy(THandle handle) {
  Quiet();
  THandle copy = InvalidHandle;
  if (const int code = Current().Duplicate(handle, copy))
    Fail(code);
  FHandle = copy;
  FReadOnly = true;
  FLastFull = false;
  FDevice = false;
  const auto size = Current().Size(copy);
  NeedBuffer(size && *size > 0 ? *size + 1 : StartSize);
  SeeInPlace();
}

template <class TByte>
void TChannelFile<TByte>::OpenMemoryRead(std::string_view bytes) {
  NeedBuffer(bytes.size() + 1);
  FMemoryIn = bytes;
  FMemory = TMemory::Read;
}

template <class TByte>
void TChannelFile<TByte>::OpenMemoryWrite(std::string& text) {
  NeedBuffer();
  text.clear();
  FMemoryOut = &text;
  FMemory = TMemory::Write;
}

template <class TByte>
std::optional<unsigned> TChannelFile<TByte>::Permissions() const {
  if (FMemory != TMemory::None)
    return std::nullopt;
  Quiet();
  return Current().Permissions(FHandle);
}

template <class TByte>
FileApi::TFileStamp TChannelFile<TByte>::Stamp() const {
  if (!IsOpen())
    Fail(IoCode::FileNotOpen);
  FileApi::TFileStamp stamp;
  if (FMemory != TMemory::None)
    return stamp; // nobody else changes it: nothing to compare
  Quiet();
  if (const int code = Current().Stamp(FHandle, stamp))
    Fail(code);
  return stamp;
}

template <class TByte>
std::optional<uint64_t> TChannelFile<TByte>::Size() const {
  if (FMemory == TMemory::Read)
    return FMemoryIn.size(); // what is left: memory is only measured at its start
  if (FMemory == TMemory::Write)
    return std::nullopt;
  Quiet();
  return Current().Size(FHandle);
}

template <class TByte>
void TChannelFile<TByte>::NeedSecond() {
  if (!FSpare)
    FSpare = TShelf<TByte>::Take(BufferSize + Lead);
  if (!FBackground)
    FBackground = std::make_unique<TBackground>();
}

template <class TByte>
void TChannelFile<TByte>::StartReadAhead() {
  NeedSecond();
  FAhead = TAhead::Reading;
  FAheadCode = 0;
  FAheadGot = FAheadPos = 0;
  FBackground->Start([this, handle = FHandle, data = FSpare.get() + Lead] {
    FAheadCode = Current().Read(handle, data, BufferSize, FAheadGot);
  });
}

template <class TByte>
void TChannelFile<TByte>::EndReadAhead(bool giveBack) noexcept {
  if (FAhead != TAhead::Reading)
    return;
  FBackground->Wait();
  FAhead = TAhead::None;
  if (giveBack && FAheadCode == 0 && FAheadGot > FAheadPos)
    Current().Seek(FHandle, -static_cast<int64_t>(FAheadGot - FAheadPos));
  FAheadGot = FAheadPos = 0;
  FLastFull = false;
}

template <class TByte>
size_t TChannelFile<TByte>::Read(TByte* data, size_t size) {
  if (FInPlace) {
    size_t n = 0;
    const TByte* const at = ReadInPlace(size, 0, n);
    std::memcpy(data, at, n);
    return n;
  }
  if (FMemory == TMemory::Read) {
    const size_t n = std::min(size, FMemoryIn.size());
    std::memcpy(data, FMemoryIn.data(), n);
    FMemoryIn.remove_prefix(n);
    return n;
  }
  if (FMemory == TMemory::Write)
    Fail(IoCode::NotOpenForInput);
  EndWriteBehind();
  if (FAhead == TAhead::Reading) {
    FBackground->Wait();
    if (const int code = FAheadCode) {
      FAhead = TAhead::None;
      Fail(code);
    }
    const size_t n = std::min(size, FAheadGot - FAheadPos);
    std::memcpy(data, FSpare.get() + Lead + FAheadPos, n);
    FAheadPos += n;
    if (FAheadPos == FAheadGot && FAheadGot != 0)
      StartReadAhead(); // else the end: it stays, and every read gives 0
    return n;
  }
  size_t got = 0;
  if (const int code = Current().Read(FHandle, data, size, got))
    Fail(code);
  FLastFull = got == size;
  return got;
}

template <class TByte>
const TByte* TChannelFile<TByte>::ReadInPlace(size_t size, size_t slack, size_t& got) {
  got = 0;
  if (!FInPlace)
    return nullptr;
  CheckCutShort();
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, FSeenEnd - FSeenTo));
  if (FSeenEnd - FSeenTo - n < slack)
    return nullptr;
  if (n + slack > 0)
    See(FSeenTo, FSeenTo + n + slack);
  const TByte* const at = Buffer() + (FSeenTo - FViewAt);
  FSeenTo += n;
  got = n;
  return at;
}

template <class TByte>
bool TChannelFile<TByte>::TakeAhead(size_t keptAt, size_t kept, size_t& start, size_t& end) {
  if (FInPlace) {
    // The kept bytes are the last ones given, just before the next block;
    // a view holds at most two blocks, as a buffer holds at most one.
    (void)keptAt;
    CheckCutShort();
    const size_t most = 2 * BufferSize;
    const size_t n = kept >= most ? 0
                                  : static_cast<size_t>(std::min<uint64_t>(
                                        most - kept, FSeenEnd - FSeenTo));
    if (n == 0)
      return false;
    See(FSeenTo - kept, FSeenTo + n);
    start = static_cast<size_t>(FSeenTo - kept - FViewAt);
    FSeenTo += n;
    end = static_cast<size_t>(FSeenTo - FViewAt);
    return true;
  }
  if (FAhead != TAhead::Reading || FMemory != TMemory::None || kept > Lead)
    return false;
  FBackground->Wait();
  if (FAheadCode != 0 || FAheadPos != 0 || FAheadGot == 0 || FCapacity != BufferSize)
    return false;
  // The block read ahead becomes the buffer, the buffer the next block's.
  std::memcpy(FSpare.get() + Lead - kept, FBuffer.get() + keptAt, kept);
  std::swap(FBuffer, FSpare);
  start = Lead - kept;
  end = Lead + FAheadGot;
  StartReadAhead();
  return true;
}

template <class TByte>
size_t TChannelFile<TByte>::ReadFresh(size_t& start) {
  if (FInPlace) {
    size_t n = 0;
    const TByte* const at = ReadInPlace(BufferSize, 0, n);
    start = static_cast<size_t>(at - Buffer());
    return n;
  }
  size_t end = 0;
  if (TakeAhead(0, 0, start, end))
    return end - start;
  start = 0;
  if (FAhead == TAhead::None && FLastFull && FCapacity < BufferSize)
    Grow(0);
  const size_t got = Read(FBuffer.get(), FCapacity);
  // A file that fills a whole buffer goes on being read on the second
  // thread, a block ahead, into a buffer that then takes this one's place:
  // no byte is copied twice.
  if (FAhead == TAhead::None && FLastFull && FReadOnly && FCapacity == BufferSize &&
      FMemory == TMemory::None && Current().Background())
    StartReadAhead();
  return got;
}

template <class TByte>
int TChannelFile<TByte>::WriteAll(const TByte* data, size_t size) const {
  size_t done = 0;
  while (done < size) {
    size_t written = 0;
    if (const int code = Current().Write(FHandle, data + done, size - done, written))
      return code;
    if (written == 0)
      return IoCode::DiskFull;
    done += written;
  }
  return 0;
}

template <class TByte>
void TChannelFile<TByte>::FailWrite(int code) const {
  // EPIPE on POSIX; on Windows a pipe being closed, or ended.
  if (FStandardOutput && (code == IoCode::NoReader || code == IoCode::BrokenPipe))
    throw EReaderGone(code, FPath);
  Fail(code);
}

template <class TByte>
void TChannelFile<TByte>::StartWriteBehind(size_t size) {
  NeedSecond();
  // The full buffer goes to the thread; the caller fills the other.
  std::swap(FBuffer, FSpare);
  FAhead = TAhead::Writing;
  FAheadCode = 0;
  FBackground->Start([this, data = FSpare.get(), size] { FAheadCode = WriteAll(data, size); });
}

template <class TByte>
void TChannelFile<TByte>::EndWriteBehind() {
  if (FAhead != TAhead::Writing)
    return;
  if (FBackground)
    FBackground->Wait();
  FAhead = TAhead::None;
  if (const int code = FAheadCode) {
    FAheadCode = 0;
    FailWrite(code);
  }
}

template <class TByte>
void TChannelFile<TByte>::WriteBuffer(size_t size) {
  if (FMemory == TMemory::Write) {
    FMemoryOut->append(reinterpret_cast<const char*>(FBuffer.get()), size);
    return;
  }
  if (FMemory == TMemory::Read && size > 0)
    Fail(IoCode::NotOpenForOutput);
  EndReadAhead(true);
  EndWriteBehind();
  // A full buffer (or nearly: a caller reserving room flushes a little
  // before the end) is written on the second thread while the caller fills
  // the next, from a file's second one on: a file of a buffer or two is
  // done before a thread would pay for itself. A device such as /dev/null
  // takes it at once: handing it over would cost more than the write.
  const bool full = size >= BufferSize / 2 && FCapacity == BufferSize;
  if (full && FWroteFull && !FDevice && Current().Background()) {
    StartWriteBehind(size);
    return;
  }
  if (const int code = WriteAll(FBuffer.get(), size))
    FailWrite(code);
  FWroteFull = FWroteFull || full;
}

template <class TByte>
void TChannelFile<TByte>::Append(const TByte* data, size_t size,
                                 size_t& pending) {
  while (size > 0) {
    if (pending == FCapacity && !Grow(pending)) {
      WriteBuffer(pending);
      pending = 0;
    }
    const size_t n = std::min(size, FCapacity - pending);
    std::memcpy(FBuffer.get() + pending, data, n);
    pending += n;
    data += n;
    size -= n;
  }
}

template <class TByte>
void TChannelFile<TByte>::Seek(int64_t delta) {
  if (FMemory != TMemory::None)
    Fail(IoCode::InvalidParameter);
  if (FInPlace) {
    if ((delta < 0 && static_cast<uint64_t>(-delta) > FSeenTo) ||
        (delta > 0 && static_cast<uint64_t>(delta) > FSeenEnd - FSeenTo))
      Fail(IoCode::InvalidParameter);
    FSeenTo += delta;
    return;
  }
  EndWriteBehind();
  EndReadAhead(true);
  if (const int code = Current().Seek(FHandle, delta))
    Fail(code);
}

template <class TByte>
void TChannelFile<TByte>::Close(size_t pending) {
  try {
    WriteBuffer(pending);
    EndWriteBehind();
  } catch (...) {
    Release();
    throw;
  }
  if (FMemory != TMemory::None) {
    Release();
    return;
  }
  EndReadAhead(false);
  // A file seen in place and cut short meanwhile gave zeros for its lost
  // bytes: that is a failed read, also when nothing was read after it.
  const bool cut = CutShort();
  Unsee();
  // A file written is put in place only now, when all of it is there.
  const THandle handle = FHandle;
  const bool writer = FWriter;
  const int code = writer ? Current().Commit(handle) : Current().Close(handle);
  FHandle = InvalidHandle;
  FWriter = false;
  FStandardOutput = false;
  if (code == 0 && cut)
    Fail(IoCode::FileCutShort);
  if (code == 0)
    return;
  if (writer)
    if (const std::string kept = Current().TakeKept(handle); !kept.empty())
      throw EDestinationDamaged(code, FPath, kept);
  Fail(code);
}

template <class TByte>
std::string TChannelFile<TByte>::Place(size_t pending, const FileApi::TNameChoice& choose) {
  try {
    WriteBuffer(pending);
    EndWriteBehind();
  } catch (...) {
    Release();
    throw;
  }
  const THandle handle = FHandle;
  FHandle = InvalidHandle;
  FWriter = false;
  std::string placed;
  const int code = Current().Place(handle, choose, placed);
  if (code == IoCode::FileExists && placed.empty())
    return {};
  if (code != 0)
    Fail(code);
  return placed;
}

template <class TByte>
void TChannelFile<TByte>::Release() noexcept {
  EndReadAhead(false);
  Quiet();
  FAhead = TAhead::None;
  FAheadCode = 0;
  FMemory = TMemory::None;
  FMemoryIn = {};
  FMemoryOut = nullptr;
  Unsee();
  if (FHandle != InvalidHandle) {
    Current().Close(FHandle);
    FHandle = InvalidHandle;
    FWriter = false;
    FStandardOutput = false;
  }
}

template class TChannelFile<char>;
template class TChannelFile<uint8_t>;

// ---------------------------------------------------------------- text ----

template <class TOpen> void TTextChannel::OpenBy(TOpen open, TState state) {
  TChannelBase::OpenBy(open, state);
  FBufferStart = 0;
  FEof = false;
  FFindLineStop = Kernels::Active().FindLineStop;
}

void TTextChannel::Open(unsigned access, unsigned share,
                        TDisposition disposition, TState state) {
  OpenBy([&] { FFile.Open(access, share, disposition); }, state);
}

void TTextChannel::OpenRead() {
  OpenBy(
      [&] {
        FFile.Open(AccessRead, ShareWrite, TDisposition::OpenExisting);
        FFile.SeeInPlace();
      },
      TState::Reading);
}

void TTextChannel::OpenReadCopy(THandle handle) {
  OpenBy([&] { FFile.OpenCopy(handle); }, TState::Reading);
}

void TTextChannel::OpenReadMemory(std::string_view text) {
  OpenBy([&] { FFile.OpenMemoryRead(text); }, TState::Reading);
}

void TTextChannel::OpenWriteMemory(std::string& text, TLineEnds ends) {
  OpenBy([&] { FFile.OpenMemoryWrite(text); }, TState::Writing);
  FLineEnds = ends;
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
  size_t start = 0;
  const size_t got = FFile.ReadFresh(start);
  // The block's bytes may start further in: the buffer's first byte then
  // stands for an earlier place in the file.
  FBufferStart -= start;
  FPos = start;
  FEnd = start + got;
  if (got == 0)
    FEof = true;
  return got != 0;
}

bool TTextChannel::AtEndSlow() {
  if (FState == TState::InLine)
    SkipRestOfLine();
  if (FState != TState::Reading)
    FFile.Fail(IoCode::NotOpenForInput);
  if (FPos == FEnd && !Refill())
    return true;
  // Nothing after a Ctrl-Z is text: the channel stays at it.
  if (FFile.Buffer()[FPos] == CtrlZ)
    return true;
  return false;
}

namespace {
size_t GPieceSize = 64 * 1024;
} // namespace

void TTextChannel::SetPieceSize(size_t size) noexcept {
  GPieceSize = std::max<size_t>(size, 4);
}

size_t TTextChannel::PieceSize() noexcept { return GPieceSize; }

std::string_view TTextChannel::ReadLineViewSlow() {
  if (FState == TState::InLine)
    SkipRestOfLine();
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
    std::string_view piece(data + FPos, i - FPos);
    const size_t held = assembling ? FLine.size() : 0;
    if ((i == FEnd || assembling) && held + piece.size() > GPieceSize) {
      // A long line: its start now, the rest in pieces.
      piece = piece.substr(0, GPieceSize - held);
      if (!assembling)
        FLine.assign(piece);
      else
        FLine.append(piece);
      FPos += piece.size();
      FState = TState::InLine;
      return FLine;
    }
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
    if (!assembling)
      return EndLine(i, piece);
    FLine.append(piece);
    EndLine(i, FLine);
    return FLine;
  }
}

// Takes the line's stop at i; returns the line's last part, which a
// refill would overwrite: then it is kept in FLine.
std::string_view TTextChannel::EndLine(size_t i, std::string_view part) {
  const char* const data = FFile.Buffer();
  const char stop = data[i];
  if (stop == CtrlZ) {
    // Nothing after a Ctrl-Z is text: the channel stays at it, and so at
    // the text's end, unless ResumeAfterCtrlZ moves it on.
    FPos = i;
    return part;
  }
  FPos = i + 1;
  if (stop == CR && FPos == FEnd) {
    // The LF that may pair with this CR is in the next block.
    if (part.data() != FLine.data())
      FLine.assign(part);
    if (Refill() && FFile.Buffer()[FPos] == LF)
      ++FPos;
    return FLine;
  }
  if (stop == CR && data[FPos] == LF)
    ++FPos;
  return part;
}

std::string_view TTextChannel::ReadPiece() {
  if (FState != TState::InLine)
    return {};
  if (FPos == FEnd && !Refill()) {
    FState = TState::Reading;
    return {};
  }
  const char* const data = FFile.Buffer();
  const size_t size = std::min(FEnd - FPos, GPieceSize);
  const size_t i = FPos + FFindLineStop(data + FPos, size);
  const std::string_view piece(data + FPos, i - FPos);
  if (i == FPos + size) {
    FPos = i;
    return piece;
  }
  FState = TState::Reading;
  return EndLine(i, piece);
}

bool TTextChannel::ResumeAfterCtrlZ() {
  if (FState == TState::InLine)
    SkipRestOfLine();
  if (FState != TState::Reading)
    FFile.Fail(IoCode::NotOpenForInput);
  // The rest of the Ctrl-Z's line goes, up to and with its line end; when
  // only line ends and Ctrl-Z are left, the text has ended.
  for (;;) {
    if (FPos == FEnd && !Refill())
      return false;
    const char* data = FFile.Buffer();
    while (FPos < FEnd && data[FPos] != CR && data[FPos] != LF)
      ++FPos;
    if (FPos == FEnd)
      continue;
    if (data[FPos++] == CR) {
      if (FPos == FEnd && !Refill())
        return false;
      data = FFile.Buffer();
      if (data[FPos] == LF)
        ++FPos;
    }
    if (!AtEnd())
      return true;
    if (FPos == FEnd)
      return false; // the file's end; else another Ctrl-Z
  }
}

std::string_view TTextChannel::RawBytes() {
  if (FState != TState::Reading)
    FFile.Fail(IoCode::NotOpenForInput);
  if (FPos == FEnd)
    Refill();
  return {FFile.Buffer() + FPos, FEnd - FPos};
}

bool TTextChannel::RawMore() {
  if (FState != TState::Reading)
    FFile.Fail(IoCode::NotOpenForInput);
  if (FEof)
    return false;
  const size_t kept = FEnd - FPos;
  if (size_t start = 0, end = 0; FFile.TakeAhead(FPos, kept, start, end)) {
    FBufferStart += FPos;
    FBufferStart -= start;
    FPos = start;
    FEnd = end;
    return true;
  }
  if (FFile.InPlace()) {
    FEof = true;
    return false;
  }
  std::memmove(FFile.Buffer(), FFile.Buffer() + FPos, kept);
  FBufferStart += FPos;
  FPos = 0;
  FEnd = kept;
  if (kept > FFile.Capacity() / 2)
    FFile.Grow(kept);
  const size_t got = FFile.Read(FFile.Buffer() + kept, FFile.Capacity() - kept);
  if (got == 0) {
    FEof = true;
    return false;
  }
  FEnd += got;
  return true;
}

size_t TTextChannel::SkipLineEnds() {
  size_t skipped = 0;
  while (FState == TState::Reading) {
    const char* const data = FFile.Buffer();
    const size_t start = FPos;
    while (FPos < FEnd && (data[FPos] == CR || data[FPos] == LF))
      ++FPos;
    skipped += FPos - start;
    if (FPos < FEnd || !Refill())
      break;
  }
  return skipped;
}

bool TTextChannel::SkipRestOfLine() {
  bool blank = true;
  while (FState == TState::InLine) {
    const std::string_view piece = ReadPiece();
    blank = blank && piece.find_first_not_of(" \t") == std::string_view::npos;
  }
  return blank;
}

void TTextChannel::ReadLine(std::string& line) {
  line.assign(ReadLineView());
  while (FState == TState::InLine)
    line.append(ReadPiece());
}

void TTextChannel::Flush() {
  FFile.WriteBuffer(FEnd);
  FEnd = 0;
}

char* TTextChannel::Reserve(size_t size) {
  if (FState != TState::Writing)
    FFile.Fail(FState == TState::Closed ? IoCode::FileNotOpen
                                        : IoCode::NotOpenForOutput);
  if (FFile.Capacity() - FEnd < size && !FFile.Grow(FEnd))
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

// ---------------------------------------------------------------- byte ----

void TByteChannel::Open(unsigned access, TDisposition disposition,
                        TOpenCheck check, unsigned createMode) {
  OpenBy([&] { FFile.Open(access, ShareRead, disposition, check, createMode); },
         TState::Idle);
  FFilePos = 0;
}

void TByteChannel::OpenRead() {
  // Reading a source needs read access only, so a read-only file can be
  // encoded; sharing only reading still keeps anyone from writing it.
  Open(AccessRead, TDisposition::OpenExisting, TOpenCheck::None, 0);
  FFile.SeeInPlace();
}

void TByteChannel::OpenWrite(TOpenCheck check, unsigned createMode) {
  Open(AccessRead | AccessWrite, TDisposition::CreateAlways, check,
       createMode);
}

void TByteChannel::OpenWriteNew(unsigned createMode) {
  Open(AccessRead | AccessWrite, TDisposition::CreateNew, TOpenCheck::None, createMode);
}

void TByteChannel::OpenStandard(TStandard which) {
  OpenBy([&] { FFile.OpenStandard(which); }, TState::Idle);
  FFilePos = 0;
}

void TByteChannel::OpenReadStandard() { OpenStandard(TStandard::Input); }

void TByteChannel::OpenWriteStandard() { OpenStandard(TStandard::Output); }

FileApi::TFileStamp TByteChannel::Stamp() const {
  CheckOpen();
  return FFile.Stamp();
}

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
  if (FState == TState::Writing)
    Flush();
  FFile.NeedBuffer();
  if (FState != TState::Reading) {
    FState = TState::Reading;
    FPos = FEnd = 0;
  }
}

void TByteChannel::ToWriting() {
  // Give back what was read ahead, so the write lands at the position.
  if (FState == TState::Reading && FEnd > FPos) {
    FFile.Seek(-static_cast<int64_t>(FEnd - FPos));
    FFilePos -= FEnd - FPos;
  }
  FFile.NeedBuffer();
  if (FState != TState::Writing) {
    FState = TState::Writing;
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
    FFilePos += got;
  }
  return total;
}

void TByteChannel::ReadByte(uint8_t& b) {
  CheckOpen();
  ToReading();
  if (FPos == FEnd) {
    FPos = 0;
    FEnd = ReadFromFile(FFile.OwnBuffer(), FFile.Capacity());
    if (FEnd == 0)
      FFile.Fail(IoCode::ReadBeyondEnd);
  }
  b = FFile.OwnBuffer()[FPos++];
}

size_t TByteChannel::ReadBlock(uint8_t* data, size_t size) {
  CheckOpen();
  ToReading();
  const size_t buffered = std::min(size, FEnd - FPos);
  std::memcpy(data, FFile.OwnBuffer() + FPos, buffered);
  FPos += buffered;
  return buffered + ReadFromFile(data + buffered, size - buffered);
}

const uint8_t* TByteChannel::ReadBlockView(uint8_t* data, size_t size, size_t slack,
                                           size_t& got) {
  CheckOpen();
  if (FFile.InPlace() && FState != TState::Writing && FPos == FEnd) {
    if (const uint8_t* at = FFile.ReadInPlace(size, slack, got)) {
      FState = TState::Reading;
      FFilePos += got;
      return at;
    }
  }
  got = ReadBlock(data, size);
  return data;
}

bool TByteChannel::AtEnd() {
  CheckOpen();
  ToReading();
  if (FPos < FEnd)
    return false;
  FPos = 0;
  FEnd = ReadFromFile(FFile.OwnBuffer(), FFile.Capacity());
  return FEnd == 0;
}

void TByteChannel::Flush() {
  FFile.WriteBuffer(FEnd);
  FFilePos += FEnd;
  FEnd = 0;
}

uint8_t* TByteChannel::ReserveSlow(size_t size) {
  CheckOpen();
  ToWriting();
  if (FFile.Capacity() - FEnd < size && !FFile.Grow(FEnd))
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
  const size_t before = FEnd;
  FFile.Append(data, size, FEnd);
  // What Append wrote out: the pending bytes and these, less those left.
  FFilePos += before + size - FEnd;
}

uint64_t TByteChannel::Position() const noexcept {
  switch (FState) {
  case TState::Writing:
    return FFilePos + FEnd;
  case TState::Reading:
    return FFilePos - (FEnd - FPos);
  default:
    break;
  }
  return FFilePos;
}

void TByteChannel::SeekTo(uint64_t position) {
  CheckOpen();
  if (FState == TState::Writing)
    Flush();
  const uint64_t now = Position();
  FState = TState::Idle;
  FPos = FEnd = 0;
  if (position != now)
    FFile.Seek(static_cast<int64_t>(position - now));
  FFilePos = position;
}

void TByteChannel::Park() {
  CheckOpen();
  SeekTo(Position());
  FFile.ReleaseBuffer();
}
