// The command line: its usage errors, its runs over several sources and
// blocks with what each prints and writes, and, through the built program,
// pipes, standard streams and the peers that read its Unix framing.
#include "tests/support/CliRun.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include "cli/Process.h"
#include "files/FileApi.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <streambuf>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace TestFiles;

using TestCli::RunCli;
using TestCli::TCliResult;

namespace {

const std::string Try = "Try 'ombrel-cli --help'.\n";

/// Runs in a fresh current folder.
class CliRuns : public ::testing::Test {
protected:
  TScopedTempDir FDir;
  TScopedChdir FChdir{FDir.Path()};
};

} // namespace

TEST(Cli, UsageErrorsSayWhatWasWrongInOneLine) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no command given (encode or decode)"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"-x"}, "unknown option '-x'"},
      {{"encode"}, "encode needs a SOURCE"},
      {{"decode"}, "decode needs a SOURCE"},
      {{"decode", "--all"}, "decode needs a SOURCE"},
      {{"encode", "a", "b", "c"}, "encode takes one SOURCE and at most one DEST"},
      {{"encode", "-"}, "encoding standard input needs '--name NAME'"},
      {{"encode", "a", "--name"}, "option '--name' needs a NAME"},
      {{"encode", "--name=", "a"}, "the NAME of '--name' is empty"},
      {{"encode", "--bogus", "a"}, "unknown option '--bogus'"},
      {{"encode", "--all", "a"}, "encode takes no option '--all'"},
      {{"decode", "--base64", "a"}, "decode takes no option '--base64'"},
      {{"decode", "--all", "-o", "x", "a"},
       "'-o' takes one file, '--all' every block: use '-d DIR' with '--all'"},
      {{"decode", "-o", "x", "-d", "y", "a"}, "give one of -o and -d, once"},
      {{"decode", "a", "-o"}, "option '-o' needs a DEST"},
      {{"decode", "-", "-"}, "standard input ('-') can be read only once"},
      {{"decode", "--all=yes", "a"}, "option '--all' takes no value"},
      {{"encode", "--name=x", "--unix=1", "a"}, "option '--unix' takes no value"},
      // An empty path names no file: the system would take it for nothing,
      // or for the current folder.
      {{"encode", "", "b"}, "the SOURCE is empty"},
      {{"encode", "a", ""}, "the DEST is empty"},
      {{"decode", "a", ""}, "a SOURCE is empty"},
      {{"decode", "-o", "", "a"}, "the DEST of '-o' is empty"},
      {{"decode", "-d", "", "a"}, "the DIR of '-d' is empty"},
      {{"decode", "-r", "--no-clobber", "a"}, "give one of -r and -n"},
      {{"encode", "-n", "a"}, "encode takes no option '-n'"},
      {{"encode", "--verbose", "a"}, "encode takes no option '--verbose'"},
  };
  for (const auto& [args, line] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto run = RunCli(args);
    EXPECT_EQ(run.Status, Cli::ExitUsage);
    EXPECT_EQ(run.Err, "ombrel-cli: " + line + "\n" + Try);
    EXPECT_EQ(run.Out, "");
  }
}

TEST(Cli, HelpAndVersion) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"decode", "--help"}, {"encode", "a", "-h"}}) {
    const auto help = RunCli(args);
    EXPECT_EQ(help.Status, Cli::ExitDone);
    EXPECT_EQ(help.Err, "");
    for (const char* text :
         {"ombrel-cli encode [--base64] [--unix] [--name NAME] SOURCE [DEST]\n",
          "ombrel-cli decode [--all] [-r | -n] [-v] [-o DEST | -d DIR] SOURCE...\n",
          "ombrel-cli -h | --help | -V | --version\n", "Examples:\n"})
      EXPECT_NE(help.Out.find(text), std::string::npos) << text;
  }
  for (const char* flag : {"-V", "--version"})
    EXPECT_EQ(RunCli({flag}).Out, "ombrel-cli 1.0 pre-alpha\n");
}

