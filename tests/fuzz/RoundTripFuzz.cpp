// Arbitrary bytes encoded in both framings must give exactly the text a
// plain line-by-line encoder gives (the source's permissions in the begin
// line), report one progress call per line, and
// decode back to the same bytes: into a fixed destination with small reads,
// and under the name of the begin line.

#include "files/Exceptions.h"
#include "tests/fuzz/FuzzSupport.h"
#include "worker/Ombrel.h"

#include <string>
#include <string_view>

using namespace FuzzSupport;

namespace {

constexpr char UUAlphabet[] =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// The framed text, written the slow and obvious way.
std::string ModelText(std::string_view bytes, bool base64, unsigned permissions,
                      const std::string& name, int& lines) {
  const char* alphabet = base64 ? Base64Alphabet : UUAlphabet;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%03o", permissions);
  std::string text = (base64 ? "begin-base64 " : "begin ") + std::string(mode) + " " +
                     name + "\r\n";
  lines = 1;
  for (size_t start = 0; start < bytes.size(); start += 45) {
    const std::string_view chunk = bytes.substr(start, 45);
    if (!base64)
      text += alphabet[chunk.size()];
    for (size_t i = 0; i < chunk.size(); i += 3) {
      const size_t n = std::min<size_t>(3, chunk.size() - i);
      unsigned v = 0;
      for (size_t k = 0; k < 3; ++k)
        v = v << 8 | (k < n ? static_cast<unsigned char>(chunk[i + k]) : 0u);
      for (size_t k = 0; k < 4; ++k) {
        if (k <= n)
          text += alphabet[(v >> (18 - 6 * k)) & 63];
        else if (base64)
          text += '=';
      }
    }
    text += "\r\n";
    ++lines;
  }
  if (!base64) {
    text += "`\r\n";
    ++lines;
  }
  text += "end\r\n";
  ++lines;
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WorkDir();
  ClearWorkDir();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string source = "src.bin";
  WriteFile(source, bytes);

  for (const bool base64 : {false, true}) {
    const std::string encoded = base64 ? "enc.b64" : "enc.uue";
    int32_t last = 0, lastMax = -1;
    try {
      TOmbrel encoder;
      encoder.FSourceName = source;
      encoder.FDestName = encoded;
      encoder.FBase64 = base64;
      encoder.FOnProgress = [&](TOmbrel*, int32_t max, int32_t position) {
        Check(position > last && (max == 0 || position <= max) &&
                  (lastMax < 0 || max == lastMax),
              "progress out of order");
        last = position;
        lastMax = max;
        return position + 1;
      };
      encoder.Encode();
    } catch (const Exception& e) {
      Fail("encoding failed", e.what());
    }
    int lines = 0;
    const std::string model =
        ModelText(bytes, base64, Permissions(source).value_or(0), source, lines);
    Check(ReadFile(encoded) == model, "the encoded text differs from the model");
    // The whole is the lines the size gives (unknown for an empty source),
    // and the last call reaches it.
    Check(last == lines && lastMax == (size > 0 ? lines : 0),
          "progress does not end at the run's whole");

    for (const bool named : {false, true}) {
      TChunkedReads layer(1 + size % 67);
      FileApi::TScopedFileApi scoped(layer);
      TOmbrel decoder;
      decoder.FSourceName = encoded;
      // Under its own name the file is written anew over the source.
      decoder.FDestName = named ? "" : "dec.bin";
      int notices = 0;
      decoder.FOnNotice = [&](const std::string&) { ++notices; };
      try {
        Check(decoder.Decode() != TDecodeResult::NoBeginLine, "no begin line found");
      } catch (const Exception& e) {
        Fail("decoding failed", e.what());
      }
      Check(notices == 0, "a notice on the encoder's own text");
      Check(decoder.FDestName == (named ? source : "dec.bin"), "wrong name",
            decoder.FDestName);
      Check(ReadFile(decoder.FDestName) == bytes, "the round trip changed the bytes");
    }
  }
  return 0;
}
