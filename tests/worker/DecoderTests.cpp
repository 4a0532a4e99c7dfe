/*
 * Runs TOmbrel's decoder over small hand-written uuencoded and Base64 texts, and its encoder and
 * decoder back to back over generated bytes. A run sets FSourceName, FDestName and FBase64 on a
 * worker and then calls Decode or Encode, with real files in a temporary folder on both ends.
 * Results come back by several routes: the return value, the destination file, the notices passed
 * to FOnNotice, and the worker's own FBase64 and FDestName, which Decode may change. The table
 * tests go through DecodeText, which gathers these into a TDecoded. The naming tests leave
 * FDestName empty and run inside their folder, because the name then comes from the begin line.
 */
#include "worker/Ombrel.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace TestFiles;

namespace {

struct TDecoded {
  TDecodeResult Result = TDecodeResult::NoBeginLine;
  std::string Bytes;
  // Notice texts in the order they came, with the source path cut off the front.
  std::vector<std::string> Notices;
  // The worker's FBase64 after the run, so it tells which framing Decode found, not which one was
  // asked for.
  bool Base64 = false;
};

/// Decodes a text given as bytes into a fixed destination.
TDecoded DecodeText(const std::string& text, bool startBase64 = false) {
  TScopedTempDir dir;
  WriteFile(dir / "in.txt", text);
  TOmbrel worker;
  TDecoded result;
  worker.FOnNotice = [&](const std::string& notice) { result.Notices.push_back(notice); };
  worker.FSourceName = dir / "in.txt";
  worker.FDestName = dir / "out.bin";
  worker.FBase64 = startBase64;
  result.Result = worker.Decode();
  result.Base64 = worker.FBase64;
  std::error_code ec;
  // A missing destination leaves Bytes empty, just as an empty file does. A test that must tell
  // the two apart has to look at the file itself.
  if (std::filesystem::exists(dir / "out.bin", ec))
    result.Bytes = ReadFile(dir / "out.bin");
  // Each notice is expected to start with the source path, so cutting that many characters leaves
  // a text such as ": No end line." to compare. A notice shorter than the path would make substr
  // throw std::out_of_range.
  for (auto& n : result.Notices) // keep the fixed text after the path
    n = n.substr((dir / "in.txt").size());
  // Checked after each decode, so every table row also proves that both files were closed, whether
  // or not a begin line was found.
  EXPECT_FALSE(worker.FText.IsOpen());
  EXPECT_FALSE(worker.FData.IsOpen());
  return result;
}

const std::string NoEnd = ": No end line.";
const std::string NotUU = ": The text is damaged (lines that are no UU data were skipped).";
const std::string Strays =
    ": The text is damaged (characters outside the Base64 alphabet among its data).";

} // namespace

