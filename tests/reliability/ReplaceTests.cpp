// A destination is replaced whole or not at all: a run that fails, or that
// a signal ends, leaves the file that was there as it was and nothing
// beside it; a run that succeeds puts the new file in the old one's place,
// with its permissions, and a link to it stays a link.

#include "tests/reliability/Reliability.h"

#include "worker/Ombrel.h"

#include <chrono>
#include <string_view>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

using namespace Reliability;
using TestFiles::TScopedTempDir;

namespace {

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(TReplaceTest, ReplacingKeepsModeAndLinksAndLeavesOtherNamesAlone) {
  TScopedTempDir dir;
  const std::string source = dir / "source.bin";
  const std::string bytes = TestFiles::RandomBytes(5000, 4);
  TestFiles::WriteFile(source, bytes);
  const std::string text = dir / "text.uue";
  ASSERT_EQ(RunCli({"encode", source, text}).Status, Cli::ExitDone);
  const std::string encoded = TestFiles::ReadFile(text);

  // An explicit destination: a private file stays private, a symlink stays
  // a link to the file that now holds the output, and another hard link to
  // the old file keeps the old bytes.
  const std::string dest = dir / "dest";
  TestFiles::WriteFile(dest, "earlier output");
  fs::permissions(dest, fs::perms(0640));
  fs::create_hard_link(dest, dir / "other-name");
  fs::create_symlink("dest", dir / "link");
  ASSERT_EQ(RunCli({"decode", "-o", dir / "link", text}).Status, Cli::ExitDone);
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(TestFiles::ReadFile(dest), bytes);
  EXPECT_EQ(ModeOf(dest), 0640u);
  EXPECT_EQ(TestFiles::ReadFile(dir / "other-name"), "earlier output");

  // A name from a begin line that is a hard link to a file elsewhere:
  // that file is not rewritten.
  TScopedTempDir cwd;
  const std::string outside = dir / "outside";
  TestFiles::WriteFile(outside, "not to be touched");
  fs::create_hard_link(outside, cwd / "source.bin");
  {
    const TScopedChdir chdir(cwd.Path());
    ASSERT_EQ(RunCli({"decode", text}).Status, Cli::ExitDone);
  }
  EXPECT_EQ(TestFiles::ReadFile(outside), "not to be touched");
  EXPECT_EQ(TestFiles::ReadFile(cwd / "source.bin"), bytes);

  // Nothing was left beside the destinations.
  EXPECT_EQ(FolderEntries(dir.Path()),
            (std::vector<std::string>{"dest", "link", "other-name", "outside",
                                      "source.bin", "text.uue"}));
  EXPECT_EQ(FolderEntries(cwd.Path()), std::vector<std::string>{"source.bin"});
  EXPECT_EQ(TestFiles::ReadFile(text), encoded);
}

/// Starts the command line in a child process set up as ombrel-cli's main
/// sets it up, and returns once its new file, linked under a name of ours
/// beside the destination, is about to be renamed over it: the run stops
/// there.
pid_t StartRunStoppedAtTheRename(const std::vector<std::string>& args) {
  int ready[2];
  if (::pipe(ready) != 0)
    return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    NoCoreFiles();
    Process::Prepare();
    class TStopAtTheRename final : public FileApi::TCallWatch {
    public:
      explicit TStopAtTheRename(int ready) : FReady(ready) {}
      int Before(const char* name) override {
        if (std::string_view(name) == "renameat") {
          [[maybe_unused]] const auto n = ::write(FReady, "r", 1);
          ::pause();
        }
        return 0;
      }

    private:
      int FReady;
    } stop(ready[1]);
    const FileApi::TScopedCallWatch watch(stop);
    std::_Exit(RunCli(args).Status);
  }
  ::close(ready[1]);
  char c;
  [[maybe_unused]] const auto n = ::read(ready[0], &c, 1);
  ::close(ready[0]);
  return child;
}

// A signal that ends the program (Ctrl-C, a kill, a CPU or timer limit, a
// user's signal) in the middle of an encode, or a decode that is about to
// put its file in place: the program ends by the signal (so a shell loop
// stops too), the destination that was there is as it was, and no file is
// left beside it, the one named for the rename included.
TEST(TReplaceTest, InterruptedRunLeavesTheDestinationAsItWas) {
  TWatchdog watchdog(60);
  TScopedTempDir dir;
  const std::string source = dir / "source.bin";
  TestFiles::WriteFile(source, TestFiles::RandomBytes(1 << 20, 6));
  const std::string text = dir / "text.uue";
  ASSERT_EQ(RunCli({"encode", source, text}).Status, Cli::ExitDone);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                        SIGPROF, SIGXCPU}) {
    for (const bool decode : {false, true}) {
      SCOPED_TRACE(std::string(decode ? "decode at the rename, " : "encode while reading, ") +
                   strsignal(sig));
      const std::string dest = dir / "dest";
      TestFiles::WriteFile(dest, "earlier output");
      const TUnchanged unchanged({dest, source, text});
      const auto entries = FolderEntries(dir.Path());

      const pid_t child = decode ? StartRunStoppedAtTheRename({"decode", "-o", dest, text})
                                 : StartSlowRun({"encode", source, dest}, source,
                                                /*prepare=*/true);
      ASSERT_GT(child, 0);
      ::kill(child, sig);
      const int status = WaitFor(child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
          << "ended with status " << status;
      EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
      EXPECT_EQ(FolderEntries(dir.Path()), entries);
    }
  }
}

// A FIFO named as the destination waits for its reader, as "> fifo" does,
// and gets the whole output; Ctrl-C ends the wait as it ends any run.
TEST(TReplaceTest, AFifoDestinationWaitsForItsReader) {
  TWatchdog watchdog(30);
  TScopedTempDir dir;
  const std::string source = dir / "source.bin";
  TestFiles::WriteFile(source, TestFiles::RandomBytes(100000, 7));
  const std::string text = dir / "text.uue";
  ASSERT_EQ(RunCli({"encode", source, text}).Status, Cli::ExitDone);
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto entries = FolderEntries(dir.Path());
  for (const bool decode : {false, true}) {
    for (const bool interrupt : {false, true}) {
      SCOPED_TRACE(std::string(decode ? "decode" : "encode") +
                   (interrupt ? ", Ctrl-C while it waits" : ", a reader comes"));
      const pid_t child = ::fork();
      if (child == 0) {
        Process::Prepare();
        std::_Exit(RunCli(decode ? TArgs{"decode", "-o", fifo, text} : TArgs{"encode", source, fifo})
                       .Status);
      }
      ASSERT_GT(child, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      int status = 0;
      EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "it did not wait for a reader";
      if (interrupt) {
        ::kill(child, SIGINT);
        status = WaitFor(child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
            << "ended with status " << status;
      } else {
        const std::string got = TestFiles::ReadFile(fifo);
        EXPECT_EQ(ExitStatus(WaitFor(child)), Cli::ExitDone);
        EXPECT_EQ(got, TestFiles::ReadFile(decode ? source : text));
      }
      EXPECT_EQ(FolderEntries(dir.Path()), entries);
    }
  }
}

} // namespace
