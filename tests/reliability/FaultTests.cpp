// Faults of the files around a run: a full disk, missing or wrong
// destinations, one file reached by two spellings, sources that are not
// regular files or that change while read, and failures of single calls.
// In each case the failure names the file and its cause, the source stays as
// it was, and the next run on the same paths works.

#include "tests/reliability/Reliability.h"

#include "files/Exceptions.h"
#include "worker/Ombrel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#ifdef _WIN32
#include "files/WinText.h"
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

using namespace Reliability;
using TestFiles::TScopedTempDir;

namespace {

class TFaultTest : public ::testing::Test {
protected:
  void SetUp() override {
    TestFiles::WriteFile(FSource, TestFiles::RandomBytes(10000, 5));
    ASSERT_EQ(RunCli({"encode", FSource, FEncoded}).Status, Cli::ExitDone);
    FDescriptors = OpenDescriptors();
  }

  /// The source and the encoded text decode and encode again, on their own
  /// paths, and no descriptor is left over from the failed run.
  void ExpectNextRunsWork() {
    EXPECT_EQ(OpenDescriptors(), FDescriptors) << "a failed run left a file open";
    const std::string again = FDir / "again.uue";
    const std::string back = FDir / "back.bin";
    EXPECT_EQ(RunCli({"encode", FSource, again}).Status, Cli::ExitDone);
    EXPECT_EQ(RunCli({"decode", "-o", back, again}).Status, Cli::ExitDone);
    EXPECT_EQ(TestFiles::ReadFile(back), TestFiles::ReadFile(FSource));
  }

  // Against a hang, not a slow run: the longest table takes up to 20 s
  // under Wine on a busy machine.
  TWatchdog FWatchdog{90};
  TScopedTempDir FDir;
  const std::string FSource = FDir / "source.bin";
  const std::string FEncoded = FDir / "source.uue";
  size_t FDescriptors = 0;
};

// ---------------------------------------------------------- destination ----

TEST_F(TFaultTest, FullDiskFailsWithCode112AndNamesTheDevice) {
#ifdef _WIN32
  // Windows has no full device: a file whose first write the system
  // refuses with 112, which must stay as it was, with nothing beside it.
  const std::string full = FDir / "full.out";
  TestFiles::WriteFile(full, "earlier output");
#else
  const std::string full = "/dev/full";
  if (::access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no writable /dev/full";
#endif
  const TUnchanged inputs({FSource, FEncoded});
  const auto entries = FolderEntries(FDir.Path());
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"encode", FSource, full},
           {"encode", "--base64", FSource, full},
           {"decode", "-o", full, FEncoded}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
#ifdef _WIN32
    TFaultFileApi layer(TCall::Write, full, IoCode::DiskFullSystem);
    const FileApi::TScopedFileApi scoped(layer);
    const TUnchanged unchanged({full});
#endif
    const TCliResult r = RunCli(args);
    EXPECT_EQ(r.Status, Cli::ExitFailure);
    EXPECT_EQ(r.Err, FailureLine(full, "I/O error 112 (no space left on the device)"));
#ifdef _WIN32
    EXPECT_TRUE(layer.Fired());
    EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
#endif
  }
  EXPECT_EQ(inputs.Changed(), std::vector<std::string>{});
  EXPECT_EQ(FolderEntries(FDir.Path()), entries);
  ExpectNextRunsWork();
}

TEST_F(TFaultTest, DestinationInAMissingFolderFailsThenWorksOnceItExists) {
  const std::string folder = FDir / "missing";
  const TUnchanged inputs({FSource, FEncoded});
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"encode", FSource, folder + "/out.uue"},
           {"decode", "-o", folder + "/out.bin", FEncoded}}) {
    SCOPED_TRACE(args[0]);
    const TCliResult r = RunCli(args);
    EXPECT_EQ(r.Status, Cli::ExitFailure);
    EXPECT_EQ(r.Err, FailureLine(args[2], "Invalid filename"));
    EXPECT_FALSE(fs::exists(folder));
  }
  EXPECT_EQ(inputs.Changed(), std::vector<std::string>{});
  EXPECT_EQ(OpenDescriptors(), FDescriptors);

  // The same paths once the folder is there.
  fs::create_directory(folder);
  EXPECT_EQ(RunCli({"encode", FSource, folder + "/out.uue"}).Status, Cli::ExitDone);
  EXPECT_EQ(RunCli({"decode", "-o", folder + "/out.bin", folder + "/out.uue"}).Status,
            Cli::ExitDone);
  EXPECT_EQ(TestFiles::ReadFile(folder + "/out.bin"), TestFiles::ReadFile(FSource));
}