// The progress bar fits the terminal, short of its last column, and is
// left out below 20 columns.
TEST(Cli, ProgressBarFitsTheTerminal) {
  const std::tuple<int, int, std::string> cases[] = {
      {0, 40, "decoding [##########...............] 40%"}, // width unknown: the full bar
      {80, 100, "decoding [#########################] 100%"},
      {42, 40, "decoding [##########...............] 40%"},
      {41, 40, "decoding [#########...............] 40%"},
      {30, 50, "decoding [######.......] 50%"},
      {20, 100, "decoding [###] 100%"},
      {19, 50, ""},
      {1, 50, ""},
  };
  for (const auto& [columns, percent, line] : cases) {
    SCOPED_TRACE(columns);
    EXPECT_EQ(Cli::ProgressLine("decoding", percent, columns), line);
    if (!line.empty() && columns > 0) {
      EXPECT_LT(Cli::ProgressLine("decoding", 100, columns).size(), size_t(columns));
    }
  }
}

#ifndef _WIN32
// The terminal's width is read again when the window is resized.
TEST(Cli, TheTerminalsWidthIsReadAgainOnSigwinch) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    GTEST_SKIP() << "no pseudo-terminal here";
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const auto resize = [&](unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
  };
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(slave, STDERR_FILENO);
  resize(50);
  ::raise(SIGWINCH);
  const int first = Process::TerminalColumns();
  resize(30);
  const int unsignalled = Process::TerminalColumns();
  ::raise(SIGWINCH);
  const int after = Process::TerminalColumns();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(slave);
  ::close(master);
  EXPECT_EQ(first, 50);
  EXPECT_EQ(unsignalled, 50);
  EXPECT_EQ(after, 30);
}
#endif

