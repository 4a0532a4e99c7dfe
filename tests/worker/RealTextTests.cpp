// Texts as mailers, news posts and the common Unix tools write them, decoded
// through the command line: its exit status, what it prints and the file it
// writes. Begin lines in both framings, with and without a destination;
// bodies a transport has shortened or padded; the permissions a begin line
// carries.
#include "tests/support/CliRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Texts.h"
#include "tests/support/YEncText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

using namespace TestFiles;
using TestCli::RunCli;

namespace {

/// The permission bits of a file.
unsigned Mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return ~0u;
  return st.st_mode & 07777;
}

/// The name of the i-th of several texts (from 0): p1.txt, p2.txt, ...
std::string TextName(size_t i) {
  std::string name = std::to_string(i + 1);
  name.insert(0, 1, 'p');
  name.append(".txt");
  return name;
}

unsigned Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

/// Runs in a fresh current folder, where a name from a begin line lands.
class RealTexts : public ::testing::Test {
protected:
  /// The names in the folder other than the text.
  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FDir.Path()))
      if (entry.path().filename() != "in.txt")
        names.push_back(entry.path().filename().string());
    return names;
  }

  TScopedTempDir FDir;
  TScopedChdir FChdir{FDir.Path()};
  const std::string FText = FDir / "in.txt";
};

} // namespace

TEST_F(RealTexts, BeginLines) {
  struct TCase {
    const char* Label;
    std::string Head;   ///< the lines up to the begin line; "@" stands for the marker
    const char* Writes; ///< without a destination; "": no usable name; null: no begin line
  };
  const TCase cases[] = {
      {"the encoder's own", "@ 644 x.txt\r\n", "x.txt"},
      {"a subject that says begin", "Subject: Before we begin\r\n\r\n@ 644 x.txt\r\n", "x.txt"},
      {"a sentence that says begin", "We will begin shipping today.\r\n@ 644 x.txt\r\n", "x.txt"},
      {"a longer word first", "@x 644 y.txt\r\n@ 644 x.txt\r\n", "x.txt"},
      {"a quoted begin line first", "> @ 644 y.txt\r\n@ 644 x.txt\r\n", "x.txt"},
      {"four-digit mode", "@ 0644 x.txt\r\n", "x.txt"},
      {"six-digit mode", "@ 100644 x.txt\r\n", "x.txt"},
      {"one-digit mode", "@ 7 x.txt\r\n", "x.txt"},
      {"spaces before the mode; the name's own spaces kept", "@   644  x y\r\n", " x y"},
      // Blanks at a name's end are a web page's or a transport's, not the
      // sender's: dropped on every system.
      {"trailing blanks of the name dropped", "@ 644  x y \t \r\n", " x y"},
      {"LF line ends", "@ 644 x.txt\n", "x.txt"},
      {"byte-order mark", "\xEF\xBB\xBF@ 644 x.txt\r\n", "x.txt"},
      {"mode and no name", "@ 644\r\n", ""},
      {"mode and an empty name", "@ 644 \r\n", ""},
      {"only a sentence", "@ the download\r\n", nullptr},
      {"only a quoted begin line", "> @ 644 x.txt\r\n", nullptr},
      {"the marker alone", "@\r\n", nullptr},
      {"no space after the marker", "@644 x.txt\r\n", nullptr},
      {"a mode that is not octal", "@ 648 x.txt\r\n", nullptr},
      {"a tab after the mode", "@ 644\tx.txt\r\n", nullptr},
      {"capitals", "BEGIN 644 x.txt\r\n", nullptr},
      {"a byte-order mark on a later line", "\r\n\xEF\xBB\xBF@ 644 x.txt\r\n", nullptr},
  };
  for (const TCase& c : cases) {
    for (const bool base64 : {false, true}) {
      std::string head = c.Head;
      for (size_t at; (at = head.find('@')) != std::string::npos;)
        head.replace(at, 1, base64 ? "begin-base64" : "begin");
      WriteFile(FText, head + (base64 ? "YWJj\r\nend\r\n" : "#86)C\r\n`\r\nend\r\n"));
      for (const bool withDest : {true, false}) {
        SCOPED_TRACE(std::string(c.Label) + (base64 ? ", Base64" : ", UU") +
                     (withDest ? ", into out" : ", no destination"));
        std::vector<std::string> args = {"decode", FText};
        if (withDest)
          args.insert(args.begin() + 1, {"-o", "out"});
        const auto run = RunCli(args);
        if (!c.Writes) {
          EXPECT_EQ(run.Status, Cli::ExitFailure);
          EXPECT_EQ(run.Err, FText + ": No begin marker found.\n");
          EXPECT_EQ(Written(), std::vector<std::string>{});
        } else if (!withDest && *c.Writes == '\0') {
          EXPECT_EQ(run.Status, Cli::ExitFailure);
          EXPECT_EQ(run.Err, "ombrel-cli: " + FText + ": No usable file name in the begin line.\n");
          EXPECT_EQ(Written(), std::vector<std::string>{});
        } else {
          const std::string name = withDest ? "out" : c.Writes;
          EXPECT_EQ(run.Status, Cli::ExitDone);
          EXPECT_EQ(run.Err, "");
          EXPECT_EQ(Written(), std::vector<std::string>{name});
          if (fs::exists(name)) {
            EXPECT_EQ(ReadFile(name), "abc");
          }
        }
        for (const std::string& name : Written())
          fs::remove(name);
      }
    }
  }
}