TEST_F(TFaultTest, DestinationThatIsAFolderIsRefusedAndKeepsItsContents) {
  const std::string folder = FDir / "folder";
  fs::create_directory(folder);
  TestFiles::WriteFile(folder + "/inside.txt", "kept");
  const TUnchanged inputs({FSource, FEncoded, folder + "/inside.txt"});
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"encode", FSource, folder}, {"decode", "-o", folder, FEncoded}}) {
    SCOPED_TRACE(args[0]);
    const TCliResult r = RunCli(args);
    EXPECT_EQ(r.Status, Cli::ExitFailure);
    EXPECT_EQ(r.Err, FailureLine(folder, "File access denied"));
    EXPECT_TRUE(fs::is_directory(folder));
  }
  EXPECT_EQ(inputs.Changed(), std::vector<std::string>{});
  EXPECT_EQ(OpenDescriptors(), FDescriptors);

  fs::remove_all(folder);
  EXPECT_EQ(RunCli({"encode", FSource, folder}).Status, Cli::ExitDone);
  EXPECT_EQ(RunCli({"decode", "-o", FDir / "back.bin", folder}).Status, Cli::ExitDone);
}

// ------------------------------------------------------------ same file ----

struct TSpelling {
  const char* Name;
  /// Makes another path to the file at path, in folder; empty when this
  /// system has no such spelling for it.
  std::string (*Make)(const std::string& path, const fs::path& folder);
};

const TSpelling Spellings[] = {
#ifndef _WIN32
    {"symlink",
     [](const std::string& path, const fs::path& folder) {
       const fs::path link = folder / "link";
       fs::create_symlink(path, link);
       return link.string();
     }},
#endif
    {"hard link",
     [](const std::string& path, const fs::path& folder) {
       const fs::path link = folder / "hardlink";
       fs::create_hard_link(NameRules::NativePath(path), link);
       return NameRules::PathString(link);
     }},
    {"dot folder",
     [](const std::string& path, const fs::path&) {
       const fs::path p = NameRules::NativePath(path);
       return NameRules::PathString(p.parent_path() / "." / p.filename());
     }},
#ifdef _WIN32
    // Windows finds names without regard to case, knows files by their
    // short (8.3) names too and takes "/" for "\" and the "\\?\" form.
    {"other case",
     [](const std::string& path, const fs::path&) {
       std::string upper = path;
       for (char& c : upper)
         c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       return upper;
     }},
    {"short name",
     [](const std::string& path, const fs::path&) {
       const std::wstring wide = WinText::WideFromUtf8(path);
       std::wstring shortName(wide.size() + 1, L'\0');
       const DWORD length = ::GetShortPathNameW(wide.c_str(), shortName.data(),
                                                static_cast<DWORD>(shortName.size()));
       shortName.resize(length < shortName.size() ? length : 0);
       return shortName.empty() || shortName == wide ? std::string()
                                                      : WinText::Utf8FromWide(shortName);
     }},
    {"long form",
     [](const std::string& path, const fs::path&) { return "\\\\?\\" + path; }},
    {"forward slashes",
     [](const std::string& path, const fs::path&) {
       std::string slashed = path;
       std::replace(slashed.begin(), slashed.end(), '\\', '/');
       return slashed;
     }},
#endif
};