// Several sources and blocks: what each run prints, its status, and the
// files it leaves.
TEST_F(CliRuns, SeveralSourcesAndBlocks) {
  const std::string abcUU = "#86)C\n`\nend\n";
  const std::string full = std::string(1, 'M').append(60, '!').append(1, '\n'); // 45 bytes
  const std::map<std::string, std::string> texts = {
      {"a.uu", "begin 644 one\n" + abcUU},
      {"b.uu", "begin-base64 644 two\nZGVm\n====\n"},
      // A block that names another source of the run.
      {"names-b.uu", "begin 644 b.uu\n" + abcUU},
      {"names-b-twice.uu", "begin 644 b.uu\n" + abcUU + "begin 644 b.uu\n" + abcUU},
      // A digest: two blocks under one name, then a third.
      {"digest.txt", "From: x\n\nbegin 644 x\n" + abcUU + "begin-base64 644 x\nZGVm\n====\n" +
                         "begin 644 y\n" + abcUU},
      {"cut.uu", "begin 644 cut\n#86)C\n"},
      // A file posted in two parts, named like a source, the parts saying
      // their numbers or not.
      {"post1.txt", std::string("Subject: a (1/2)\n\nbegin 644 a.uu\n").append(full)},
      {"post2.txt", std::string("Subject: a (2/2)\n\n").append(full).append("`\nend\n")},
      {"plain1.txt", std::string("begin 644 a.uu\n").append(full)},
      {"plain2.txt", std::string(full).append("`\nend\n")},
      {"-dash", "d"},
      {"plain.txt", "no marker here\n"},
  };
  struct TCase {
    const char* Label;
    std::vector<std::string> Args;
    int Status;
    std::string Err;
    std::map<std::string, std::optional<std::string>> Files; ///< nullopt: not written
  };
  const TCase cases[] = {
      {"each source under its begin line's name, none written over",
       {"decode", "a.uu", "b.uu"}, Cli::ExitDone, "",
       {{"one", "abc"}, {"two", "def"}}},
      {"a begin line naming another source is refused; the rest go on",
       {"decode", "names-b.uu", "b.uu"}, Cli::ExitFailure,
       "ombrel-cli: b.uu: I/O error 32 (the file is in use).\n", {{"two", "def"}}},
      {"a refused name is no name written: refused again for the same reason",
       {"decode", "--all", "names-b-twice.uu", "b.uu"}, Cli::ExitFailure,
       "ombrel-cli: b.uu: I/O error 32 (the file is in use).\n"
       "ombrel-cli: b.uu: I/O error 32 (the file is in use).\n",
       {{"two", "def"}}},
      {"the first block only, and a notice of the others",
       {"decode", "digest.txt"}, Cli::ExitDone,
       "digest.txt: 2 more files not decoded (see --all).\n",
       {{"x", "abc"}, {"y", std::nullopt}}},
      {"--all: a name already written is not written again",
       {"decode", "--all", "digest.txt"}, Cli::ExitFailure,
       "ombrel-cli: x: A file of this name was written earlier in this run; not written "
       "again.\n",
       {{"x", "abc"}, {"y", "abc"}}},
      {"one source named twice: its file is written once", {"decode", "a.uu", "a.uu"},
       Cli::ExitFailure,
       "ombrel-cli: one: A file of this name was written earlier in this run; not written "
       "again.\n",
       {{"one", "abc"}}},
      {"-d DIR", {"decode", "--all", "-d", "dir", "a.uu", "b.uu"}, Cli::ExitDone, "",
       {{"dir/one", "abc"}, {"dir/two", "def"}, {"one", std::nullopt}}},
      {"-d DIR that is not there: said once for the run, whatever the blocks",
       {"decode", "--all", "-d", "nowhere", "digest.txt", "a.uu"}, Cli::ExitFailure,
       "ombrel-cli: nowhere: Invalid filename.\n", {{"nowhere/x", std::nullopt}}},
      {"-o DEST", {"decode", "-o", "dest", "b.uu"}, Cli::ExitDone, "",
       {{"dest", "def"}, {"two", std::nullopt}}},
      {"no end line, and a good one: 3", {"decode", "cut.uu", "a.uu"}, Cli::ExitNoEndLine,
       "cut.uu: No end line.\n", {{"cut", "abc"}, {"one", "abc"}}},
      {"no end line, no begin line and a good one: 1",
       {"decode", "cut.uu", "plain.txt", "a.uu"}, Cli::ExitFailure,
       "cut.uu: No end line.\nplain.txt: No begin marker found.\n", {{"one", "abc"}}},
      {"a missing source, and a good one: 1", {"decode", "missing.uu", "b.uu"},
       Cli::ExitFailure, "ombrel-cli: missing.uu: File not found.\n", {{"two", "def"}}},
      // The shape of encode's SOURCE DEST: the first decoded, the second
      // no file. Not said when the first decoded nothing.
      {"decode SOURCE DEST: how to name the output", {"decode", "b.uu", "photo.jpg"},
       Cli::ExitFailure,
       "ombrel-cli: photo.jpg: File not found.\nto name the output file, use -o\n",
       {{"two", "def"}, {"photo.jpg", std::nullopt}}},
      {"decode SOURCE DEST with nothing decoded", {"decode", "plain.txt", "photo.jpg"},
       Cli::ExitFailure,
       "plain.txt: No begin marker found.\nombrel-cli: photo.jpg: File not found.\n", {}},
      // A name that is taken: numbered (-r), or the file kept (-n) with a
      // notice that leaves the status as it was.
      {"-r: a name written earlier in the run is numbered",
       {"decode", "--all", "-r", "digest.txt"}, Cli::ExitDone, "",
       {{"x", "abc"}, {"x-1", "def"}, {"y", "abc"}}},
      {"-r: so is a file that was there, a SOURCE too; the rest go on",
       {"decode", "--rename", "names-b.uu", "b.uu"}, Cli::ExitDone, "",
       {{"b-1.uu", "abc"}, {"two", "def"}}},
      {"-r: numbers go on through the run, in the folder of -d",
       {"decode", "-r", "--all", "-d", "dir", "digest.txt", "digest.txt"}, Cli::ExitDone, "",
       {{"dir/x", "abc"}, {"dir/x-1", "def"}, {"dir/x-2", "abc"}, {"dir/x-3", "def"},
        {"dir/y-1", "abc"}}},
      {"-r -o: the one destination is numbered too",
       {"decode", "-r", "-o", "-dash", "b.uu"}, Cli::ExitDone, "", {{"-dash-1", "def"}}},
      {"-n: the file written first is kept, the run done",
       {"decode", "--all", "-n", "digest.txt"}, Cli::ExitDone, "x: exists, kept.\n",
       {{"x", "abc"}, {"y", "abc"}}},
      {"-n: a file that was there is kept, and counts as the text's file",
       {"decode", "--no-clobber", "names-b.uu", "b.uu", "cut.uu"}, Cli::ExitNoEndLine,
       "b.uu: exists, kept.\ncut.uu: No end line.\n", {{"two", "def"}, {"cut", "abc"}}},
      {"-n: the later posts of a file kept go with it",
       {"decode", "-n", "post1.txt", "post2.txt", "plain1.txt", "plain2.txt"}, Cli::ExitDone,
       "a.uu: exists, kept.\na.uu: exists, kept.\n", {}},
      {"-n -o: so is the one destination",
       {"decode", "-n", "-o", "-dash", "b.uu"}, Cli::ExitDone, "-dash: exists, kept.\n",
       {{"two", std::nullopt}}},
      // -v: each file written, with its folder, and its notices after it.
      {"-v -d: each file with its folder and size",
       {"decode", "-v", "--all", "-d", "dir", "a.uu", "plain.txt", "b.uu"}, Cli::ExitFailure,
       "dir/one (3 bytes)\nplain.txt: No begin marker found.\ndir/two (3 bytes)\n",
       {{"dir/one", "abc"}, {"dir/two", "def"}}},
      {"-v -r: a numbered file's notices name it by its number",
       {"decode", "--verbose", "-r", "cut.uu", "cut.uu"}, Cli::ExitNoEndLine,
       "cut (3 bytes)\ncut.uu: No end line.\ncut-1 (3 bytes)\ncut.uu: No end line.\n",
       {{"cut", "abc"}, {"cut-1", "abc"}}},
      {"-v -n: files kept are said once",
       {"decode", "-v", "-n", "--all", "digest.txt"}, Cli::ExitDone,
       "x (3 bytes)\nx: exists, kept.\ny (3 bytes)\n", {{"x", "abc"}, {"y", "abc"}}},
      {"encode with another name, Unix framing", {"encode", "--unix", "--base64", "--name",
       "n.bin", "a.uu", "a.b64"}, Cli::ExitDone, "",
       {{"a.b64", "begin-base64 644 n.bin\nYmVnaW4gNjQ0IG9uZQojODYpQwpgCmVuZAo=\n====\n"}}},
      {"'--' lets a name start with a dash", {"encode", "--unix", "--", "-dash", "d.uu"},
       Cli::ExitDone, "", {{"d.uu", "begin 644 -dash\n!9`\n`\nend\n"}}},
      {"encode: a name the begin line cannot carry", {"encode", "--name", "a\nb", "a.uu", "x"},
       Cli::ExitFailure,
       "ombrel-cli: a\\x0Ab: The file name holds a line break or Ctrl-Z, which a begin line "
       "cannot carry.\n",
       {{"x", std::nullopt}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    for (const auto& entry : fs::directory_iterator("."))
      fs::remove_all(entry.path());
    for (const auto& [name, text] : texts)
      WriteFile(name, text);
    fs::create_directory("dir");
    const auto run = RunCli(c.Args);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_EQ(run.Out, "");
    for (const auto& [name, bytes] : c.Files) {
      EXPECT_EQ(fs::exists(name), bytes.has_value()) << name;
      if (bytes && fs::exists(name)) {
        EXPECT_EQ(ReadFile(name), *bytes) << name;
      }
    }
    for (const auto& [name, text] : texts) // no source is ever written
      EXPECT_EQ(ReadFile(name), text) << name;
    for (const auto& entry : fs::recursive_directory_iterator(".")) // nothing left
      EXPECT_FALSE(entry.path().filename().string().starts_with(".ombrel")) << entry.path();
  }
}

namespace {

/// Makes a file under the first name the run tries for its output, just
/// before the name is taken, as another program could meanwhile.
class TNameTakenMeanwhile final : public FileApi::TPassThroughFileApi {
public:
  int Place(FileApi::THandle handle, const FileApi::TNameChoice& choose,
            std::string& placed) override {
    return FileApi::System().Place(
        handle,
        [&](unsigned attempt) {
          std::string path = choose(attempt);
          if (attempt == 0)
            WriteFile(path, "made by another program");
          return path;
        },
        placed);
  }
};

/// Where the system has no unnamed files and no rename that replaces
/// nothing: the new file gets a name of ours, and its own by a link.
class TOldFileSystem final : public FileApi::TCallWatch {
public:
#ifdef _WIN32
  int Before(const char*) override { return 0; }
#else
  int Before(const char* name) override {
    const std::string call = name;
    return call == "openat(new)" ? EOPNOTSUPP : call == "renameat2(noreplace)" ? EINVAL : 0;
  }
#endif
};

} // namespace

// The name is taken only by the system's exclusive step: a file that
// appears under it after the choice is never replaced.
TEST_F(CliRuns, ANameTakenMeanwhileIsNeverReplaced) {
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "a name of ours, then a link" : "the system's own steps");
    for (const auto& entry : fs::directory_iterator("."))
      fs::remove_all(entry.path());
    WriteFile("a.uu", "begin 644 one\n#86)C\n`\nend\n");
    TNameTakenMeanwhile layer;
    const FileApi::TScopedFileApi scoped(layer);
    TOldFileSystem system;
    std::optional<FileApi::TScopedCallWatch> watch;
    if (old)
      watch.emplace(system);
    const auto renamed = RunCli({"decode", "-r", "a.uu"});
    EXPECT_EQ(renamed.Status, Cli::ExitDone);
    EXPECT_EQ(renamed.Err, "");
    EXPECT_EQ(ReadFile("one"), "made by another program");
    EXPECT_EQ(ReadFile("one-1"), "abc");
    fs::remove("one");
    fs::remove("one-1");
    const auto kept = RunCli({"decode", "-n", "a.uu"});
    EXPECT_EQ(kept.Status, Cli::ExitDone);
    EXPECT_EQ(kept.Err, "one: exists, kept.\n");
    EXPECT_EQ(ReadFile("one"), "made by another program");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.uu", "one"}));
  }
}

