// Windows only: the system's own sharing against other handles and other
// processes, the long form of paths, and names that are links.

#include "tests/reliability/Reliability.h"

#include "files/WinText.h"

#include <optional>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

using namespace Reliability;
using TestFiles::TScopedTempDir;

namespace {

std::wstring CurrentFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  folder.resize(::GetCurrentDirectoryW(MAX_PATH, folder.data()));
  return folder;
}

// The system takes paths up to 259 characters as they are; longer ones
// become absolute, resolved, with the prefix that lifts the limit.
TEST(TWindowsTest, LongPathsTakeTheExtendedForm) {
  const std::wstring longName(300, L'n');
  const std::wstring here = CurrentFolder();
  const std::wstring hereSlash = here.back() == L'\\' ? here : here + L'\\';
  struct TCase {
    const char* Name;
    std::wstring Path;
    std::wstring Expected;
  };
  const TCase cases[] = {
      {"short, relative", L"file.txt", L"file.txt"},
      {"short, absolute", L"C:\\dir\\file.txt", L"C:\\dir\\file.txt"},
      {"short, a device", L"NUL", L"NUL"},
      {"long, absolute", L"C:\\dir\\" + longName, L"\\\\?\\C:\\dir\\" + longName},
      {"long, with dots and slashes", L"C:/dir/./skipped/../" + longName,
       L"\\\\?\\C:\\dir\\" + longName},
      {"long, relative", longName, L"\\\\?\\" + hereSlash + longName},
      {"long, on a share", L"\\\\server\\share\\" + longName,
       L"\\\\?\\UNC\\server\\share\\" + longName},
      {"already long form", L"\\\\?\\C:\\x\\..\\" + longName, L"\\\\?\\C:\\x\\..\\" + longName},
      {"device form", L"\\\\.\\COM1", L"\\\\.\\COM1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(WinText::Utf8FromWide(WinText::SystemPath(c.Path)),
              WinText::Utf8FromWide(c.Expected));
  }
}

/// A handle of the test's own, outside the channels.
class THeld {
public:
  THeld(const std::string& path, DWORD access, DWORD share)
      : FHandle(::CreateFileW(WinText::WideFromUtf8(path).c_str(), access, share, nullptr,
                              OPEN_EXISTING, 0, nullptr)) {}
  ~THeld() {
    if (FHandle != INVALID_HANDLE_VALUE)
      ::CloseHandle(FHandle);
  }
  THeld(const THeld&) = delete;
  THeld& operator=(const THeld&) = delete;
  bool Ok() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
  HANDLE FHandle;
};

