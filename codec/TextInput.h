#pragma once

// What a body decoder reads and writes, without knowing files: the text
// comes line by line (a long line in pieces) or, where a format says so, as
// the raw bytes it holds; the decoded bytes go to an output. The worker
// gives its channels through these two.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace Decoding {

/// The encoded text, read once from its start. Lines end at CR LF, a lone
/// CR or a lone LF; a Ctrl-Z stops the text (see ResumeAfterCtrlZ).
class ITextInput {
public:
  virtual ~ITextInput() = default;

  /// The next line, or only its start when it is longer than a piece: then
  /// LineGoesOn() is true and ReadPiece gives the rest. The view lasts
  /// until the next call on the input.
  virtual std::string_view ReadLineView() = 0;
  virtual bool LineGoesOn() const = 0;
  /// The next piece of a line that goes on (empty at its end).
  virtual std::string_view ReadPiece() = 0;
  /// Drops the rest of a line that goes on; true when it was all blanks.
  virtual bool SkipRestOfLine() = 0;
  /// At a line's start: drops the line ends that stand next.
  virtual size_t SkipLineEnds() = 0;
  /// True at the text's end or at a Ctrl-Z.
  virtual bool AtEnd() = 0;
  /// Whether nothing was read yet (a byte-order mark may stand first).
  virtual bool AtStart() const = 0;
  /// At a Ctrl-Z that AtEnd stopped at: when anything but Ctrl-Z follows,
  /// goes on with the line after the Ctrl-Z and returns true; otherwise
  /// (the padding of old systems) the text has ended: false.
  virtual bool ResumeAfterCtrlZ() = 0;

  /// The bytes read ahead and not yet taken, for a decoder that takes
  /// whole lines straight from them (empty inside a long line); Consume
  /// takes size of them.
  virtual std::string_view Buffered() = 0;
  virtual void Consume(size_t size) = 0;

  /// Raw reading, for formats whose bodies are bytes, not lines: the bytes
  /// that follow as they are (Ctrl-Z and a lone CR included), refilled
  /// when used up; empty only at the file's end. Consume takes them.
  virtual std::string_view RawBytes() = 0;
  /// Reads more after the raw bytes not yet taken, which stay first; false
  /// at the file's end.
  virtual bool RawMore() = 0;
};

/// Where decoded bytes go.
class IByteOutput {
public:
  virtual ~IByteOutput() = default;
  /// The most a Reserve may ask for.
  static constexpr size_t MaxReserve = 256 * 1024;
  /// Room for size bytes written in place; Commit says how many were used.
  virtual uint8_t* Reserve(size_t size) = 0;
  virtual void Commit(size_t size) = 0;
  virtual void Write(const uint8_t* data, size_t size) = 0;
  /// The size bytes that follow belong at this place in the file (a part
  /// of a file posted in parts).
  virtual void Place(uint64_t position, uint64_t size) = 0;
};

/// An output that keeps nothing: a body read only to get past it or to
/// check it.
class TNullOutput final : public IByteOutput {
public:
  uint8_t* Reserve(size_t) override {
    if (!FScratch)
      FScratch = std::make_unique<uint8_t[]>(MaxReserve + 64);
    return FScratch.get();
  }
  void Commit(size_t size) override { FBytes += size; }
  void Write(const uint8_t*, size_t size) override { FBytes += size; }
  void Place(uint64_t, uint64_t) override {}
  /// The bytes that would have been written.
  uint64_t Bytes() const noexcept { return FBytes; }

private:
  std::unique_ptr<uint8_t[]> FScratch;
  uint64_t FBytes = 0;
};

} // namespace Decoding
