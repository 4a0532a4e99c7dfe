#pragma once

#include "files/Background.h"
#include "files/FileApi.h"
#include "files/IoCodes.h"
#include "codec/Format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The channels' block size. Fuzzing builds take smaller blocks: fresh
// workers are cheaper there, and lines cross blocks more often.
#ifndef OMBREL_CHANNEL_BUFFER_KIB
#define OMBREL_CHANNEL_BUFFER_KIB 1024
#endif

/// How written lines end: CR LF, or LF alone as Unix tools expect.
enum class TLineEnds { CrLf, Lf };

/// What both channels below hold of a file, and used by them alone: its
/// path, its handle and the block buffer, with the calls that raise
/// EInOutError for the path. The handle is released on every path out:
/// Close, Release or destruction.
///
/// The buffer is sized to the file: a small file gets a small one, and it
/// grows to BufferSize as the data does. Once a file has filled a whole
/// buffer, the next block is read ahead, or the full one written behind,
/// on a second thread while the caller works (where the file layer allows
/// it); every other call waits for that thread first, so the file sees its
/// reads and writes in the order the caller made them, and a failure
/// there is raised by the caller's next call. A larger file to read may be
/// seen in place instead (SeeInPlace): no buffer and no copy.
template <class TByte>
class TChannelFile {
public:
  static constexpr size_t BufferSize = OMBREL_CHANNEL_BUFFER_KIB * 1024;
  /// A buffer's size before it has to grow, for files of unknown size.
  static constexpr size_t StartSize = BufferSize < 64 * 1024 ? BufferSize : 64 * 1024;
  /// Room before a block read ahead, where the few bytes a reader keeps
  /// from the block before go (TakeAhead).
  static constexpr size_t Lead = 4096;

  TChannelFile() = default;
  ~TChannelFile() {
    Release();
    ReleaseBuffer();
  }
  TChannelFile(const TChannelFile&) = delete;
  TChannelFile& operator=(const TChannelFile&) = delete;

  void SetPath(const std::string& path) { FPath = path; }
  const std::string& Path() const noexcept { return FPath; }
  /// See FileApi::TOpenRequest::WaitForReader; off until set.
  void SetWaitForReader(bool wait) noexcept { FWaitForReader = wait; }
  /// The block buffer; when the file is seen in place, the view's start.
  TByte* Buffer() const noexcept {
    return FInPlace ? reinterpret_cast<TByte*>(const_cast<unsigned char*>(FView.Data))
                    : FBuffer.get();
  }
  size_t Capacity() const noexcept { return FCapacity; }
  bool IsOpen() const noexcept {
    return FHandle != FileApi::InvalidHandle || FMemory != TMemory::None;
  }

