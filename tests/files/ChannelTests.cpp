#include "files/Exceptions.h"
#include "files/FileChannels.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace TestFiles;

namespace {

/// The system's layer less its views: a file is read into buffers, a
/// block ahead on the second thread, as where no view is to be had.
class TReadsOnly : public FileApi::TPassThroughFileApi {
public:
  bool Background() const override { return true; }
};

/// The system's layer, counting the views it gives.
class TCountsViews : public FileApi::TPassThroughFileApi {
public:
  bool Background() const override { return true; }
  bool Map(FileApi::THandle handle, uint64_t offset, size_t size,
           FileApi::TView& view) override {
    const bool mapped = FileApi::System().Map(handle, offset, size, view);
    FViews += mapped;
    return mapped;
  }
  bool Position(FileApi::THandle handle, uint64_t& position) override {
    return FileApi::System().Position(handle, position);
  }
  bool CutShort(const FileApi::TView& view) override {
    return FileApi::System().CutShort(view);
  }
  void Unmap(FileApi::TView& view) noexcept override { FileApi::System().Unmap(view); }
  int Views() const noexcept { return FViews; }

private:
  int FViews = 0;
};

/// Bytes of every value in an order of their own, so that a byte out of
/// place shows; step and every make two files differ.
std::string PatternBytes(size_t size, size_t step, size_t every) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * step + i / every);
  return bytes;
}

/// Numbered lines with the line end given, at least size bytes of them.
std::string NumberedLines(size_t size, const char* end) {
  std::string bytes;
  for (size_t i = 0; bytes.size() < size; ++i)
    bytes += "line " + std::to_string(i) + end;
  return bytes;
}

/// The lines of a file, read from the file or, with memory, from its bytes
/// held in memory (a clipboard's text): both read alike. With readsOnly
/// the file is read into buffers even where it could be seen in place.
std::vector<std::string> ReadAllLines(const std::string& path, bool memory = false,
                                      bool readsOnly = false) {
  const std::string bytes = memory ? ReadFile(path) : std::string();
  TReadsOnly reads;
  std::optional<FileApi::TScopedFileApi> scope;
  if (readsOnly)
    scope.emplace(reads);
  TTextChannel text;
  text.SetPath(path);
  if (memory)
    text.OpenReadMemory(bytes);
  else
    text.OpenRead();
  std::vector<std::string> lines;
  while (!text.AtEnd()) {
    std::string line;
    text.ReadLine(line);
    lines.push_back(line);
  }
  // At its end the channel keeps answering with empty lines.
  std::string line = "x";
  text.ReadLine(line);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(text.AtEnd());
  text.CloseFile();
  return lines;
}

int CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EInOutError& e) {
    return e.ErrorCode();
  }
  return 0;
}

} // namespace

TEST(TextChannel, LineRules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string longLine(1000, 'q');
  const Case cases[] = {
      {"no line end", "abc", {"abc"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"empty line", "a\r\n\r\n", {"a", ""}},
      {"lone CR", "a\rb", {"a", "b"}},
      {"lone LF", "a\nb\r\n", {"a", "b"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"Ctrl-Z ends the text", std::string("a\x1a" "b\r\n"), {"a"}},
      {"Ctrl-Z at a line start", std::string("a\r\n\x1a" "b"), {"a"}},
      {"empty file", "", {}},
      {"NUL stays in the line", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"long line", longLine + "\r\n", {longLine}},
  };
  TScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "t", c.bytes);
    EXPECT_EQ(ReadAllLines(dir / "t"), c.lines);
    EXPECT_EQ(ReadAllLines(dir / "t", true), c.lines);
  }
}