// Bodies as transports leave them: each gives its bytes, and "No end line."
// with exit 3 exactly when the text gave no proper end.
TEST_F(RealTexts, Bodies) {
  const std::string zeros45(45, '\0');
  struct TCase {
    const char* Label;
    std::string Text;
    std::string Bytes;
    bool NoEnd = false;
    std::string Err = {}; ///< beyond "No end line."
  };
  const TCase cases[] = {
      // A line of zero bytes written with spaces arrives as its count alone.
      {"UU: stripped all-zero line", "begin 644 x\n#86)C\nM\n#86)C\n`\nend\n", "abc" + zeros45 + "abc"},
      {"UU: count and one space left", "begin 644 x\n!\nM \n`\nend\n", std::string(46, '\0')},
      {"UU: other short lines still skipped", "begin 644 x\na\nN\n~!\n#86)C\n`\nend\n", "abc"},
      {"UU: stripped zero-count line too", "begin 644 x\n#86)C\nM\nend\n", "abc" + zeros45},
      // "end" padded with spaces or tabs, and CR CR LF line ends.
      {"UU: end padded", "begin 644 x\n#86)C\n`\nend \t \n", "abc"},
      {"UU: bare end padded", "begin 644 x\n#86)C\nend  \nM86)C\n", "abc"},
      {"UU: CR CR LF", "begin 644 x\r\r\n#86)C\r\r\n`\r\r\nend\r\r\n", "abc"},
      {"UU: empty lines then the text's end", "begin 644 x\n#86)C\n`\n\n\n", "abc", true},
      {"UU: end followed by more", "begin 644 x\n#86)C\n`\nend of it\n", "abc", true},
      {"Base64: end padded", "begin-base64 644 x\nYWJj\nend\t\nYWJj\n", "abc"},
      {"Base64: CR CR LF", "begin-base64 644 x\r\r\nYWJj\r\r\nend\r\r\n", "abc"},
      // The "====" line of the common Unix encoders ends the body.
      {"Base64: ==== then a signature", "begin-base64 644 x\nYWJj\n====\n-- \nJane\n", "abc"},
      {"Base64: ==== then another block",
       "begin-base64 644 x\nYWJj\n====\nbegin-base64 644 y\nZGVm\n====\n", "abc", false,
       FText + ": 1 more file not decoded (see --all).\n"},
      // A Base64 body cut short says so.
      {"Base64: no end", "begin-base64 644 x\nYWJj\nYWJj\n", "abcabc", true},
      {"Base64: begin line alone", "begin-base64 644 x\n", "", true},
      {"Base64: cut inside a line", "begin-base64 644 x\nYWJj\nYWJjYW", "abcabca", true},
      {"Base64: cut inside a group, line end kept", "begin-base64 644 x\nYWJjYWI\n", "abcab", true},
      {"Base64: padding ends it, no end line", "begin-base64 644 x\nYWJjYQ==\n", "abca"},
      {"Base64: padding at the line's end", "begin-base64 644 x\nYWJjYQ=\n", "abca"},
      {"Base64: Ctrl-Z before the end", "begin-base64 644 x\nYWJj\n\x1a" "end\n", "abc", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    WriteFile(FText, c.Text);
    const auto run = RunCli({"decode", "-o", "out", FText});
    EXPECT_EQ(run.Status, c.NoEnd ? Cli::ExitNoEndLine : Cli::ExitDone);
    EXPECT_EQ(run.Err, (c.NoEnd ? FText + ": No end line.\n" : "") + c.Err);
    EXPECT_EQ(ReadFile("out"), c.Bytes);
  }
}

// The mode field carries permissions: the encoder writes the source's, a
// file a decode creates gets the begin line's (never setuid, setgid or
// sticky) less the umask, and a file that exists keeps its own.
TEST_F(RealTexts, Modes) {
#ifdef _WIN32
  // Windows keeps no permission bits: every begin line says 644.
  WriteFile(FDir / "tool", "#!/bin/sh\n");
  ASSERT_EQ(RunCli({"encode", FDir / "tool", "tool.uue"}).Status, Cli::ExitDone);
  EXPECT_EQ(ReadFile("tool.uue").substr(0, 16), "begin 644 tool\r\n");
  GTEST_SKIP() << "Windows keeps no permission bits to carry or apply";
#endif
  const unsigned umask = Umask();
  struct TCase {
    unsigned Source;    ///< the encoded file's mode
    const char* Field;  ///< the begin line's mode field
  };
  for (const TCase& c : {TCase{0644, "644"}, TCase{0755, "755"}, TCase{0600, "600"},
                         TCase{04755, "755"}}) {
    for (const bool base64 : {false, true}) {
      SCOPED_TRACE(std::string(c.Field) + (base64 ? ", Base64" : ", UU"));
      fs::create_directories(FDir / "src.d");
      const std::string source = FDir / "src.d/tool";
      WriteFile(source, "#!/bin/sh\n");
      fs::permissions(source, static_cast<fs::perms>(c.Source));
      ASSERT_EQ(Mode(source), c.Source);
      std::vector<std::string> args = {"encode", source, "tool.uue"};
      if (base64)
        args.insert(args.begin() + 1, "--base64");
      ASSERT_EQ(RunCli(args).Status, Cli::ExitDone);
      const std::string beginLine =
          std::string(base64 ? "begin-base64 " : "begin ") + c.Field + " tool\r\n";
      EXPECT_EQ(ReadFile("tool.uue").substr(0, beginLine.size()), beginLine);

      EXPECT_EQ(RunCli({"decode", "tool.uue"}).Status, Cli::ExitDone);
      EXPECT_EQ(Mode("tool"), (c.Source & 0777) & ~umask);
      EXPECT_EQ(ReadFile("tool"), "#!/bin/sh\n");
      fs::remove("tool");
      fs::remove_all(FDir / "src.d");
    }
  }

  // A long field gives its last three digits, without the special bits;
  // a named destination that is new is created so too.
  WriteFile(FText, "begin 104755 x\n#86)C\n`\nend\n");
  EXPECT_EQ(RunCli({"decode", "-o", "new", FText}).Status, Cli::ExitDone);
  EXPECT_EQ(Mode("new"), 0755 & ~umask);

  // A file that exists keeps its mode, named or by the begin line.
  for (const char* name : {"x", "kept"}) {
    SCOPED_TRACE(name);
    WriteFile(name, "old contents");
    fs::permissions(name, static_cast<fs::perms>(0640));
    std::vector<std::string> args = {"decode", FText};
    if (std::string(name) == "kept")
      args.insert(args.begin() + 1, {"-o", name});
    EXPECT_EQ(RunCli(args).Status, Cli::ExitDone);
    EXPECT_EQ(Mode(name), 0640u);
    EXPECT_EQ(ReadFile(name), "abc");
  }
}

// Texts that once gave wrong bytes with success, or hid a file: each now
// gives its bytes, and says so when the text is damaged or cut.
TEST_F(RealTexts, TextsThatOnceDecodedWrong) {
  using namespace Texts;
  const std::string photo = RandomBytes(25000, 21), small = RandomBytes(512, 22);
  const std::vector<std::string> uu = UULines(photo), b64 = Base64Lines(small);
  const std::string abcUU = "#86)C\r\n`\r\nend\r\n";
  const auto withEach = [](std::vector<std::string> lines, const std::string& prefix) {
    for (std::string& line : lines)
      line.insert(0, prefix);
    return lines;
  };
  const std::string b64Body = Join(b64);
  const std::string damagedUU = FText + ": The text is damaged (lines that are no UU data were skipped).\n";
  const std::string damagedB64 = FText + ": The text is damaged (";
  const std::string noEnd = FText + ": No end line.\n";
  struct TCase {
    const char* Label;
    std::string Text;
    int Status;
    std::string Err;
    std::vector<std::pair<std::string, std::string>> Files; ///< decoded with --all
  };
  const TCase cases[] = {
      // xxencode: the UU framing with the alphabet of "+", "-", digits and
      // letters, "+" as the zero-count line.
      {"xxencode", "begin 644 photo.jpg\r\n" + Join(UULines(photo, XXChars)) + "end\r\n", 0, "",
       {{"photo.jpg", photo}}},
      {"xxencode, LF", "begin 644 x\n" + Join(UULines(small, XXChars), "\n") + "end\n", 0, "",
       {{"x", small}}},
      // Three posts of a file saved into one text: headers, banners and
      // signatures between them are no data.
      {"posts in one text",
       Post("photo.jpg (1/3)", "begin 644 photo.jpg\r\n" + Join(Slice(uu, 0, 190))) +
           Post("photo.jpg (2/3)", "---- Cut Here and feed the following to uudecode ----\r\n" +
                                       Join(Slice(uu, 190, 380))) +
           Post("photo.jpg (3/3)", Join(Slice(uu, 380, uu.size())) + "end\r\n"),
       0, "", {{"photo.jpg", photo}}},
      // Lines that are no data with nothing around them to say why: a shar
      // posting's leading X, a readme's cut.
      {"shar's leading X", "begin 644 x\r\n" + Join(withEach(UULines(small), "X")) + "Xend\r\n", 3,
       noEnd + damagedUU, {{"x", ""}}},
      {"a readme's [...]",
       "begin 644 x\r\n" + Join(Slice(uu, 0, 3)) + "[...]\r\n" + Join(Slice(uu, 550, uu.size())) + "end\r\n",
       3, damagedUU,
       {{"x", photo.substr(0, 135) + photo.substr(550 * 45)}}},
      // A Ctrl-Z in quoted text hides nothing after it.
      {"Ctrl-Z before two files",
       "Archive of alt.test\r\n> press ^Z (\x1a) to end the input\r\n\r\nbegin 644 a\r\n" + abcUU +
           "begin 644 b\r\n" + abcUU + "\x1a\x1a\x1a",
       0, "", {{"a", "abc"}, {"b", "abc"}}},
      // A begin line ends any body before it.
      {"Base64 without its end, then a block",
       "begin-base64 644 a\r\nYWJj\r\nbegin 644 b\r\n" + abcUU, 3, noEnd, {{"a", "abc"}, {"b", "abc"}}},
      {"UU without its end, then a block",
       "begin 644 a\r\n#86)C\r\nbegin-base64 644 b\r\nYWJj\r\n====\r\n", 3, noEnd,
       {{"a", "abc"}, {"b", "abc"}}},
      {"Base64 ended by its =, then a block",
       "begin-base64 644 a\r\nYWI=\r\nbegin 644 b\r\n" + abcUU, 0, "", {{"a", "ab"}, {"b", "abc"}}},
      // Damaged Base64: the bytes as before, and said.
      {"Base64 with == in the middle",
       "begin-base64 644 a\r\n" + b64Body.substr(0, 172 + 4) + "==" + b64Body.substr(176) + "====\r\n",
       3, damagedB64 + "Base64 lines follow the \"=\" that ended its data).\n",
       {{"a", small.substr(0, 129)}}},
      {"Base64 with !! between groups",
       "begin-base64 644 a\r\n" + b64Body.substr(0, 78 + 24) + "!!" + b64Body.substr(78 + 24) +
           "====\r\n", 3,
       damagedB64 + "characters outside the Base64 alphabet among its data).\n", {{"a", small}}},
      {"Base64 data, then a signature",
       "begin-base64 644 a\r\n" + b64Body + "\r\n-- \r\nJane Doe\r\n", 0, "", {{"a", small}}},
      {"Base64 quoted", "> begin-base64 644 a\r\n" + Join(withEach(b64, "> ")) + "> ====\r\n" +
                            "begin-base64 644 a\r\n" + Join(withEach(b64, "> ")) + "====\r\n",
       0, "", {{"a", small}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    WriteFile(FText, c.Text);
    const auto run = RunCli({"decode", "--all", FText});
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_EQ(run.Err, c.Err);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.Files) {
      names.push_back(name);
      EXPECT_TRUE(fs::exists(name) && ReadFile(name) == bytes) << name;
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> written = Written();
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, names);
    for (const std::string& name : written)
      fs::remove(name);
  }

  // xxencode of every length up to two lines and a bit.
  for (size_t length = 0; length <= 100; ++length) {
    SCOPED_TRACE(length);
    const std::string bytes = RandomBytes(length, static_cast<uint32_t>(length));
    WriteFile(FText, "begin 644 x\r\n" + Join(UULines(bytes, XXChars)) + "end\r\n");
    const auto run = RunCli({"decode", "-o", "out", FText});
    EXPECT_EQ(run.Status, Cli::ExitDone);
    EXPECT_EQ(run.Err, "");
    EXPECT_TRUE(ReadFile("out") == bytes);
  }
}

// A text of Base64 alone, as "base64 FILE" or a web page gives it: decoded
// when a destination is named; without one there is no name to use. Words,
// hashes and texts that are more than Base64 are none.
TEST_F(RealTexts, PlainBase64) {
  using namespace Texts;
  const std::string bytes = RandomBytes(3000, 31), short17 = RandomBytes(17, 32);
  const std::string noBegin = FText + ": No begin marker found.\n";
  struct TCase {
    const char* Label;
    std::string Text;
    std::optional<std::string> Bytes; ///< into out with -o; nullopt: not decoded
  };
  const TCase cases[] = {
      {"base64's own: 76 characters, LF", Join(Base64Lines(bytes), "\n"), bytes},
      {"64 characters, CR LF, blank lines after", Join(Base64Lines(bytes, 64)) + "\r\n\r\n", bytes},
      {"byte-order mark, blank lines before", "\xEF\xBB\xBF\r\n\r\n" + Join(Base64Lines(bytes)), bytes},
      {"one line", Join(Base64Lines(bytes, 100000), "\n"), bytes},
      {"one short line, padded", Join(Base64Lines(short17)), short17},
      {"Ctrl-Z padding after it", Join(Base64Lines(bytes)) + "\x1a\x1a", bytes},
      {"a word", "Hello\r\n", std::nullopt},
      {"a token of 12", "dGVzdGluZzEy\r\n", std::nullopt},
      {"a hash", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n",
       std::nullopt},
      {"a longer line inside", Join(Base64Lines(bytes.substr(0, 300), 64)) + Join(Base64Lines(bytes)),
       std::nullopt},
      {"a short line inside", Join(Base64Lines(bytes.substr(0, 100), 64)) + Join(Base64Lines(bytes)),
       std::nullopt},
      {"= inside", "QUJDREVGR0hJSktM\nQQ==\nQUJDREVG\n", std::nullopt},
      {"padding missing", "QUJDREVGR0hJSktMTU5PUFFS\nQUI\n", std::nullopt},
      {"prose after it", Join(Base64Lines(bytes)) + "Regards, Jane\r\n", std::nullopt},
      {"a blank-separated token", "QUJDREVG R0hJSktM\r\n", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    WriteFile(FText, c.Text);
    const auto named = RunCli({"decode", "-o", "out", FText});
    EXPECT_EQ(named.Status, c.Bytes ? Cli::ExitDone : Cli::ExitFailure);
    EXPECT_EQ(named.Err, c.Bytes ? "" : noBegin);
    EXPECT_EQ(fs::exists("out"), c.Bytes.has_value());
    if (c.Bytes && fs::exists("out")) {
      EXPECT_TRUE(ReadFile("out") == *c.Bytes);
    }
    fs::remove("out");
    // No destination: nothing written, and a word on how to get it.
    const auto unnamed = RunCli({"decode", FText});
    EXPECT_EQ(unnamed.Status, Cli::ExitFailure);
    EXPECT_EQ(unnamed.Err, noBegin + (c.Bytes ? FText +
                                                    ": Base64 alone names no file; to decode it, "
                                                    "name the output with -o DEST.\n"
                                              : ""));
    EXPECT_EQ(Written(), std::vector<std::string>{});
  }
  // A first line of Base64 and then a block: the block is the file.
  WriteFile(FText, "QUJDREVGR0hJSktMTU5P\r\nbegin 644 x\r\n#86)C\r\n`\r\nend\r\n");
  const auto run = RunCli({"decode", "-o", "out", FText});
  EXPECT_EQ(run.Status, Cli::ExitDone);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(ReadFile("out"), "abc");
}

// A file posted in parts: three news posts, saved as three texts or into
// one. Parts that say their number ("(2/3)") are joined in any order;
// others in the order given. A part missing or damaged is said.
TEST_F(RealTexts, FilesPostedInParts) {
  using namespace Texts;
  const std::string photo = RandomBytes(25000, 41);
  const std::vector<std::string> uu = UULines(photo);
  const size_t cuts[] = {0, 190, 380, uu.size()};
  const auto post = [&](int k, bool tagged, std::vector<std::string> lines = {}) {
    if (lines.empty())
      lines = Slice(uu, cuts[k - 1], cuts[k]);
    const std::string body = (k == 1 ? "begin 644 photo.jpg\r\n" : "") + Join(lines) +
                             (k == 3 ? "end\r\n" : "");
    return Post(tagged ? "photo.jpg (" + std::to_string(k) + "/3)" : "photo.jpg", body);
  };
  // Part 2 with a line a reader's editor broke.
  std::vector<std::string> broken = Slice(uu, cuts[1], cuts[2]);
  broken[10] = "Hello, this line is no data at all";
  const std::string photoBroken = photo.substr(0, (cuts[1] + 10) * 45) + photo.substr((cuts[1] + 11) * 45);

  struct TCase {
    const char* Label;
    std::vector<std::string> Texts; ///< p1.txt, p2.txt, ... in that order
    std::vector<std::string> Options;
    int Status;
    std::string Err;
    std::optional<std::string> Photo; ///< photo.jpg (or out with -o)
  };
  const TCase cases[] = {
      {"numbered, in order", {post(1, true), post(2, true), post(3, true)}, {}, 0, "", photo},
      {"numbered, shuffled", {post(3, true), post(1, true), post(2, true)}, {}, 0, "", photo},
      {"numbered, in one text, shuffled", {post(2, true) + post(3, true) + post(1, true)}, {}, 0,
       "", photo},
      {"numbered, in one text, shuffled, the first file only",
       {post(2, true) + post(3, true) + post(1, true)}, {"-d", "."}, 0, "", photo},
      {"not numbered, in order", {post(1, false), post(2, false), post(3, false)}, {}, 0, "", photo},
      {"not numbered, in one text", {post(1, false) + post(2, false) + post(3, false)}, {}, 0, "",
       photo},
      // In the order given: a part before the first is no file.
      {"not numbered, shuffled", {post(2, false), post(1, false), post(3, false)}, {}, 1,
       "p1.txt: No begin marker found.\n",
       photo.substr(0, cuts[1] * 45) + photo.substr(cuts[2] * 45)},
      {"numbered, one missing", {post(1, true), post(3, true)}, {}, 3,
       "photo.jpg: Part 2 of 3 is missing.\n",
       photo.substr(0, cuts[1] * 45) + photo.substr(cuts[2] * 45)},
      {"numbered, the first missing", {post(3, true), post(2, true)}, {}, 1,
       "p1.txt: Part 3 of 3 came without the first part, which names the file; not written.\n"
       "p2.txt: Part 2 of 3 came without the first part, which names the file; not written.\n",
       std::nullopt},
      {"numbered, one damaged", {post(1, true), post(2, true, broken), post(3, true)}, {}, 3,
       "p2.txt: The text is damaged (lines that are no UU data were skipped).\n", photoBroken},
      {"cut short", {post(1, true), post(2, true)}, {}, 3, "photo.jpg: Part 3 of 3 is missing.\n",
       photo.substr(0, cuts[2] * 45)},
      {"not numbered, cut short", {post(1, false), post(2, false)}, {}, 3,
       "p2.txt: No end line.\n", photo.substr(0, cuts[2] * 45)},
      // One destination for several texts that make one file.
      {"-o, one file", {post(2, true), post(1, true), post(3, true)}, {"-o", "photo.jpg"}, 0, "",
       photo},
      {"-o, two files", {post(1, true) + post(2, true) + post(3, true), "begin 644 x\r\n#86)C\r\n`\r\nend\r\n"},
       {"-o", "photo.jpg"}, 2,
       "ombrel-cli: '-o' takes one file, and the SOURCEs hold more: use '-d DIR' or the current "
       "folder\nTry 'ombrel-cli --help'.\n",
       std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    for (const auto& entry : fs::directory_iterator("."))
      fs::remove_all(entry.path());
    std::vector<std::string> args = {"decode", "--all"};
    if (!c.Options.empty())
      args = {"decode"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    for (size_t i = 0; i < c.Texts.size(); ++i) {
      const std::string name = TextName(i);
      WriteFile(name, c.Texts[i]);
      args.push_back(name);
    }
    const auto run = RunCli(args);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_EQ(fs::exists("photo.jpg"), c.Photo.has_value());
    if (c.Photo && fs::exists("photo.jpg")) {
      EXPECT_TRUE(ReadFile("photo.jpg") == *c.Photo)
          << ReadFile("photo.jpg").size() << " bytes, not " << c.Photo->size();
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("."))
      ++entries;
    EXPECT_EQ(entries, c.Texts.size() + (c.Photo ? 1 : 0)) << "a file too many";
  }
}

// yEnc posts as news servers give them: single and in parts, CR LF or LF,
// dots doubled, every byte value (0xF0 is a Ctrl-Z there); sizes and CRC-32
// checked; a part missing leaves zeros and the file its size.
TEST_F(RealTexts, YEnc) {
  using YEncText::PartPost;
  const std::string bytes = RandomBytes(40000, 51);
  std::string every;
  for (int i = 0; i < 4096; ++i)
    every += static_cast<char>(i % 256);
  YEncText::TStyle lf;
  lf.CrLf = false;
  YEncText::TStyle dots;
  dots.EscapeEdges = false;
  dots.DoubleDots = true;
  const auto news = [](const std::string& subject, const std::string& body) {
    return Texts::Post(subject, body);
  };
  const auto flip = [](std::string text, size_t at) {
    text[at] = static_cast<char>(text[at] ^ 1);
    return text;
  };
  const std::string part1 = PartPost(bytes, "photo.jpg", 1, 15000),
                    part2 = PartPost(bytes, "photo.jpg", 2, 15000),
                    part3 = PartPost(bytes, "photo.jpg", 3, 15000);
  std::string zeroed = bytes;
  std::fill(zeroed.begin() + 15000, zeroed.begin() + 30000, '\0');
  const std::string single = YEncText::Post(bytes, "photo.jpg");
  // The bytes a body cut short gives: what stands after its keyword lines.
  const auto cutBytes = [](const std::string& text, int keywordLines) {
    size_t at = 0;
    for (int i = 0; i < keywordLines; ++i)
      at = text.find('\n', at) + 1;
    return YEncText::DecodeInPieces(std::string_view(text).substr(at)).Bytes.size();
  };
  const std::string cutSingle = single.substr(0, 20000), cutPart2 = part2.substr(0, 9000);
  struct TCase {
    const char* Label;
    std::vector<std::string> Texts;
    int Status;
    std::string Err;  ///< "@" stands for the first text's path
    std::string Name; ///< the file written
    std::optional<std::string> Bytes; ///< its bytes, where they are known
    size_t Size;      ///< else its size
  };
  const TCase cases[] = {
      {"a post", {news("\"photo one.jpg\" yEnc (1/1)", YEncText::Post(bytes, "photo one.jpg"))}, 0,
       "", "photo one.jpg", bytes, 0},
      {"LF", {YEncText::Post(bytes, "photo.jpg", lf)}, 0, "", "photo.jpg", bytes, 0},
      {"every byte, dots doubled", {YEncText::Post(every, "every.bin", dots)}, 0, "", "every.bin",
       every, 0},
      {"the name's last part, without blanks at its end",
       {YEncText::Post(bytes, "../up/photo.jpg \t")}, 0, "", "photo.jpg", bytes, 0},
      // Damaged or cut: the bytes are kept, for repair tools.
      {"CRC-32 wrong", {flip(single, 5000)}, 3,
       "@: The text is damaged (its CRC-32 does not match).\n", "photo.jpg", std::nullopt,
       bytes.size()},
      {"size wrong", {single.substr(0, single.find("=yend size=40000")) + "=yend size=40001" +
                      single.substr(single.find("=yend size=40000") + 16)},
       3, "@: The text is damaged (its size does not match).\n", "photo.jpg", bytes, 0},
      {"cut before =yend", {cutSingle}, 3, "@: No end line.\n", "photo.jpg",
       bytes.substr(0, cutBytes(cutSingle, 1)), 0},
      {"parts in order", {part1, part2, part3}, 0, "", "photo.jpg", bytes, 0},
      {"parts shuffled, in one text",
       {news("x (3/3)", part3) + news("x (1/3)", part1) + news("x (2/3)", part2)}, 0, "",
       "photo.jpg", bytes, 0},
      {"a part missing", {part3, part1}, 3,
       "photo.jpg: Part 2 of 3 is missing; zeros stand in their place.\n", "photo.jpg", zeroed, 0},
      {"a part damaged", {part1, flip(part2, 3000), part3}, 3,
       "p2.txt: The text is damaged (its CRC-32 does not match).\n", "photo.jpg", std::nullopt,
       bytes.size()},
      // A text that says a size its bytes cannot stand for makes no file
      // of that size.
      {"a size far past its bytes",
       {"=ybegin part=2 total=2 line=128 size=100000000 name=photo.jpg\r\n"
        "=ypart begin=99999991 end=100000000\r\n" +
        YEncText::Body(std::string(10, 'x')) + "=yend size=10 part=2\r\n"},
       3, "photo.jpg: Too little of it came to give it its 100000000 bytes; it has 0.\n",
       "photo.jpg", "", 0},
      {"a part cut", {part1, cutPart2, part3}, 3,
       "photo.jpg: " + std::to_string(15000 - cutBytes(cutPart2, 2)) +
           " of its 40000 bytes are missing; zeros stand in their place.\np2.txt: No end line.\n",
       "photo.jpg", std::nullopt, bytes.size()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    for (const auto& entry : fs::directory_iterator("."))
      fs::remove_all(entry.path());
    std::vector<std::string> args = {"decode", "--all"};
    for (size_t i = 0; i < c.Texts.size(); ++i) {
      const std::string name = TextName(i);
      WriteFile(name, c.Texts[i]);
      args.push_back(name);
    }
    const auto run = RunCli(args);
    EXPECT_EQ(run.Status, c.Status);
    const size_t at = c.Err.find('@');
    EXPECT_EQ(run.Err, at == std::string::npos ? c.Err
                                               : c.Err.substr(0, at) + "p1.txt" + c.Err.substr(at + 1));
    ASSERT_TRUE(fs::exists(c.Name));
    if (c.Bytes)
      EXPECT_TRUE(ReadFile(c.Name) == *c.Bytes);
    else
      EXPECT_EQ(fs::file_size(c.Name), c.Size);
  }
}

// yEnc among the other framings: a start line of any format ends a body;
// the first file alone is all its parts, and the others are counted.
TEST_F(RealTexts, YEncAmongOthers) {
  const std::string a = RandomBytes(5000, 61), b = RandomBytes(300, 62);
  const std::string partsOfA = YEncText::PartPost(a, "a.bin", 1, 2000) +
                               YEncText::PartPost(a, "a.bin", 2, 2000) +
                               YEncText::PartPost(a, "a.bin", 3, 2000);
  WriteFile(FText, "begin 644 u.bin\r\n#86)C\r\n" + YEncText::Post(b, "b.bin"));
  auto run = RunCli({"decode", "--all", FText});
  EXPECT_EQ(run.Status, Cli::ExitNoEndLine);
  EXPECT_EQ(run.Err, FText + ": No end line.\n");
  EXPECT_EQ(ReadFile("u.bin"), "abc");
  EXPECT_TRUE(ReadFile("b.bin") == b);
  fs::remove("u.bin");
  fs::remove("b.bin");

  WriteFile(FText, YEncText::PartPost(a, "a.bin", 2, 2000) + YEncText::Post(b, "b.bin") +
                       YEncText::PartPost(a, "a.bin", 1, 2000) + "begin 644 c\r\n#86)C\r\n`\r\nend\r\n" +
                       YEncText::PartPost(a, "a.bin", 3, 2000) + YEncText::PartPost(b, "d.bin", 1, 200));
  run = RunCli({"decode", FText});
  EXPECT_EQ(run.Status, Cli::ExitDone);
  EXPECT_EQ(run.Err, FText + ": 3 more files not decoded (see --all).\n");
  EXPECT_TRUE(ReadFile("a.bin") == a);
  EXPECT_EQ(Written(), std::vector<std::string>{"a.bin"});
  fs::remove("a.bin");

  // One destination for the parts in several texts.
  WriteFile("p1.txt", YEncText::PartPost(a, "a.bin", 3, 2000));
  WriteFile("p2.txt", partsOfA);
  run = RunCli({"decode", "-o", "out", "p1.txt", "p2.txt"});
  EXPECT_EQ(run.Status, Cli::ExitDone);
  EXPECT_EQ(run.Err, "");
  EXPECT_TRUE(ReadFile("out") == a);
}