  void Open(unsigned access, unsigned share, FileApi::TDisposition disposition,
            FileApi::TOpenCheck check = FileApi::TOpenCheck::None,
            unsigned createMode = 0666);
  /// After Open for reading: a file larger than a buffer is seen in place
  /// where the file layer can (FileApi::TFileApi::Map), a window of it at a
  /// time, instead of being read into the buffer: Buffer() is then the
  /// window's start, and ReadFresh and TakeAhead move the window on. The
  /// size it had here is all that is read of it. A file cut short while
  /// seen fails the next of these calls with IoCode::FileCutShort.
  void SeeInPlace();
  bool InPlace() const noexcept { return FInPlace; }
  /// The buffer itself, also while the file is seen in place.
  TByte* OwnBuffer() const noexcept { return FBuffer.get(); }
  /// Seen in place: the next size bytes (fewer at the end) where they are,
  /// with slack more bytes after them that may be read; nullptr when not
  /// seen in place or the file ends within the slack (the caller reads).
  const TByte* ReadInPlace(size_t size, size_t slack, size_t& got);
  /// A standard stream instead of the path (which then only names it). A
  /// write to standard output that nothing reads any more raises
  /// EReaderGone.
  void OpenStandard(FileApi::TStandard which);
  /// A second handle on a file the caller holds open.
  void OpenCopy(FileApi::THandle handle);
  /// Bytes in memory instead of a file: reads take them in order (the
  /// caller keeps them alive until the close), or the writes land in text,
  /// which starts empty. No file is touched; the path only names them in
  /// messages. A text on the clipboard goes this way, never through a
  /// temporary file.
  void OpenMemoryRead(std::string_view bytes);
  void OpenMemoryWrite(std::string& text);
  std::optional<unsigned> Permissions() const;
  /// The size of a regular file; nullopt for anything else.
  std::optional<uint64_t> Size() const;
  FileApi::TFileStamp Stamp() const;
  /// Up to size bytes; 0 only at the end of the file.
  size_t Read(TByte* data, size_t size);
  /// A new block into the buffer, which the caller has used up: Read into
  /// Buffer() for Capacity() bytes, except that a block read ahead takes
  /// the buffer's place rather than being copied (its bytes then start at
  /// start, else at 0), and that a buffer the last block filled grows first.
  size_t ReadFresh(size_t& start);
  /// When a block read ahead is ready: the kept bytes at keptAt go just in
  /// front of it and it takes the buffer's place; true, with where the kept
  /// bytes start now and where the block ends. False when there is none
  /// (the caller reads as it would without). Seen in place, the window
  /// moves on to hold the kept bytes and the next block; false only at the
  /// end, or when the kept bytes fill a buffer already.
  bool TakeAhead(size_t keptAt, size_t kept, size_t& start, size_t& end);
  /// The first size bytes of the buffer, all of them.
  void WriteBuffer(size_t size);
  /// Copies size bytes into the buffer after its first pending ones,
  /// writing the buffer out whenever it is full; pending follows.
  void Append(const TByte* data, size_t size, size_t& pending);
  void Seek(int64_t delta);
  /// Writes the first pending bytes of the buffer and closes. The handle is
  /// released even when the write or the close fails. A failed copy of a
  /// staged file raises EDestinationDamaged.
  void Close(size_t pending);
  /// For a file opened with TDisposition::CreateNew: writes the first
  /// pending bytes and puts the file in place under the first free name
  /// choose gives (FileApi::TFileApi::Place); the path used, or empty when
  /// choose gave up (the file is dropped). Raises as Close.
  std::string Place(size_t pending, const FileApi::TNameChoice& choose);
  /// Closes without writing and without raising.
  void Release() noexcept;
  [[noreturn]] void Fail(int code) const;
  /// The buffer comes with the first open (a channel never opened costs no
  /// memory), and again after ReleaseBuffer; bytes sizes it.
  void NeedBuffer(size_t bytes = StartSize);
  /// Grows the buffer to BufferSize, keeping its first keep bytes; false
  /// when it has that size already.
  bool Grow(size_t keep);
  /// Waits for the second thread, ends it and gives the buffers back.
  void ReleaseBuffer() noexcept;

private:
  enum class TMemory { None, Read, Write };

  std::string FPath;
  FileApi::THandle FHandle = FileApi::InvalidHandle;
  bool FWriter = false; ///< opened with CreateAlways: Close puts it in place
  TMemory FMemory = TMemory::None;
  std::string_view FMemoryIn; ///< reading memory: the bytes not yet read
  std::string* FMemoryOut = nullptr; ///< writing memory: where they go
  bool FWaitForReader = false;
  bool FStandardOutput = false; ///< writes standard output
  bool FReadOnly = false; ///< a handle only read: it may be read ahead
  std::unique_ptr<TByte[]> FBuffer;
  size_t FCapacity = 0;

  // The second thread's side: the buffer it reads into or writes from,
  // what it does, and its outcome (read only after a Wait).
  enum class TAhead { None, Reading, Writing };
  /// The second buffer and the thread, on first need.
  void NeedSecond();
  void StartReadAhead();
  void StartWriteBehind(size_t size);
  /// Waits for the thread; raises a failure of a write behind.
  void EndWriteBehind();
  /// Waits for the thread and drops a block read ahead, moving the file's
  /// position back over the bytes not taken when giveBack says so.
  void EndReadAhead(bool giveBack) noexcept;
  /// Waits for the thread without taking its outcome: the file layer sees
  /// one call at a time.
  void Quiet() const noexcept {
    if (FBackground)
      FBackground->Wait();
  }
  int WriteAll(const TByte* data, size_t size) const;
  [[noreturn]] void FailWrite(int code) const;

  /// Seen in place: moves the window to hold [from, to) of the file.
  void See(uint64_t from, uint64_t to);
  /// Whether the file was cut short under a window still mapped.
  bool CutShort() const;
  void CheckCutShort() const;
  void Unsee() noexcept;

  bool FInPlace = false;
  FileApi::TView FView;   ///< the window seen now
  FileApi::TView FViewBefore; ///< the one before, kept while the caller's
                              ///< views may point into it
  uint64_t FViewAt = 0;   ///< the file offset of FView.Data
  uint64_t FSeenFrom = 0; ///< the handle's position when seeing began
  uint64_t FSeenTo = 0;   ///< the offset of the next byte to give
  uint64_t FSeenEnd = 0;  ///< the file's size when it was opened