// Lines that cross the channel's buffer, with a CR LF split between two
// blocks, read the same as short ones.
TEST(TextChannel, LinesAcrossBlocks) {
  TScopedTempDir dir;
  const size_t block = TTextChannel::BufferSize;
  for (const size_t crAt : {block - 1, block - 2, block}) {
    SCOPED_TRACE(crAt);
    std::string bytes(crAt, 'x');
    bytes += "\r\nnext\rlast\n";
    bytes.insert(block / 2, "\r\n");
    WriteFile(dir / "t", bytes);
    const auto lines = ReadAllLines(dir / "t");
    EXPECT_EQ(ReadAllLines(dir / "t", true), lines);
    EXPECT_EQ(ReadAllLines(dir / "t", false, true), lines);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), block / 2);
    EXPECT_EQ(lines[1].size(), crAt - block / 2);
    EXPECT_EQ(lines[2], "next");
    EXPECT_EQ(lines[3], "last");
  }
  // A line several blocks long.
  WriteFile(dir / "t", std::string(3 * block + 7, 'y') + "\r\nz");
  const auto lines = ReadAllLines(dir / "t");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(3 * block + 7, 'y'));
}

// Raw reading takes a large file as it stands, whether it is read into
// buffers or seen in place a window at a time: bytes kept for the next
// read stay first, across every block and window edge.
TEST(TextChannel, RawBytesOfALargeFile) {
  TScopedTempDir dir;
  const std::string bytes = PatternBytes(5 * TTextChannel::BufferSize + 4321, 7, 4099);
  WriteFile(dir / "t", bytes);
  for (const bool readsOnly : {false, true}) {
    SCOPED_TRACE(readsOnly);
    TReadsOnly reads;
    TCountsViews views;
    std::optional<FileApi::TScopedFileApi> scope;
    if (readsOnly)
      scope.emplace(reads);
    else
      scope.emplace(views);
    TTextChannel text;
    text.SetPath(dir / "t");
    text.OpenRead();
    std::string got;
    size_t round = 0;
    for (std::string_view view = text.RawBytes(); !view.empty(); view = text.RawBytes()) {
      // Takes all but a few bytes, then asks for more after them.
      const size_t keep = std::min<size_t>(view.size(), ++round * 37 % 3000);
      got.append(view.substr(0, view.size() - keep));
      const std::string kept(view.substr(view.size() - keep));
      text.Consume(view.size() - keep);
      if (!text.RawMore()) {
        got.append(text.RawBytes());
        break;
      }
      ASSERT_EQ(text.RawBytes().substr(0, keep), kept);
    }
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
    text.CloseFile();
#ifndef _WIN32
    if (!readsOnly) {
      EXPECT_GT(views.Views(), 2); // seen in place, window after window
    }
#endif
  }
}

// A text read through a copy of the caller's handle starts where the
// handle stands (standard input may have been read a little before), and
// leaves it where the text ended.
TEST(TextChannel, ACopyOfAHandleReadsFromWhereItStands) {
  TScopedTempDir dir;
  const std::string bytes = NumberedLines(3 * TTextChannel::BufferSize, "\r\n");
  WriteFile(dir / "t", bytes);
  const std::string rest = bytes.substr(bytes.find("line 100\r"));
  WriteFile(dir / "rest", rest);
  FileApi::THandle handle = FileApi::InvalidHandle;
  ASSERT_EQ(FileApi::Current().Open({dir / "t", FileApi::AccessRead, FileApi::ShareRead,
                                     FileApi::TDisposition::OpenExisting},
                                    handle),
            0);
  ASSERT_EQ(FileApi::Current().Seek(handle, static_cast<int64_t>(bytes.size() - rest.size())),
            0);
  TTextChannel text;
  text.SetPath(dir / "t");
  text.OpenReadCopy(handle);
  std::vector<std::string> lines;
  while (!text.AtEnd())
    lines.emplace_back(text.ReadLineView());
  text.CloseFile();
  EXPECT_EQ(lines, ReadAllLines(dir / "rest", true));
  uint64_t position = 0;
  if (FileApi::Current().Position(handle, position)) {
    EXPECT_EQ(position, bytes.size());
  }
  FileApi::Current().Close(handle);
}