TEST_F(TFaultTest, SameFileByAnotherSpellingFailsWithCode32AndIsUntouched) {
  for (const TSpelling& spelling : Spellings) {
    for (const bool decode : {false, true}) {
      for (const bool otherIsDest : {true, false}) {
        SCOPED_TRACE(std::string(spelling.Name) + (decode ? " decode" : " encode") +
                     (otherIsDest ? ", other spelling as destination"
                                  : ", other spelling as source"));
        TScopedTempDir dir;
        // Decoding needs a text with a begin line, or it would stop before
        // it opens the destination.
        // A name too long for 8.3, so that Windows gives it a short one.
        const std::string file = dir / "held file.data";
        TestFiles::WriteFile(file, decode ? TestFiles::ReadFile(FEncoded)
                                          : TestFiles::ReadFile(FSource));
        const std::string other = spelling.Make(file, dir.Path());
        if (other.empty()) {
          std::printf("no %s here; skipped\n", spelling.Name);
          continue;
        }
        const std::string size = std::to_string(fs::file_size(NameRules::NativePath(file)));
        const TUnchanged unchanged({file});
        const std::string source = otherIsDest ? file : other;
        const std::string dest = otherIsDest ? other : file;

        const TCliResult r = RunCli(decode ? TArgs{"decode", "-o", dest, source}
                                           : TArgs{"encode", source, dest});
        EXPECT_EQ(r.Status, Cli::ExitFailure);
        EXPECT_EQ(r.Err, FailureLine(dest, "I/O error 32 (the file is in use)"));
        EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
        EXPECT_EQ(std::to_string(fs::file_size(NameRules::NativePath(file))), size);
        EXPECT_EQ(OpenDescriptors(), FDescriptors);

        // Nothing stays held: the file can be written now (a left-over
        // share entry would refuse this with 32).
        EXPECT_EQ(RunCli({"encode", FSource, dest}).Status, Cli::ExitDone);
      }
    }
  }
}

// ---------------------------------------------------------- odd sources ----

// A FIFO named as the destination of the window's worker: written as a
// pipe when someone reads it, refused at once (code 21, device not ready)
// when nobody does, so that the window never freezes; never left waiting
// on a full pipe. (The command line waits for a reader: ReplaceTests.)
TEST_F(TFaultTest, DestinationThatIsAFifoWithoutAReaderFailsAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in its folders";
#else
  const std::string fifo = FDir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const TUnchanged inputs({FSource, FEncoded});
  for (const bool decode : {false, true}) {
    SCOPED_TRACE(decode ? "decode" : "encode");
    TOmbrel worker;
    worker.FSourceName = decode ? FEncoded : FSource;
    worker.FDestName = fifo;
    try {
      decode ? void(worker.Decode()) : worker.Encode();
      ADD_FAILURE() << "the run reported success";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), IoCode::NotReady);
      EXPECT_EQ(e.Path(), fifo);
    }
  }
  EXPECT_EQ(inputs.Changed(), std::vector<std::string>{});
  ExpectNextRunsWork();
#endif
}

TEST_F(TFaultTest, SourceThatIsNotARegularFileIsRefusedWithoutBlocking) {
  const std::string folder = FDir / "folder";
  fs::create_directory(folder);
#ifdef _WIN32
  const std::vector<std::string> sources = {"NUL", folder};
#else
  const std::string fifo = FDir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> sources = {fifo, "/dev/zero", "/dev/null",
                                            "/dev/urandom", folder};
#endif

  // The destination exists already: it must not even be truncated.
  const std::string dest = FDir / "dest";
  TestFiles::WriteFile(dest, "earlier output");
  const TUnchanged unchanged({dest, FSource, FEncoded});
  for (const std::string& source : sources) {
#ifndef _WIN32
    if (!fs::exists(source))
      continue;
#endif
    for (const char* command : {"encode", "decode"}) {
      SCOPED_TRACE(std::string(command) + " " + source);
      // The watchdog ends the test if an open blocks (a FIFO without a
      // writer) or a read never ends (/dev/zero).
      const TCliResult r = RunCli(std::string(command) == "decode"
                                      ? TArgs{command, "-o", dest, source}
                                      : TArgs{command, source, dest});
      EXPECT_EQ(r.Status, Cli::ExitFailure);
      EXPECT_EQ(r.Err, FailureLine(source, "File access denied"));
    }
  }
  EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
  ExpectNextRunsWork();
}