  std::unique_ptr<TByte[]> FSpare;
  std::unique_ptr<TBackground> FBackground;
  TAhead FAhead = TAhead::None;
  int FAheadCode = 0;
  size_t FAheadGot = 0;  ///< reading ahead: the bytes in FSpare
  size_t FAheadPos = 0;  ///< reading ahead: the bytes of them taken
  bool FLastFull = false; ///< the last read filled the buffer
  bool FWroteFull = false; ///< a full buffer was written since the open
  bool FDevice = false;    ///< the handle is a character device
};

/// Where a channel stands. Idle: a byte channel's file is open and neither
/// read nor written yet. InLine: a text channel reads inside a line whose
/// start it returned.
enum class TChannelState { Closed, Idle, Reading, InLine, Writing };

/// What both channels below are made of: the file, the state and the
/// buffer's cursor, with the steps that bind a file and let it go, so that
/// they are kept the same way in both.
template <class TByte>
class TChannelBase {
public:
  /// Binds the path; a file still held from a failed run is released first.
  void SetPath(const std::string& path) {
    Abandon();
    FFile.SetPath(path);
  }
  const std::string& Path() const noexcept { return FFile.Path(); }
  bool IsOpen() const noexcept { return FState != TChannelState::Closed; }

  /// Writes out pending bytes (when writing) and closes; raises 103 when
  /// closed. The file is released even when the last write fails.
  void CloseFile() {
    if (FState == TChannelState::Closed)
      FFile.Fail(IoCode::FileNotOpen);
    const size_t pending = FState == TChannelState::Writing ? FEnd : 0;
    FState = TChannelState::Closed;
    FPos = FEnd = 0;
    FFile.Close(pending);
  }
  /// For a file opened to be written as a new one (TByteChannel's
  /// OpenWriteNew): writes out pending bytes and puts the file in place
  /// under the first name choose gives that nothing has, never over
  /// anything; returns the path used, or empty when choose gave up (the
  /// file is dropped). Closed either way; raises as CloseFile.
  std::string PlaceFile(const FileApi::TNameChoice& choose) {
    if (FState == TChannelState::Closed)
      FFile.Fail(IoCode::FileNotOpen);
    const size_t pending = FState == TChannelState::Writing ? FEnd : 0;
    FState = TChannelState::Closed;
    FPos = FEnd = 0;
    return FFile.Place(pending, choose);
  }
  /// Releases the file without writing pending bytes and without raising:
  /// the clean-up of a failed run.
  void Abandon() noexcept {
    FFile.Release();
    FState = TChannelState::Closed;
    FPos = FEnd = 0;
  }

  static constexpr size_t BufferSize = TChannelFile<TByte>::BufferSize;

protected:
  using TState = TChannelState;

  /// Closes a file still open, then opens by open() and starts in state
  /// with an empty buffer.
  template <class TOpen> void OpenBy(TOpen open, TState state) {
    if (IsOpen())
      CloseFile();
    open();
    FState = state;
    FPos = FEnd = 0;
  }

  TChannelFile<TByte> FFile;
  TState FState = TState::Closed;
  size_t FPos = 0; ///< reading: next byte
  size_t FEnd = 0; ///< reading: valid bytes; writing: pending bytes
};

/// Line-oriented channel on the encoded side.
///
/// Reading: CR LF, a lone CR and a lone LF each end a line (files from Unix
/// mailers end their lines with LF alone); LF CR is two line ends. Ctrl-Z
/// ends the text: nothing after it is returned unless ResumeAfterCtrlZ
/// asks for the lines after it. At the end every
/// ReadLine returns an empty line. Writing: each line is followed by CR LF,
/// or by LF alone when opened so.
///
/// Data moves in large blocks; a file once opened stays held until
/// CloseFile, Abandon, the next SetPath or the channel's destruction.
class TTextChannel : public TChannelBase<char> {
public:
  void OpenRead();
  /// Reads through a second handle on a file the caller holds open (see
  /// FileApi::TFileApi::Duplicate); the path only names it in messages.
  void OpenReadCopy(FileApi::THandle handle);
  /// Reads text held in memory, which the caller keeps alive until the
  /// close; the path only names it in messages.
  void OpenReadMemory(std::string_view text);
  /// Writes into text (emptied first) instead of a file; the path only
  /// names it in messages. A failed run leaves text partial: the caller
  /// uses it only when CloseFile returned.
  void OpenWriteMemory(std::string& text, TLineEnds ends = TLineEnds::CrLf);
  /// Opens the file to be written anew: the text goes to a new file that
  /// CloseFile puts in its place (Abandon drops it, and a file that was
  /// there stays as it was). A file that is not a regular one (/dev/null,
  /// a pipe) is written as it is.
  void OpenWrite(TLineEnds ends = TLineEnds::CrLf);
  /// Writes standard output; the path only names it in messages.
  void OpenWriteStandard(TLineEnds ends = TLineEnds::CrLf);
  /// OpenWrite on a FIFO that nobody reads waits for a reader instead of
  /// failing with 21: a command line's choice, never a window's.
  void SetWaitForReader(bool wait) noexcept { FFile.SetWaitForReader(wait); }
  /// The size of the open file; nullopt when it is not a regular file.
  std::optional<uint64_t> Size() const;
  /// Reading: the bytes taken from the file so far (read and not left in
  /// the buffer).
  uint64_t Taken() const noexcept {
    return FState == TState::Reading || FState == TState::InLine ? FBufferStart + FPos
                                                                 : 0;
  }

