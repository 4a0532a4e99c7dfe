// The file layer's looks and whole-file steps, as the window and the
// desktop settings use them: what has a name, the start of a source, a
// small file read whole and replaced whole.
#include "files/FileApi.h"
#include "files/IoCodes.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace TestFiles;
namespace fs = std::filesystem;

namespace {

/// Names in the folder other than the ones given: leftovers of a replace.
std::vector<std::string> Leftovers(const TScopedTempDir& dir,
                                   const std::vector<std::string>& expected) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    const std::string name = NameRules::PathString(entry.path().filename());
    if (std::find(expected.begin(), expected.end(), name) == expected.end())
      names.push_back(name);
  }
  return names;
}

} // namespace

TEST(FileLayerLooks, WhatHasAName) {
  TScopedTempDir dir;
  WriteFile(dir / "file", "x");
  WriteFile(dir / "\xC3\xBC" "ber.txt", "x");
  fs::create_directory(dir.Path() / "folder");
  struct TCase {
    std::string Path;
    bool Exists, FileExists;
  };
  std::vector<TCase> cases = {
      {dir / "file", true, true},
      {dir / "\xC3\xBC" "ber.txt", true, true},
      {NameRules::PathString(dir.Path() / "folder"), true, false},
      {dir / "missing", false, false},
      {dir / "missing/file", false, false},
      {"", false, false},
      {std::string("fi\0le", 5), false, false},
  };
#ifndef _WIN32
  // A device or a pipe is a file that is not a folder; a link is looked at
  // for Exists and followed for FileExists.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir.Path() / "nowhere", dir.Path() / "dangling");
  fs::create_symlink(dir.Path() / "folder", dir.Path() / "to-folder");
  fs::create_symlink(dir.Path() / "file", dir.Path() / "to-file");
  cases.insert(cases.end(), {{dir / "pipe", true, true},
                             {"/dev/null", true, true},
                             {dir / "dangling", true, false},
                             {dir / "to-folder", true, false},
                             {dir / "to-file", true, true},
                             {dir / "file/below", false, false}});
#endif
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(FileApi::Exists(c.Path), c.Exists);
    EXPECT_EQ(FileApi::FileExists(c.Path), c.FileExists);
  }
}

TEST(FileLayerLooks, TheStartOfASource) {
  TScopedTempDir dir;
  const std::string data = RandomBytes(200 * 1024, 3);
  WriteFile(dir / "long", data);
  WriteFile(dir / "short", "begin 644 a\r\n");
  WriteFile(dir / "empty", "");
  fs::create_directory(dir.Path() / "folder");
  std::string head = "stale";
  EXPECT_EQ(FileApi::ReadStart(dir / "long", 64 * 1024, head), 0);
  EXPECT_EQ(head, data.substr(0, 64 * 1024));
  EXPECT_EQ(FileApi::ReadStart(dir / "short", 64 * 1024, head), 0);
  EXPECT_EQ(head, "begin 644 a\r\n");
  EXPECT_EQ(FileApi::ReadStart(dir / "empty", 64 * 1024, head), 0);
  EXPECT_EQ(head, "");
  EXPECT_EQ(FileApi::ReadStart(dir / "missing", 10, head), IoCode::FileNotFound);
  EXPECT_EQ(FileApi::ReadStart(NameRules::PathString(dir.Path() / "folder"), 10, head),
            IoCode::AccessDenied);
#ifndef _WIN32
  // Nobody writes the pipe: opened so, it would wait for a writer forever.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(FileApi::ReadStart(dir / "pipe", 10, head), IoCode::AccessDenied);
  EXPECT_EQ(FileApi::ReadStart("/dev/zero", 10, head), IoCode::AccessDenied);
#endif
}

TEST(FileLayerWholeFiles, ReadWholeTellsNothingThereFromAFailure) {
  TScopedTempDir dir;
  const std::string data = RandomBytes(300 * 1024, 4);
  WriteFile(dir / "f", data);
  fs::create_directory(dir.Path() / "folder");
  std::optional<std::string> bytes;
  EXPECT_EQ(FileApi::ReadWhole(dir / "f", bytes), 0);
  EXPECT_EQ(bytes, data);
  for (const std::string& missing : {dir / "missing", dir / "no/such/folder/f"}) {
    bytes = "stale";
    EXPECT_EQ(FileApi::ReadWhole(missing, bytes), 0) << missing;
    EXPECT_FALSE(bytes) << missing;
  }
  EXPECT_EQ(FileApi::ReadWhole(NameRules::PathString(dir.Path() / "folder"), bytes),
            IoCode::AccessDenied);
#ifndef _WIN32
  // A file where a folder should be is no missing file.
  EXPECT_EQ(FileApi::ReadWhole(dir / "f/below", bytes), IoCode::PathNotFound);
#endif
}

