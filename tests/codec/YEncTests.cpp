// yEnc's keyword lines, its body rules, posts decoded back to their bytes
// in pieces cut anywhere, and CRC-32 against Python's zlib.crc32.
#include "codec/Crc32.h"
#include "codec/YEnc.h"
#include "tests/support/TestFiles.h"
#include "tests/support/YEncText.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr size_t None = std::string::npos;

/// The bytes that the characters stand for as plain yEnc: each less 42.
std::string Bytes(std::string_view chars) {
  std::string bytes(chars);
  for (char& c : bytes)
    c = static_cast<char>(c - 42);
  return bytes;
}

/// DecodeInPieces, checked to keep its word.
YEncText::TDecoded DecodeInPieces(std::string_view text, const std::vector<size_t>& pieces = {}) {
  YEncText::TDecoded result = YEncText::DecodeInPieces(text, pieces);
  EXPECT_TRUE(result.Sound);
  return result;
}

} // namespace

TEST(YEncHeaders, Begin) {
  struct TCase {
    const char* Line;
    bool Valid;
    uint64_t Size = 0;
    const char* Name = "";
    std::optional<uint64_t> Part = {}, Total = {}, LineLength = {};
  };
  const TCase cases[] = {
      {"=ybegin line=128 size=123456 name=mybinary.dat", true, 123456, "mybinary.dat", {}, {}, 128},
      {"=ybegin part=3 total=12 line=128 size=5000000 name=holiday photo 2.jpg", true, 5000000,
       "holiday photo 2.jpg", 3, 12, 128},
      {"=ybegin line=128 size=10 name= two  spaces  ", true, 10, " two  spaces  ", {}, {}, 128},
      {"=ybegin size=10 line=128 name=a.bin\r", true, 10, "a.bin", {}, {}, 128},
      {"=ybegin\tsize=0\tname=empty", true, 0, "empty"},
      {"=ybegin line=128 size=7 crc32=abc name=x", true, 7, "x", {}, {}, 128}, // unknown key
      {"=ybegin size=7 size=9 name=x", true, 7, "x"},                           // first counts
      {"=ybegin line=128 size=18446744073709551615 name=big", true, UINT64_MAX, "big", {}, {}, 128},
      {"=ybegin size=5 name=a=b size=3.txt", true, 5, "a=b size=3.txt"},
      {"=ybegin line=128 size=5", true, 5, "", {}, {}, 128},
      {"=ybegin line=128 name=nosize.bin", false},
      {"=ybegin line=128 size=18446744073709551616 name=over", false},
      {"=ybegin line=128 size=12k name=x", false},
      {"=ybegin line=128 size=-1 name=x", false},
      {"=ybegin line=128 size= name=x", false},
      {"=ybegin line=x size=5 name=x", false},
      {"=ybegin part=0 size=5 name=x", false},
      {"=ybegin part=1 total=0 size=5 name=x", false},
      {"=ybegin name=x size=5", false}, // the name is the rest of the line
      {"=ybegin2 line=128 size=5 name=x", false},
      {"=ybeginning size=5 name=x", false},
      {"=ypart begin=1 end=5", false},
      {"begin 644 x", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    const auto begin = YEnc::ParseBegin(c.Line);
    ASSERT_EQ(begin.has_value(), c.Valid);
    if (!c.Valid)
      continue;
    EXPECT_EQ(begin->Size, c.Size);
    EXPECT_EQ(begin->Name, c.Name);
    EXPECT_EQ(begin->Part, c.Part);
    EXPECT_EQ(begin->Total, c.Total);
    EXPECT_EQ(begin->Line, c.LineLength);
  }
}

TEST(YEncHeaders, PartAndEnd) {
  struct TPartCase {
    const char* Line;
    std::optional<std::pair<uint64_t, uint64_t>> Range;
  };
  const TPartCase parts[] = {
      {"=ypart begin=1 end=384000", std::pair<uint64_t, uint64_t>{1, 384000}},
      {"=ypart begin=384001 end=384001\r", std::pair<uint64_t, uint64_t>{384001, 384001}},
      {"=ypart end=10 begin=5", std::pair<uint64_t, uint64_t>{5, 10}},
      {"=ypart begin=0 end=10", {}},
      {"=ypart begin=11 end=10", {}},
      {"=ypart begin=1", {}},
      {"=ypart begin=1 end=1x", {}},
      {"=yparty begin=1 end=2", {}},
  };
  for (const TPartCase& c : parts) {
    SCOPED_TRACE(c.Line);
    const auto part = YEnc::ParsePart(c.Line);
    ASSERT_EQ(part.has_value(), c.Range.has_value());
    if (part) {
      EXPECT_EQ(part->Begin, c.Range->first);
      EXPECT_EQ(part->End, c.Range->second);
      EXPECT_EQ(part->Size(), c.Range->second - c.Range->first + 1);
    }
  }

  struct TEndCase {
    const char* Line;
    bool Valid;
    std::optional<uint64_t> Size = {}, Part = {};
    std::optional<uint32_t> PartCrc = {}, Crc = {};
  };
  const TEndCase ends[] = {
      {"=yend size=384000 part=1 pcrc32=bfae5c0b crc32=0000ABCD", true, 384000, 1, 0xbfae5c0b,
       0xabcd},
      {"=yend size=584 crc32=ded29f4f\r", true, 584, {}, {}, 0xded29f4f},
      {"=yend size=5 crc32=0", true, 5, {}, {}, 0},
      {"=yend", true},
      {"=yend size=5 crc32=123456789", false},
      {"=yend size=5 crc32=0x12", false},
      {"=yend size=5 pcrc32=", false},
      {"=yend size=five", false},
      {"=yends size=5", false},
  };
  for (const TEndCase& c : ends) {
    SCOPED_TRACE(c.Line);
    const auto end = YEnc::ParseEnd(c.Line);
    ASSERT_EQ(end.has_value(), c.Valid);
    if (!end)
      continue;
    EXPECT_EQ(end->Size, c.Size);
    EXPECT_EQ(end->Part, c.Part);
    EXPECT_EQ(end->PartCrc, c.PartCrc);
    EXPECT_EQ(end->Crc, c.Crc);
  }

  EXPECT_TRUE(YEnc::IsBeginLine("=ybegin line=128 size=1 name=a"));
  EXPECT_FALSE(YEnc::IsBeginLine("=ybegin"));
  EXPECT_FALSE(YEnc::IsBeginLine("=ybegin2 size=1"));
  EXPECT_FALSE(YEnc::IsBeginLine(" =ybegin size=1"));
  EXPECT_TRUE(YEnc::IsKeywordLine("=yend"));
  EXPECT_TRUE(YEnc::IsKeywordLine("=yfuture x=1"));
  EXPECT_FALSE(YEnc::IsKeywordLine("=}abc"));
  EXPECT_FALSE(YEnc::IsKeywordLine("="));
}

// Each rule of the body on a small text: decoded whole, and cut in two at
// every place, which must not change a byte.
TEST(YEncBody, Rules) {
  using namespace std::string_literals;
  struct TCase {
    const char* What;
    std::string Text;
    std::string Chars; ///< the decoded bytes, each written plus 42
    size_t Stop = None;
  };
  const TCase cases[] = {
      {"CR LF lines", "abc\r\ndef\r\n", "abcdef"},
      {"LF lines", "abc\ndef\n", "abcdef"},
      {"a lone CR is dropped, not a line end", "ab\rcd\r\r\n..e\r\n", "abcd.e"},
      {"Ctrl-Z and NUL are data", "a\x1a" "b\0c\r\n"s, "a\x1a" "b\0c"s},
      {"escapes", "=@=J=M=}=I=`=n\r\n", "\0\n\r=\t ."s},
      {"an escaped '=' is data", "==}\r\n", "\xfd}"},
      {"=y inside a line is an escape", "a=yb\r\n", "a9b"},
      {"= before a line end escapes nothing", "ab=\r\ncd=\nef\r\n", "abcdef"},
      {"= before a lone CR", "a=\rb\r\n", "ab"},
      {"two dots stand for one", "..abc\r\n...\r\n..\r\n", ".abc..."},
      {"one dot is data", ".abc\r\n.\r\n.=n\r\n", ".abc..."},
      {"dots inside a line are data", "a..b\r\n", "a..b"},
      {"a line's first '=' that is no keyword", "=}x\r\n=Jy\r\n", "=x\ny"},
      {"stops at =yend", "abc\r\n=yend size=3\r\n", "abc", 5},
      {"stops at the next =ybegin", "abc\n=ybegin line=128 size=3 name=b\n", "abc", 4},
      {"stops at any =y line", "ab=\r\n=yfuture\r\n", "ab", 5},
      {"a keyword first", "=yend\r\n", "", 0},
      {"a keyword after an empty line", "ab\r\n\r\n=ypart begin=1 end=2\r\n", "ab", 6},
      {"a keyword only at a line's start", "a=yend\r\n", "a9end"},
      {"a dotted keyword is data", "..=yend\r\n", ".9end"},
      {"stops at a UU begin line", "abc\r\nbegin 644 b.bin\r\nM86)C\r\n", "abc", 5},
      {"stops at a Base64 begin line", "abc\nbegin-base64 644 b\n", "abc", 4},
      {"a word that starts 'begin' is data", "beginning\r\nbegin\r\nbegun \r\n",
       "beginningbeginbegun "},
      {"'begin' inside a line is data", "a begin 644 x\r\n", "a begin 644 x"},
      {"a cut line is data at the text's end", "ab\r\nbegi", "abbegi"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const YEncText::TDecoded whole = DecodeInPieces(c.Text);
    EXPECT_EQ(whole.Bytes, Bytes(c.Chars));
    EXPECT_EQ(whole.Stop, c.Stop);
    for (size_t cut = 0; cut <= c.Text.size(); ++cut) {
      const YEncText::TDecoded two = DecodeInPieces(c.Text, {cut});
      ASSERT_EQ(two.Bytes, whole.Bytes) << "cut at " << cut;
      ASSERT_EQ(two.Stop, whole.Stop) << "cut at " << cut;
    }
  }

  // A line's first '=', or its first bytes of "begin", at the end of the
  // text may start a line that stops the body: they are left for the next
  // call.
  YEnc::TBodyState state;
  uint8_t out[32 + YEnc::OutputSlack];
  size_t written = 0;
  EXPECT_EQ(YEnc::DecodeBody(state, "ab\r\n=", 5, out, written), 4u);
  EXPECT_EQ(written, 2u);
  EXPECT_TRUE(state.LineStart);
  EXPECT_FALSE(state.AtKeyword);
  EXPECT_EQ(YEnc::DecodeBody(state, "=yend", 5, out, written), 0u);
  EXPECT_TRUE(state.AtKeyword);
  EXPECT_EQ(written, 0u);
  state = {};
  EXPECT_EQ(YEnc::DecodeBody(state, "ab\nbegin", 8, out, written), 3u);
  EXPECT_EQ(YEnc::DecodeBody(state, "begin 644 x\n", 12, out, written), 0u);
  EXPECT_TRUE(state.AtBeginLine);
  // The caller found it no begin line: the line is data, the next one
  // stops again.
  state.PassBeginLine = true;
  const char text[] = "begin 644 x\nbegin 644 y\n";
  EXPECT_EQ(YEnc::DecodeBody(state, text, sizeof text - 1, out, written), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), Bytes("begin 644 x"));
  EXPECT_TRUE(state.AtBeginLine);
  EXPECT_FALSE(state.PassBeginLine);
}

// Posts shaped as real ones, of random bytes, decoded whole and in pieces
// of every size from one byte on, back to their bytes; the decoder stops
// at "=yend", whose values are the bytes'.
TEST(YEncBody, PostsDecodeToTheirBytes) {
  struct TCase {
    const char* What;
    size_t Size;
    YEncText::TStyle Style;
  };
  const TCase cases[] = {
      {"line=128, CR LF", 100000, {}},
      {"line=128, LF", 20000, {128, false}},
      {"line=1", 3000, {1}},
      {"line=4000", 50000, {4000}},
      {"dots doubled by a news server", 50000, {64, true, false, true}},
      {"empty file", 0, {}},
  };
  std::mt19937 rng(11);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::string bytes = TestFiles::RandomBytes(c.Size, static_cast<uint32_t>(c.Size));
    // Runs of the bytes that need escapes, and of those that give dots.
    for (size_t at = 0; at + 40 < bytes.size(); at += 997)
      for (size_t i = 0; i < 40; ++i)
        bytes[at + i] = "\xd6\xe0\xe3\x13\x04\xdf\xf6"[(at / 997 + i / 8) % 7];
    const std::string post = YEncText::Post(bytes, "test file.bin", c.Style);
    const size_t bodyStart = post.find('\n') + 1;
    const std::string_view body = std::string_view(post).substr(bodyStart);
    const size_t yend = body.find("=yend");
    ASSERT_NE(yend, None);

    const YEncText::TDecoded whole = DecodeInPieces(body);
    ASSERT_TRUE(whole.Bytes == bytes);
    EXPECT_EQ(whole.Stop, yend);
    const auto end = YEnc::ParseEnd(body.substr(yend, body.find('\n', yend) - yend));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->Size, bytes.size());
    EXPECT_EQ(end->Crc, Crc32(0, whole.Bytes.data(), whole.Bytes.size()));

    for (const size_t longest : {3, 70, 5000}) {
      std::vector<size_t> pieces;
      for (size_t sum = 0; sum < body.size(); sum += pieces.back())
        pieces.push_back(1 + rng() % longest);
      const YEncText::TDecoded cut = DecodeInPieces(body, pieces);
      ASSERT_TRUE(cut.Bytes == bytes) << "pieces up to " << longest;
      EXPECT_EQ(cut.Stop, yend);
    }
  }

  // The parts of a multipart post each decode to their piece.
  const std::string bytes = TestFiles::RandomBytes(25000, 5);
  for (size_t part = 1; part <= 3; ++part) {
    SCOPED_TRACE(part);
    const std::string post = YEncText::PartPost(bytes, "a.bin", part, 10000);
    const size_t second = post.find('\n') + 1, third = post.find('\n', second) + 1;
    const auto begin = YEnc::ParseBegin(post.substr(0, second - 2));
    const auto range = YEnc::ParsePart(post.substr(second, third - second - 2));
    ASSERT_TRUE(begin && range);
    EXPECT_EQ(begin->Part, part);
    EXPECT_EQ(begin->Total, 3u);
    const YEncText::TDecoded decoded = DecodeInPieces(std::string_view(post).substr(third));
    EXPECT_TRUE(decoded.Bytes == bytes.substr(range->Begin - 1, range->Size()));
  }
}