// --------------------------------------------------- a source that moves ----

#ifndef _WIN32
/// The file's last change time (st_ctim), in nanoseconds.
int64_t ChangeTime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
}
#endif

/// Hands out reads of the source in pieces of 4096 bytes, and after the
/// first piece rewrites the file with new content; with keepTime it then
/// sets the modification time back, as touch -r or a restore would.
class TResizingSource final : public FileApi::TPassThroughFileApi {
public:
  TResizingSource(std::string path, std::string newContent, bool keepTime = false)
      : FPath(std::move(path)), FNewContent(std::move(newContent)), FKeepTime(keepTime) {}
  int Open(const FileApi::TOpenRequest& request, FileApi::THandle& handle) override {
    const int code = FileApi::System().Open(request, handle);
    if (code == 0 && request.Path == FPath)
      FHandle = handle;
    return code;
  }
  int Read(FileApi::THandle handle, void* buffer, size_t size, size_t& got) override {
    if (handle != FHandle)
      return FileApi::System().Read(handle, buffer, size, got);
    const int code = FileApi::System().Read(handle, buffer, std::min<size_t>(size, 4096), got);
    if (!FResized) {
      FResized = true;
#ifndef _WIN32
      const auto modified = fs::last_write_time(FPath);
      const int64_t changed = ChangeTime(FPath);
      // Rewrite in place, as another program appending, truncating or
      // writing over it (dd conv=notrunc) would, until the system's clock
      // (which moves in steps of a few milliseconds) shows it.
      for (int tries = 0; tries < 1000; ++tries) {
        if (FNewContent.size() != fs::file_size(FPath))
          fs::resize_file(FPath, FNewContent.size());
        std::FILE* f = std::fopen(FPath.c_str(), "r+b");
        std::fwrite(FNewContent.data(), 1, FNewContent.size(), f);
        std::fclose(f);
        if (FKeepTime)
          fs::last_write_time(FPath, modified);
        if (FKeepTime ? ChangeTime(FPath) != changed : fs::last_write_time(FPath) != modified)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
#endif
    }
    return code;
  }

private:
  std::string FPath;
  std::string FNewContent;
  bool FKeepTime;
  FileApi::THandle FHandle = FileApi::InvalidHandle;
  bool FResized = false;
};

// A source that another program cuts or extends while it is read would
// give a well-formed text of bytes the file never held at once: the run
// fails and the destination stays as it was. A decode stops at the end
// line, so it looks at the text's size and time at the end instead.
TEST_F(TFaultTest, SourceThatChangesWhileReadFailsAndLeavesTheDestination) {
#ifdef _WIN32
  GTEST_SKIP() << "a source is held with read sharing only: Windows lets nobody "
                  "change it while it is read";
#endif
  const std::string original = TestFiles::RandomBytes(100000, 9);
  const std::string grown = original + TestFiles::RandomBytes(50000, 10);
  const std::string edited = TestFiles::RandomBytes(100000, 12);
  const std::string text = FDir / "text.uue";
  const std::string dest = FDir / "dest";
  struct TCase {
    const char* Name;
    bool Decode;
    size_t NewSize; ///< 0: the same size, other bytes
    bool KeepTime = false;
  };
  const TCase cases[] = {
      {"encode, shrinks below what was read", false, 1000},
      {"encode, shrinks", false, 50000},
      {"encode, grows", false, 150000},
      {"encode, written over at the same size", false, 0},
      {"encode, written over, its time set back", false, 0, true},
      {"decode, grows", true, 1},
      {"decode, written over at the same size", true, 0},
      {"decode, written over, its time set back", true, 0, true},
  };
  for (const TCase& c : cases) {
    for (const bool base64 : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (base64 ? ", Base64" : ", UU"));
      TestFiles::WriteFile(FSource, original);
      TOmbrel worker;
      worker.FBase64 = base64;
      worker.FSourceName = FSource;
      std::string content = c.NewSize == 0 ? edited : grown.substr(0, c.NewSize);
      if (c.Decode) {
        worker.FDestName = text;
        worker.Encode();
        worker.FSourceName = text;
        const std::string encoded = TestFiles::ReadFile(text);
        // Another block appended after the first, as a mailer would; or
        // a byte of the text changed where it stands.
        content = encoded + encoded;
        if (c.NewSize == 0) {
          content = encoded;
          content[content.size() / 2] ^= 1;
        }
      }
      worker.FDestName = dest;
      TestFiles::WriteFile(dest, "earlier output");
      const TUnchanged unchanged({dest});
      const auto entries = FolderEntries(FDir.Path());
      TResizingSource layer(worker.FSourceName, content, c.KeepTime);
      FileApi::TScopedFileApi scoped(layer);
      try {
        c.Decode ? void(worker.Decode()) : worker.Encode();
        ADD_FAILURE() << "the run reported success";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Source changed while it was read");
        EXPECT_EQ(e.Path(), worker.FSourceName);
      }
      EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
      EXPECT_EQ(FolderEntries(FDir.Path()), entries);
    }
  }
  TestFiles::WriteFile(FSource, original);
  ExpectNextRunsWork();
}