  /// Reads one whole line, however long.
  void ReadLine(std::string& line);
  /// The next line without a copy: the view lasts until the next call on
  /// the channel. Of a line longer than the piece size, only its start may
  /// come: LineGoesOn() then says that ReadPiece gives the rest, piece by
  /// piece; the next ReadLineView or AtEnd drops what is left of it.
  std::string_view ReadLineView() {
    // The common case inline: a line whose stop and the byte after it are
    // both in the buffer.
    if (FState == TState::Reading && FPos < FEnd) {
      const char* const data = FFile.Buffer() + FPos;
      const size_t size = FEnd - FPos;
      const size_t stop = FFindLineStop(data, size);
      if (stop + 1 < size && data[stop] != CtrlZ) {
        FPos += stop + 1 + (data[stop] == CR && data[stop + 1] == LF);
        return {data, stop};
      }
    }
    return ReadLineViewSlow();
  }
  bool LineGoesOn() const noexcept { return FState == TState::InLine; }
  /// At a line's start: drops the CR and LF bytes that stand next, the
  /// empty lines they make; returns how many bytes it dropped.
  size_t SkipLineEnds();
  /// The next piece of a line that goes on (possibly empty at its end).
  std::string_view ReadPiece();
  /// Drops what is left of a line that goes on; true when all of it was
  /// spaces and tabs.
  bool SkipRestOfLine();

  /// The most a line's start or piece holds when the line is longer:
  /// memory stays bounded whatever the text. Tests and fuzzing take small
  /// pieces, so that short lines come in pieces too (at least 4 bytes).
  static void SetPieceSize(size_t size) noexcept;
  static size_t PieceSize() noexcept;

  /// The open file's size, modification and change time now.
  FileApi::TFileStamp Stamp() const { return FFile.Stamp(); }

  /// At a Ctrl-Z where the text stopped: when anything but Ctrl-Z
  /// characters follow it, goes on with the line after the Ctrl-Z and
  /// returns true. Otherwise (the padding old systems wrote) the text has
  /// ended: false. Ctrl-Z ends the text for every reader that does not ask
  /// to go on.
  bool ResumeAfterCtrlZ();

  /// True when the next byte is Ctrl-Z or no byte is left.
  bool AtEnd() {
    if (FState == TState::Reading && FPos < FEnd && FFile.Buffer()[FPos] != CtrlZ)
      return false;
    return AtEndSlow();
  }

  /// The bytes read ahead and not yet taken, for a decoder that takes
  /// whole lines straight from the buffer; empty unless reading. Consume
  /// takes size of them.
  std::string_view Buffered() const noexcept {
    return FState == TState::Reading
               ? std::string_view(FFile.Buffer() + FPos, FEnd - FPos)
               : std::string_view();
  }
  void Consume(size_t size) noexcept { FPos += size; }
  /// Raw reading, at a line's start, for formats whose bodies are bytes:
  /// the bytes that follow as they are (Ctrl-Z and a lone CR are data
  /// there), refilled when used up; empty only at the file's end. Consume
  /// takes them.
  std::string_view RawBytes();
  /// Reads more after the raw bytes not yet taken (a few, that a decoder
  /// could not judge alone), which stay first; false at the file's end.
  bool RawMore();