TEST(Decoder, UUBodies) {
  struct Case {
    const char* name;
    std::string body; // after "begin 644 x\r\n"
    std::string bytes;
    // A zero-count line alone does not finish the body: without an end line after it the notice is
    // due. The reverse is accepted, an end line with no zero-count line before it.
    bool noEndNotice;
    bool damaged = false;
  };
  // A character stands for its code minus 32, and the first one on a line is the byte count. In
  // "#86)C", # is 3 and the rest are 24, 22, 9, 35: 24*4 + 22/16 = 97 (a), 6*16 + 9/4 = 98 (b),
  // 1*64 + 35 = 99 (c). In "%86)C9" the count is 5, but the last group holds only 9 (25): 25*4 =
  // 100 gives d, and the missing characters give a zero byte. Expected bytes holding a NUL need
  // the explicit length, or the string would stop there.
  const Case cases[] = {
      {"encoder's own", "#86)C\r\n`\r\nend\r\n", "abc", false},
      {"LF line ends", "#86)C\n`\nend\n", "abc", false},
      {"space as zero-count line", "#86)C\r\n \r\nend\r\n", "abc", false},
      {"empty lines skipped, a lone count character decoded", "\r\n!\r\n#86)C\r\n\r\n`\r\nend\r\n",
       std::string("\0abc", 4), false},
      {"extra group characters ignored", "!80XYZW\r\n`\r\nend\r\n", "a", false},
      {"text after end not read", "!80\r\n`\r\nend\r\n!80\r\n", "a", false},
      {"zero-count then no end", "!80\r\n`\r\nnot end\r\n", "a", true},
      {"zero-count line last", "!80\r\n`\r\n", "a", true},
      {"count larger than the line: missing counts as 0", "%86)C9\r\n`\r\nend\r\n",
       std::string("abcd\0", 5), false},
      {"bare end: zero-count line lost", "#86)C\r\nend\r\n", "abc", false},
      {"cut short", "#86)C\r\n#86)C\r\n", "abcabc", true},
      {"begin line last", "", "", true},
      // No data line carries more than 45 bytes: a count beyond "M" is no
      // data, nor is a line with characters beyond the backquote.
      {"count 63 is no data", "_" + std::string(84, '!') + "\r\n`\r\nend\r\n", "", false, true},
      {"small letters are no data", "#86)C\r\nHello there\r\n`\r\nend\r\n", "abc", false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeText("begin 644 x\r\n" + c.body);
    // Either kind of trouble turns Done into DoneWithNotice, yet the bytes decoded so far are
    // still written and compared.
    EXPECT_EQ(decoded.Result, c.noEndNotice || c.damaged ? TDecodeResult::DoneWithNotice
                                                         : TDecodeResult::Done);
    EXPECT_FALSE(decoded.Base64);
    EXPECT_EQ(decoded.Bytes, c.bytes);
    std::vector<std::string> notices;
    if (c.noEndNotice)
      notices.push_back(NoEnd);
    if (c.damaged)
      notices.push_back(NotUU);
    EXPECT_EQ(decoded.Notices, notices);
  }
}

TEST(Decoder, Base64Bodies) {
  struct Case {
    const char* name;
    std::string body; // after "begin-base64 644 x\r\n"
    std::string bytes;
    // True only where the text runs out without an end line. A padded group or a line starting
    // with = closes the body by itself, so "YQ==" needs no end line. A group cut short by its line
    // end also stops the data, as the next line's YWJj is not decoded, but there the notice is
    // due.
    bool noEndNotice = false;
    // Strays count as damage only once data has begun on the line: "  -.YWJj" passes without a
    // notice, "YWJj.YWJj" does not.
    bool damaged = false; ///< characters outside the alphabet among the groups
  };
  // In "Y.Jj" the stray sits inside a group and is not dropped. The expected bytes are those of a
  // second value of 127: Y is 24, so 24*4 + 127/16 = 0x67, then 15*16 + 9/4 = 0xf2 with J as 9,
  // and 1*64 + 35 = 0x63 with j as 35.
  const Case cases[] = {
      {"padded group ends the data", "YWJjZGU=\r\nYWJj\r\nend\r\n", "abcde"},
      {"multiple of 3 ends at end", "YWJj\r\nend\r\nYWJj\r\n", "abc"},
      {"empty body", "end\r\n", ""},
      {"==== ends the body", "YWJj\r\n====\r\nYWJj\r\nend\r\n", "abc"},
      {"short lines skipped", "\r\nY\r\nYW\r\nYWJj\r\nend\r\n", "abc"},
      {"= at line start ends", "YWJj\r\n=abc\r\nYWJj\r\n", "abc"},
      {"leading strays skipped", "  -.YWJj\r\nend\r\n", "abc"},
      {"only data char is last: skipped", "---Y\r\nYWJj\r\nend\r\n", "abc"},
      {"after a padded group nothing more", "YQ==YWJj\r\nYWJj\r\n", "a"},
      {"stray between groups dropped", "YWJj.YWJj\r\nend\r\n", "abcabc", false, true},
      {"blanks between groups are no damage", "YWJj YWJj\t\r\nend\r\n", "abcabc"},
      {"no end line: to the end of the text", "YWJj\r\nYWJj", "abcabc", true},
      {"group cut short by the line end", "YWJjYW\r\nYWJj\r\n", "abca", true},
      {"three characters left", "YWJjYWI\r\nYWJj\r\n", "abcab", true},
      {"second character used as it is", "Y.Jj\r\nend\r\n", "\x67\xf2\x63", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeText("begin-base64 644 x\r\n" + c.body);
    EXPECT_EQ(decoded.Result, c.noEndNotice || c.damaged ? TDecodeResult::DoneWithNotice
                                                         : TDecodeResult::Done);
    // DecodeText started the worker with FBase64 false, so true here can only come from the begin
    // line.
    EXPECT_TRUE(decoded.Base64);
    EXPECT_EQ(decoded.Bytes, c.bytes);
    std::vector<std::string> notices;
    if (c.noEndNotice)
      notices.push_back(NoEnd);
    if (c.damaged)
      notices.push_back(Strays);
    EXPECT_EQ(decoded.Notices, notices);
  }
}

// The marker must open its line, in small letters. Lines before it are passed over without a
// notice, and only a text with no marker at all gives NoBeginLine.
TEST(Decoder, FindsTheBeginLine) {
  // Mail headers before the begin line are skipped.
  EXPECT_EQ(DecodeText("From: a@example.org\r\nSubject: x\r\n\r\nbegin 644 x\r\n!80\r\n`\r\nend\r\n").Bytes, "a");
  // A sentence that holds "begin" is no begin line.
  const auto early = DecodeText("we begin here\r\nbegin-base64 644 x\r\nYWJj\r\nend\r\n");
  EXPECT_TRUE(early.Base64);
  EXPECT_EQ(early.Bytes, "abc");
  // Capitals do not match; no begin line: a notice, no file.
  const auto none = DecodeText("BEGIN 644 x\r\n!80\r\n");
  EXPECT_EQ(none.Result, TDecodeResult::NoBeginLine);
  EXPECT_EQ(none.Notices, std::vector<std::string>{": No begin marker found."});
  EXPECT_EQ(none.Bytes, "");
  const auto empty = DecodeText("");
  EXPECT_EQ(empty.Result, TDecodeResult::NoBeginLine);
  EXPECT_EQ(empty.Notices.size(), 1u);
}

// Looks for the destination directly, since DecodeText reports a missing file and an empty one
// alike, and checks the full notice with its path.
TEST(Decoder, NoBeginLineWritesNoFile) {
  TScopedTempDir dir;
  WriteFile(dir / "in", "nothing here\r\n");
  TOmbrel worker;
  std::string notice;
  worker.FOnNotice = [&](const std::string& n) { notice = n; };
  worker.FSourceName = dir / "in";
  worker.FDestName = dir / "out";
  EXPECT_EQ(worker.Decode(), TDecodeResult::NoBeginLine);
  EXPECT_EQ(notice, (dir / "in") + ": No begin marker found.");
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

class DecoderNames : public ::testing::Test {
protected:
  /// Decodes a text with no destination given; returns the name chosen.
  std::string DecodeUnnamed(const std::string& text) {
    WriteFile(FDir / "in.txt", text);
    TOmbrel worker;
    worker.FSourceName = FDir / "in.txt";
    // Decode puts the name it took from the begin line into FDestName, which is what gets
    // returned. Its result is ignored here, and an exception passes on to the test.
    worker.Decode();
    return worker.FDestName;
  }

  // Must stay declared before FChdir, which is built from its path. Members are destroyed in
  // reverse order, so FChdir goes first while the folder still exists.
  TScopedTempDir FDir;
  TScopedChdir FChdir{FDir.Path()}; ///< names from begin lines land in FDir
};

TEST_F(DecoderNames, NameFromTheBeginLine) {
  EXPECT_EQ(DecodeUnnamed("begin 644 plain.bin\r\n!80\r\n`\r\nend\r\n"), "plain.bin");
  EXPECT_EQ(ReadFile(FDir / "plain.bin"), "a");
  EXPECT_EQ(DecodeUnnamed("begin-base64 644 b64 name.bin\r\nYQ==\r\n"), "b64 name.bin");
  EXPECT_EQ(ReadFile(FDir / "b64 name.bin"), "a");
  // A four-digit mode is read whole: the name follows its one space.
  EXPECT_EQ(DecodeUnnamed("begin 0644 four\r\n!80\r\n`\r\nend\r\n"), "four");
  // Only the last part of a path is used: nothing is written elsewhere.
  EXPECT_EQ(DecodeUnnamed("begin 644 ../up.bin\r\n!80\r\n`\r\nend\r\n"), "up.bin");
  EXPECT_EQ(DecodeUnnamed("begin 644 /tmp/abs.bin\r\n!80\r\n`\r\nend\r\n"), "abs.bin");
  EXPECT_EQ(DecodeUnnamed("begin 644 c:\\win\\w.bin\r\n!80\r\n`\r\nend\r\n"), "w.bin");
  EXPECT_TRUE(std::filesystem::exists(FDir / "up.bin"));
  // For "../up.bin" the file has to be inside the folder and also absent one level up, as the
  // returned name alone would not show where it was written.
  EXPECT_FALSE(std::filesystem::exists(FDir.Path().parent_path() / "up.bin"));
}

TEST_F(DecoderNames, RefusedNames) {
  // These leave no usable last part: empty, "..", "." after the slash, no name field at all, and a
  // name with a NUL in it. The length 13 keeps the NUL and the b behind it in the string.
  for (const std::string& begin : std::vector<std::string>{"begin 644 ", "begin 644 ..", "begin 644 a/.", "begin 644",
                                  std::string("begin 644 a\0b", 13)}) {
    SCOPED_TRACE(begin);
    WriteFile(FDir / "in.txt", begin + "\r\n!80\r\n`\r\nend\r\n");
    TOmbrel worker;
    worker.FSourceName = FDir / "in.txt";
    try {
      worker.Decode();
      ADD_FAILURE() << "decoded under " << worker.FDestName;
    } catch (const Exception& e) {
      // The message is fixed and the source path travels apart from it, in Path().
      EXPECT_STREQ(e.what(), "No usable file name in the begin line");
      EXPECT_EQ(e.Path(), FDir / "in.txt");
    }
  }
  // A folder, a symlink or a FIFO of that name is not written through.
  WriteFile(FDir / "target", "keep");
  std::filesystem::create_directory(FDir.Path() / "folder");
  std::vector<const char*> names = {"folder"};
#ifndef _WIN32
  std::filesystem::create_symlink(FDir / "target", FDir / "link");
  // A plain open of a FIFO for writing waits for a reader, so if such a name were let through,
  // this test could hang instead of failing.
  ASSERT_EQ(::mkfifo((FDir / "fifo").c_str(), 0600), 0);
  names.insert(names.end(), {"link", "fifo"});
#endif
  for (const char* name : names) {
    SCOPED_TRACE(name);
    WriteFile(FDir / "in.txt", std::string("begin 644 ") + name + "\r\n!80\r\n`\r\nend\r\n");
    TOmbrel worker;
    worker.FSourceName = FDir / "in.txt";
    EXPECT_THROW(worker.Decode(), Exception);
  }
  // Writing through the link would have changed this file.
  EXPECT_EQ(ReadFile(FDir / "target"), "keep");
  // An existing regular file of that name is replaced, as any destination.
  WriteFile(FDir / "old.bin", "old contents");
  EXPECT_EQ(DecodeUnnamed("begin 644 old.bin\r\n!80\r\n`\r\nend\r\n"), "old.bin");
  EXPECT_EQ(ReadFile(FDir / "old.bin"), "a");
}

// With source and destination the same, Decode has to fail before the file is emptied, so the text
// is compared in full afterwards.
TEST(Decoder, OntoItsOwnSourceFailsAndKeepsTheSource) {
  TScopedTempDir dir;
  const std::string text = "begin 644 x\r\n!80\r\n`\r\nend\r\n";
  WriteFile(dir / "in", text);
  TOmbrel worker;
  worker.FSourceName = dir / "in";
  worker.FDestName = dir / "in";
  try {
    worker.Decode();
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 32);
  }
  EXPECT_EQ(ReadFile(dir / "in"), text);
  // Nothing stays held: the next run on the same paths works.
  worker.FDestName = dir / "out";
  EXPECT_EQ(worker.Decode(), TDecodeResult::Done);
}

// Every length in both framings comes back byte for byte, and the worker
// keeps the format it learned.
TEST(RoundTrip, EveryLengthBothFramings) {
  TScopedTempDir dir;
  TOmbrel worker;
  for (const bool base64 : {false, true}) {
    // Lengths 0 to 300 cover each remainder modulo 3, so full and partial last groups, and the
    // empty file. All rounds share the same three files: the Base64 pass starts at length 0 right
    // after a 300-byte result, so old bytes left in place would show.
    for (size_t length = 0; length <= 300; ++length) {
      SCOPED_TRACE(std::to_string(length) + (base64 ? " base64" : " uu"));
      const std::string bytes = RandomBytes(length, static_cast<uint32_t>(length));
      WriteFile(dir / "src", bytes);
      worker.FSourceName = dir / "src";
      worker.FDestName = dir / "enc";
      worker.FBase64 = base64;
      worker.Encode();
      worker.FSourceName = dir / "enc";
      worker.FDestName = dir / "dec";
      // Set to the wrong framing on purpose, so the check after Decode proves that the value was
      // learned from the text.
      worker.FBase64 = !base64;
      // ASSERT ends the test at the first bad length, which SCOPED_TRACE names, instead of
      // repeating the failure for the rest.
      ASSERT_EQ(worker.Decode(), TDecodeResult::Done);
      ASSERT_EQ(worker.FBase64, base64);
      ASSERT_EQ(ReadFile(dir / "dec"), bytes);
    }
  }
}

TEST(RoundTrip, LargeRandomFile) {
  TScopedTempDir dir;
  // 5242897 bytes, which is 1 modulo 3, so the last group carries a single byte.
  const std::string bytes = RandomBytes(5 * 1024 * 1024 + 17, 99);
  WriteFile(dir / "src", bytes);
  for (const bool base64 : {false, true}) {
    TOmbrel worker;
    int notices = 0;
    // Counts notices from Encode as well as Decode; a clean round trip gives none.
    worker.FOnNotice = [&](const std::string&) { ++notices; };
    worker.FSourceName = dir / "src";
    worker.FDestName = dir / "enc";
    worker.FBase64 = base64;
    worker.Encode();
    worker.FSourceName = dir / "enc";
    worker.FDestName = dir / "dec";
    ASSERT_EQ(worker.Decode(), TDecodeResult::Done);
    EXPECT_EQ(notices, 0);
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print megabytes of binary data
    // as EXPECT_EQ would.
    EXPECT_TRUE(ReadFile(dir / "dec") == bytes) << (base64 ? "base64" : "uu");
  }
}