// ------------------------------------------------- one call that fails ----

TEST_F(TFaultTest, AFailedCallNamesItsFileAndTheSameWorkerRunsAgainOnTheSamePaths) {
  constexpr int DiskFull = IoCode::DiskFullSystem;
  constexpr int DeviceError = IoCode::IoDevice; // what EIO reads as
  const std::string text = FDir / "text.uue";
  const std::string out = FDir / "out.bin";
  struct TCase {
    bool Decode;
    TCall Call;
    bool OnSource; ///< the fault hits the file read, not the file written
    int Code;
  };
  const TCase cases[] = {
      {false, TCall::Open, false, IoCode::AccessDenied},
      {false, TCall::Read, true, DeviceError},
      {false, TCall::Write, false, DiskFull},
      {false, TCall::Close, false, DeviceError},
      {false, TCall::Close, true, DeviceError},
      {true, TCall::Open, false, IoCode::SharingViolation},
      {true, TCall::Read, true, DeviceError},
      {true, TCall::Write, false, DiskFull},
      {true, TCall::Close, false, DeviceError},
      {true, TCall::Close, true, DeviceError},
  };
  for (const TCase& c : cases) {
    for (const bool base64 : {false, true}) {
      SCOPED_TRACE(std::string(c.Decode ? "decode, " : "encode, ") + CallName(c.Call) +
                   (c.OnSource ? " of the source" : " of the destination") +
                   (base64 ? ", Base64" : ", UU"));
      TOmbrel worker;
      worker.FBase64 = base64;
      if (c.Decode) {
        worker.FSourceName = FSource;
        worker.FDestName = text;
        worker.Encode();
        worker.FSourceName = text;
        worker.FDestName = out;
      } else {
        worker.FSourceName = FSource;
        worker.FDestName = text;
      }
      const std::string faulty = c.OnSource ? worker.FSourceName : worker.FDestName;
      // A destination that was there stays as it was: a failed run puts
      // nothing in its place and leaves no file beside it.
      TestFiles::WriteFile(worker.FDestName, "earlier output");
      const TUnchanged unchanged({worker.FSourceName, worker.FDestName});
      const auto entries = FolderEntries(FDir.Path());
      const size_t descriptors = OpenDescriptors();
      {
        TFaultFileApi layer(c.Call, faulty, c.Code);
        FileApi::TScopedFileApi scoped(layer);
        try {
          c.Decode ? void(worker.Decode()) : worker.Encode();
          ADD_FAILURE() << "the run reported success";
        } catch (const EInOutError& e) {
          EXPECT_EQ(e.ErrorCode(), c.Code);
          EXPECT_EQ(e.Path(), faulty);
          EXPECT_EQ(e.what(), EInOutError::MessageFor(c.Code));
        }
        EXPECT_TRUE(layer.Fired());
      }
      // A decode puts each block's file in place when the block ends; the
      // text is closed after that, so a failure there finds the output
      // whole, never cut.
      if (c.Decode && c.OnSource && c.Call == TCall::Close)
        EXPECT_EQ(TestFiles::ReadFile(out), TestFiles::ReadFile(FSource));
      else
        EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
      EXPECT_EQ(FolderEntries(FDir.Path()), entries);
      EXPECT_EQ(OpenDescriptors(), descriptors) << "a failed run left a file open";
      EXPECT_FALSE(worker.FText.IsOpen());
      EXPECT_FALSE(worker.FData.IsOpen());

      // The same worker, the same paths, no fault: the run works.
      if (c.Decode) {
        ASSERT_EQ(worker.Decode(), TDecodeResult::Done);
        EXPECT_EQ(TestFiles::ReadFile(out), TestFiles::ReadFile(FSource));
      } else {
        worker.Encode();
        worker.FSourceName = text;
        worker.FDestName = out;
        ASSERT_EQ(worker.Decode(), TDecodeResult::Done);
        EXPECT_EQ(TestFiles::ReadFile(out), TestFiles::ReadFile(FSource));
      }
    }
  }
}