TEST(FileLayerWholeFiles, ReplaceWholeMakesTheFoldersAndLeavesNothingBeside) {
  TScopedTempDir dir;
  const std::string deep = dir / "a/b/c/settings";
  ASSERT_EQ(FileApi::ReplaceWhole(deep, "one"), 0);
  EXPECT_EQ(ReadFile(deep), "one");
  ASSERT_EQ(FileApi::ReplaceWhole(deep, ""), 0);
  EXPECT_EQ(ReadFile(deep), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "a/b/c"),
                          fs::directory_iterator()),
            1);

  // A file where a folder should be, and a folder where the file should be:
  // nothing is made or changed.
  WriteFile(dir / "plain", "keep");
  EXPECT_EQ(FileApi::ReplaceWhole(dir / "plain/below", "x"), IoCode::PathNotFound);
  EXPECT_EQ(ReadFile(dir / "plain"), "keep");
  fs::create_directory(dir.Path() / "folder");
  EXPECT_NE(FileApi::ReplaceWhole(NameRules::PathString(dir.Path() / "folder"), "x"), 0);
  EXPECT_TRUE(fs::is_directory(dir.Path() / "folder"));
  EXPECT_EQ(Leftovers(dir, {"a", "plain", "folder"}), std::vector<std::string>());
}

TEST(FileLayerWholeFiles, AFailedReplaceLeavesTheFileAsItWas) {
  // A disk that fills up at the first write.
  class TFullDisk final : public FileApi::TPassThroughFileApi {
  public:
    int Write(FileApi::THandle, const void*, size_t, size_t& written) override {
      written = 0;
      return IoCode::DiskFullSystem;
    }
  } layer;
  TScopedTempDir dir;
  WriteFile(dir / "settings", "old");
  {
    const FileApi::TScopedFileApi scoped(layer);
    EXPECT_EQ(FileApi::ReplaceWhole(dir / "settings", "new"), IoCode::DiskFullSystem);
    EXPECT_EQ(FileApi::ReplaceWhole(dir / "fresh", "new"), IoCode::DiskFullSystem);
  }
  EXPECT_EQ(ReadFile(dir / "settings"), "old");
  EXPECT_EQ(Leftovers(dir, {"settings"}), std::vector<std::string>());
}

#ifndef _WIN32
TEST(FileLayerWholeFiles, ReplaceWholeKeepsLinksAndPermissionsAndNeverWritesInPlace) {
  TScopedTempDir dir;
  // A second name for the old bytes: written in place, they would change.
  WriteFile(dir / "settings", "old");
  ::chmod((dir / "settings").c_str(), 0640);
  fs::create_hard_link(dir.Path() / "settings", dir.Path() / "old-bytes");
  ASSERT_EQ(FileApi::ReplaceWhole(dir / "settings", "new"), 0);
  EXPECT_EQ(ReadFile(dir / "settings"), "new");
  EXPECT_EQ(ReadFile(dir / "old-bytes"), "old");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "settings").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A link stays a link; the file it leads to is replaced, its folder made.
  fs::create_symlink(dir.Path() / "dotfiles/list", dir.Path() / "list");
  ASSERT_EQ(FileApi::ReplaceWhole(dir / "list", "first"), 0);
  ASSERT_EQ(FileApi::ReplaceWhole(dir / "list", "second"), 0);
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "list"));
  EXPECT_EQ(ReadFile(dir / "dotfiles/list"), "second");

  // No regular file: refused at once, a pipe without a reader included.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(FileApi::ReplaceWhole(dir / "pipe", "x"), IoCode::AccessDenied);
  EXPECT_EQ(FileApi::ReplaceWhole("/dev/stdout", "x"), IoCode::AccessDenied);
  EXPECT_EQ(Leftovers(dir, {"settings", "old-bytes", "list", "dotfiles", "pipe"}),
            std::vector<std::string>());
}
#endif