namespace {

/// Standard error as the program has it: no buffer, each piece given to
/// the stream is one write of the system.
class TWrites final : public std::streambuf {
public:
  std::vector<std::string> Pieces;

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      Pieces.emplace_back(1, traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    Pieces.emplace_back(data, static_cast<size_t>(size));
    return size;
  }
};

} // namespace

// Each message is one write: the messages of runs that share a terminal
// or a log never mix, and many refusals cost one write each.
TEST_F(CliRuns, EachMessageIsOneWrite) {
  WriteFile("cut.uu", "begin 644 cut\n#86)C\n");
  WriteFile("plain.txt", "no marker here\n");
  WriteFile("two.uu", "begin 644 a\n#86)C\n`\nend\nbegin 644 b\n#86)C\n`\nend\n");
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"decode", "missing", "cut.uu", "plain.txt", "two.uu"},
       {"ombrel-cli: missing: File not found.\n", "cut.uu: No end line.\n",
        "plain.txt: No begin marker found.\n",
        "two.uu: 1 more file not decoded (see --all).\n"}},
      {{"encode"}, {"ombrel-cli: encode needs a SOURCE\n" + Try}},
  };
  for (const auto& [args, messages] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    TWrites writes;
    std::ostream err(&writes);
    err.setf(std::ios::unitbuf);
    std::ostringstream out;
    Cli::Run(args, out, err);
    EXPECT_EQ(writes.Pieces, messages);
  }
}

