// Every kernel set this CPU runs gives the same bytes as the portable one,
// on clean input and on damaged input; and the worker gives the same files
// whichever set is in use.
#include "codec/Kernels.h"
#include "codec/LineCodec.h"
#include "worker/Ombrel.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Texts.h"
#include "tests/support/YEncText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

using namespace TestFiles;

namespace {

class KernelSets : public ::testing::TestWithParam<const Kernels::TKernelSet*> {
protected:
  const Kernels::TKernelSet& Set() const { return *GetParam(); }
  const Kernels::TKernelSet& Reference() const { return Kernels::Portable(); }
  std::mt19937 FRng{7};
};

std::string SetName(const ::testing::TestParamInfo<const Kernels::TKernelSet*>& info) {
  return info.param->Name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(AllSets, KernelSets, ::testing::ValuesIn(Kernels::AllSets()), SetName);

TEST_P(KernelSets, FindLineStop) {
  for (int round = 0; round < 2000; ++round) {
    const size_t size = FRng() % 300;
    std::string text(size, 'x');
    for (char& c : text)
      c = static_cast<char>(27 + FRng() % 229); // no stop byte
    const char stops[] = {13, 10, 26};
    const size_t at = size ? FRng() % (size + size / 2 + 1) : 0;
    if (at < size)
      text[at] = stops[FRng() % 3];
    ASSERT_EQ(Set().FindLineStop(text.data(), size), Reference().FindLineStop(text.data(), size))
        << "size " << size << " stop at " << at;
  }
}

TEST_P(KernelSets, DecodeGroupsCleanAndDamaged) {
  for (int round = 0; round < 3000; ++round) {
    const size_t groups = 1 + FRng() % 40;
    std::string text(groups * 4, 'A');
    for (char& c : text)
      c = Format::Base64Alphabet[FRng() % 64];
    if (round % 2) // damage one character with any byte at all
      text[FRng() % text.size()] = static_cast<char>(FRng() & 0xFF);
    std::vector<uint8_t> got(groups * 3 + Kernels::OutputSlack), want(got.size());
    const bool okGot = Set().DecodeBase64Groups(text.data(), groups, got.data());
    const bool okWant = Reference().DecodeBase64Groups(text.data(), groups, want.data());
    ASSERT_EQ(okGot, okWant) << text;
    if (okWant) {
      ASSERT_TRUE(std::equal(want.begin(), want.begin() + groups * 3, got.begin())) << text;
    }
    Set().DecodeUUGroups(text.data(), groups, got.data());
    Reference().DecodeUUGroups(text.data(), groups, want.data());
    ASSERT_TRUE(std::equal(want.begin(), want.begin() + groups * 3, got.begin())) << text;
    // xxencode's alphabet, clean or damaged the same way.
    for (char& c : text)
      c = Format::XXAlphabet[FRng() % 64];
    if (round % 2)
      text[FRng() % text.size()] = static_cast<char>(FRng() & 0xFF);
    const bool xxGot = Set().DecodeXXGroups(text.data(), groups, got.data());
    ASSERT_EQ(xxGot, Reference().DecodeXXGroups(text.data(), groups, want.data())) << text;
    if (xxGot) {
      ASSERT_TRUE(std::equal(want.begin(), want.begin() + groups * 3, got.begin())) << text;
    }
  }
  // Each of the 256 byte values, at each place of a 32-character block.
  for (size_t place = 0; place < 32; ++place)
    for (int value = 0; value < 256; ++value) {
      std::string text(32, 'Q');
      text[place] = static_cast<char>(value);
      uint8_t got[24 + Kernels::OutputSlack], want[24 + Kernels::OutputSlack];
      ASSERT_EQ(Set().DecodeBase64Groups(text.data(), 8, got),
                Reference().DecodeBase64Groups(text.data(), 8, want))
          << "byte " << value << " at " << place;
      ASSERT_EQ(Set().DecodeXXGroups(text.data(), 8, got),
                Reference().DecodeXXGroups(text.data(), 8, want))
          << "byte " << value << " at " << place << ", xxencode";
    }
}

TEST_P(KernelSets, EncodeFullLinesMatchesTheAlphabet) {
  const std::string data = RandomBytes(Format::LineBytes * 50 + Kernels::InputSlack, 3);
  TOmbrel tables;
  for (const auto alphabet : {Kernels::TAlphabet::UU, Kernels::TAlphabet::Base64}) {
    const bool base64 = alphabet == Kernels::TAlphabet::Base64;
    base64 ? tables.FillBase64Table() : tables.FillUUTable();
    std::string want;
    for (size_t line = 0; line < 50; ++line) {
      char text[Format::MaxUULineText];
      want.append(text, LineCodec::EncodeLine(tables.FTable, base64,
                                              reinterpret_cast<const uint8_t*>(data.data()) + line * Format::LineBytes,
                                              Format::LineBytes, text));
      want += "\r\n";
    }
    std::string got(50 * Format::MaxEncodedLine, '\0');
    got.resize(Set().EncodeFullLines(alphabet, reinterpret_cast<const uint8_t*>(data.data()), 50,
                                     got.data()));
    EXPECT_EQ(got, want);
  }
}

namespace {

// A body of plain lines with damage of every kind the decoders have rules
// for, in random places.
std::string DamagedBody(std::mt19937& rng, int kind) {
  const bool base64 = kind == 1;
  const std::string bytes = RandomBytes(Format::LineBytes * 60, rng());
  std::string clean;
  if (kind == 2) {
    clean = "begin 644 x\r\n" + Texts::Join(Texts::UULines(bytes, Texts::XXChars)) + "end\r\n";
  } else {
    TScopedTempDir dir;
    WriteFile(dir / "b", bytes);
    TOmbrel worker;
    worker.FSourceName = dir / "b";
    worker.FDestName = dir / "t";
    worker.FBase64 = base64;
    worker.Encode();
    clean = ReadFile(dir / "t");
    if (base64 && rng() % 2) {
      // Mail's lines: 76 characters and LF.
      const size_t first = clean.find('\n') + 1, last = clean.rfind("end\r\n");
      std::string chars;
      for (size_t i = first; i < last; ++i)
        if (clean[i] != '\r' && clean[i] != '\n')
          chars += clean[i];
      std::string body;
      for (size_t at = 0; at < chars.size(); at += 76)
        body.append(chars, at, 76) += '\n';
      clean = clean.substr(0, first) + body + "end\n";
    }
  }
  // Transports pad "end" with spaces or tabs, turn CR LF into CR CR LF,
  // strip a line of zero bytes down to its count character; the common
  // Unix encoders end Base64 with a "====" line.
  const char* damage[] = {"=", "====", "\r\n", "\n", "\r", " ", "-", "\x1a", "end\r\n", "`\r\n",
                          "\xff", "!", "M", "AB=", "=\r\n", "end \t\r\n", "end          \r\n",
                          "====\r\n", "\r\nM\r\n", "\r\n!\r\n", "\r\r\n", "`\r\n\r\nend\r\n"};
  std::string text = clean;
  for (int i = 0; i < 6; ++i) {
    const size_t at = 30 + rng() % (text.size() - 40);
    const std::string piece = damage[rng() % std::size(damage)];
    switch (rng() % 4) {
    case 0: text.insert(at, piece); break;
    case 1: text.replace(at, piece.size(), piece); break;
    case 2: text.erase(at, 1 + rng() % 2); break;
    default: { // damage the end of a line
      const size_t eol = text.find('\r', at);
      if (eol != std::string::npos)
        text.replace(eol - rng() % 2, 1, piece.substr(0, 1));
    }
    }
  }
  if (rng() % 4 == 0) // cut short
    text.resize(text.size() - rng() % (text.size() / 2));
  return text;
}

} // namespace

TEST_P(KernelSets, WorkerDecodesDamagedTextsAlike) {
  TScopedTempDir dir;
  for (int round = 0; round < 450; ++round) {
    // UU, Base64 and xxencode in turn.
    const std::string text = DamagedBody(FRng, round % 3);
    WriteFile(dir / "in", text);
    std::string results[2];
    std::vector<std::string> notices[2];
    for (int pass = 0; pass < 2; ++pass) {
      const Kernels::TScopedKernelSet use(pass == 0 ? Kernels::Exact() : Set());
      TOmbrel worker;
      worker.FOnNotice = [&](const std::string& n) { notices[pass].push_back(n); };
      worker.FSourceName = dir / "in";
      worker.FDestName = dir / "out";
      worker.Decode();
      results[pass] = ReadFile(dir / "out");
    }
    ASSERT_TRUE(results[0] == results[1]) << "round " << round << "\n" << text;
    ASSERT_EQ(notices[0], notices[1]);
  }
}

namespace {

// A yEnc body with everything its rules have cases for, in random places:
// escapes (of line ends too, and escaped "="), "=" before line ends, dots
// at line starts, CR LF, LF and lone CR, Ctrl-Z and NUL, "=y" inside lines,
// keyword lines, begin lines and lines that only start like one, on lines
// of 1 to 4000 characters.
std::string AdversarialYEnc(std::mt19937& rng) {
  const std::string pieces[] = {"=", "==", "=}", "=J", "=@", "=M", "\r\n", "\n", "\r", "=\r\n",
                                "=\n", "\r\n.", "\r\n..", "\n...", "\r\n.\r\n", "\x1a",
                                std::string(1, '\0'), "=y", "\r\n=", "\r\n=}",
                                "\r\nbegi", "\r\nbegin", "\nbeginning",
                                "\n=ypart begin=1 end=9\r\n", "\r\nbegin 644 a\r\n",
                                "\r\n=yend\r\n"};
  std::string text;
  const size_t line = std::array<size_t, 5>{1, 2, 63, 128, 4000}[rng() % 5];
  const size_t size = rng() % 5000;
  const unsigned keywordOdds = rng() % 2 ? 400 : 20000;
  while (text.size() < size) {
    const unsigned pick = rng() % 1000;
    if (pick < 600) {
      // Plain characters to the end of a line.
      const size_t n = 1 + rng() % line;
      for (size_t i = 0; i < n; ++i)
        text += static_cast<char>(rng());
    } else if (pick < 700) {
      text += "\r\n";
    } else {
      size_t which = rng() % std::size(pieces);
      if (which >= std::size(pieces) - 3 && rng() % keywordOdds > 10)
        which = 0; // keyword lines rarely, so that most texts run long
      text += pieces[which];
    }
  }
  return text;
}

// Lines of exactly 64 or 128 characters and CR LF, as most posts have
// them (the vector sets then take a line as whole rounds), now and then
// one a character shorter or longer, with the cases of the rules at random
// places: runs of "=", an "=" as a line's last character, lines that start
// with "=", "." or "b", a lone CR or LF inside a line.
std::string RegularYEnc(std::mt19937& rng) {
  const std::string pieces[] = {"==", "=", "=}", "=y", ".", "..", "b", "begin ", "\x1a",
                                std::string(1, '\0'), "\n", "\r"};
  const size_t length = rng() % 2 ? 64 : 128;
  std::string text;
  for (size_t lines = 1 + rng() % 40; lines > 0; --lines) {
    const size_t want = length + 1 - (rng() % 8 ? 1 : rng() % 3);
    std::string line;
    while (line.size() < want) {
      if (rng() % 16 == 0) {
        line += pieces[rng() % std::size(pieces)];
        continue;
      }
      char c;
      do
        c = static_cast<char>(rng());
      while (c == '\r' || c == '\n' || c == '=');
      line += c;
    }
    line.resize(want);
    text += line + "\r\n";
  }
  return text;
}

} // namespace

// Every set decodes yEnc bodies as the portable one does: the same bytes,
// the same stop, the same state at the end, whole or in pieces of any size.
TEST_P(KernelSets, DecodeYEncMatchesPortable) {
  std::vector<std::string> texts;
  for (int round = 0; round < 1500; ++round)
    texts.push_back(AdversarialYEnc(FRng));
  for (int round = 0; round < 300; ++round)
    texts.push_back(RegularYEnc(FRng));
  // Posts as encoders write them, of random bytes with runs of those that
  // need escapes.
  for (const YEncText::TStyle style :
       {YEncText::TStyle{}, YEncText::TStyle{128, false}, YEncText::TStyle{1},
        YEncText::TStyle{4000}, YEncText::TStyle{64, true, false, true}}) {
    std::string bytes = RandomBytes(60000, FRng());
    for (size_t at = FRng() % 500; at + 64 < bytes.size(); at += 1 + FRng() % 3000)
      std::fill_n(bytes.begin() + at, 1 + FRng() % 64, "\xd6\xe0\xe3\x13\x04"[FRng() % 5]);
    texts.push_back(YEncText::Body(bytes, style) + "=yend size=60000\r\n");
  }
  // A run of "=" that ends where a vector set's 64-character round does,
  // or runs over into the next round: the character after it is data.
  for (const size_t at : {62, 126, 127}) {
    std::string text(300, 'a');
    text.replace(at, 2, "==");
    texts.push_back(text + "\r\n=yend\r\n");
  }
  for (const std::string& text : texts) {
    const auto want = YEncText::DecodeInPieces(text, {}, Reference().DecodeYEnc);
    std::vector<size_t> pieces;
    const size_t longest = std::array<size_t, 4>{1, 65, 300, 100000}[FRng() % 4];
    for (size_t sum = 0; sum < text.size(); sum += pieces.back())
      pieces.push_back(1 + FRng() % longest);
    for (const auto& cut : {std::vector<size_t>{}, pieces}) {
      const auto got = YEncText::DecodeInPieces(text, cut, Set().DecodeYEnc);
      ASSERT_TRUE(got.Sound);
      ASSERT_EQ(got.Stop, want.Stop) << text;
      ASSERT_EQ(got.AtBeginLine, want.AtBeginLine);
      ASSERT_TRUE(got.Bytes == want.Bytes) << text;
      ASSERT_EQ(got.State.LineStart, want.State.LineStart);
      ASSERT_EQ(got.State.Escape, want.State.Escape);
      ASSERT_EQ(got.State.SkipDot, want.State.SkipDot);
    }
  }
}

namespace {

// Quoted-printable lines with every case of the rules at random places:
// escapes of either case and broken ones ("=4G", "=4" at a line's end),
// soft breaks before LF, CR LF and CR CR LF, "=" before a lone CR, lone CR
// and raw bytes, lines that start with "-", "F", ">" or "From ", empty
// lines, and lines of 1 to 300 characters.
std::string AdversarialQuotedPrintable(std::mt19937& rng) {
  const std::string pieces[] = {"=", "==", "=4", "=4G", "=41", "=a1", "=Ff", "=\r", "\r",
                                "=\r\r", "=3D", "=0D=0A", std::string(1, '\0'), "\x1a"};
  const std::string starts[] = {"-", "--", "F", "From ", ">From ", ">", "=", ""};
  std::string text;
  const size_t line = std::array<size_t, 4>{1, 20, 76, 300}[rng() % 4];
  for (size_t lines = rng() % 80; lines > 0; --lines) {
    if (rng() % 8 == 0)
      text += starts[rng() % std::size(starts)];
    for (size_t n = rng() % (line + 1); n > 0; --n) {
      if (rng() % 6 == 0)
        text += pieces[rng() % std::size(pieces)];
      else
        text += static_cast<char>(rng() % 4 ? 33 + rng() % 94 : rng());
    }
    text = text.substr(0, text.find_last_not_of('\n') + 1);
    text += std::array<const char*, 5>{"\n", "\r\n", "=\n", "=\r\n", "=\r\r\n"}[rng() % 5];
  }
  return text;
}

} // namespace

// Every set's run of quoted-printable lines takes as many lines as the
// portable one and gives the same bytes, whatever room it has.
TEST_P(KernelSets, DecodeQuotedPrintableRunMatchesPortable) {
  std::vector<std::string> texts;
  for (int round = 0; round < 1500; ++round)
    texts.push_back(AdversarialQuotedPrintable(FRng));
  // Escapes and soft breaks that end where a vector set's 64-character
  // round does, or run over into the next.
  for (const size_t at : {60, 61, 62, 63, 64, 125, 126, 127})
    for (const std::string piece : {"=41", "=\n", "=\r\n", "=\r\r\n", "=4"}) {
      std::string text(200, 'a');
      text.replace(at, piece.size(), piece);
      texts.push_back(text + "\n-\n");
    }
  for (const std::string& text : texts) {
    const size_t room = FRng() % 2 ? text.size() + Kernels::OutputSlack : FRng() % 200;
    std::vector<uint8_t> want(room + 64), got(room + 64);
    size_t wantWritten = 0, gotWritten = 0;
    const size_t wantUsed =
        Reference().DecodeQuotedPrintableRun(text.data(), text.size(), want.data(), room, wantWritten);
    const size_t gotUsed =
        Set().DecodeQuotedPrintableRun(text.data(), text.size(), got.data(), room, gotWritten);
    ASSERT_EQ(gotUsed, wantUsed) << text;
    ASSERT_EQ(gotWritten, wantWritten) << text;
    ASSERT_TRUE(std::equal(want.begin(), want.begin() + wantWritten, got.begin())) << text;
  }
}

// A quoted-printable attachment decodes to the same bytes whichever set
// reads it, as when every line goes through the exact rules: the line end
// before the boundary is the boundary's, whether a run or a line read on
// its own has it.
TEST_P(KernelSets, QuotedPrintablePartsDecodeAlike) {
  TScopedTempDir dir;
  for (int round = 0; round < 200; ++round) {
    const char* const end = round % 2 ? "\r\n" : "\n";
    const std::string text = std::string("From: a@example.org") + end +
                             "Content-Type: multipart/mixed; boundary=\"b\"" + end + end +
                             "--b" + end + "Content-Type: application/octet-stream" + end +
                             "Content-Transfer-Encoding: quoted-printable" + end + end +
                             AdversarialQuotedPrintable(FRng) + "--b--" + end;
    WriteFile(dir / "in", text);
    std::string results[2];
    for (int pass = 0; pass < 2; ++pass) {
      const Kernels::TScopedKernelSet use(pass == 0 ? Kernels::Exact() : Set());
      TOmbrel worker;
      worker.FSourceName = dir / "in";
      worker.FDestName = dir / "out";
      worker.Decode();
      results[pass] = ReadFile(dir / "out");
    }
    ASSERT_TRUE(results[0] == results[1]) << "round " << round << "\n" << text;
  }
}
