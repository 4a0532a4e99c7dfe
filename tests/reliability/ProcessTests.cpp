// The process around a run: standard descriptors that were closed at
// start, and other processes that use the same files at the same time.

#include "tests/reliability/Reliability.h"

#include "cli/Process.h"


using namespace Reliability;
using TestFiles::TScopedTempDir;

namespace {

/// Runs the command line in a child process after closing the standard
/// descriptors in closeMask; returns its exit status.
int RunClosed(unsigned closeMask, const std::vector<std::string>& args) {
  const pid_t child = ::fork();
  if (child == 0) {
    for (int fd = 0; fd <= 2; ++fd)
      if (closeMask & (1u << fd))
        ::close(fd);
    Process::Prepare();
    std::_Exit(Cli::Run(args, std::cout, std::cerr));
  }
  return ExitStatus(WaitFor(child));
}

// With 0, 1 and 2 closed, the files a decode opens would take them, and
// the "No end line." notice on descriptor 2 would land in the output.
TEST(TProcessTest, ClosedStandardDescriptorsNeverCarryAFile) {
  TWatchdog watchdog(20);
  TScopedTempDir dir;
  const std::string text = dir / "cut.uue";
  TestFiles::WriteFile(text, "begin 644 x\r\n#86)C\r\n");
  for (const unsigned mask : {4u, 7u}) {
    SCOPED_TRACE("closed mask " + std::to_string(mask));
    const std::string out = dir / ("out" + std::to_string(mask));
    EXPECT_EQ(RunClosed(mask, {"decode", "-o", out, text}), Cli::ExitNoEndLine);
    EXPECT_EQ(TestFiles::ReadFile(out), "abc");
  }
}

// A signal the caller ignores (nohup, a background job) stays ignored and
// one it does not gets the program's handler; no signal is left blocked.
TEST(TProcessTest, IgnoredSignalsStayIgnored) {
  TWatchdog watchdog(20);
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    Process::Prepare();
    struct sigaction hup {}, term {};
    ::sigaction(SIGHUP, nullptr, &hup);
    ::sigaction(SIGTERM, nullptr, &term);
    sigset_t blocked;
    ::sigprocmask(SIG_SETMASK, nullptr, &blocked);
    ::raise(SIGHUP); // ignored: the child goes on
    const bool right = hup.sa_handler == SIG_IGN && term.sa_handler != SIG_DFL &&
                       term.sa_handler != SIG_IGN && !::sigismember(&blocked, SIGHUP) &&
                       !::sigismember(&blocked, SIGTERM);
    std::_Exit(right ? 0 : 1);
  }
  EXPECT_EQ(ExitStatus(WaitFor(child)), 0);
}

// While one process writes a destination, another may neither write it
// nor read it; while one reads a source, another may read it too but not
// write it. The first run ends as if it had been alone.
TEST(TProcessTest, SharingHoldsBetweenProcesses) {
  TWatchdog watchdog(30);
  TScopedTempDir dir;
  const std::string source = dir / "source.bin";
  TestFiles::WriteFile(source, TestFiles::RandomBytes(1 << 20, 8));
  const std::string expected = dir / "expected.uue";
  ASSERT_EQ(RunCli({"encode", source, expected}).Status, Cli::ExitDone);
  const std::string dest = dir / "dest.uue";
  struct TCase {
    const char* Name;
    std::vector<std::string> Second; ///< the other process's run
    std::string Refused;             ///< the file it fails on; empty: it works
  };
  const TCase cases[] = {
      {"writes the destination", {"encode", source, dest}, dest},
      {"reads the destination", {"decode", "-o", dir / "back", dest}, dest},
      {"writes the source", {"encode", expected, source}, source},
      {"reads the source", {"encode", source, dir / "other.uue"}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TestFiles::WriteFile(dest, "earlier output");
    const pid_t first = StartSlowRun({"encode", source, dest}, source);
    ASSERT_GT(first, 0);
    const TCliResult second = RunCli(c.Second);
    EXPECT_EQ(second.Status, c.Refused.empty() ? Cli::ExitDone : Cli::ExitFailure);
    EXPECT_EQ(second.Err, c.Refused.empty() ? "" : FailureLine(c.Refused, "I/O error 32 (the file is in use)"));
    EXPECT_EQ(ExitStatus(WaitFor(first)), Cli::ExitDone);
    EXPECT_EQ(TestFiles::ReadFile(dest), TestFiles::ReadFile(expected));
  }
}

} // namespace
