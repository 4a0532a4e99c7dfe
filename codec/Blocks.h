#pragma once

// The blocks a text may hold, where each starts, and the one small interface
// every format's body decoder has. The scanner (Scanner.h) finds the starts;
// the worker's decode session gives each block its output and its decoder.

#include "codec/LineCodec.h"
#include "codec/TextInput.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Decoding {

/// What kind of block starts.
enum class TBlockKind {
  Begin,       ///< "begin MODE NAME": UU, or xxencode as its body shows
  BeginBase64, ///< "begin-base64 MODE NAME"
};

/// Where a block starts and what its start line says.
struct TBlockStart {
  TBlockKind Kind = TBlockKind::Begin;
  /// Begin lines: the mode's permissions (never setuid, setgid or sticky).
  unsigned Permissions = 0;
  /// The file's name as the text gives it; NameTooLong when it was longer
  /// than LineCodec::MaxName bytes and only its start is here.
  std::string Name;
  bool NameTooLong = false;
};

/// How a body ended.
enum class TBodyEnd {
  End,   ///< by its own end: an end line, "====", the "=" that ends Base64
  NoEnd, ///< without a proper end: the text was cut short
};

/// What a body decoder found.
struct TBodyResult {
  TBodyEnd End = TBodyEnd::End;
};

/// A format's body decoder: reads the body after its start line up to the
/// body's end, and writes the bytes it decodes.
class TBodyDecoder {
public:
  virtual ~TBodyDecoder() = default;
  virtual TBodyResult Decode(ITextInput& in, IByteOutput& out) = 0;
};

/// The decoder for the body of a block.
std::unique_ptr<TBodyDecoder> MakeBodyDecoder(const TBlockStart& start);

/// The start line of a block of any format, from a line that comes in
/// pieces: Feed each piece, then Finish. Memory stays bounded however long
/// the line; a line that cannot be a start line is known at once.
class TStartLineParser {
public:
  void Feed(std::string_view piece) { FBegin.Feed(piece); }
  bool Rejected() const noexcept { return FBegin.Rejected(); }
  std::optional<TBlockStart> Finish();

private:
  LineCodec::TBeginLineParser FBegin;
};

/// Reads the rest of a line whose start was just read, as long as it may be
/// a start line, and parses it.
std::optional<TBlockStart> ReadStartLine(ITextInput& in, std::string_view start);

/// Decodes the plain lines that stand next in the input with a run kernel,
/// as many as there are; returns whether it took any.
using TRunKernel = size_t (*)(const char*, size_t, uint8_t*, size_t, size_t&);
bool DecodeRuns(ITextInput& in, IByteOutput& out, TRunKernel run);

} // namespace Decoding