// ------------------------------------ power loss, the in-place path ----

// The system's calls as the file layer names them to a watch, and the codes
// the system would give.
#ifdef _WIN32
const char* const CreateNew = "CreateFileW(new)";
const char* const FlushNew = "FlushFileBuffers(new)";
const char* const MoveNew = "MoveFileExW";
const std::vector<std::string> StagedCalls = {
    "CreateFileW(staged)", "FlushFileBuffers(staged)", "WriteFile(destination)",
    "SetEndOfFile(destination)", "FlushFileBuffers(destination)"};
const int NoNewFile = ERROR_ACCESS_DENIED;
const int DeviceFails = ERROR_IO_DEVICE;
const int NoSpace = ERROR_DISK_FULL;
#else
const char* const CreateNew = "openat(new)";
const char* const FlushNew = "fdatasync(new)";
const char* const MoveNew = "renameat";
const std::vector<std::string> StagedCalls = {
    "openat(staged)", "fdatasync(staged)", "pwrite(destination)",
    "ftruncate(destination)", "fdatasync(destination)"};
const int NoNewFile = EACCES;
const int DeviceFails = EIO;
const int NoSpace = ENOSPC;
#endif
const std::string DeviceFailsLine = "I/O error 1117 (the device reported an error)";

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A file that takes another's place is on the disk before it does (on
// POSIX its folder after it too), so that a power loss right after a run
// leaves the old file or the new one, never an empty one; a new file
// replaces nothing and is not flushed. A flush that fails keeps the old.
TEST_F(TFaultTest, AReplacedFileIsOnTheDiskBeforeItTakesThePlace) {
#ifdef _WIN32
  const std::vector<std::string> replaced = {CreateNew, FlushNew, MoveNew};
#else
  const std::vector<std::string> replaced = {CreateNew, FlushNew, MoveNew, "fsync(folder)"};
#endif
  struct TCase {
    const char* Name;
    bool Exists;
    std::map<std::string, int> Failing;
    std::vector<std::string> Calls;
    bool Fails;
  };
  const TCase cases[] = {
      {"a new file", false, {}, {CreateNew, MoveNew}, false},
      {"a replaced file", true, {}, replaced, false},
      {"a replaced file that cannot be flushed", true, {{FlushNew, DeviceFails}},
       {CreateNew, FlushNew}, true},
  };
  for (const TCase& c : cases) {
    for (const bool decode : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (decode ? ", decode" : ", encode"));
      const std::string dest = FDir / "dest";
      fs::remove(NameRules::NativePath(dest));
      if (c.Exists)
        TestFiles::WriteFile(dest, "earlier output");
      const auto entries = FolderEntries(FDir.Path());
      TCallRecorder recorder(c.Failing);
      TCliResult r;
      {
        const FileApi::TScopedCallWatch watch(recorder);
        r = RunCli(decode ? TArgs{"decode", "-o", dest, FEncoded} : TArgs{"encode", FSource, dest});
      }
      EXPECT_EQ(recorder.Calls(), c.Calls);
      EXPECT_EQ(r.Status, c.Fails ? Cli::ExitFailure : Cli::ExitDone);
      EXPECT_EQ(r.Err, c.Fails ? FailureLine(dest, DeviceFailsLine) : "");
      EXPECT_EQ(TestFiles::ReadFile(dest), c.Fails ? "earlier output"
                                           : TestFiles::ReadFile(decode ? FSource : FEncoded));
      if (!c.Exists && !c.Fails)
        fs::remove(NameRules::NativePath(dest));
      EXPECT_EQ(FolderEntries(FDir.Path()), entries);
    }
  }
  ExpectNextRunsWork();
}

