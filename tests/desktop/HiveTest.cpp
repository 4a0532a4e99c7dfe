// The registry kept as a REGEDIT4 text hive file.
#include "desktop/Association.h"
#include "desktop/RegistryHive.h"
#include "tests/desktop/XdgEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using TestFiles::Checksum;
using TestFiles::ReadFile;
using TestFiles::WriteFile;

namespace {

const std::string Exe = "/usr/local/bin/ombrel";

const std::string ExpectedHive =
    "REGEDIT4\r\n"
    "\r\n[HKEY_CLASSES_ROOT\\.uue]\r\n"
    "@=\"Ombrel.UUE.1\"\r\n"
    "\"Content Type\"=\"text/plain\"\r\n"
    "\r\n[HKEY_CLASSES_ROOT\\Ombrel.UUE.1]\r\n"
    "@=\"UU Encoded File\"\r\n"
    "\r\n[HKEY_CLASSES_ROOT\\Ombrel.UUE.1\\DefaultIcon]\r\n"
    "@=\"/usr/local/bin/ombrel,0\"\r\n"
    "\r\n[HKEY_CLASSES_ROOT\\Ombrel.UUE.1\\shell]\r\n"
    "\r\n[HKEY_CLASSES_ROOT\\Ombrel.UUE.1\\shell\\open]\r\n"
    "\r\n[HKEY_CLASSES_ROOT\\Ombrel.UUE.1\\shell\\open\\command]\r\n"
    "@=\"\\\"/usr/local/bin/ombrel\\\" \\\"%1\\\"\"\r\n"
    "\r\n";

void AssociateInSystemStore() {
  TRegistry reg; // the store under $XDG_CONFIG_HOME
  Association::AddUueToRegistry(reg, [] { return Exe; });
}

/// Files in a folder other than the hive: leftovers of a rewrite.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "HKEY_CLASSES_ROOT.reg")
      names.push_back(entry.path().filename());
  return names;
}

} // namespace

TEST(RegistryHive, WritesTheEntriesUnderXdgConfigHomeAndReadsThemBack) {
  TXdgHome xdg;
  AssociateInSystemStore();
  ASSERT_EQ(ReadFile(xdg.HivePath()), ExpectedHive);

  const THive hive = THive::Parse("HKEY_CLASSES_ROOT", ReadFile(xdg.HivePath()), "f");
  ASSERT_NE(hive.Find("ombrel.uue.1\\SHELL\\open\\command"), nullptr) << "names ignore case";
  EXPECT_EQ(hive.Find("Ombrel.UUE.1\\shell\\open\\command")->Values[0].Data,
            "\"/usr/local/bin/ombrel\" \"%1\"");
  EXPECT_EQ(hive.Format(), ExpectedHive);

  // A second time leaves the very same file in place: not even rewritten.
  struct stat before {}, after {};
  ::stat(xdg.HivePath().c_str(), &before);
  AssociateInSystemStore();
  ::stat(xdg.HivePath().c_str(), &after);
  EXPECT_EQ(ReadFile(xdg.HivePath()), ExpectedHive);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_TRUE(Leftovers(xdg.Config + "/ombrel").empty());
}

TEST(RegistryHive, RelativeOrMissingXdgConfigHomeMeansDotConfig) {
  for (const std::optional<std::string>& value :
       {std::optional<std::string>("relative/cfg"), std::optional<std::string>()}) {
    TXdgHome xdg;
    xdg.Env.Set("XDG_CONFIG_HOME", value);
    AssociateInSystemStore();
    EXPECT_TRUE(fs::exists(xdg.Home + "/.config/ombrel/HKEY_CLASSES_ROOT.reg"));
  }
}

TEST(RegistryHive, KeepsForeignKeysAndValuesOfAnyTypeAcrossARewrite) {
  TXdgHome xdg;
  fs::create_directories(xdg.Config + "/ombrel");
  // LF line ends, a comment, odd spacing, other types, a continued hex line,
  // escapes in names and data.
  WriteFile(xdg.HivePath(),
            "REGEDIT4\n"
            "; written by hand\n"
            "[HKEY_CLASSES_ROOT\\.UUE]\n"
            "@=\"old\"\n"
            "\"Size\"=dword:0000002a\n"
            "\"Blob\"=hex:01,02,\\\n"
            "  03\n"
            "\"A \\\"quoted\\\" name\" = \"C:\\\\dir\\\\x\"\n"
            "[HKEY_CLASSES_ROOT\\txtfile\\shell]\n");
  AssociateInSystemStore();

  const THive hive = THive::Parse("HKEY_CLASSES_ROOT", ReadFile(xdg.HivePath()), "f");
  const THiveKey* uue = hive.Find(".uue");
  ASSERT_NE(uue, nullptr);
  EXPECT_EQ(uue->Path, ".UUE") << "the key keeps its spelling";
  ASSERT_EQ(uue->Values.size(), 5u);
  EXPECT_EQ(uue->Values[0].Data, "Ombrel.UUE.1");
  EXPECT_EQ(uue->Values[1].Data, "dword:0000002a");
  EXPECT_FALSE(uue->Values[1].IsString);
  EXPECT_EQ(uue->Values[2].Data, "hex:01,02,03");
  EXPECT_EQ(uue->Values[3].Name, "A \"quoted\" name");
  EXPECT_EQ(uue->Values[3].Data, "C:\\dir\\x");
  EXPECT_EQ(uue->Values[4].Name, "Content Type");
  EXPECT_NE(hive.Find("txtfile\\shell"), nullptr);
  EXPECT_NE(hive.Find("Ombrel.UUE.1\\DefaultIcon"), nullptr);
}

