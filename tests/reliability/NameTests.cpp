// File names against the framed format. A name with a line break or Ctrl-Z
// would split the begin line, so the encoder refuses it before it opens the
// destination; any other bytes, and names as long as the system allows,
// travel through the begin line unchanged. A name that comes from a begin
// line is written only as a plain file in the current folder.

#include "tests/reliability/Reliability.h"

#include "files/NameRules.h"

#include <climits>

#ifdef _WIN32
#include "files/WinText.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Reliability;
using TestFiles::TScopedTempDir;

namespace {

const std::string Refusal =
    "The file name holds a line break or Ctrl-Z, which a begin line cannot carry";

TEST(TNameTest, NameWithLineBreakOrCtrlZIsRefusedBeforeTheDestinationIsOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names cannot hold control characters";
#endif
  TWatchdog watchdog(20);
  TScopedTempDir dir;
  for (const std::string name : {"a\rb.bin", "a\nb.bin", "ab.bin\r", "a\x1a" "b.bin",
                                 "\nbegin 644 evil"}) {
    for (const bool base64 : {false, true}) {
      for (const bool destExists : {false, true}) {
        SCOPED_TRACE(testing::PrintToString(name) + (base64 ? " Base64" : " UU") +
                     (destExists ? ", destination exists" : ""));
        const std::string source = dir / name;
        TestFiles::WriteFile(source, "payload");
        const std::string dest = dir / "out.uue";
        fs::remove(dest);
        if (destExists)
          TestFiles::WriteFile(dest, "earlier output");
        const std::vector<std::string> watched =
            destExists ? std::vector<std::string>{source, dest}
                       : std::vector<std::string>{source};
        const TUnchanged unchanged(watched);

        std::vector<std::string> args = {"encode", source, dest};
        if (base64)
          args.insert(args.begin() + 1, "--base64");
        const TCliResult r = RunCli(args);
        EXPECT_EQ(r.Status, Cli::ExitFailure);
        EXPECT_EQ(r.Err, FailureLine(source, Refusal));
        EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
        EXPECT_EQ(fs::exists(dest), destExists);
        fs::remove(source);
      }
    }
  }
}

TEST(TNameTest, LineBreakInAFolderNameDoesNotReachTheBeginLine) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows folder names cannot hold control characters";
#endif
  TScopedTempDir dir;
  const std::string folder = dir / "in\r\nbox";
  fs::create_directory(folder);
  TestFiles::WriteFile(folder + "/file.bin", "payload");
  ASSERT_EQ(RunCli({"encode", folder + "/file.bin", dir / "out.uue"}).Status,
            Cli::ExitDone);
  EXPECT_EQ(TestFiles::ReadFile(dir / "out.uue").substr(0, 20), "begin 644 file.bin\r\n");
}

// Non-UTF-8 bytes, spaces, a leading dash, Latin-1 and the longest name the
// file system takes all come back as the same name and the same bytes. On
// Windows names are Unicode (the begin line carries them as UTF-8), and the
// longest name makes a path past 260 characters.
TEST(TNameTest, UnusualNamesRoundTripUnchanged) {
#ifdef _WIN32
  const long nameMax = 255;
  const std::vector<std::string> names = {
      "caf\xc3\xa9.bin",
      "\xe2\x82\xac uro.txt",
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", // CJK
      "\xf0\x9f\x98\x80.bin",                     // beyond 16 bits: a surrogate pair
      "  spaced  name",
      "-dash",
      "semi;$(x)`y`'s",
#else
  const long nameMax = ::pathconf(fs::temp_directory_path().c_str(), _PC_NAME_MAX);
  const std::vector<std::string> names = {
      "caf\xe9.bin",              // Latin-1
      "\xff\xfe\x80\xc3(",        // no valid UTF-8 at all
      "\xe2\x82\xac uro.txt",     // valid UTF-8
      "  spaced  name",
      "-dash",
      "tab\there;$(x)`y`",
#endif
      "end",
      "begin 644 inner",
      std::string(nameMax > 0 ? static_cast<size_t>(nameMax) : 255, 'L'),
  };
  for (const std::string& name : names) {
    for (const bool base64 : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(name) + (base64 ? " Base64" : " UU"));
      TScopedTempDir in, out;
      const std::string source = in / name;
      const std::string bytes = TestFiles::RandomBytes(500, 3);
      TestFiles::WriteFile(source, bytes);
      const std::string text = in / "text";
      std::vector<std::string> args = {"encode", source, text};
      if (base64)
        args.insert(args.begin() + 1, "--base64");
      ASSERT_EQ(RunCli(args).Status, Cli::ExitDone);
      const std::string beginLine =
          (base64 ? "begin-base64 644 " : "begin 644 ") + name + "\r\n";
      EXPECT_EQ(TestFiles::ReadFile(text).substr(0, beginLine.size()), beginLine);

      const TScopedChdir chdir(out.Path());
      ASSERT_EQ(RunCli({"decode", text}).Status, Cli::ExitDone);
      ASSERT_TRUE(fs::is_regular_file(NameRules::NativePath(out / name)));
      EXPECT_EQ(TestFiles::ReadFile(out / name), bytes);
    }
  }
}