// Where the folder takes no new file but the destination may be written,
// the output is staged in the temporary folder and copied into the
// destination only once the run has succeeded: a run that fails leaves
// the destination as it was. A copy that fails part-way says that the
// destination may be damaged and keeps the staged file, named in the
// message. (The watch refuses the new file as such a folder would; the
// command-line tests run the real case as another user.)
TEST_F(TFaultTest, AFolderThatTakesNoNewFileGetsTheOutputOnlyWhenComplete) {
  TScopedTempDir staging;
  const TScopedTempFolder temp(staging.Path());
  const std::vector<std::string> staged = Joined({CreateNew}, StagedCalls);
  struct TCase {
    const char* Name;
    std::map<std::string, int> Failing;
    bool DiskFull; ///< a write of the output fails meanwhile
    std::vector<std::string> Calls;
    int Status;
    bool Kept; ///< the staged file is kept, the destination written
  };
  const TCase cases[] = {
      {"copied in when done", {}, false, staged, Cli::ExitDone, false},
      {"the disk is full", {}, true, {CreateNew, StagedCalls[0]}, Cli::ExitFailure, false},
      {"the staged file cannot be flushed", {{StagedCalls[1], DeviceFails}}, false,
       {CreateNew, StagedCalls[0], StagedCalls[1]}, Cli::ExitFailure, false},
      {"the copy fails", {{StagedCalls[2], NoSpace}}, false,
       {CreateNew, StagedCalls[0], StagedCalls[1], StagedCalls[2]}, Cli::ExitFailure, true},
  };
  for (const TCase& c : cases) {
    for (const bool decode : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (decode ? ", decode" : ", encode"));
      const std::string source = decode ? FEncoded : FSource;
      const std::string dest = FDir / "dest";
      TestFiles::WriteFile(dest, "earlier output");
      const std::string expected = TestFiles::ReadFile(decode ? FSource : FEncoded);
      const auto entries = FolderEntries(FDir.Path());
      std::map<std::string, int> failing = c.Failing;
      failing[CreateNew] = NoNewFile;
      TCallRecorder recorder(failing);
      TFaultFileApi layer(TCall::Write, c.DiskFull ? dest : "(none)", IoCode::DiskFullSystem);
      TCliResult r;
      {
        const FileApi::TScopedFileApi scoped(layer);
        const FileApi::TScopedCallWatch watch(recorder);
        r = RunCli(decode ? TArgs{"decode", "-o", dest, source} : TArgs{"encode", source, dest});
      }
      EXPECT_EQ(recorder.Calls(), c.Calls);
      EXPECT_EQ(r.Status, c.Status);
      EXPECT_EQ(FolderEntries(FDir.Path()), entries);
      const auto kept = FolderEntries(staging.Path());
      if (c.Kept) {
        ASSERT_EQ(kept.size(), 1u);
        const std::string keeper = staging / kept[0];
        EXPECT_EQ(r.Err, FailureLine(dest, "I/O error 112 (no space left on the device); the "
                                           "destination may be damaged: its new content is "
                                           "kept in " + keeper));
        EXPECT_EQ(TestFiles::ReadFile(keeper), expected);
        fs::remove(NameRules::NativePath(keeper));
        continue;
      }
      EXPECT_EQ(kept, std::vector<std::string>{});
      if (c.Status == Cli::ExitDone) {
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(TestFiles::ReadFile(dest), expected);
      } else {
        EXPECT_EQ(r.Err, FailureLine(dest, c.DiskFull ? "I/O error 112 (no space left on the "
                                                        "device)"
                                                      : DeviceFailsLine));
        EXPECT_EQ(TestFiles::ReadFile(dest), "earlier output");
      }
    }
  }
  ExpectNextRunsWork();
}