#ifndef _WIN32
// A file that another program cuts short while it is seen in place fails
// the read, and never ends the program: the bytes it lost read as zeros
// until the channel's next step, which says what happened.
TEST(TextChannel, AFileCutShortWhileSeenInPlaceFailsTheRead) {
  TScopedTempDir dir;
  const std::string bytes = NumberedLines(3 * TTextChannel::BufferSize, "\n");
  WriteFile(dir / "t", bytes);
  for (const bool closeOnly : {false, true}) {
    SCOPED_TRACE(closeOnly);
    TTextChannel text;
    text.SetPath(dir / "t");
    text.OpenRead();
    EXPECT_EQ(text.ReadLineView(), "line 0");
    std::filesystem::resize_file(dir / "t", 5000);
    const int code = CodeOf([&] {
      // Reads on into the pages lost, or only to the end of this window.
      for (size_t read = 0; !text.AtEnd() && (!closeOnly || read < TTextChannel::BufferSize);) {
        read += text.ReadLineView().size() + 1;
        while (text.LineGoesOn())
          read += text.ReadPiece().size();
      }
      text.CloseFile();
    });
    EXPECT_EQ(code, IoCode::FileCutShort);
    text.Abandon();
    WriteFile(dir / "t", bytes);
  }
}
#endif

TEST(TextChannel, WritesLinesWithCrLf) {
  TScopedTempDir dir;
  WriteFile(dir / "t", "old content that must go");
  TTextChannel text;
  text.SetPath(dir / "t");
  text.OpenWrite();
  text.WriteLine("");
  text.WriteLine("ab");
  text.WriteLine(std::string(TTextChannel::BufferSize + 3, 'w'));
  text.CloseFile();
  EXPECT_EQ(ReadFile(dir / "t"),
            "\r\nab\r\n" + std::string(TTextChannel::BufferSize + 3, 'w') + "\r\n");

  // Into memory, LF alone: no file is made, and the text is whole at the
  // close (what it held before is gone).
  std::string memory = "old";
  text.SetPath(dir / "named only");
  text.OpenWriteMemory(memory, TLineEnds::Lf);
  text.WriteLine("ab");
  text.WriteLine(std::string(TTextChannel::BufferSize + 3, 'w'));
  text.CloseFile();
  EXPECT_EQ(memory, "ab\n" + std::string(TTextChannel::BufferSize + 3, 'w') + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "named only"));
}

TEST(ByteChannel, ReadsCtrlZAsDataToTheRealEnd) {
  TScopedTempDir dir;
  WriteFile(dir / "b", std::string("a\x1a" "b", 3));
  TByteChannel data;
  data.SetPath(dir / "b");
  data.OpenRead();
  std::string got;
  while (!data.AtEnd()) {
    uint8_t b;
    data.ReadByte(b);
    got += static_cast<char>(b);
  }
  EXPECT_EQ(got, std::string("a\x1a" "b", 3));
  uint8_t b;
  try {
    data.ReadByte(b);
    FAIL() << "read past the end";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 100);
    EXPECT_STREQ(e.what(), "Read beyond end of file");
  }
  data.CloseFile();
}

// A large file to encode is read where it stands, block after block, with
// a vector kernel's slack readable after each; a block that would need
// slack past the file's end, or bytes already in the buffer, is copied.
TEST(ByteChannel, BlockViewsOfALargeFile) {
  TScopedTempDir dir;
  const std::string bytes = PatternBytes(3 * TByteChannel::BufferSize + 10, 13, 977);
  WriteFile(dir / "b", bytes);
  constexpr size_t Slack = 16;
  const size_t size = TByteChannel::BufferSize / 3;
  std::vector<uint8_t> block(size);
  TByteChannel data;
  data.SetPath(dir / "b");
  data.OpenRead();
  uint8_t first = 0;
  data.ReadByte(first);
  std::string got(1, static_cast<char>(first));
  size_t inPlace = 0;
  for (;;) {
    size_t n = 0;
    const uint8_t* at = data.ReadBlockView(block.data(), size, Slack, n);
    got.append(reinterpret_cast<const char*>(at), n);
    if (at != block.data()) {
      ++inPlace;
      EXPECT_LE(got.size() + Slack, bytes.size());
    }
    EXPECT_EQ(data.Position(), got.size());
    if (n < size)
      break;
  }
  data.CloseFile();
  EXPECT_TRUE(got == bytes);
#ifndef _WIN32
  EXPECT_GT(inPlace, 3u);
#endif
}

