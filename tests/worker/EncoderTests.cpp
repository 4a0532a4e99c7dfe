#include "worker/Ombrel.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace TestFiles;

namespace {

struct TEncoded {
  std::string Text;
  std::vector<std::pair<int32_t, int32_t>> Progress; // (Max, Position)
};

TEncoded EncodeBytes(const std::string& bytes, bool base64,
                     const std::string& name = "f.bin") {
  TScopedTempDir dir;
  WriteFile(dir / name, bytes);
  TOmbrel worker;
  TEncoded result;
  worker.FOnProgress = [&](TOmbrel* sender, int32_t max, int32_t position) {
    EXPECT_EQ(sender, &worker);
    result.Progress.emplace_back(max, position);
    return position + 1;
  };
  worker.FSourceName = dir / name;
  worker.FDestName = dir / "out.txt";
  worker.FBase64 = base64;
  worker.Encode();
  result.Text = ReadFile(dir / "out.txt");
  return result;
}

} // namespace

TEST(Encoder, WorkedExamples) {
  struct Case {
    const char* source;
    bool base64;
    const char* body; // the lines between the begin line and "end"
  };
  const Case cases[] = {
      {"", false, "`\r\n"},
      {"", true, ""},
      {"a", false, "!80\r\n`\r\n"},
      {"a", true, "YQ==\r\n"},
      {"abc", false, "#86)C\r\n`\r\n"},
      {"abcde", false, "%86)C9&4\r\n`\r\n"},
      {"abcde", true, "YWJjZGU=\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + (c.base64 ? " base64" : " uu"));
    const auto encoded = EncodeBytes(c.source, c.base64);
    EXPECT_EQ(encoded.Text, std::string(c.base64 ? "begin-base64 644 f.bin\r\n"
                                                 : "begin 644 f.bin\r\n") +
                                c.body + "end\r\n");
  }
}

TEST(Encoder, LineLengthsAndProgress) {
  // 45 * k bytes give k full lines; 46 give one more line of one byte.
  std::string groups;
  for (int i = 0; i < 15; ++i)
    groups += ">'AX"; // "xxx" in UU
  EXPECT_EQ(EncodeBytes(std::string(46, 'x'), false).Text,
            "begin 644 f.bin\r\nM" + groups + "\r\n!>`\r\n`\r\nend\r\n");
  EXPECT_EQ(EncodeBytes(std::string(46, 'x'), true).Text.substr(86), "eA==\r\nend\r\n");
  const auto b64 = EncodeBytes(std::string(90, 'x'), true);
  std::string full;
  for (int i = 0; i < 15; ++i)
    full += "eHh4";
  EXPECT_EQ(b64.Text, "begin-base64 644 f.bin\r\n" + full + "\r\n" + full + "\r\nend\r\n");

  // An empty file's size tells nothing: Max 0, a position for each line.
  const auto empty = EncodeBytes("", false);
  EXPECT_EQ(empty.Progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 2}, {0, 3}}));
  const auto emptyB64 = EncodeBytes("", true);
  EXPECT_EQ(emptyB64.Progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 2}}));
  // 14806 bytes need 330 body lines, 333 lines in all: the full lines come
  // as one step.
  const auto big = EncodeBytes(std::string(14806, 'z'), false);
  EXPECT_EQ(big.Progress, (std::vector<std::pair<int32_t, int32_t>>{
                              {333, 1}, {333, 330}, {333, 331}, {333, 332}, {333, 333}}));
}

// A handler hears of no step before the one it asks for; the last call
// still has Position = Max.
TEST(Encoder, ProgressHandlerChoosesTheNextCount) {
  TScopedTempDir dir;
  WriteFile(dir / "src", std::string(14806, 'z')); // 333 lines in UU
  TOmbrel worker;
  std::vector<int32_t> heard;
  worker.FOnProgress = [&](TOmbrel*, int32_t, int32_t position) {
    heard.push_back(position);
    return position == 1 ? 331 : std::numeric_limits<int32_t>::max();
  };
  worker.FSourceName = dir / "src";
  worker.FDestName = dir / "out";
  worker.Encode();
  EXPECT_EQ(heard, (std::vector<int32_t>{1, 331, 333}));
  EXPECT_EQ(ReadFile(dir / "out"), EncodeBytes(std::string(14806, 'z'), false, "src").Text);
}

TEST(Encoder, BeginLineNameIsTheLastPartOfThePath) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"plain.bin", "plain.bin"},
      {"dir/sub/file.bin", "file.bin"},
      {"C:\\docs\\my file.txt", "my file.txt"},
      {"mixed\\a/b\\c d", "c d"},
      {"dir/", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TOmbrel::BeginLineName(c.path), c.name) << c.path;
  EXPECT_EQ(EncodeBytes("", false, "with space.bin").Text.substr(0, 26),
            "begin 644 with space.bin\r\n");
}

TEST(Encoder, TablesAndCharacterValues) {
  TOmbrel worker;
  EXPECT_FALSE(worker.FBase64); // a new worker encodes UU
  worker.FillUUTable();
  EXPECT_EQ(worker.TableChar(0), '`');
  EXPECT_EQ(worker.TableChar(1), '!');
  EXPECT_EQ(worker.TableChar(63), '_');
  EXPECT_EQ(worker.TableChar(64), '`');
  EXPECT_EQ(worker.TableChar(255), '_');
  worker.FillBase64Table();
  EXPECT_EQ(worker.TableChar(0), 'A');
  EXPECT_EQ(worker.TableChar(64), 'A');
  EXPECT_EQ(worker.TableChar(255), '/');
  for (const auto& [c, v] : {std::pair{'`', 0}, {' ', 0}, {'!', 1}, {'a', 1}, {'_', 63}})
    EXPECT_EQ(TOmbrel::UUDecodeChar(c), v) << c;
  EXPECT_EQ(TOmbrel::UUDecodeChar(static_cast<char>(160)), 0);
}

