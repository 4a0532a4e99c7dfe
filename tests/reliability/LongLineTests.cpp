// Lines of any length: the decoder reads a long line in pieces and keeps
// only what it needs of it, and gives the same bytes, notices and failures
// as on whole lines.

#include "tests/reliability/Reliability.h"

#include "files/FileChannels.h"
#include "worker/Ombrel.h"

using namespace Reliability;
using TestFiles::TScopedTempDir;

namespace {

/// Reads return at most a few bytes, and long lines come in small pieces.
class TSmallPieces final : public FileApi::TPassThroughFileApi {
public:
  explicit TSmallPieces(size_t n) : FN(n), FPieceSize(TTextChannel::PieceSize()) {
    TTextChannel::SetPieceSize(n);
  }
  ~TSmallPieces() override { TTextChannel::SetPieceSize(FPieceSize); }
  int Read(FileApi::THandle handle, void* buffer, size_t size, size_t& got) override {
    return FileApi::System().Read(handle, buffer, std::min(size, FN), got);
  }

private:
  size_t FN, FPieceSize;
};

struct TOutcome {
  TDecodeResult Result{};
  std::string Failure;
  std::string Bytes;
  bool operator==(const TOutcome&) const = default;
};

TOutcome Decode(const std::string& text, const std::string& dest) {
  TOutcome o;
  TOmbrel worker;
  worker.FSourceName = text;
  worker.FDestName = dest;
  try {
    o.Result = worker.Decode();
    if (o.Result != TDecodeResult::NoBeginLine)
      o.Bytes = TestFiles::ReadFile(worker.FDestName);
  } catch (const Exception& e) {
    o.Failure = e.what();
  }
  return o;
}

TEST(TLongLineTest, LongLinesDecodeAsWholeLinesDo) {
  TScopedTempDir dir;
  const std::string longName(5000, 'n');
  const std::string b64 = "QUJD";
  std::string bigB64;
  for (int i = 0; i < 3000; ++i)
    bigB64 += b64;
  // Extra characters of the UU range after what the count needs.
  const std::string uuData = "#86)C" + std::string(300, '!');
  const std::vector<std::string> texts = {
      std::string(3000, '\0') + "\r\nbegin 644 a\r\n#86)C\r\n`\r\nend\r\n",
      "begin" + std::string(3000, ' ') + "0000000644 a\r\n#86)C\r\n`\r\nend\r\n",
      "\xEF\xBB\xBF" "begin 644 a\r\n" + uuData + "\r\n`\r\nend" + std::string(500, ' ') + "\r\n",
      "begin 644 a\r\n" + uuData + "\r\nend" + std::string(500, ' ') + "x\r\n`\r\nend\r\n",
      "begin 644 a\r\n" + uuData + "\r\n`\r\n" + std::string(400, '\r') + "end\t \r\n",
      "begin-base64 644 a\r\n" + bigB64 + "\r\n====\r\n",
      "begin-base64 644 a\r\n" + bigB64 + "QQ" + std::string(300, '!') + "\r\n",
      "begin-base64 644 " + longName + "\r\nQUJD\r\n====\r\n",
      "begin-base64 644 a\r\nQUJD\r\nend" + std::string(300, ' ') + "\t\r\nQUJD\r\n",
      "begin-base64 644 a\r\nend" + std::string(300, ' ') + "x" + bigB64 + "\r\nend\r\n",
      "begin-base64 644 a\r\n====" + std::string(300, 'x') + "\r\nQUJD\r\n",
      "begin-base64 644 a\r\n" + bigB64 + "Q=" + bigB64 + "\r\nQUJD\r\n",
      "begin-base64 644 a\r\n" + bigB64 + "QUI=QUJD\r\nend\r\n",
      "begin-base64 644 a\r\n" + std::string(300, '*') + "=QUJD\r\nend\r\n",
      "begin-base64 644 a\r\n" + std::string(300, '*') + "Q\r\nend\r\n",
      "begin-base64 644 a\r\n" + bigB64 + "*Q*U*J\xff" + bigB64 + "QU\r\n",
      "begin 644 " + std::string(4096, 'n') + "\r\n#86)C\r\n`\r\nend\r\n",
      // A header line inside a body whose field name runs past a piece.
      "begin 644 a\r\nSubje" + std::string(88, 'v') + "ct: file (1/1)\r\nCo`\r\nend\r\n",
      // A banner between posts, longer than a piece, then an "end" line
      // whose blanks run past one.
      "begin 644 a\r\n#86)C\r\n-- \r\n" + std::string(200, '~') + " part 1 of 1\r\n#86)C\r\n`\r\nend" +
          std::string(300, ' ') + "x\r\nend\r\n",
  };
  for (size_t t = 0; t < texts.size(); ++t) {
    const std::string text = dir / ("text" + std::to_string(t));
    TestFiles::WriteFile(text, texts[t]);
    for (const bool named : {false, true}) {
      SCOPED_TRACE("text " + std::to_string(t) + (named ? ", named" : ""));
      const TScopedChdir chdir(dir.Path());
      const std::string dest = named ? "" : dir / "out";
      const TOutcome whole = Decode(text, dest);
      for (const size_t n : {4, 7, 61}) {
        TSmallPieces layer(n);
        FileApi::TScopedFileApi scoped(layer);
        EXPECT_EQ(Decode(text, dest), whole) << "pieces of " << n;
      }
    }
  }
  // A name longer than 4096 bytes is never used: refused with no
  // destination, ignored with one.
  const std::string text = dir / "text7"; // the long name
  const TScopedChdir chdir(dir.Path());
  EXPECT_EQ(Decode(text, "").Failure,
            "The file name in the begin line is longer than 4096 bytes");
  EXPECT_EQ(Decode(text, dir / "out").Bytes, "ABC");
}

} // namespace