TEST(Channels, ErrorCodesAndMessages) {
  TScopedTempDir dir;
  WriteFile(dir / "f", "x\r\n");
  struct Case {
    const char* name;
    std::function<void()> action;
    int code;
    const char* message;
  };
  TTextChannel text;
  TByteChannel data;
  const Case cases[] = {
      {"text: missing file",
       [&] { text.SetPath(dir / "missing"); text.OpenRead(); }, 2, "File not found"},
      {"text: missing folder",
       [&] { text.SetPath(dir / "no/such/f"); text.OpenRead(); }, 3, "Invalid filename"},
      {"byte: missing folder on create",
       [&] { data.SetPath(dir / "no/f"); data.OpenWrite(); }, 3, "Invalid filename"},
      {"byte: a NUL in the path",
       [&] { data.SetPath(std::string("f\0/../x", 7)); data.OpenWrite(); }, IoCode::InvalidName, "I/O error 123"},
      {"byte: a folder as a file",
       [&] { data.SetPath(dir.Path().string()); data.OpenRead(); }, 5, "File access denied"},
      {"text: close when closed", [&] { text.SetPath(dir / "f"); text.CloseFile(); }, 103, "I/O error 103"},
      {"text: read when closed", [&] { std::string l; text.ReadLine(l); }, 104, "I/O error 104"},
      {"text: write when closed", [&] { text.WriteLine("x"); }, 103, "I/O error 103"},
      {"text: write when reading",
       [&] { text.SetPath(dir / "f"); text.OpenRead(); text.WriteLine("x"); }, 105, "I/O error 105"},
      {"text: read when writing",
       [&] { text.SetPath(dir / "g"); text.OpenWrite(); text.AtEnd(); }, 104, "I/O error 104"},
      {"byte: read when closed", [&] { data.SetPath(dir / "f"); uint8_t b; data.ReadByte(b); }, 103, "I/O error 103"},
      {"byte: at-end when closed", [&] { data.AtEnd(); }, 103, "I/O error 103"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.action();
      ADD_FAILURE() << "no failure";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// One file held by two channels in ways the sharing rules forbid: the second
// open fails with 32 before anything is cut, whatever spelling reaches it.
TEST(Channels, SharingConflictLeavesTheFileAlone) {
  TScopedTempDir dir;
  const std::string content = "the source\r\n";
  WriteFile(dir / "src", content);
  std::filesystem::create_hard_link(dir.Path() / "src", dir.Path() / "hard");
  std::vector<std::string> others = {dir / "src", dir / "hard", NameRules::PathString(dir.Path() / "." / "src")};
#ifdef _WIN32
  others.push_back(dir / "SRC"); // names are found without regard to case
#else
  std::filesystem::create_symlink(dir / "src", dir / "link");
  others.push_back(dir / "link");
#endif
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    TByteChannel data;
    TTextChannel text;
    data.SetPath(dir / "src");
    data.OpenRead();
    text.SetPath(other);
    EXPECT_EQ(CodeOf([&] { text.OpenWrite(); }), 32);
    EXPECT_FALSE(text.IsOpen());
    data.CloseFile();
    EXPECT_EQ(ReadFile(dir / "src"), content);

    // Decoding onto the text's own file: the byte channel's create fails.
    text.SetPath(dir / "src");
    text.OpenRead();
    data.SetPath(other);
    EXPECT_EQ(CodeOf([&] { data.OpenWrite(); }), 32);
    text.CloseFile();
    EXPECT_EQ(ReadFile(dir / "src"), content);
  }
  // Once released, the file opens again.
  TTextChannel text;
  text.SetPath(dir / "src");
  text.OpenWrite();
  text.CloseFile();
  EXPECT_EQ(ReadFile(dir / "src"), "");
}

// A file the system refuses to change (immutable, so that root is refused
// too) cannot be created over (code 5), yet reads as a source.
TEST(Channels, ImmutableFileReadsButIsNotCreatedOver) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine, run as root, ignores the read-only attribute; the "
                  "failed-call tests give an open 5";
#endif
  TScopedTempDir dir;
  WriteFile(dir / "ro", "keep");
  if (std::system(("chattr +i '" + (dir / "ro") + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "the file system has no immutable attribute";
  TTextChannel text;
  text.SetPath(dir / "ro");
  const int code = CodeOf([&] { text.OpenWrite(); });
  TByteChannel data;
  data.SetPath(dir / "ro");
  const int readCode = CodeOf([&] { data.OpenRead(); data.CloseFile(); });
  std::system(("chattr -i '" + (dir / "ro") + "'").c_str());
  EXPECT_EQ(code, 5);
  EXPECT_EQ(readCode, 0);
  EXPECT_EQ(ReadFile(dir / "ro"), "keep");
}

namespace {

// A file layer whose writes report what the test says; with background,
// whole buffers are written on the channel's second thread.
class TFailingWrites : public FileApi::TPassThroughFileApi {
public:
  explicit TFailingWrites(int code, bool background = false)
      : FCode(code), FBackground(background) {}
  int Write(FileApi::THandle, const void*, size_t, size_t& written) override {
    written = 0;
    return FCode;
  }
  bool Background() const override { return FBackground; }

private:
  int FCode;
  bool FBackground;
};

} // namespace

// A write the system refuses raises its code; one that writes nothing while
// reporting success is "Disk full". Either way the file is released.
TEST(Channels, FailedWritesRaiseAndRelease) {
  TScopedTempDir dir;
  for (const auto& [systemCode, expected] : {std::pair{112, 112}, std::pair{0, 101}}) {
    SCOPED_TRACE(expected);
    TFailingWrites api(systemCode);
    FileApi::TScopedFileApi scope(api);
    TByteChannel data;
    data.SetPath(dir / "out");
    data.OpenWrite();
    data.WriteByte(7);
    EXPECT_EQ(CodeOf([&] { data.CloseFile(); }), expected);
    EXPECT_FALSE(data.IsOpen());
    TTextChannel text;
    text.SetPath(dir / "out");
    text.OpenWrite();
    text.WriteLine("x");
    EXPECT_EQ(CodeOf([&] { text.CloseFile(); }), expected);
    EXPECT_FALSE(text.IsOpen());
  }
}

// A whole buffer is written behind, on a second thread: a failure there is
// raised by the next call, at the latest by the close, never lost.
TEST(Channels, AFailedWriteBehindIsRaisedByTheNextCall) {
  TScopedTempDir dir;
  TFailingWrites api(112, true);
  FileApi::TScopedFileApi scope(api);
  const std::vector<uint8_t> block(TByteChannel::BufferSize, 1);
  for (const int blocks : {1, 3}) {
    SCOPED_TRACE(blocks);
    TByteChannel data;
    data.SetPath(dir / "out");
    data.OpenWrite();
    const int code = CodeOf([&] {
      for (int i = 0; i < blocks; ++i)
        data.WriteBlock(block.data(), block.size());
      data.WriteByte(7);
      data.CloseFile();
    });
    EXPECT_EQ(code, 112);
    data.Abandon();
    TTextChannel text;
    text.SetPath(dir / "out");
    text.OpenWrite();
    EXPECT_EQ(CodeOf([&] {
                for (size_t i = 0; i < blocks * TTextChannel::BufferSize / 60; ++i)
                  text.WriteLine(std::string(58, 'w'));
                text.CloseFile();
              }),
              112);
    text.Abandon();
  }
}

// A file of many blocks is read a block ahead and written a block behind:
// every byte arrives in order, as from memory, whatever the block it is in.
TEST(Channels, ManyBlocksReadAheadAndWrittenBehind) {
  TScopedTempDir dir;
  std::string bytes;
  for (size_t i = 0; bytes.size() < 5 * TTextChannel::BufferSize + 12345; ++i)
    bytes += std::string(i % 97, static_cast<char>('a' + i % 26)) + (i % 3 ? "\r\n" : "\n");
  {
    TTextChannel out;
    out.SetPath(dir / "t");
    out.OpenWrite(TLineEnds::Lf);
    WriteFile(dir / "source", bytes);
    for (const auto& line : ReadAllLines(dir / "source"))
      out.WriteLine(line);
    out.CloseFile();
  }
  const auto lines = ReadAllLines(dir / "t");
  EXPECT_EQ(lines, ReadAllLines(dir / "source", true));
  EXPECT_EQ(lines, ReadAllLines(dir / "source", false, true));
  std::string joined;
  for (const auto& line : lines)
    joined += line + "\n";
  EXPECT_EQ(ReadFile(dir / "t"), joined);

  TByteChannel data;
  data.SetPath(dir / "b");
  data.OpenWrite();
  data.WriteBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  data.CloseFile();
  EXPECT_EQ(ReadFile(dir / "b"), bytes);
}

// A destination that is not a regular file is written, not truncated.
TEST(Channels, WritesToDevNull) {
  TTextChannel text;
#ifdef _WIN32
  text.SetPath("NUL");
#else
  text.SetPath("/dev/null");
#endif
  text.OpenWrite();
  text.WriteLine("nothing");
  text.CloseFile();
}

namespace {

// The system's layer, telling which thread made each write.
class TWriteThreads : public FileApi::TPassThroughFileApi {
public:
  int Write(FileApi::THandle handle, const void* data, size_t size, size_t& written) override {
    {
      std::lock_guard lock(FMutex);
      FBehind = FBehind || std::this_thread::get_id() != FCaller;
    }
    return TPassThroughFileApi::Write(handle, data, size, written);
  }
  bool Background() const override { return true; }
  bool WroteBehind() {
    std::lock_guard lock(FMutex);
    return std::exchange(FBehind, false);
  }

private:
  std::mutex FMutex;
  const std::thread::id FCaller = std::this_thread::get_id();
  bool FBehind = false;
};

} // namespace

// Whole buffers go to a file on the second thread, but to a device such
// as /dev/null at once: it takes them faster than a thread is handed one.
TEST(Channels, ADeviceIsWrittenByTheCaller) {
  TScopedTempDir dir;
  TWriteThreads api;
  FileApi::TScopedFileApi scope(api);
  const std::vector<uint8_t> block(TByteChannel::BufferSize, 1);
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  for (const std::string& path : {dir / "file", device}) {
    SCOPED_TRACE(path);
    TByteChannel data;
    data.SetPath(path);
    data.OpenWrite();
    for (int i = 0; i < 4; ++i)
      data.WriteBlock(block.data(), block.size());
    data.CloseFile();
    EXPECT_EQ(api.WroteBehind(), path != device);
  }
}

// A file written over at the same size shows in its modification time; one
// whose modification time was then set back (touch -r, a restore) still
// shows in its change time, which only the system sets.
TEST(Channels, AStampSeesAFileWrittenOverEvenWithItsTimeSetBack) {
  TScopedTempDir dir;
  const std::string path = dir / "text";
  WriteFile(path, "same size, first bytes\r\n");
  const auto native = NameRules::NativePath(path);
  const auto modified = fs::last_write_time(native) - std::chrono::hours(1);
  fs::last_write_time(native, modified);
  // The text channel lets others write while it reads.
  TTextChannel text;
  text.SetPath(path);
  text.OpenRead();
  const FileApi::TFileStamp before = text.Stamp();
  FileApi::TFileStamp after = before;
  // The system's clock moves in steps: written over until it shows.
  for (int tries = 0; tries < 1000 && after == before; ++tries) {
    {
      std::fstream out(native, std::ios::in | std::ios::out | std::ios::binary);
      out << "same size, other bytes\r\n";
    }
    fs::last_write_time(native, modified);
    after = text.Stamp();
    if (after == before)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  text.CloseFile();
  EXPECT_EQ(after.Size, before.Size);
  EXPECT_EQ(after.ModifiedNs, before.ModifiedNs);
  EXPECT_NE(after.ChangedNs, before.ChangedNs);
  EXPECT_TRUE(after.Regular);
}

#ifndef _WIN32
// A second thread is kept, parked, for the next channel that needs one; a
// child of fork has none of those threads and makes its own.
TEST(Channels, AChildOfForkGetsASecondThreadOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in a child of a fork with threads";
#endif
  {
    TBackground first;
    first.Start([] {});
  } // its thread is parked now
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(10); // a job that never runs ends the child by the alarm
    bool ran = false;
    {
      TBackground second;
      second.Start([&] { ran = true; });
      second.Wait();
    }
    std::_Exit(ran ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
#endif