// A progress handler that raises ends the run at once: no further call, and
// the files are released for the next run.
TEST(Encoder, ProgressHandlerFailureEndsTheRun) {
  TScopedTempDir dir;
  WriteFile(dir / "src", std::string(1000, 'p'));
  TOmbrel worker;
  int calls = 0;
  worker.FOnProgress = [&](TOmbrel*, int32_t, int32_t position) {
    ++calls;
    (void)position;
    if (calls == 3)
      throw Exception("stopped by the handler");
    return position + 1;
  };
  worker.FSourceName = dir / "src";
  worker.FDestName = dir / "out";
  EXPECT_THROW(worker.Encode(), Exception);
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(worker.FText.IsOpen());
  EXPECT_FALSE(worker.FData.IsOpen());
  worker.FOnProgress = nullptr;
  worker.Encode();
  EXPECT_EQ(ReadFile(dir / "out"), EncodeBytes(std::string(1000, 'p'), false, "src").Text);
}

TEST(Encoder, OntoItsOwnSourceFailsAndKeepsTheSource) {
  TScopedTempDir dir;
  const std::string bytes = RandomBytes(5000);
  WriteFile(dir / "src", bytes);
  TOmbrel worker;
  worker.FSourceName = dir / "src";
  worker.FDestName = (dir.Path() / "." / "src").string();
  try {
    worker.Encode();
    FAIL() << "encoded onto its own source";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 32);
    EXPECT_STREQ(e.what(), "I/O error 32");
    EXPECT_EQ(e.Path(), worker.FDestName);
  }
  EXPECT_EQ(ReadFile(dir / "src"), bytes);
  // A missing source fails before the destination is touched.
  WriteFile(dir / "dest", "untouched");
  worker.FSourceName = dir / "missing";
  worker.FDestName = dir / "dest";
  try {
    worker.Encode();
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
    EXPECT_EQ(e.Path(), dir / "missing");
  }
  EXPECT_EQ(ReadFile(dir / "dest"), "untouched");
}

namespace {

/// Records a run's progress and checks its shape: one Max throughout,
/// positions rising, never past Max.
struct TProgressLog {
  std::vector<std::pair<int32_t, int32_t>> Calls;
  void Bind(TOmbrel& worker) {
    worker.FOnProgress = [this](TOmbrel*, int32_t max, int32_t position) {
      if (!Calls.empty()) {
        EXPECT_EQ(max, Calls.back().first);
        EXPECT_GT(position, Calls.back().second);
      }
      EXPECT_LE(position, max);
      Calls.emplace_back(max, position);
      return position + 1;
    };
  }
};

/// Reports one size for every file, as a huge file would.
class TSizeFileApi final : public FileApi::TPassThroughFileApi {
public:
  explicit TSizeFileApi(uint64_t size) : FSize(size) {}
  std::optional<uint64_t> Size(FileApi::THandle) override { return FSize; }

private:
  uint64_t FSize;
};

} // namespace

// Encode counts the lines the source's size gives, Decode the bytes of the
// text; the last call reaches Max.
TEST(Progress, MeasuresTheRun) {
  for (const size_t size : {1u, 45u, 46u, 14806u, 3u * 1024 * 1024 + 7}) {
    for (const bool base64 : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (base64 ? " base64" : " uu"));
      TScopedTempDir dir;
      WriteFile(dir / "src", RandomBytes(size));
      TOmbrel worker;
      TProgressLog encoded;
      encoded.Bind(worker);
      worker.FSourceName = dir / "src";
      worker.FDestName = dir / "text";
      worker.FBase64 = base64;
      worker.Encode();
      const auto lines = static_cast<int32_t>((size + 44) / 45 + (base64 ? 2 : 3));
      ASSERT_FALSE(encoded.Calls.empty());
      EXPECT_EQ(encoded.Calls.back(), std::make_pair(lines, lines));

      TProgressLog decoded;
      decoded.Bind(worker);
      worker.FSourceName = dir / "text";
      worker.FDestName = dir / "back";
      WriteFile(dir / "text", ReadFile(dir / "text") + "trailing remarks\r\n");
      worker.Decode();
      const auto textSize = static_cast<int32_t>(ReadFile(dir / "text").size());
      ASSERT_FALSE(decoded.Calls.empty());
      EXPECT_EQ(decoded.Calls.back(), std::make_pair(textSize, textSize));
      EXPECT_GT(decoded.Calls.size(), size > 2'000'000 ? 3u : 0u); // steps on the way
    }
  }
}

// A whole beyond 31 bits is divided until it fits; the handler's answer is
// in the divided units.
TEST(Progress, WholeBeyond31BitsIsDivided) {
  TScopedTempDir dir;
  WriteFile(dir / "text", "begin 644 x\r\n#86)C\r\n`\r\nend\r\n");
  const uint64_t size = 5'000'000'000;
  TSizeFileApi layer(size);
  FileApi::TScopedFileApi scoped(layer);
  TOmbrel worker;
  TProgressLog log;
  log.Bind(worker);
  worker.FSourceName = dir / "text";
  worker.FDestName = dir / "back";
  worker.Decode();
  const auto max = static_cast<int32_t>(size / 3); // divided by ceil(size / (2^31 - 1))
  ASSERT_FALSE(log.Calls.empty());
  EXPECT_EQ(log.Calls.front().first, max);
  EXPECT_EQ(log.Calls.back(), std::make_pair(max, max));
}
