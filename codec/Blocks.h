#pragma once

// The blocks a text may hold, where each starts, and the one small interface
// every format's body decoder has. The scanner (Scanner.h) finds the starts;
// the worker's decode session gives each block its output and its decoder.

#include "codec/LineCodec.h"
#include "codec/TextInput.h"
#include "codec/YEnc.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Mime {
class TReader;
}

namespace Decoding {

/// What kind of block starts.
enum class TBlockKind {
  Begin,       ///< "begin MODE NAME": UU, or xxencode as its body shows
  BeginBase64, ///< "begin-base64 MODE NAME"
  /// A text that starts as Base64 and may be nothing else: its first line
  /// is FirstLine. It names no file.
  PlainBase64,
  /// UU (or xxencode) lines with no begin line: a later post of a file,
  /// whose first data line is FirstData.
  Continuation,
  /// "=ybegin ...": a yEnc post, or a part of one (YBegin says which).
  YEnc,
  /// An attachment of a mail message: its reader (Mime) decodes its body.
  Mime,
};

/// The part of a file a post says it is: "photo.jpg (2/3)" or "[2/3]" in
/// its subject, "Part 2 of 3" there or in a banner line.
struct TPartTag {
  uint32_t Number = 0;
  uint32_t Total = 0;
  /// The subject without its numbering: tells the posts of two files of
  /// as many parts apart (empty for a banner's).
  std::string Stem;
};

/// The start of a line as a decoder holds it: all of a line shorter than
/// the size asked, else at least that many of its first bytes (gathered
/// from its pieces), and what the piece that ended them held beyond.
struct TLineHead {
  std::string_view Head;
  std::string_view Rest;
  /// The line goes on in the input after Rest.
  bool GoesOn(const ITextInput& in) const { return in.LineGoesOn(); }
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
  /// PlainBase64: the head of the block's first line, already read. It
  /// lasts until the next read of the text (the session hands it on at
  /// once); the rest of a long line still comes from the text.
  TLineHead FirstLine;
  /// Continuation: its first data line, read already.
  std::string FirstData;
  /// The part of a file the post this block stands in says it is.
  std::optional<TPartTag> Tag;
  /// YEnc: what its "=ybegin" line says (its name is Name).
  YEnc::TYBegin YBegin;
  /// Mime: the reader of the mail it stands in, which outlives the block's
  /// decode; whether its transfer encoding is Base64. A framed block in a
  /// mail's text has it too: its body ends where its part does.
  Mime::TReader* Mime = nullptr;
  bool MimeBase64 = false;
};

/// How a body ended.
enum class TBodyEnd {
  End,   ///< by its own end: an end line, "====", the "=" that ends Base64
  NoEnd, ///< without a proper end: the text was cut short
  /// UU: the text ended inside the body, which a later text may go on
  /// with (a file posted in parts).
  Cut,
  /// UU: a post boundary that says which part follows: Next holds the
  /// part (a Continuation), for the session to put where it belongs.
  NextPart,
};

/// What a body decoder found.
struct TBodyResult {
  TBodyEnd End = TBodyEnd::End;
  /// Why the text is damaged (the bytes decoded are kept), or null.
  const char* Damage = nullptr;
  /// A "begin" block's body was xxencode.
  bool XX = false;
  /// PlainBase64: the text was not Base64 alone after all; nothing it
  /// decoded counts.
  bool NotPlain = false;
  /// YEnc: the part its "=ypart" line placed, the bytes and their CRC-32,
  /// and its "=yend" line.
  std::optional<YEnc::TYPart> Part;
  uint64_t Bytes = 0;
  uint32_t Crc = 0;
  std::optional<YEnc::TYEnd> YEnd;
  /// The start line of another block that ended the body: the scanner
  /// goes on with it.
  std::optional<TBlockStart> Next;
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
/// A body decoder for a block: one that ends where the mail's part ends
/// when the block stands in a mail's text (Mime set on a block of another
/// kind), else body itself.
std::unique_ptr<TBodyDecoder> InItsPart(const TBlockStart& start,
                                        std::unique_ptr<TBodyDecoder> body);

/// The start line of a block of any format, from a line that comes in
/// pieces: Feed each piece, then Finish. Memory stays bounded however long
/// the line; a line that cannot be a start line is known at once.
class TStartLineParser {
public:
  void Feed(std::string_view piece) { FBegin.Feed(piece); }
  bool Rejected() const noexcept { return FBegin.Rejected(); }
  /// A start line, whatever the rest of the line is.
  bool Accepted() const noexcept { return FBegin.Named(); }
  std::optional<TBlockStart> Finish();

private:
  LineCodec::TBeginLineParser FBegin;
};

/// Reads the rest of a line whose head was just read, as long as it may be
/// a start line, and parses it.
std::optional<TBlockStart> ReadStartLine(ITextInput& in, const TLineHead& line);

/// Reads the next line's head of at least size bytes; buffer holds what
/// had to be gathered. The views last until the next call on the input.
TLineHead ReadLineHead(ITextInput& in, size_t size, std::string& buffer);

/// The end line ("end", then only spaces and tabs), of a line whose head
/// was read; the rest of a long line is read to tell.
bool IsEndLine(ITextInput& in, const TLineHead& line);

/// Reads the rest of a line whose head was read, up to size bytes of it
/// (the line's rest beyond is read past, and tooLong set).
std::string_view ReadWholeLine(ITextInput& in, const TLineHead& line, size_t size,
                               std::string& buffer, bool& tooLong);

/// The block a "=ybegin" line starts, from the whole line (its name cut
/// when tooLong); nullopt for no such line.
std::optional<TBlockStart> YEncStart(std::string_view line, bool tooLong);

/// How much of a line inside a body tells whether it is a start line.
inline constexpr size_t StartLineHead = 256;

/// Whether a line inside a body is the start line of a block of any format,
/// which ends the body. head is the line's start as the decoder holds it
/// (ReadLineHead of at least 16 bytes). The line's first StartLineHead
/// bytes decide (a line still undecided there is none); when any of the
/// line is read on from the input, readOn is set and the line is gone.
std::optional<TBlockStart> StartInBody(ITextInput& in, const TLineHead& line,
                                       bool& readOn);

/// The part a line says its post is: a subject header with "(n/m)",
/// "[n/m]" or "part n of m" in it, or a banner line with "part n of m" or
/// "section n of m"; nullopt for any other line.
std::optional<TPartTag> PartTagOf(std::string_view line);

/// The alphabets of the UU framing.
enum class TUUAlphabet { UU, XX };
/// Whether a character is one of the alphabet's.
bool IsAlphabetChar(TUUAlphabet alphabet, char c);
/// A full data line (45 bytes) of the alphabet, maybe a few characters
/// short (a transport strips blanks) or long (an encoder adds one): surely
/// data, wherever it stands.
bool IsFullDataLine(TUUAlphabet alphabet, std::string_view line);
/// A data line of the alphabet just as long as its count needs (give or
/// take two characters that encoders add).
bool FitsItsCount(TUUAlphabet alphabet, std::string_view line);

/// A mail or news header line: a field name (a letter, then letters,
/// digits and "-"), ":", then a blank or the line's end.
bool IsHeaderLine(std::string_view line);
/// The line before a signature: "-- ", or "--" once a transport stripped
/// its blank.
bool IsSignatureLine(std::string_view line);

/// Decodes the plain lines that stand next in the input with a run kernel,
/// as many as there are; returns whether it took any.
using TRunKernel = size_t (*)(const char*, size_t, uint8_t*, size_t, size_t&);
bool DecodeRuns(ITextInput& in, IByteOutput& out, TRunKernel run);

} // namespace Decoding