TEST(TNameTest, LongPathsAreUsedWholeOrRefusedNeverCut) {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "src", "payload");

  // Far beyond the 259 characters of old systems, well within this one's.
  fs::path deep = dir.Path();
  for (int i = 0; i < 12; ++i)
    deep /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const std::string longDest = (deep / "out.uue").string();
  ASSERT_GT(longDest.size(), 700u);
  ASSERT_EQ(RunCli({"encode", dir / "src", longDest}).Status, Cli::ExitDone);
  EXPECT_EQ(RunCli({"decode", "-o", dir / "back", longDest}).Status, Cli::ExitDone);
  EXPECT_EQ(TestFiles::ReadFile(dir / "back"), "payload");

  // Longer than the system takes: refused as a bad name, and nothing is
  // written under a shortened path.
#ifdef _WIN32
  // A name past 255 characters; the code is the system's own.
  const std::string tooLong = dir / std::string(300, 'x');
#else
  const std::string tooLong = dir / std::string(PATH_MAX, 'x');
#endif
  const auto before = std::distance(fs::directory_iterator(dir.Path()), {});
  const TCliResult r = RunCli({"encode", dir / "src", tooLong});
  EXPECT_EQ(r.Status, Cli::ExitFailure);
#ifdef _WIN32
  EXPECT_EQ(r.Err.rfind("ombrel-cli: " + DisplayText::ForDisplay(tooLong) + ": ", 0), 0u)
      << r.Err;
#else
  EXPECT_EQ(r.Err, FailureLine(tooLong, "Invalid filename"));
#endif
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), before);
}

// Names from a begin line come from whoever wrote the text: only the last
// part is used, in the current folder, and never through a symlink or into
// anything but a regular file.
TEST(TNameTest, BeginLineNameStaysAPlainFileInTheCurrentFolder) {
  TWatchdog watchdog(20);
  struct TCase {
    std::string Name;   ///< in the begin line
    std::string Writes; ///< the file written in the current folder; empty: refused
  };
  const TCase cases[] = {
      {"../../escape.txt", "escape.txt"},
      {"/tmp/absolute.txt", "absolute.txt"},
      {"C:\\Windows\\win.ini", "win.ini"},
      {"dir/", ""},
      {"..", ""},
      {".", ""},
      {"", ""},
#ifndef _WIN32
      {"link", ""},   // a symlink to a file outside
      {"fifo", ""},   // a FIFO: must not block
#endif
      {"folder", ""}, // a folder
  };
  for (const TCase& c : cases) {
    for (const bool base64 : {false, true}) {
      SCOPED_TRACE(c.Name + (base64 ? " Base64" : " UU"));
      TScopedTempDir outside, cwd;
      const std::string target = outside / "target";
      TestFiles::WriteFile(target, "not to be touched");
#ifndef _WIN32
      fs::create_symlink(target, cwd / "link");
      ASSERT_EQ(::mkfifo((cwd / "fifo").c_str(), 0600), 0);
#endif
      fs::create_directory(cwd / "folder");
      const std::string text = outside / "text";
      TestFiles::WriteFile(text, (base64 ? "begin-base64 644 " + c.Name + "\r\nYWJj\r\nend\r\n"
                                         : "begin 644 " + c.Name + "\r\n#86)C\r\n`\r\nend\r\n"));
      const TUnchanged unchanged({target, text});
      const auto before = std::distance(fs::directory_iterator(cwd.Path()), {});

      const TScopedChdir chdir(cwd.Path());
      const TCliResult r = RunCli({"decode", text});
      if (c.Writes.empty()) {
        EXPECT_EQ(r.Status, Cli::ExitFailure);
        EXPECT_EQ(r.Err.rfind("ombrel-cli: ", 0), 0u) << r.Err;
        EXPECT_EQ(std::distance(fs::directory_iterator(cwd.Path()), {}), before);
      } else {
        EXPECT_EQ(r.Status, Cli::ExitDone) << r.Err;
        EXPECT_EQ(TestFiles::ReadFile(cwd / c.Writes), "abc");
      }
#ifndef _WIN32
      EXPECT_TRUE(fs::is_symlink(cwd / "link"));
#endif
      EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
      // Nothing appeared beside the current folder.
      EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), {}), 2);
    }
  }
}