// A begin line names nothing outside the destination folder, and a failed
// block leaves the text fit for the next one.
TEST_F(CliRuns, BeginLineNamesStayInTheFolder) {
  WriteFile("in.uue", "begin 644 ../named.bin\nM86)C\n`\nend\nbegin 644 ..\n`\nend\n"
                      "begin 644 /etc/last\n#86)C\n`\nend\n");
  fs::create_directory("out");
  const auto run = RunCli({"decode", "--all", "-d", "out", "in.uue"});
  EXPECT_EQ(run.Status, Cli::ExitFailure);
  EXPECT_EQ(run.Err, "ombrel-cli: in.uue: No usable file name in the begin line.\n");
  EXPECT_EQ(ReadFile("out/named.bin").size(), 45u);
  EXPECT_EQ(ReadFile("out/last"), "abc");
}

namespace {

/// Standard output, for the scope, is a pipe that nobody reads any more.
class TReaderlessStandardOutput {
public:
  TReaderlessStandardOutput() {
#ifdef _WIN32
    HANDLE read = nullptr, write = nullptr;
    ::CreatePipe(&read, &write, nullptr, 0);
    ::CloseHandle(read);
    FSaved = ::GetStdHandle(STD_OUTPUT_HANDLE);
    FPipe = write;
    ::SetStdHandle(STD_OUTPUT_HANDLE, write);
#else
    int ends[2];
    if (::pipe(ends) != 0)
      throw std::runtime_error("no pipe");
    ::close(ends[0]);
    FSaved = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    // The program ignores SIGPIPE: the write fails with EPIPE instead.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &FAction);
#endif
  }
  ~TReaderlessStandardOutput() {
#ifdef _WIN32
    ::SetStdHandle(STD_OUTPUT_HANDLE, FSaved);
    ::CloseHandle(FPipe);
#else
    ::dup2(FSaved, STDOUT_FILENO);
    ::close(FSaved);
    ::sigaction(SIGPIPE, &FAction, nullptr);
#endif
  }
  TReaderlessStandardOutput(const TReaderlessStandardOutput&) = delete;
  TReaderlessStandardOutput& operator=(const TReaderlessStandardOutput&) = delete;

private:
#ifdef _WIN32
  HANDLE FSaved = nullptr, FPipe = nullptr;
#else
  int FSaved = -1;
  struct sigaction FAction {};
#endif
};

} // namespace