// Another handle on the file, by what it holds and shares: reading a
// source needs only that nobody writes it; writing needs that nobody else
// holds it for reading or writing, unless they share that. A refused
// destination is refused before anything is made beside it; one that may
// be written but not replaced (the other handle does not share deleting)
// is written where it stands.
TEST(TWindowsTest, AFileHeldByAnotherHandleGivesCode32) {
  TScopedTempDir dir;
  const std::string file = dir / "held.bin";
  TestFiles::WriteFile(file, TestFiles::RandomBytes(1000, 2));
  struct TCase {
    const char* Name;
    DWORD Access, Share;
    bool EncodeFrom, EncodeOnto;
  };
  const TCase cases[] = {
      {"read, sharing read", GENERIC_READ, FILE_SHARE_READ, true, false},
      {"read, sharing all", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true, true},
      {"write, sharing read", GENERIC_WRITE, FILE_SHARE_READ, false, false},
      {"read, sharing nothing", GENERIC_READ, 0, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TUnchanged unchanged({file});
    std::optional<THeld> held;
    held.emplace(file, c.Access, c.Share);
    ASSERT_TRUE(held->Ok());
    const TCliResult from = RunCli({"encode", file, dir / "out.uue"});
    EXPECT_EQ(from.Status, c.EncodeFrom ? Cli::ExitDone : Cli::ExitFailure) << from.Err;
    if (!c.EncodeFrom) {
      EXPECT_EQ(from.Err, FailureLine(file, "I/O error 32 (the file is in use)"));
    }
    const auto entries = FolderEntries(dir.Path());
    const TCliResult onto = RunCli({"encode", dir / "out.uue", file});
    EXPECT_EQ(FolderEntries(dir.Path()), entries);
    if (c.EncodeOnto) {
      EXPECT_EQ(onto.Status, Cli::ExitDone) << onto.Err;
      held.reset();
      EXPECT_EQ(TestFiles::ReadFile(file).rfind("begin 644 out.uue\r\n", 0), 0u);
      TestFiles::WriteFile(file, TestFiles::RandomBytes(1000, 2));
    } else {
      EXPECT_EQ(onto.Status, Cli::ExitFailure);
      EXPECT_EQ(onto.Err, FailureLine(file, "I/O error 32 (the file is in use)"));
      held.reset();
      EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
    }
  }
}

// The new file takes the old one's place under its name: a hidden file
// stays hidden (the system would not even create over it), a new name is
// made, and nothing is left beside either.
TEST(TWindowsTest, ADestinationIsReplacedWholeAndKeepsBeingHidden) {
  TScopedTempDir dir;
  const std::string source = dir / "source.bin";
  TestFiles::WriteFile(source, TestFiles::RandomBytes(3000, 6));
  const std::string hidden = dir / "hidden.uue";
  TestFiles::WriteFile(hidden, "earlier output");
  const std::wstring wideHidden = WinText::WideFromUtf8(hidden);
  ASSERT_TRUE(::SetFileAttributesW(wideHidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const std::string fresh = dir / "new.uue";
  for (const std::string& dest : {hidden, fresh}) {
    SCOPED_TRACE(dest);
    ASSERT_EQ(RunCli({"encode", source, dest}).Status, Cli::ExitDone);
    ASSERT_EQ(RunCli({"decode", "-o", dir / "back.bin", dest}).Status, Cli::ExitDone);
    EXPECT_EQ(TestFiles::ReadFile(dir / "back.bin"), TestFiles::ReadFile(source));
  }
  EXPECT_TRUE(::GetFileAttributesW(wideHidden.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(FolderEntries(dir.Path()),
            (std::vector<std::string>{"back.bin", "hidden.uue", "new.uue", "source.bin"}));
}

/// Starts this test program again to run one test, the other process of
/// a test, with one variable set in its environment; false when it could
/// not start.
bool StartOtherProcess(const wchar_t* test, const wchar_t* variable,
                       const std::wstring& value, PROCESS_INFORMATION& process) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  std::wstring command = L"\"" + self + L"\" --gtest_filter=" + test + L" --gtest_brief=1";
  ::SetEnvironmentVariableW(variable, value.c_str());
  // It runs whole, not as a shard of this run.
  ::SetEnvironmentVariableW(L"GTEST_TOTAL_SHARDS", nullptr);
  ::SetEnvironmentVariableW(L"GTEST_SHARD_INDEX", nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  process = {};
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(variable, nullptr);
  return started;
}

/// Makes a file under the destination's name just before the new file
/// is put in place, as another program could meanwhile.
class TNameTakenMeanwhile final : public FileApi::TPassThroughFileApi {
public:
  explicit TNameTakenMeanwhile(std::string dest) : FDest(std::move(dest)) {}
  int Commit(FileApi::THandle handle) override {
    TestFiles::WriteFile(FDest, "made by another program");
    return FileApi::System().Commit(handle);
  }

private:
  std::string FDest;
};

// A new destination replaces nothing: a file that appeared under its name
// during the run is another's, and is kept.
TEST(TWindowsTest, ANameTakenDuringTheRunIsNotReplaced) {
  TScopedTempDir dir;
  const std::string source = dir / "source.bin";
  TestFiles::WriteFile(source, TestFiles::RandomBytes(3000, 8));
  const std::string dest = dir / "dest.uue";
  TNameTakenMeanwhile layer(dest);
  const FileApi::TScopedFileApi scoped(layer);
  const TCliResult r = RunCli({"encode", source, dest});
  EXPECT_EQ(r.Status, Cli::ExitFailure);
  EXPECT_EQ(r.Err, FailureLine(dest, "I/O error 183 (a file of that name exists)"));
  EXPECT_EQ(TestFiles::ReadFile(dest), "made by another program");
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"dest.uue", "source.bin"}));
}

const char* const InterruptVariable = "OMBREL_TEST_INTERRUPT";

// Not a test of its own: the other process of the next test. It encodes
// the source named in the environment onto the destination beside it,
// slowly, until it is told to end as a console event ends ombrel-cli.
TEST(TWindowsTest, InterruptedProcess) {
  const char* folder = std::getenv(InterruptVariable);
  if (!folder)
    GTEST_SKIP() << "runs only as the other process of AnInterruptedRun...";
  const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"OmbrelTestRunning");
  const HANDLE interrupt = ::OpenEventW(SYNCHRONIZE, FALSE, L"OmbrelTestInterrupt");
  ASSERT_TRUE(ready && interrupt);
  // What a console event does to ombrel-cli, on a thread of its own while
  // the run goes on: its handler removes the new files, then the system's
  // own ends the process. (Wine gives a test no console whose events
  // arrive reliably, so the event itself is not sent.)
  std::thread([interrupt] {
    ::WaitForSingleObject(interrupt, INFINITE);
    FileApi::RemovePendingReplacements();
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }).detach();
  const std::string source = std::string(folder) + "\\source.bin";
  TSlowRun layer(source, [ready] { ::SetEvent(ready); });
  const FileApi::TScopedFileApi scoped(layer);
  RunCli({"encode", source, std::string(folder) + "\\dest.uue"});
  ADD_FAILURE() << "the run was not interrupted";
}

// A console event (Ctrl-C, Ctrl-Break, a closed console, a logoff) ends a
// run part-way: the file still open and being written beside the
// destination goes, and the destination stays as it was.
TEST(TWindowsTest, AnInterruptedRunLeavesTheDestinationAsItWas) {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "source.bin", TestFiles::RandomBytes(4 << 20, 7));
  TestFiles::WriteFile(dir / "dest.uue", "earlier output");
  const TUnchanged unchanged({dir / "dest.uue"});
  const auto entries = FolderEntries(dir.Path());

  const HANDLE running = ::CreateEventW(nullptr, TRUE, FALSE, L"OmbrelTestRunning");
  const HANDLE interrupt = ::CreateEventW(nullptr, TRUE, FALSE, L"OmbrelTestInterrupt");
  ASSERT_TRUE(running && interrupt);
  PROCESS_INFORMATION process;
  ASSERT_TRUE(StartOtherProcess(L"TWindowsTest.InterruptedProcess", L"OMBREL_TEST_INTERRUPT",
                                dir.Path().wstring(), process));
  EXPECT_EQ(::WaitForSingleObject(running, 20000), WAIT_OBJECT_0);
  // The run is under way: its new file stands beside the destination.
  EXPECT_EQ(FolderEntries(dir.Path()).size(), entries.size() + 1);
  ::SetEvent(interrupt);
  const DWORD waited = ::WaitForSingleObject(process.hProcess, 20000);
  if (waited != WAIT_OBJECT_0)
    ::TerminateProcess(process.hProcess, 1);
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  ::CloseHandle(running);
  ::CloseHandle(interrupt);
  EXPECT_EQ(exitCode, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
  EXPECT_EQ(FolderEntries(dir.Path()), entries);
}

const char* const HoldPathVariable = "OMBREL_TEST_HOLD";

// Not a test of its own: the other process of the next test. It holds the
// file named in the environment without sharing, says so, and waits.
TEST(TWindowsTest, HolderProcess) {
  const char* path = std::getenv(HoldPathVariable);
  if (!path)
    GTEST_SKIP() << "runs only as the other process of AFileHeldByAnotherProcess";
  const THeld held(path, GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_TRUE(held.Ok());
  const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"OmbrelTestHeld");
  const HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, L"OmbrelTestRelease");
  ASSERT_TRUE(ready && release);
  ::SetEvent(ready);
  ::WaitForSingleObject(release, 20000);
  ::CloseHandle(ready);
  ::CloseHandle(release);
}