TEST(RegistryHive, ADamagedHiveIsReportedByNameAndLeftAsItIs) {
  struct TCase {
    const char* Name;
    std::string Text;
    int Line;
  };
  const std::vector<TCase> cases = {
      {"empty file", "", 1},
      {"another header", "Windows Registry Editor Version 5.00\r\n\r\n", 1},
      {"cut inside a string", "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\.uue]\r\n@=\"Omb", 4},
      {"key without bracket", "REGEDIT4\r\n[HKEY_CLASSES_ROOT\\.uue\r\n", 2},
      {"other root", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software]\r\n", 2},
      {"value before a key", "REGEDIT4\r\n@=\"x\"\r\n", 2},
      {"garbage line", "REGEDIT4\r\n[HKEY_CLASSES_ROOT\\a]\r\n\x01\x02 binary\r\n", 3},
      {"bad dword", "REGEDIT4\r\n[HKEY_CLASSES_ROOT\\a]\r\n\"n\"=dword:12\r\n", 3},
      {"deletion", "REGEDIT4\r\n[-HKEY_CLASSES_ROOT\\a]\r\n", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXdgHome xdg;
    fs::create_directories(xdg.Config + "/ombrel");
    WriteFile(xdg.HivePath(), c.Text);
    const auto sum = Checksum(xdg.HivePath());
    try {
      AssociateInSystemStore();
      ADD_FAILURE() << "no exception";
    } catch (const ERegistryFileDamaged& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(xdg.HivePath()), std::string::npos) << message;
      EXPECT_NE(message.find("line " + std::to_string(c.Line) + " "), std::string::npos)
          << message;
      EXPECT_EQ(e.Path(), xdg.HivePath());
    }
    EXPECT_EQ(Checksum(xdg.HivePath()), sum);
    EXPECT_TRUE(Leftovers(xdg.Config + "/ombrel").empty());
  }
}

TEST(RegistryHive, AHiveThatCannotBeReadIsReportedByName) {
  TXdgHome xdg;
  fs::create_directories(xdg.HivePath()); // a folder where the file should be
  try {
    AssociateInSystemStore();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find(xdg.HivePath()), std::string::npos) << e.what();
  }
}

TEST(RegistryHive, RewritesByRenameSoTheOldFileIsNeverHalfWritten) {
  TXdgHome xdg;
  fs::create_directories(xdg.Config + "/ombrel");
  const std::string old = "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\keep]\r\n@=\"me\"\r\n";
  WriteFile(xdg.HivePath(), old);
  ::chmod(xdg.HivePath().c_str(), 0640);
  // A second name for the old file's bytes: an in-place rewrite would show
  // through it, a rename leaves it alone.
  fs::create_hard_link(xdg.HivePath(), xdg.Dir / "old-hive");

  AssociateInSystemStore();
  EXPECT_EQ(ReadFile(xdg.Dir / "old-hive"), old);
  EXPECT_NE(ReadFile(xdg.HivePath()).find("[HKEY_CLASSES_ROOT\\keep]\r\n@=\"me\""),
            std::string::npos);
  struct stat st {};
  ::stat(xdg.HivePath().c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its permissions";
  EXPECT_TRUE(Leftovers(xdg.Config + "/ombrel").empty());
}

TEST(RegistryHive, AFolderThatRefusesWritesSkipsNewKeysAndFailsValues) {
  // Root ignores permission bits, so the folder is made immutable instead.
  TXdgHome xdg;
  const std::string folder = xdg.Config + "/ombrel";
  fs::create_directories(folder);
  WriteFile(xdg.HivePath(), "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\.uue]\r\n");
  if (std::system(("chattr +i '" + folder + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "chattr +i is not supported here";
  struct TUndo {
    std::string Folder;
    ~TUndo() { (void)std::system(("chattr -i '" + Folder + "'").c_str()); }
  } undo{folder};

  // A key already there opens, but its value cannot be stored.
  try {
    AssociateInSystemStore();
    FAIL() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for ''");
    EXPECT_EQ(e.Path(), xdg.HivePath());
  }
  // Keys that would be new cannot be created: their steps end silently.
  TRegHiveStore store(folder);
  TRegistry reg(store);
  EXPECT_FALSE(reg.OpenKey("Ombrel.UUE.1", true));
  EXPECT_TRUE(reg.OpenKey(".uue", true));
  EXPECT_EQ(ReadFile(xdg.HivePath()), "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\.uue]\r\n");
  EXPECT_TRUE(Leftovers(folder).empty());
}
