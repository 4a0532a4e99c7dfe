#pragma once

// The body decoders of the framed formats: UU, xxencode (the same framing
// with another alphabet) and Base64.

#include "codec/Blocks.h"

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
  /// Undecided: the first data line tells UU from xxencode.
  explicit TUUBody(TAlphabet alphabet = TAlphabet::Undecided) : FAlphabet(alphabet) {}
  TBodyResult Decode(ITextInput& in, IByteOutput& out) override;

private:
  TBodyResult Ended(TBodyResult& result, TBodyEnd end) const;

  TAlphabet FAlphabet;
  /// Between two posts of a file: from a header block or a signature line
  /// to the next line that is surely data.
  bool FBoundary = false;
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

} // namespace Decoding