// A name from a begin line reaches the user's terminal in a refusal: its
// control characters are shown, not obeyed, and the notice's path too.
TEST(TNameTest, ControlCharactersInANameAreShownAsHex) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names cannot hold control characters";
#endif
  TScopedTempDir dir;
  const std::string name = "\x1b]0;pwned\x07\xe2\x80\xaex";
  fs::create_directory(dir / name);
  const std::string text = dir / "text\x1b[2J";
  TestFiles::WriteFile(text, "begin 644 " + name + "\r\n#86)C\r\n");
  const TScopedChdir chdir(dir.Path());
  const TCliResult r = RunCli({"decode", text});
  EXPECT_EQ(r.Status, Cli::ExitFailure);
  EXPECT_EQ(r.Err, "ombrel-cli: \\x1B]0;pwned\\x07\\xE2\\x80\\xAEx: Not a regular file; "
                   "a name from a begin line is only written as a new or regular file.\n");
  const TCliResult cut = RunCli({"decode", "-o", dir / "out", text});
  EXPECT_EQ(cut.Status, Cli::ExitNoEndLine);
  EXPECT_EQ(cut.Err, (dir / "text\\x1B[2J") + ": No end line.\n");
}

// Names Windows gives a meaning of their own: a device, a stream, a name it
// would cut. There a begin line carrying one is refused and nothing is
// written; elsewhere they are plain names and are written as they are
// (without the blanks at their end, which no system keeps from a text).
TEST(TNameTest, NamesWindowsTreatsSpeciallyAreRefusedThereOnly) {
  const std::vector<std::string> names = {
      "CON", "con.txt", "NUL ", "Aux.tar.gz", "COM1", "lpt9.log", "CONIN$", "conout$.x",
      "COM\xc2\xb9", "LPT\xc2\xb3.txt", // superscript digits
      "data.txt:hidden", "x:y:$DATA", "C:drive-relative",
      "what?", "a<b", "a>b", "pipe|d", "star*", "quote\"d", "ctl\x01name",
      "trailing.",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    TScopedTempDir outside, cwd;
    const std::string text = outside / "text";
    TestFiles::WriteFile(text, "begin 644 " + name + "\r\n#86)C\r\n`\r\nend\r\n");
    const TScopedChdir chdir(cwd.Path());
    const TCliResult r = RunCli({"decode", text});
#ifdef _WIN32
    EXPECT_EQ(r.Status, Cli::ExitFailure);
    EXPECT_EQ(r.Err, FailureLine(text, "No usable file name in the begin line"));
    EXPECT_TRUE(fs::is_empty(cwd.Path()));
#else
    EXPECT_EQ(r.Status, Cli::ExitDone) << r.Err;
    EXPECT_EQ(TestFiles::ReadFile(cwd / name.substr(0, name.find_last_not_of(' ') + 1)), "abc");
#endif
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), {}), 1);
  }
}

// A begin-line name that is not UTF-8 came from an older encoder: Windows
// reads it in the system's ANSI code page; elsewhere the bytes are the name.
TEST(TNameTest, BeginLineNameOutsideUtf8) {
  const std::string name = "caf\xe9 \xc3.bin";
#ifdef _WIN32
  const std::string written = WinText::Utf8FromAnsi(name);
#else
  const std::string written = name;
#endif
  TScopedTempDir outside, cwd;
  const std::string text = outside / "text";
  TestFiles::WriteFile(text, "begin 644 " + name + "\r\n#86)C\r\n`\r\nend\r\n");
  const TScopedChdir chdir(cwd.Path());
  ASSERT_EQ(RunCli({"decode", text}).Status, Cli::ExitDone);
  EXPECT_EQ(TestFiles::ReadFile(cwd / written), "abc");
}

} // namespace