TEST(TWindowsTest, AFileHeldByAnotherProcessGivesCode32) {
  TScopedTempDir dir;
  const std::string file = dir / "held by another.bin";
  TestFiles::WriteFile(file, TestFiles::RandomBytes(1000, 3));
  const TUnchanged unchanged({file});

  const HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, L"OmbrelTestHeld");
  const HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, L"OmbrelTestRelease");
  ASSERT_TRUE(ready && release);
  PROCESS_INFORMATION process;
  ASSERT_TRUE(StartOtherProcess(L"TWindowsTest.HolderProcess", L"OMBREL_TEST_HOLD",
                                WinText::WideFromUtf8(file), process));
  ASSERT_EQ(::WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"encode", file, dir / "out.uue"}, {"decode", "-o", dir / "out.bin", file},
           {"encode", dir / "missing", file}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    if (args[1] == dir / "missing")
      TestFiles::WriteFile(args[1], "x");
    const TCliResult r = RunCli(args);
    EXPECT_EQ(r.Status, Cli::ExitFailure);
    EXPECT_EQ(r.Err, FailureLine(file, "I/O error 32 (the file is in use)"));
  }

  ::SetEvent(release);
  ::WaitForSingleObject(process.hProcess, 20000);
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  ::CloseHandle(ready);
  ::CloseHandle(release);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
  // Released, the file is ours again.
  EXPECT_EQ(RunCli({"encode", dir / "missing", file}).Status, Cli::ExitDone);
}

// A begin-line name that is a link (any reparse point) is refused, checked
// without following it; the target stays as it was.
TEST(TWindowsTest, BeginLineNameThatIsALinkIsRefused) {
  TScopedTempDir outside, cwd;
  const std::string target = outside / "target";
  TestFiles::WriteFile(target, "not to be touched");
  const std::string link = cwd / "link";
  // Wine 8 reports success and makes nothing.
  const std::wstring wideLink = WinText::WideFromUtf8(link);
  ::CreateSymbolicLinkW(wideLink.c_str(), WinText::WideFromUtf8(target).c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = ::GetFileAttributesW(wideLink.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "this system makes no symbolic links here";
  const std::string text = outside / "text";
  TestFiles::WriteFile(text, "begin 644 link\r\n#86)C\r\n`\r\nend\r\n");
  const TUnchanged unchanged({target, text});
  const TScopedChdir chdir(cwd.Path());
  const TCliResult r = RunCli({"decode", text});
  EXPECT_EQ(r.Status, Cli::ExitFailure);
  EXPECT_EQ(r.Err.rfind("ombrel-cli: link: Not a regular file", 0), 0u) << r.Err;
  EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
}

} // namespace
