// File names against the framed format. A name with a line break or Ctrl-Z
// would split the begin line, so the encoder refuses it before it opens the
// destination; any other bytes, and names as long as the system allows,
// travel through the begin line unchanged. A name that comes from a begin
// line is written only as a plain file in the current folder.

#include "Reliability.h"

#include <climits>
#include <sys/stat.h>

using namespace Reliability;
using TestFiles::TScopedTempDir;

namespace {

const std::string Refusal =
    "The file name holds a line break or Ctrl-Z, which a begin line cannot carry";

TEST(TNameTest, NameWithLineBreakOrCtrlZIsRefusedBeforeTheDestinationIsOpened) {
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
  TScopedTempDir dir;
  const std::string folder = dir / "in\r\nbox";
  fs::create_directory(folder);
  TestFiles::WriteFile(folder + "/file.bin", "payload");
  ASSERT_EQ(RunCli({"encode", folder + "/file.bin", dir / "out.uue"}).Status,
            Cli::ExitDone);
  EXPECT_EQ(TestFiles::ReadFile(dir / "out.uue").substr(0, 20), "begin 644 file.bin\r\n");
}

// Non-UTF-8 bytes, spaces, a leading dash, Latin-1 and the longest name the
// file system takes all come back as the same name and the same bytes.
TEST(TNameTest, UnusualNamesRoundTripUnchanged) {
  const long nameMax = ::pathconf(fs::temp_directory_path().c_str(), _PC_NAME_MAX);
  const std::vector<std::string> names = {
      "caf\xe9.bin",              // Latin-1
      "\xff\xfe\x80\xc3(",        // no valid UTF-8 at all
      "\xe2\x82\xac uro.txt",     // valid UTF-8
      "  spaced  name  ",
      "-dash",
      "tab\there;$(x)`y`",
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
      ASSERT_TRUE(fs::is_regular_file(out / name));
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
  const std::string tooLong = dir / std::string(PATH_MAX, 'x');
  const auto before = std::distance(fs::directory_iterator(dir.Path()), {});
  const TCliResult r = RunCli({"encode", dir / "src", tooLong});
  EXPECT_EQ(r.Status, Cli::ExitFailure);
  EXPECT_EQ(r.Err, FailureLine(tooLong, "Invalid filename"));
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
      {"link", ""},   // a symlink to a file outside
      {"fifo", ""},   // a FIFO: must not block
      {"folder", ""}, // a folder
  };
  for (const TCase& c : cases) {
    for (const bool base64 : {false, true}) {
      SCOPED_TRACE(c.Name + (base64 ? " Base64" : " UU"));
      TScopedTempDir outside, cwd;
      const std::string target = outside / "target";
      TestFiles::WriteFile(target, "not to be touched");
      fs::create_symlink(target, cwd / "link");
      ASSERT_EQ(::mkfifo((cwd / "fifo").c_str(), 0600), 0);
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
      EXPECT_TRUE(fs::is_symlink(cwd / "link"));
      EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
      // Nothing appeared beside the current folder.
      EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), {}), 2);
    }
  }
}

} // namespace