// Every way of computing CRC-32 gives Python's zlib.crc32 of the same bytes,
// whole and in pieces cut anywhere.
TEST(Crc32, MatchesZlibValues) {
  // The bytes: x = x * 1103515245 + 12345 (mod 2^32) from x = 1, each the
  // top eight bits of x; the values from Python's zlib.crc32.
  const auto bytes = [](size_t size) {
    std::string out(size, '\0');
    uint32_t x = 1;
    for (char& c : out)
      c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return out;
  };
  const std::pair<size_t, uint32_t> known[] = {
      {1, 0xd3d99e8b},    {3, 0x0c08a612},    {15, 0x299486f7},   {16, 0x6dfb1a1d},
      {31, 0xb1dd00da},   {63, 0x52103a66},   {64, 0x0b86a56b},   {65, 0x706e185a},
      {127, 0x13d0d429},  {128, 0x75761938},  {1000, 0xa346f0dc}, {4103, 0x74e0807b},
      {65536, 0xc4d2a23f}, {100003, 0xd8f7c66d},
  };
  std::mt19937 rng(3);
  for (const Crc32Impl::TCrc32* way : Crc32Impl::All()) {
    SCOPED_TRACE(way->Name);
    EXPECT_EQ(way->Update(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(way->Update(0, "", 0), 0u);
    EXPECT_EQ(way->Update(0x12345678, nullptr, 0), 0x12345678u);
    for (const auto& [size, crc] : known) {
      const std::string data = bytes(size);
      ASSERT_EQ(way->Update(0, data.data(), size), crc) << size;
      // Pieces, each at any alignment.
      uint32_t running = 0;
      for (size_t at = 0; at < size;) {
        const size_t piece = std::min<size_t>(size - at, rng() % 300);
        running = way->Update(running, data.data() + at, piece);
        at += piece;
      }
      ASSERT_EQ(running, crc) << size << " in pieces";
    }
  }
}