  void WriteLine(std::string_view line);
  /// Room for size bytes (at most BufferSize) written straight into the
  /// buffer; Commit says how many were used.
  char* Reserve(size_t size);
  void Commit(size_t size) noexcept { FEnd += size; }

private:
  static constexpr char CR = Format::CR, LF = Format::LF, CtrlZ = Format::CtrlZ;

  std::string_view ReadLineViewSlow();
  std::string_view EndLine(size_t stop, std::string_view part);
  bool AtEndSlow();

  void Open(unsigned access, unsigned share, FileApi::TDisposition disposition,
            TState state);
  template <class TOpen> void OpenBy(TOpen open, TState state);
  bool Refill();
  void Flush();

  uint64_t FBufferStart = 0; ///< reading: the file offset of the buffer
  bool FEof = false; ///< reading: the file had no more bytes, or a Ctrl-Z
  TLineEnds FLineEnds = TLineEnds::CrLf; ///< writing
  std::string FLine; ///< a line that crosses a refill is assembled here,
                     ///< up to the piece size
  size_t (*FFindLineStop)(const char*, size_t) = nullptr;
};

/// Byte channel on the raw side: reads and writes bytes in file order,
/// buffered in large blocks. Byte 26 is ordinary data here.
class TByteChannel : public TChannelBase<uint8_t> {
public:
  /// Opens an existing regular file for reading; others may read it too.
  void OpenRead();
  /// Reads standard input, whatever it is; the path only names it in
  /// messages.
  void OpenReadStandard();
  /// Writes standard output; the path only names it in messages.
  void OpenWriteStandard();
  /// The size of the open file; nullopt when it is not a regular file.
  std::optional<uint64_t> Size() const;
  /// The open file's size, modification and change time now.
  FileApi::TFileStamp Stamp() const;
  /// As the text channel's.
  void SetWaitForReader(bool wait) noexcept { FFile.SetWaitForReader(wait); }
  /// Opens the file to be written anew, for reading and writing, as the
  /// text channel's OpenWrite does: CloseFile puts it in place. With
  /// RegularNoFollow a symlink or anything but a regular file is refused
  /// with IoCode::RefusedNotRegular as the code of the EInOutError. A file
  /// it creates gets createMode less the umask; one that exists keeps its
  /// mode.
  void OpenWrite(FileApi::TOpenCheck check = FileApi::TOpenCheck::None,
                 unsigned createMode = 0666);
  /// Opens a new file to be written, for reading and writing, that
  /// replaces nothing: PlaceFile puts it under a free name (CloseFile under
  /// the path, if nothing has it then: else IoCode::FileExists). What has
  /// the path is never opened or looked at.
  void OpenWriteNew(unsigned createMode = 0666);
  /// The open file's permission bits; nullopt where the system keeps none.
  std::optional<unsigned> Permissions() const;

  void ReadByte(uint8_t& b);
  void WriteByte(uint8_t b);
  /// Reads up to size bytes; fewer only at the end of the file.
  size_t ReadBlock(uint8_t* data, size_t size);
  /// As ReadBlock, but a file seen in place gives its bytes where they are
  /// rather than a copy in data, with slack more readable bytes after them
  /// (a vector kernel's loads): returns where the got bytes are.
  const uint8_t* ReadBlockView(uint8_t* data, size_t size, size_t slack, size_t& got);
  void WriteBlock(const uint8_t* data, size_t size);
  /// Moves to a place in the file counted from its start: the next read or
  /// write is there. Past the end, a write leaves zeros between.
  void SeekTo(uint64_t position);
  /// The place in the file where the next write lands.
  uint64_t Position() const noexcept;
  /// Writes out what is pending and gives the buffer back until the next
  /// read or write: a file kept open while others are written costs no
  /// memory.
  void Park();
  /// Room for size bytes (at most BufferSize) written straight into the
  /// buffer; Commit says how many were used.
  uint8_t* Reserve(size_t size) {
    if (FState == TState::Writing && FFile.Capacity() - FEnd >= size)
      return FFile.Buffer() + FEnd;
    return ReserveSlow(size);
  }
  void Commit(size_t size) noexcept { FEnd += size; }

  /// True when the position is at or past the file's end.
  bool AtEnd();

private:
  void Open(unsigned access, FileApi::TDisposition disposition,
            FileApi::TOpenCheck check, unsigned createMode);
  void OpenStandard(FileApi::TStandard which);
  uint8_t* ReserveSlow(size_t size);
  void CheckOpen() const;
  void ToReading();
  void ToWriting();
  size_t ReadFromFile(uint8_t* data, size_t size);
  void Flush();

  uint64_t FFilePos = 0; ///< the system's position in the file
};
