// Texts as mailers, news posts and the common Unix tools write them, decoded
// through the command line: its exit status, what it prints and the file it
// writes. Begin lines in both framings, with and without a destination;
// bodies a transport has shortened or padded; the permissions a begin line
// carries.
#include "tests/support/CliRun.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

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
#ifdef _WIN32
      // Windows drops a trailing space: such a name is refused there.
      {"spaces before the mode; the name's own spaces kept", "@   644  x y\r\n", " x y"},
#else
      {"spaces before the mode; the name's own spaces kept", "@   644  x y \r\n", " x y "},
#endif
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
       FText + ": 1 more begin line not decoded (see --all).\n"},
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
