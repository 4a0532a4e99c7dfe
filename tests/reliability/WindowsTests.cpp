// Windows only: the system's own sharing against other handles and other
// processes, the long form of paths, and names that are links.

#include "Reliability.h"

#include "WinText.h"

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
// holds it for reading or writing, unless they share that.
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
    if (!c.EncodeOnto) {
      const TCliResult onto = RunCli({"encode", dir / "out.uue", file});
      EXPECT_EQ(onto.Status, Cli::ExitFailure);
      EXPECT_EQ(onto.Err, FailureLine(file, "I/O error 32 (the file is in use)"));
      held.reset();
      EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
    }
  }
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
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  std::wstring command =
      L"\"" + self + L"\" --gtest_filter=TWindowsTest.HolderProcess --gtest_brief=1";
  ::SetEnvironmentVariableW(L"OMBREL_TEST_HOLD", WinText::WideFromUtf8(file).c_str());
  // The holder runs whole, not as a shard of this run.
  ::SetEnvironmentVariableW(L"GTEST_TOTAL_SHARDS", nullptr);
  ::SetEnvironmentVariableW(L"GTEST_SHARD_INDEX", nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(L"OMBREL_TEST_HOLD", nullptr);
  ASSERT_TRUE(started);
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
