#pragma once

// The body decoders of the framed formats: UU (and xxencode, the same
// framing with its own alphabet) and Base64.

#include "codec/Blocks.h"

namespace Decoding {

/// A UU body: data lines of a count character and groups of four, the
/// zero-count line, then "end".
class TUUBody final : public TBodyDecoder {
public:
  TBodyResult Decode(ITextInput& in, IByteOutput& out) override;
};

/// A Base64 body: lines of four-character groups up to an "=" that ends
/// the data, an end line or a "====" line.
class TBase64Body final : public TBodyDecoder {
public:
  TBodyResult Decode(ITextInput& in, IByteOutput& out) override;

private:
  LineCodec::TBase64Line DecodeLongLine(ITextInput& in, IByteOutput& out,
                                        std::string_view start);
};

/// The end line of a line whose start was read: the rest of a longer line
/// must be spaces and tabs too.
bool IsEndLine(ITextInput& in, std::string_view start);

} // namespace Decoding