// When nothing reads standard output any more, the run stops at once
// without a word (the program then ends as SIGPIPE ends Unix tools), and
// leaves nothing it was writing; on Windows the status alone says it.
TEST_F(CliRuns, AReaderThatGoesAwayEndsTheRunInSilence) {
  WriteFile("f", RandomBytes(300000, 5));
  ASSERT_EQ(RunCli({"encode", "f", "x.uu"}).Status, Cli::ExitDone);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"encode", "f"}, {"decode", "-o", "-", "x.uu"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    TCliResult run;
    {
      const TReaderlessStandardOutput gone;
      run = RunCli(args);
    }
    EXPECT_EQ(run.Status, Cli::ExitReaderGone);
    EXPECT_EQ(run.Err, "");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"f", "x.uu"}));
  }
}

// ------------------------------------------------- the built program ----

#ifndef _WIN32

namespace {

/// The exit status of a script that finds a tool it needs missing or not
/// working here: its test is skipped.
constexpr int Skipped = 77;

/// Runs a shell script in a fresh folder with $CLI naming the program and
/// f holding 100 000 random bytes; returns its exit status.
int Shell(const std::string& script) {
  TScopedTempDir dir;
  WriteFile(dir / "f", RandomBytes(100000, 11));
  const std::string command = "cd '" + dir.Path().string() + "' && CLI='" OMBREL_CLI "' && { " +
                              script + "; }";
  std::string quoted = "'";
  for (const char ch : command)
    quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  const int raw = std::system(("/bin/sh -c " + quoted + "'").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

} // namespace

TEST(CliProgram, PipesStandardStreamsAndPeers) {
  const std::pair<const char*, const char*> cases[] = {
      // Through pipes both ways, in every framing.
      {"pipe, UU", "cat f | $CLI encode --name f - | $CLI decode -o - - | cmp - f"},
      {"pipe, Base64", "cat f | $CLI encode --base64 --name f - | $CLI decode -o - - | cmp - f"},
      {"pipe, UU, Unix", "cat f | $CLI encode --unix --name f - | $CLI decode -o - - | cmp - f"},
      {"pipe, Base64, Unix",
       "cat f | $CLI encode --unix --base64 --name f - | $CLI decode -o - - | cmp - f"},
      // Without --name and DEST, the name is the source's and the text
      // goes to standard output.
      {"encode to standard output", "$CLI encode f | head -n 1 | grep -qx 'begin 644 f.'"},
      {"decode from standard input under the begin line's name",
       "$CLI encode f x && mv f g && $CLI decode - < x && cmp f g"},
      // The Unix framing is what sharutils' uudecode reads.
      {"uudecode reads --unix", "$CLI encode --unix f x && uudecode -o y x && cmp f y"},
      {"uudecode reads --unix --base64",
       "$CLI encode --unix --base64 f x && uudecode -o y x && cmp f y"},
      {"the default framing stays CR LF and end",
       "$CLI encode --base64 f x && tail -c 5 x | od -c | grep -q 'e   n   d  \\\\r  \\\\n'"},
      // A file written through standard output is never the source too.
      {"encode f >> f", "cp f g; $CLI encode f >> f 2> err; st=$?; cmp f g && "
                        "grep -qx 'ombrel-cli: standard output: I/O error 32 (the file is in "
                        "use).' err && exit $st"},
      {"decode -o - x >> x", "$CLI encode f x && cp x y; $CLI decode -o - x >> x 2>/dev/null; st=$?; "
                             "cmp x y && exit $st"},
      // Standard output closed at the start takes nothing.
      {"encode to a closed standard output", "$CLI encode f >&- 2> err; st=$?; "
                                             "grep -q 'standard output: I/O error 6' err && "
                                             "exit $st"},
      {"decode to a closed standard output",
       "$CLI encode f x && $CLI decode -o - x >&- 2>/dev/null"},
      // Standard input is read whatever it is; a named FIFO stays refused.
      {"a FIFO named as a source", "mkfifo p && $CLI decode p 2> err; st=$?; "
                                   "grep -qx 'ombrel-cli: p: File access denied.' err && exit $st"},
      // Past the file size limit, a write fails with its message (the
      // signal the system sends with it is ignored); nothing is put in
      // place, new or replaced.
      {"ulimit -f", "echo old > old; for d in new old; do (ulimit -f 20; $CLI encode f $d 2> err); "
                    "st=$?; grep -qx \"ombrel-cli: $d: File too large.\" err || exit 9; done; "
                    "[ ! -e new ] && [ \"$(cat old)\" = old ] && [ \"$(ls -A)\" = \"$(printf "
                    "'err\\nf\\nold')\" ] && exit $st"},
      // A reader of standard output that goes away ends the run by
      // SIGPIPE, in silence, as Unix tools end; a caller that ignores
      // SIGPIPE sees the same status. A FIFO named as -o fails as before.
      {"encode | head", "cat f f f f f f f f f f > big; ( $CLI encode big 2> err; echo $? > st ) | "
                        "head -c 100 > /dev/null; [ \"$(cat st)\" = 141 ] && [ ! -s err ]"},
      {"decode -o - | head",
       "cat f f f f f f f f f f > big && $CLI encode big x && ( $CLI decode -o - x 2> err; "
       "echo $? > st ) | head -c 100 > /dev/null; [ \"$(cat st)\" = 141 ] && [ ! -s err ] && "
       "[ \"$(ls -A)\" = \"$(printf 'big\\nerr\\nf\\nst\\nx')\" ]"},
      {"SIGPIPE ignored by the caller",
       "cat f f f f f f f f f f > big; ( trap '' PIPE; $CLI encode big 2> err; echo $? > st ) | "
       "head -c 100 > /dev/null; [ \"$(cat st)\" = 141 ] && [ ! -s err ]"},
      {"-o FIFO whose reader goes",
       "cat f f f f f f f f f f > big && $CLI encode big x && mkfifo p && "
       "{ head -c 100 p > /dev/null & } && $CLI decode -o p x 2> err; st=$?; "
       "grep -qx 'ombrel-cli: p: I/O error 232 (nothing reads the pipe any more).' err && exit $st"},
  };
  const int expected[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1};
  static_assert(std::size(expected) == std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first);
    EXPECT_EQ(Shell(cases[i].second), expected[i]);
  }
}

// The order of the calls that keep a replaced file across a power loss, as
// the system sees them: the new file's data flushed, then the rename, then
// the folder flushed; a new file is not flushed. And each message is one
// write.
TEST(CliProgram, AReplacedFileIsFlushedAroundTheRename) {
  const int status = Shell(
      "command -v strace > /dev/null && strace -o /dev/null true 2> /dev/null || exit 77; "
      // LeakSanitizer cannot work under a tracer: a sanitized build's
      // program runs without it here.
      "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; "
      "calls() { strace -qq -o t -e trace=fdatasync,fsync,rename,renameat,renameat2 \"$@\" && "
      "sed -E 's/\\(.*//; s/renameat2/renameat/' t | tr '\\n' ' '; }; "
      "echo old > old; "
      "[ \"$(calls $CLI encode f old)\" = 'fdatasync renameat fsync ' ] || exit 10; "
      "[ \"$(calls $CLI encode f new)\" = 'renameat ' ] || exit 11; "
      "strace -qq -o w -e trace=write $CLI decode m1 m2 2> /dev/null; "
      "[ \"$(grep -c '^write(2, ' w)\" = 2 ] || exit 12");
  if (status == Skipped)
    GTEST_SKIP() << "no strace that works here";
  EXPECT_EQ(status, 0);
}

// Where the folder takes no new file but the destination may be written (a
// file anyone may write in a folder of root's, the program run as another
// user, since root may write any folder), the output is staged in $TMPDIR
// and copied in only once the run has succeeded: a write past the size
// limit or a SIGTERM part-way leaves the destination as it was, and
// nothing stays staged.
TEST(CliProgram, ADestinationWrittenInPlaceIsNeverCutBeforeItsContentIsComplete) {
  const int status = Shell(
      "[ \"$(id -u)\" = 0 ] && command -v setpriv > /dev/null || exit 77; "
      "mkdir box stage && chmod 755 . box && chmod 777 stage && cp \"$CLI\" box/cli && "
      "chmod 755 box/cli && $CLI encode f x.uue && chmod 644 x.uue || exit 9; "
      "as() { TMPDIR=$PWD/stage setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"; }; "
      "old() { printf 'earlier output' > box/dest && chmod 666 box/dest; }; "
      "same() { [ \"$(cat box/dest)\" = 'earlier output' ] && [ -z \"$(ls -A stage)\" ] && "
      "[ \"$(ls -A box)\" = \"$(printf 'cli\\ndest')\" ]; }; "
      // Done: the new content in place, nothing left.
      "old; as box/cli decode -o box/dest x.uue && cmp f box/dest && [ -z \"$(ls -A stage)\" ] "
      "|| exit 10; "
      // A write past the size limit: the message, the old content.
      "old; (ulimit -f 20; as box/cli encode f box/dest 2> err); [ $? = 1 ] && "
      "grep -qx 'ombrel-cli: box/dest: File too large.' err && same || exit 11; "
      // SIGTERM while it waits for more input.
      "old; mkfifo in && exec 3<> in && "
      "TMPDIR=$PWD/stage setpriv --reuid=65534 --regid=65534 --clear-groups "
      "box/cli encode --name f - box/dest < in & pid=$!; "
      "head -c 50000 f >&3; "
      "for i in $(seq 100); do [ -n \"$(ls -A stage)\" ] && break; sleep 0.1; done; "
      "kill -TERM $pid; wait $pid; st=$?; exec 3>&-; [ $st = 143 ] && same || exit 12");
  if (status == Skipped)
    GTEST_SKIP() << "needs root and setpriv, to run the program as another user";
  EXPECT_EQ(status, 0);
}

#else

TEST(CliProgram, PipesStandardStreamsAndPeers) {
  GTEST_SKIP() << "shell pipelines and the Unix peers are Linux's; "
                  "scripts/windows-parity.sh runs the Windows program";
}

#endif