/// Moves to another current folder just before the new file is put in
/// place, as a program around the worker may (a file dialog does).
class TFolderChangesAtTheEnd final : public FileApi::TPassThroughFileApi {
public:
  explicit TFolderChangesAtTheEnd(fs::path other) : FOther(std::move(other)) {}
  int Commit(FileApi::THandle handle) override {
    fs::current_path(FOther);
    return FileApi::System().Commit(handle);
  }

private:
  fs::path FOther;
};

// A destination named relative to the current folder is put in place in
// the folder it was opened in, new or replaced.
TEST_F(TFaultTest, ADestinationStaysInItsFolderWhenTheCurrentOneChanges) {
  TScopedTempDir here, elsewhere;
  TestFiles::WriteFile(here / "old.uue", "earlier output");
  for (const char* dest : {"new.uue", "old.uue"}) {
    SCOPED_TRACE(dest);
    const TScopedChdir chdir(here.Path());
    TFolderChangesAtTheEnd layer(elsewhere.Path());
    const FileApi::TScopedFileApi scoped(layer);
    EXPECT_EQ(RunCli({"encode", FSource, dest}).Status, Cli::ExitDone);
  }
  EXPECT_EQ(FolderEntries(elsewhere.Path()), std::vector<std::string>{});
  EXPECT_EQ(TestFiles::ReadFile(here / "old.uue"), TestFiles::ReadFile(FEncoded));
  EXPECT_EQ(TestFiles::ReadFile(here / "new.uue"), TestFiles::ReadFile(FEncoded));
}

/// A file layer that cannot tell the size and time of the text (Wine gave
/// code 6 for standard input redirected from a file): every call up to the
/// chosen one works, that one fails.
class TUnstampable final : public FileApi::TPassThroughFileApi {
public:
  TUnstampable(int failingCall, int code) : FFailingCall(failingCall), FCode(code) {}
  int Stamp(FileApi::THandle handle, FileApi::TFileStamp& stamp) override {
    if (++FCalls == FFailingCall)
      return FCode;
    return FileApi::System().Stamp(handle, stamp);
  }

private:
  int FFailingCall;
  int FCode;
  int FCalls = 0;
};

// A decode measures its text before it reads it and again when the block
// ends: a failure at either is said in the failure line with the status of
// a failure (it once escaped as an exception and ended the program), and
// the destination stays as it was.
TEST_F(TFaultTest, ATextThatCannotBeMeasuredFailsInItsLine) {
  const std::string dest = FDir / "dest.bin";
  TestFiles::WriteFile(dest, "earlier output");
  const TUnchanged unchanged({dest, FEncoded});
  const auto entries = FolderEntries(FDir.Path());
  for (const int call : {1, 2}) {
    SCOPED_TRACE(call == 1 ? "before the text is read" : "when the block ends");
    TUnstampable layer(call, IoCode::InvalidHandle);
    const FileApi::TScopedFileApi scoped(layer);
    const TCliResult r = RunCli({"decode", "-o", dest, FEncoded});
    EXPECT_EQ(r.Status, Cli::ExitFailure);
    EXPECT_EQ(r.Err, FailureLine(FEncoded, "I/O error 6 (the file is not open for that)"));
  }
  EXPECT_EQ(unchanged.Changed(), std::vector<std::string>{});
  EXPECT_EQ(FolderEntries(FDir.Path()), entries);
  ExpectNextRunsWork();
}

} // namespace
