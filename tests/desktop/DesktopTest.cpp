// The freedesktop side of the association: the desktop entry and the
// default application in mimeapps.list, in temporary XDG folders.
#include "desktop/Association.h"
#include "tests/desktop/XdgEnv.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using Association::WithUueDefault;
using TestFiles::ReadFile;
using TestFiles::WriteFile;

TEST(DesktopAssociation, ExecLineQuotesOnlyWhatNeedsIt) {
  struct TCase {
    std::string Path, Exec;
  };
  const std::vector<TCase> cases = {
      {"/usr/bin/ombrel", "/usr/bin/ombrel %f"},
      {"/opt/my apps/ombrel", "\"/opt/my apps/ombrel\" %f"},
      {"/o/a\"b$c`d\\e/ombrel", "\"/o/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/ombrel\" %f"},
      {"/o/100%/ombrel", "/o/100%%/ombrel %f"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Association::DesktopExecLine(c.Path), c.Exec) << c.Path;
  EXPECT_THROW(Association::DesktopExecLine("/a\nb"), Exception);
}

TEST(DesktopAssociation, MimeappsKeepsEveryOtherLine) {
  struct TCase {
    const char* Name;
    std::string Before, After;
  };
  const std::string ours = "text/x-uuencode=ombrel.desktop";
  const std::vector<TCase> cases = {
      {"no file", "", "[Default Applications]\n" + ours + "\n"},
      {"other sections only",
       "[Added Associations]\ntext/plain=gedit.desktop;\n",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours +
           "\n"},
      {"added at the end of its section",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop\n\n[Removed Associations]\n"
       "text/x-uuencode=ark.desktop;\n",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop\n" + ours +
           "\n\n[Removed Associations]\ntext/x-uuencode=ark.desktop;\n"},
      {"replaces another default, CR LF kept",
       "[Default Applications]\r\ntext/x-uuencode=ark.desktop;xarchiver.desktop;\r\n"
       "image/png=eog.desktop\r\n",
       "[Default Applications]\r\n" + ours + "\r\nimage/png=eog.desktop\r\n"},
      {"last line without line end",
       "[Default Applications]\ntext/html=firefox.desktop",
       "[Default Applications]\ntext/html=firefox.desktop\n" + ours + "\n"},
      {"already ours", "[Default Applications]\n" + ours + "\n",
       "[Default Applications]\n" + ours + "\n"},
      {"a type whose name only begins the same",
       "[Default Applications]\ntext/x-uuencoded=x.desktop\n",
       "[Default Applications]\ntext/x-uuencoded=x.desktop\n" + ours + "\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(WithUueDefault(c.Before), c.After);
    EXPECT_EQ(WithUueDefault(c.After), c.After) << "twice changes nothing more";
  }
}

TEST(DesktopAssociation, WritesTheEntryAndTheDefaultInXdgFolders) {
  TXdgHome xdg;
  fs::create_directories(xdg.Config);
  WriteFile(xdg.Config + "/mimeapps.list",
            "[Default Applications]\nimage/png=eog.desktop\n");
  Association::InstallDesktopAssociation("/opt/ombrel/bin/ombrel");

  const std::string entry = ReadFile(xdg.Data + "/applications/ombrel.desktop");
  for (const char* line :
       {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Ombrel\n",
        "\nExec=/opt/ombrel/bin/ombrel %f\n", "\nIcon=ombrel\n",
        "\nMimeType=text/x-uuencode;text/x-ombrel-base64;", "\nCategories=Utility;\n"})
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  EXPECT_EQ(ReadFile(xdg.Config + "/mimeapps.list"),
            "[Default Applications]\nimage/png=eog.desktop\n"
            "text/x-uuencode=ombrel.desktop\n");

  struct stat before {}, after {};
  ::stat((xdg.Config + "/mimeapps.list").c_str(), &before);
  Association::InstallDesktopAssociation("/opt/ombrel/bin/ombrel");
  ::stat((xdg.Config + "/mimeapps.list").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino) << "nothing rewritten the second time";
}

TEST(DesktopAssociation, ALinkedMimeappsListStaysALink) {
  TXdgHome xdg;
  fs::create_directories(xdg.Config);
  WriteFile(xdg.Dir / "dotfiles-mimeapps", "[Added Associations]\n");
  fs::create_symlink(xdg.Dir / "dotfiles-mimeapps", xdg.Config + "/mimeapps.list");
  Association::InstallDesktopAssociation("/usr/bin/ombrel");
  EXPECT_TRUE(fs::is_symlink(xdg.Config + "/mimeapps.list"));
  EXPECT_NE(ReadFile(xdg.Dir / "dotfiles-mimeapps").find("text/x-uuencode=ombrel.desktop"),
            std::string::npos);
}

TEST(DesktopAssociation, XdgMimeAnswersOmbrelAsTheDefault) {
  if (std::system("command -v xdg-mime >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdg-mime (xdg-utils) is not installed";
  TXdgHome xdg;
  xdg.Env.Set("XDG_CURRENT_DESKTOP", "X-Generic");
  xdg.Env.Set("KDE_FULL_SESSION", std::nullopt);
  xdg.Env.Set("GNOME_DESKTOP_SESSION_ID", std::nullopt);
  xdg.Env.Set("MATE_DESKTOP_SESSION_ID", std::nullopt);
  xdg.Env.Set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  // xdg-mime only names an entry whose program exists.
  const std::string program = xdg.Dir / "ombrel";
  WriteFile(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 0755);

  Association::InstallDesktopAssociation(program);
  FILE* pipe = ::popen("xdg-mime query default text/x-uuencode 2>&1", "r");
  ASSERT_NE(pipe, nullptr);
  std::string answer;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), int(buffer.size()), pipe))
    answer += buffer.data();
  ::pclose(pipe);
  EXPECT_EQ(answer, "ombrel.desktop\n");
}

TEST(DesktopAssociation, OwnPathIsThisProgram) {
  const std::string self = Association::OwnExecutablePath();
  EXPECT_TRUE(self.starts_with('/'));
  EXPECT_EQ(fs::path(self).filename(), "desktop_tests");
}

TEST(DesktopAssociation, TheMenuCommandWritesHiveEntryAndDefaultForThisProgram) {
  TXdgHome xdg;
  Association::AssociateUueExtension();
  const std::string self = Association::OwnExecutablePath();
  EXPECT_NE(ReadFile(xdg.HivePath()).find("@=\"\\\"" + self + "\\\" \\\"%1\\\"\""),
            std::string::npos);
  EXPECT_NE(ReadFile(xdg.Data + "/applications/ombrel.desktop")
                .find("\nExec=" + Association::DesktopExecLine(self) + "\n"),
            std::string::npos);
  EXPECT_NE(ReadFile(xdg.Config + "/mimeapps.list").find("text/x-uuencode=ombrel.desktop\n"),
            std::string::npos);
}
