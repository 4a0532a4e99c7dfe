#pragma once

// The body decoders of the framed formats: UU, xxencode (the same framing
// with another alphabet) and Base64.

#include "codec/Blocks.h"

#include <optional>
#include <string>

namespace Decoding {

/// A UU or xxencode body: data lines of a count character and groups of
/// four, the zero-count line, then "end". Lines that cannot be data in its
/// alphabet (mail headers, banners, signatures between the posts of a file)
/// are never decoded: skipped inside a post boundary, said as damage
/// elsewhere.
class TUUBody final : public TBodyDecoder {
public:
  enum class TAlphabet { Undecided, UU, XX };
  /// Undecided: the first data line tells UU from xxencode. firstData: the
  /// body's first line, read already (a later post's).
  explicit TUUBody(TAlphabet alphabet = TAlphabet::Undecided, std::string firstData = {})
      : FAlphabet(alphabet), FFirstData(std::move(firstData)) {}
  TBodyResult Decode(ITextInput& in, IByteOutput& out) override;

private:
  TBodyResult Ended(TBodyResult& result, TBodyEnd end) const;

  TAlphabet FAlphabet;
  std::string FFirstData;
  /// Between two posts of a file: from a header block or a signature line
  /// to the next line that is surely data.
  bool FBoundary = false;
  /// The part the post after the boundary says it is.
  std::optional<TPartTag> FTag;
};

/// A Base64 body: lines of four-character groups up to an "=" that ends
/// the data, an end line or a "====" line.
class TBase64Body final : public TBodyDecoder {
public:
  TBodyResult Decode(ITextInput& in, IByteOutput& out) override;

private:
  LineCodec::TBase64Line DecodeLongLine(ITextInput& in, IByteOutput& out,
                                        const TLineHead& line, bool& damaged);
  /// After the "=" that ended the data: reads on to its end line, and
  /// says whether lines shaped like the body follow (data the "=" cut off).
  void ReadAfterData(ITextInput& in, TBodyResult& result);

  size_t FLineLength = 0; ///< the body's line length, once known
  std::string FHead;      ///< the start of a long line
};

/// A text of Base64 alone (what "base64 FILE" or a web page gives): blank
/// lines aside, every line but the last of one length that is a multiple of
/// 4, the last no longer, "=" only at the end with the padding the data
/// asks for; and no ordinary text: a line of 16 characters or more, not hex
/// digits alone (a word, a hash, a token is none). Anything else makes it
/// NotPlain, at the first line that breaks the rules.
class TPlainBase64Body final : public TBodyDecoder {
public:
  explicit TPlainBase64Body(const TLineHead& firstLine) : FFirstLine(firstLine) {}
  TBodyResult Decode(ITextInput& in, IByteOutput& out) override;

private:
  /// Takes characters of the current line: whole groups decoded, the rest
  /// carried; false at a character that breaks the rules.
  bool Feed(std::string_view chars, IByteOutput& out);
  /// Checks a line that ended with length characters.
  bool EndLine(uint64_t length);
  /// Whole lines of the common length straight from the input's buffer.
  void DecodeLines(ITextInput& in, IByteOutput& out);

  TLineHead FFirstLine;
  uint64_t FLineLength = 0; ///< the common length, once a line set it
  bool FLast = false;       ///< a shorter line came: it must be the last
  bool FPadded = false;     ///< the "=" that ends the data came
  bool FLong = false;       ///< a line of 16 characters or more
  bool FHexOnly = true;     ///< only hex digits so far
  char FCarry[4] = {};
  size_t FCarried = 0;
};

/// A yEnc body, read as the raw bytes it is (Ctrl-Z and a lone CR are data
/// there), from after its "=ybegin" line to its "=yend" line; a "=ypart"
/// line first places a part of a file. The part's or the file's size and
/// CRC-32 are checked: a mismatch keeps the bytes and is damage.
class TYEncBody final : public TBodyDecoder {
public:
  explicit TYEncBody(const YEnc::TYBegin& begin) : FBegin(begin) {}
  TBodyResult Decode(ITextInput& in, IByteOutput& out) override;

private:
  /// At a line that starts "begin": whether it begins a block of another
  /// framing (which is then read, and ends the body); otherwise it is data.
  std::optional<TBlockStart> BeginLineAhead(ITextInput& in);
  void Check(TBodyResult& result) const;

  YEnc::TYBegin FBegin;
};

} // namespace Decoding
