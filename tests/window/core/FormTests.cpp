// The window's logic without a toolkit: a recording view stands for the
// controls and a recorder for the GUI services. The Qt window's tests check
// the same handlers through real widgets; these pin what is simpler to see
// here: the extension rule, the destination check in characters, the
// progress handler's scaling, the proposal for an encoded source, the
// failure guard, the command line's --help and --version, and a whole
// session.

#include "window/core/CommandLine.h"
#include "window/core/FileNames.h"
#include "files/FileApi.h"
#include "window/core/FormDescription.h"
#include "tests/support/GuiRecorder.h"
#include "window/core/Main.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Texts.h"
#include "tests/support/YEncText.h"
#include "worker/DecodeSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>

using TestFiles::TScopedTempDir;

namespace {

/// The controls as plain fields; every change is logged in order.
class TRecordingView final : public IMainFormView {
public:
  std::string Source, Dest;
  bool UU = true;
  bool Unix = false;
  int BarMax = 100, BarPosition = 0;
  bool Held = false;
  /// "source:…", "dest:…", "focus", "max:…", "position:…", "hold:on",
  /// "hold:off", "close".
  std::vector<std::string> Log;

  std::string SourceData() const override { return Source; }
  void SetSourceData(const std::string& Text) override {
    Source = Text;
    Log.push_back("source:" + Text);
  }
  std::string NewData() const override { return Dest; }
  void SetNewData(const std::string& Text) override {
    Dest = Text;
    Log.push_back("dest:" + Text);
  }
  void FocusNewData() override { Log.push_back("focus"); }
  bool UUSelected() const override { return UU; }
  bool UnixLineEnds() const override { return Unix; }
  void SetProgressMax(int Max) override {
    BarMax = Max;
    Log.push_back("max:" + std::to_string(Max));
  }
  void SetProgressPosition(int Position) override {
    BarPosition = Position;
    Log.push_back("position:" + std::to_string(Position));
  }
  void HoldInput(bool On) override {
    Held = On;
    Log.push_back(On ? "hold:on" : "hold:off");
  }
  void CloseForm() override { Log.push_back("close"); }
};

/// A form with its view and services, created as a window creates it.
struct TFormUnderTest {
  TRecordingView View;
  TGuiRecorder Services;
  TMainFormOmbrel Form;

  explicit TFormUnderTest(std::vector<std::string> Arguments = {})
      : Form(View, Services, std::move(Arguments)) {
    Form.FormCreate();
  }
};

} // namespace

TEST(FormCore, ChangeFileExtReplacesOnlyTheLastExtension) {
  struct TCase {
    const char* Name;
    std::string Path, Result; // with ".uue"
  };
  const std::vector<TCase> cases = {
      {"plain", "/home/u/photo.jpg", "/home/u/photo.uue"},
      {"last extension only", "/d/archive.tar.gz", "/d/archive.tar.uue"},
      {"dot in a folder", "/d/my.files/readme", "/d/my.files/readme.uue"},
      {"name ends in a dot", "/d/name.", "/d/name.uue"},
      {"dot file", "/d/.profile", "/d/.uue"},
      {"already .uue", "/d/a.uue", "/d/a.uue"},
      {"relative, no folder", "data", "data.uue"},
      {"empty", "", ".uue"},
      {"blanks", "   ", "   .uue"},
      // The DOS separators still count, and so does "/".
      {"backslash folder", "C:\\a.b\\c", "C:\\a.b\\c.uue"},
      {"drive only", "C:x", "C:x.uue"},
      {"slash folder", "C:/a.b/c", "C:/a.b/c.uue"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FileNames::ChangeFileExt(c.Path, ".uue"), c.Result) << c.Name;
}

TEST(FormCore, DestinationCheckCountsCharactersNotBytes) {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "in.bin", "abc");
  const TestFiles::TScopedChdir chdir(dir.Path()); // the destinations are relative
  struct TCase {
    std::string Dest;
    bool Runs;
  };
  for (const TCase& c : std::vector<TCase>{
           {"\xC3\xA4\xC3\xB6.x", false},        // "äö.x": 4 characters in 6 bytes
           {"\xC3\xA4\xC3\xB6\xC3\xBC.x", true}, // "äöü.x": 5 characters
       }) {
    SCOPED_TRACE(c.Dest);
    TFormUnderTest t;
    t.View.Source = dir / "in.bin";
    t.View.Dest = c.Dest;
    t.Form.btnEncodeClick();
    ASSERT_EQ(t.Services.Boxes.size(), 1u);
    EXPECT_EQ(t.Services.Boxes[0].Text,
              c.Runs ? "Encoding of the file is completed"
                     : "You must specify the destination file first.");
  }
}

TEST(FormCore, WorkerProgressScalesTheRunIntoTheBar) {
  // Runs as the worker reports them: Max the whole (lines of an encode,
  // bytes of the text of a decode), Position the part done, each call at the
  // position the handler asked for.
  constexpr int64_t GiB = int64_t{1} << 30;
  struct TCase {
    const char* Name;
    int32_t Max;
    int BarMax;
  };
  for (const TCase& c : std::vector<TCase>{
           {"encode, one line (begin, line, zero line, end)", 4, 4},
           {"encode, 333 lines", 333 + 3, 336},
           {"encode, 1 GiB by its size", static_cast<int32_t>((GiB + 44) / 45 + 3), 65535},
           {"decode, 1 GiB of text", static_cast<int32_t>(GiB), 65535},
       }) {
    SCOPED_TRACE(c.Name);
    TFormUnderTest t;
    int calls = 0, lastBar = 0;
    for (int32_t position = 1; position <= c.Max; ++calls) {
      const int32_t next = t.Form.WorkerProgress(nullptr, c.Max, position);
      ASSERT_EQ(t.View.BarMax, c.BarMax);
      // Moves one step at a time, full only at the end.
      ASSERT_LE(t.View.BarPosition - lastBar, 1);
      ASSERT_GE(t.View.BarPosition, lastBar);
      ASSERT_EQ(t.View.BarPosition == c.BarMax, position == c.Max) << position;
      if (position <= c.Max / 3 && c.Max / 3 < next) {
        EXPECT_NEAR(t.View.BarPosition, c.BarMax / 3, 1);
      }
      lastBar = t.View.BarPosition;
      ASSERT_GT(next, position);
      position = position == c.Max ? c.Max + 1 : std::min(next, c.Max);
    }
    EXPECT_EQ(lastBar, c.BarMax);
    // Asked again only when the bar moves, and now and then to look at the
    // clock: never for every line of a long run.
    EXPECT_LE(calls, c.BarMax + c.Max / 4096 + 2);
  }

  // A whole that is not known: the bar stays at 0. A position past the
  // maximum shows a full bar.
  TFormUnderTest t;
  t.View.BarPosition = 7;
  t.Form.WorkerProgress(nullptr, 0, 123456);
  EXPECT_EQ(t.View.BarPosition, 0);
  t.Form.WorkerProgress(nullptr, 332, 5000);
  EXPECT_EQ(t.View.BarPosition, 332);
  EXPECT_EQ(t.View.BarMax, 332);
}

TEST(FormCore, ARunRepaintsByTheClockWithInputHeld) {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "in.bin", TestFiles::RandomBytes(100 * 45, 9));
  TFormUnderTest t;
  t.View.Source = dir / "in.bin";
  t.View.Dest = dir / "in.uue";
  bool heldEachTime = true;
  t.Services.OnKeepResponsive = [&] { heldEachTime = heldEachTime && t.View.Held; };
  t.Form.PaintInterval = std::chrono::milliseconds(0); // every progress call
  t.Form.btnEncodeClick();
  EXPECT_GE(t.Services.KeepResponsiveCalls, 2);
  EXPECT_TRUE(heldEachTime);
  EXPECT_FALSE(t.View.Held);
  EXPECT_EQ(std::count(t.View.Log.begin(), t.View.Log.end(), "hold:on"), 1);

  // At the usual interval, a run of a few milliseconds is not held up.
  TFormUnderTest quick;
  quick.View.Source = dir / "in.bin";
  quick.View.Dest = dir / "again.uue";
  quick.Form.btnEncodeClick();
  EXPECT_EQ(quick.Services.KeepResponsiveCalls, 0);
}

TEST(FormCore, DecodeWithANoticeEndsWithTheNoticeAlone) {
  // A text cut short: no end line. The bytes decoded stay.
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "cut.uue", "begin 644 x\r\n#86)C\r\n");
  TFormUnderTest t;
  t.View.Source = dir / "cut.uue";
  t.View.Dest = dir / "x.out";
  t.Form.btnDecodeClick();
  ASSERT_EQ(t.Services.Boxes.size(), 1u);
  EXPECT_EQ(t.Services.Boxes[0].Kind, "notice");
  EXPECT_EQ(t.Services.Boxes[0].Text, (dir / "cut.uue") + ": No end line.");
  EXPECT_EQ(TestFiles::ReadFile(dir / "x.out"), "abc");
  EXPECT_EQ(t.View.BarPosition, 0);

  // The next, whole text gets its completion box again.
  TestFiles::WriteFile(dir / "whole.uue", "begin 644 x\r\n#86)C\r\n`\r\nend\r\n");
  t.View.Source = dir / "whole.uue";
  t.Form.btnDecodeClick();
  ASSERT_EQ(t.Services.Boxes.size(), 2u);
  EXPECT_EQ(t.Services.Boxes[1].Text, "Decoding of the file is completed");
}

TEST(FormCore, AnEncodedSourceProposesTheFileItDecodesTo) {
  TScopedTempDir dir;
  const std::string body = "#86)C\r\n`\r\nend\r\n";
  TestFiles::WriteFile(dir / "photo.uue", "begin 644 photo.jpg\r\n" + body);
  TestFiles::WriteFile(dir / "mail.txt", "\xEF\xBB\xBFSubject: hi\r\n\r\nbegin-base64 600 "
                                         "report.pdf\nYWJj\n====\n");
  TestFiles::WriteFile(dir / "plain.jpg", TestFiles::RandomBytes(3000, 4));
  TestFiles::WriteFile(dir / "taken.uue", "begin 644 plain.jpg\r\n" + body);
  TestFiles::WriteFile(dir / "hostile.uue", "begin 644 ../../etc/x\r\n" + body);
  TestFiles::WriteFile(dir / "dots.uue", "begin 644 ..\r\n" + body);
  TestFiles::WriteFile(dir / "noname.uue", "begin 644\r\n" + body);
  TestFiles::WriteFile(dir / "late.uue",
                       std::string(64 * 1024, 'x') + "\r\nbegin 644 late.bin\r\n" + body);
  // Every kind of text the session decodes names its file so.
  const std::string bytes = TestFiles::RandomBytes(3000, 7);
  TestFiles::WriteFile(dir / "post.txt", YEncText::Post(bytes, "clip 01.mkv"));
  TestFiles::WriteFile(dir / "part2.txt", YEncText::PartPost(bytes, "big.bin", 2, 1000));
  TestFiles::WriteFile(dir / "xx.txt", "begin 644 pic.png\r\n" +
                                           Texts::Join(Texts::UULines(bytes, Texts::XXChars)) +
                                           "end\r\n");
  // A later post of a file named elsewhere names nothing; the file after
  // it does.
  TestFiles::WriteFile(dir / "later.txt",
                       Texts::Post("big.zip (2/2)", Texts::Join(Texts::Slice(
                                                        Texts::UULines(bytes), 0, 20))) +
                           "\r\nbegin 644 second.bin\r\n" + body);
  // Base64 alone names no file: the source's own name without what it
  // was saved as.
  const std::string plain = Texts::Join(Texts::Base64Lines(bytes));
  TestFiles::WriteFile(dir / "photo.jpg.b64", plain);
  TestFiles::WriteFile(dir / "DATA.TXT", plain);
  TestFiles::WriteFile(dir / "blob", plain);
  TestFiles::WriteFile(dir / "hash.txt", "d41d8cd98f00b204e9800998ecf8427e\r\n");
  ASSERT_EQ(::mkfifo((dir / "pipe.uue").c_str(), 0600), 0);

  struct TCase {
    const char* Source;
    std::string Browsed; // the destination Browse source proposes
    std::string Started; // with the source on the command line
  };
  for (const TCase& c : std::vector<TCase>{
           {"photo.uue", dir / "photo.jpg", dir / "photo.jpg"},
           {"mail.txt", dir / "report.pdf", dir / "report.pdf"},
           {"plain.jpg", dir / "plain.uue", ""},
           // A file of that name is there already: Decode would replace it.
           {"taken.uue", dir / "taken.uue", ""},
           // Only the file name of the begin line counts, as for the decoder.
           {"hostile.uue", dir / "x", dir / "x"},
           {"dots.uue", dir / "dots.uue", ""},
           {"noname.uue", dir / "noname.uue", ""},
           {"late.uue", dir / "late.uue", ""},
           // A pipe is never opened in a way that waits.
           {"pipe.uue", dir / "pipe.uue", ""},
           {"post.txt", dir / "clip 01.mkv", dir / "clip 01.mkv"},
           {"part2.txt", dir / "big.bin", dir / "big.bin"},
           {"xx.txt", dir / "pic.png", dir / "pic.png"},
           {"later.txt", dir / "second.bin", dir / "second.bin"},
           {"photo.jpg.b64", dir / "photo.jpg", dir / "photo.jpg"},
           {"DATA.TXT", dir / "DATA", dir / "DATA"},
           {"blob", dir / "blob.uue", ""},
           {"hash.txt", dir / "hash.uue", ""},
       }) {
    SCOPED_TRACE(c.Source);
    TFormUnderTest browsed;
    browsed.Services.Answers.push_back({dir / c.Source});
    browsed.Form.btnBrowseSrcClick();
    EXPECT_EQ(browsed.View.Source, dir / c.Source);
    EXPECT_EQ(browsed.View.Dest, c.Browsed);

    // The pipe is no file: from the command line it names the destination.
    if (std::string(c.Source) == "pipe.uue")
      continue;
    TFormUnderTest started({dir / c.Source});
    EXPECT_EQ(started.View.Source, dir / c.Source);
    EXPECT_EQ(started.View.Dest, c.Started);
  }
}

TEST(FormCore, NamesOfSetsAndOfFilesBesideOthers) {
  // A set in the source box, and back.
  const std::vector<std::string> set = {"/d/a.uue", "/d/my files/b.uue"};
  EXPECT_EQ(FileNames::SetText(set), "\"/d/a.uue\" \"/d/my files/b.uue\"");
  EXPECT_EQ(FileNames::SetText({"/d/say \"hi\".uue", "/d/b"}), "");
  struct TSet {
    std::string Text;
    std::vector<std::string> Paths;
  };
  for (const TSet& c : std::vector<TSet>{
           {"\"/d/a.uue\" \"/d/my files/b.uue\"", set},
           {"  \"a\"\t\"b\"  ", {"a", "b"}},
           {"\"C:\\x\\a.uue\"", {"C:\\x\\a.uue"}},
           {"/d/a.uue", {}},
           {"\"a\" b", {}},
           {"\"a\"\"b\"", {}},
           {"\"a", {}},
           {"\"\"", {}},
           {"", {}},
       })
    EXPECT_EQ(FileNames::SetPaths(c.Text), c.Paths) << c.Text;

  // Base64 alone decodes to its source's name without ".b64" and ".txt".
  for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
           {"/d/photo.jpg.b64", "/d/photo.jpg"},
           {"/d/photo.jpg.B64.txt", "/d/photo.jpg"},
           {"/d/data.txt", "/d/data"},
           {"/d/blob", ""},
           {"/d/.b64", ""},
           {"/d.b64/x", ""},
       })
    EXPECT_EQ(FileNames::WithoutBase64Ext(path), name) << path;
}

TEST(FormCore, DecodeOffersTheOtherFilesBesideTheDestination) {
  // One text holds three files: the first goes to the destination box; the
  // others are offered after the completion box, and go beside it under
  // their own names, a taken name numbered.
  TScopedTempDir dir;
  std::filesystem::create_directory(dir.Path() / "in");
  std::filesystem::create_directory(dir.Path() / "out");
  const std::string first = TestFiles::RandomBytes(500, 1);
  const std::string notes = TestFiles::RandomBytes(300, 2);
  const std::string report = TestFiles::RandomBytes(700, 3);
  const std::string source = dir / "in/mixed.txt";
  TestFiles::WriteFile(source,
                       Texts::Post("photo", "begin 644 photo.jpg\r\n" +
                                                Texts::Join(Texts::UULines(first)) + "end") +
                           YEncText::Post(notes, "notes.txt") + "\r\nbegin-base64 644 report.pdf\r\n" +
                           Texts::Join(Texts::Base64Lines(report)) + "====\r\n");
  TestFiles::WriteFile(dir / "out/notes.txt", "keep");
  const std::string dest = dir / "out/first.jpg";
  const std::string question =
      "The text holds 2 more files, not decoded.\n\nWrite them beside the decoded file, into " +
      (dir / "out") + "?\nA name that is taken there gets a number (name-1.ext): no file is "
                      "replaced.";
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / "out"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };

  // No: the first file alone.
  TFormUnderTest t;
  t.View.Source = source;
  t.View.Dest = dest;
  t.Form.btnDecodeClick();
  EXPECT_EQ(t.Services.Log,
            (std::vector<std::string>{"process", "cursor:busy", "cursor:default",
                                      "box:window:Decoding of the file is completed",
                                      "box:question:" + question}));
  EXPECT_EQ(t.Services.Boxes.back().Caption, "More files");
  EXPECT_EQ(TestFiles::ReadFile(dest), first);
  EXPECT_EQ(files(), (std::vector<std::string>{"first.jpg", "notes.txt"}));

  // Yes: the two others beside it; the first is not written again, and
  // the file that was there stays.
  t.Services.Log.clear();
  t.Services.QuestionAnswers.push_back(true);
  t.Form.btnDecodeClick();
  EXPECT_EQ(t.Services.Log,
            (std::vector<std::string>{"process", "cursor:busy", "cursor:default",
                                      "box:window:Decoding of the file is completed",
                                      "box:question:" + question, "process", "cursor:busy",
                                      "cursor:default",
                                      "box:window:Decoding of 2 more files is completed"}));
  EXPECT_EQ(files(),
            (std::vector<std::string>{"first.jpg", "notes-1.txt", "notes.txt", "report.pdf"}));
  EXPECT_EQ(TestFiles::ReadFile(dir / "out/notes.txt"), "keep");
  EXPECT_EQ(TestFiles::ReadFile(dir / "out/notes-1.txt"), notes);
  EXPECT_EQ(TestFiles::ReadFile(dir / "out/report.pdf"), report);
  EXPECT_EQ(t.View.BarPosition, 0);

  // Again: every name is taken now, the first file's own among them.
  t.Services.Log.clear();
  t.Services.QuestionAnswers.push_back(true);
  std::filesystem::remove(dir.Path() / "out/first.jpg");
  t.View.Dest = dir / "out/notes.txt";
  t.Form.btnDecodeClick();
  EXPECT_EQ(TestFiles::ReadFile(dir / "out/notes.txt"), first); // the box's choice
  EXPECT_EQ(TestFiles::ReadFile(dir / "out/notes-2.txt"), notes);
  EXPECT_EQ(TestFiles::ReadFile(dir / "out/report-1.pdf"), report);
  EXPECT_EQ(files(), (std::vector<std::string>{"notes-1.txt", "notes-2.txt", "notes.txt",
                                                "report-1.pdf", "report.pdf"}));
}

TEST(FormCore, SeveralFilesAreOneSet) {
  TScopedTempDir dir;
  const std::string big = TestFiles::RandomBytes(2500, 4);
  const std::string other = TestFiles::RandomBytes(900, 5);
  // The parts of one file in three texts; the first also holds the
  // first part of another, whose second part is in the last.
  TestFiles::WriteFile(dir / "p1.txt", YEncText::PartPost(big, "big.bin", 1, 1000) +
                                           YEncText::PartPost(other, "other.bin", 1, 500));
  TestFiles::WriteFile(dir / "p2.txt", YEncText::PartPost(big, "big.bin", 2, 1000));
  TestFiles::WriteFile(dir / "p3.txt", YEncText::PartPost(big, "big.bin", 3, 1000) +
                                           YEncText::PartPost(other, "other.bin", 2, 500));

  TFormUnderTest t;
  t.Form.TakeSources({dir / "p3.txt", dir / "p1.txt", dir / "p2.txt", dir / "p1.txt"});
  const std::string set =
      "\"" + (dir / "p1.txt") + "\" \"" + (dir / "p2.txt") + "\" \"" + (dir / "p3.txt") + "\"";
  EXPECT_EQ(t.View.Source, set);
  EXPECT_EQ(t.View.Dest, dir / "big.bin");

  // Encode takes one file.
  t.Form.btnEncodeClick();
  ASSERT_EQ(t.Services.Boxes.size(), 1u);
  EXPECT_EQ(t.Services.Boxes[0].Kind, "app");
  EXPECT_EQ(t.Services.Boxes[0].Text,
            "Encoding takes one file at a time: choose one file to encode, not several.");
  EXPECT_EQ(t.Services.Boxes[0].Caption, "Error");
  EXPECT_TRUE(t.Form.Worker()->FSourceName.empty());

  // Decode joins the texts as the command line does; the other file is
  // offered once, and its parts are joined from two texts.
  t.Services.Boxes.clear();
  t.Services.QuestionAnswers.push_back(true);
  t.Form.btnDecodeClick();
  ASSERT_EQ(t.Services.Boxes.size(), 3u);
  EXPECT_EQ(t.Services.Boxes[0].Text, "Decoding of the file is completed");
  EXPECT_TRUE(t.Services.Boxes[1].Text.starts_with("The texts hold 1 more file, not decoded."))
      << t.Services.Boxes[1].Text;
  EXPECT_EQ(t.Services.Boxes[2].Text, "Decoding of 1 more file is completed");
  EXPECT_EQ(TestFiles::ReadFile(dir / "big.bin"), big);
  EXPECT_EQ(TestFiles::ReadFile(dir / "other.bin"), other);

  // A set of one quoted path is that path; a set with a file gone is no
  // source.
  TFormUnderTest one;
  one.View.Source = "\"" + (dir / "p2.txt") + "\"";
  one.View.Dest = dir / "part.bin";
  one.Form.btnDecodeClick();
  EXPECT_EQ(one.Services.BoxesOf("notice").size(), 1u); // parts 1 and 3 are missing
  EXPECT_EQ(TestFiles::ReadFile(dir / "part.bin").substr(1000, 1000), big.substr(1000, 1000));
  std::filesystem::remove(dir.Path() / "p2.txt");
  TFormUnderTest gone;
  gone.View.Source = set;
  gone.View.Dest = dir / "x.bin";
  gone.Form.btnDecodeClick();
  ASSERT_EQ(gone.Services.Boxes.size(), 1u);
  EXPECT_EQ(gone.Services.Boxes[0].Text, "You must select file to decode first.");

  // A drop takes every file, or none: a folder or a gone file among them
  // keeps them all out.
  EXPECT_EQ(t.Form.DroppedFiles({dir / "p1.txt", dir / "p3.txt"}),
            (std::vector<std::string>{dir / "p1.txt", dir / "p3.txt"}));
  EXPECT_TRUE(t.Form.DroppedFiles({dir / "p1.txt", dir.Path().string()}).empty());
  EXPECT_TRUE(t.Form.DroppedFiles({dir / "p1.txt", dir / "p2.txt"}).empty());
  EXPECT_TRUE(t.Form.DroppedFiles({dir / "p1.txt", ""}).empty());
}

TEST(FormCore, TheFirstFileIsTheFirstARunWrites) {
  TScopedTempDir dir;
  const std::string one = TestFiles::RandomBytes(400, 8);
  const std::string two = TestFiles::RandomBytes(45 * 30, 9);
  // A first line that only looks like Base64 alone begins no file.
  TestFiles::WriteFile(dir / "looks.txt", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY\r\nthat was a key\r\n"
                                          "begin 644 one.bin\r\n" +
                                              Texts::Join(Texts::UULines(one)) + "end\r\n");
  TFormUnderTest looks;
  looks.View.Source = dir / "looks.txt";
  looks.View.Dest = dir / "first.bin";
  looks.Form.btnDecodeClick();
  EXPECT_EQ(TestFiles::ReadFile(dir / "first.bin"), one);
  ASSERT_EQ(looks.Services.Boxes.size(), 1u);
  EXPECT_EQ(looks.Services.Boxes[0].Text, "Decoding of the file is completed");

  // A file posted in two parts after the first file, its second post in a
  // text of its own: that text is no text without a block, and the offer
  // joins the parts.
  const std::vector<std::string> lines = Texts::UULines(two);
  TestFiles::WriteFile(dir / "a.txt",
                       Texts::Post("one.bin", "begin 644 one.bin\r\n" +
                                                  Texts::Join(Texts::UULines(one)) + "end") +
                           Texts::Post("two.bin (1/2)", "begin 644 two.bin\r\n" +
                                                            Texts::Join(Texts::Slice(lines, 0, 15))));
  TestFiles::WriteFile(dir / "b.txt",
                       Texts::Post("two.bin (2/2)",
                                   Texts::Join(Texts::Slice(lines, 15, lines.size())) + "end"));
  TFormUnderTest set;
  set.Form.TakeSources({dir / "a.txt", dir / "b.txt"});
  EXPECT_EQ(set.View.Dest, dir / "one.bin");
  set.Services.QuestionAnswers.push_back(true);
  set.Form.btnDecodeClick();
  std::vector<std::string> texts;
  for (const TRecordedBox& box : set.Services.Boxes)
    texts.push_back(box.Text.substr(0, box.Text.find(',')));
  EXPECT_EQ(texts, (std::vector<std::string>{"Decoding of the file is completed",
                                             "The texts hold 1 more file",
                                             "Decoding of 1 more file is completed"}));
  EXPECT_EQ(TestFiles::ReadFile(dir / "one.bin"), one);
  EXPECT_EQ(TestFiles::ReadFile(dir / "two.bin"), two);
}

TEST(FormCore, BrowseTakesSeveralFilesAsASet) {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "b.uue", "begin 644 beta.bin\r\n#86)C\r\n`\r\nend\r\n");
  TestFiles::WriteFile(dir / "a.txt", "no block here\r\n");
  TFormUnderTest t;
  t.Services.Answers.push_back({dir / "b.uue", 0, {dir / "b.uue", dir / "a.txt"}});
  t.Form.btnBrowseSrcClick();
  ASSERT_EQ(t.Services.Dialogs.size(), 1u);
  EXPECT_EQ(t.Services.Dialogs[0].Options, TOpenDialog::ofHideReadOnly |
                                               TOpenDialog::ofFileMustExist |
                                               TOpenDialog::ofAllowMultiSelect);
  EXPECT_EQ(t.Services.Dialogs[0].Filter,
            "Programs|*.exe;*.dll;*.scr;*.ocx|Encoded Files|*.uue;*.xxe;*.enc|"
            "Mail|*.eml;*.mbox;*.mbx|All Files|*");
  EXPECT_EQ(t.View.Source, "\"" + (dir / "a.txt") + "\" \"" + (dir / "b.uue") + "\"");
  // The first text that names a file names the destination.
  EXPECT_EQ(t.View.Dest, dir / "beta.bin");
}

TEST(FormCore, WhatTheWindowKnowsOfFilesComesFromTheFileLayer) {
  // A test layer with a file where the disk has none, and a name taken
  // that the disk has free: the window believes the layer.
  class TImagined final : public FileApi::TPassThroughFileApi {
  public:
    std::string Source, Taken;
    int Kind(const std::string& Path, FileApi::TLinks Links,
             FileApi::TPathKind& Kind) override {
      if (Path != Source && Path != Taken)
        return TPassThroughFileApi::Kind(Path, Links, Kind);
      Kind = FileApi::TPathKind::File;
      return 0;
    }
  } layer;
  TScopedTempDir dir;
  layer.Source = dir / "imagined.jpg";
  layer.Taken = dir / "taken.jpg";
  TestFiles::WriteFile(dir / "real.uue", "begin 644 taken.jpg\r\n`\r\nend\r\n");
  const FileApi::TScopedFileApi scoped(layer);

  TFormUnderTest t({layer.Source});
  EXPECT_EQ(t.View.Source, layer.Source);
  EXPECT_EQ(t.Form.DroppedFiles({layer.Source}), std::vector<std::string>{layer.Source});
  // Decode would replace "taken.jpg": it is not proposed.
  EXPECT_EQ(t.Form.DecodedName(dir / "real.uue"), "");
}

TEST(FormCore, HelpAndVersionInsteadOfTheWindow) {
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Starts; // empty: the window opens
  };
  for (const TCase& c : std::vector<TCase>{{{"-h"}, "Usage: ombrel [FILE]\n"},
                                           {{"--help", "x"}, "Usage: ombrel [FILE]\n"},
                                           {{"-V"}, "ombrel 1.0 pre-alpha\n"},
                                           {{"--version"}, "ombrel 1.0 pre-alpha\n"},
                                           {{}, ""},
                                           {{"--helpx"}, ""},
                                           {{"photo.uue", "--help"}, ""}}) {
    const auto info = CommandLine::InfoRequest(c.Arguments);
    EXPECT_EQ(info.has_value(), !c.Starts.empty());
    EXPECT_TRUE(info.value_or("").starts_with(c.Starts)) << info.value_or("");
  }
}

TEST(FormCore, GuardShowsWhatLeftAHandler) {
  struct TCase {
    const char* Name;
    std::function<void()> Handler;
    std::string Text, Path;
  };
  const std::vector<TCase> cases = {
      {"failure naming a file", [] { throw Exception("File not found", "/t/in.bin"); },
       "File not found", "/t/in.bin"},
      {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory", ""},
      {"other exception", [] { throw std::runtime_error("Odd"); }, "Odd", ""},
      // A code without a text of its own is said in plain words too.
      {"I/O code with a reason", [] { throw EInOutError(112, "/t/out.uue"); },
       "I/O error 112 (no space left on the device)", "/t/out.uue"},
      {"I/O code with a text", [] { throw EInOutError(2, "/t/in.bin"); }, "File not found",
       "/t/in.bin"},
      {"anything else", [] { throw 42; }, "Unknown failure", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFormUnderTest t;
    t.Form.Guarded(c.Handler);
    ASSERT_EQ(t.Services.Boxes.size(), 1u);
    EXPECT_EQ(t.Services.Boxes[0].Kind, "failure");
    EXPECT_EQ(t.Services.Boxes[0].Text, c.Text);
    EXPECT_EQ(t.Services.Boxes[0].Path, c.Path);
  }
}

TEST(FormCore, ASessionWithoutAToolkit) {
  // Started with a missing path, a source chosen with Browse while Base64 is
  // selected, Encode, then Exit.
  TScopedTempDir dir;
  const std::string data = TestFiles::RandomBytes(400 * 45, 5);
  TestFiles::WriteFile(dir / "photo.jpg", data);
  TFormUnderTest t({dir / "later.uue"});
  EXPECT_EQ(t.View.Log, (std::vector<std::string>{"dest:" + (dir / "later.uue")}));
  ASSERT_NE(t.Form.Worker(), nullptr);

  t.View.Log.clear();
  t.View.UU = false;
  t.Services.Answers.push_back({dir / "photo.jpg"});
  t.Form.btnBrowseSrcClick();
  EXPECT_EQ(t.View.Log, (std::vector<std::string>{"source:" + (dir / "photo.jpg"),
                                                  "dest:" + (dir / "photo.xxe"), "focus"}));

  t.View.Log.clear();
  t.Form.btnEncodeClick();
  EXPECT_EQ(t.Services.Log,
            (std::vector<std::string>{"dialog", "process", "cursor:busy", "cursor:default",
                                      "box:window:Encoding of the file is completed"}));
  EXPECT_TRUE(t.Form.Worker()->FBase64);
  // The bar measured the run (402 lines) and ran to full at its end; it
  // went back to 0 after the box. Input was held for the run alone.
  EXPECT_EQ(t.View.Log.front(), "hold:on");
  EXPECT_EQ(t.View.Log[1], "max:402");
  EXPECT_EQ(t.View.Log.end()[-3], "position:402");
  EXPECT_EQ(t.View.Log.end()[-2], "hold:off");
  EXPECT_EQ(t.View.Log.back(), "position:0");
  EXPECT_TRUE(
      TestFiles::ReadFile(dir / "photo.xxe").starts_with("begin-base64 644 photo.jpg"));

  t.Form.btnExitClick();
  EXPECT_EQ(t.View.Log.back(), "close");
}

/// The names in a folder, sorted.
std::vector<std::string> Listing(const TScopedTempDir& Dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// Every file the layer opens to write anew, by path.
class TWriteWatch final : public FileApi::TPassThroughFileApi {
public:
  std::vector<std::string> Written;
  int Open(const FileApi::TOpenRequest& Request, FileApi::THandle& Handle) override {
    if (Request.Disposition == FileApi::TDisposition::CreateAlways)
      Written.push_back(Request.Path);
    return TPassThroughFileApi::Open(Request, Handle);
  }
  // A file that replaces nothing gets its name only as it is put in place.
  int Place(FileApi::THandle Handle, const FileApi::TNameChoice& Choose,
            std::string& Placed) override {
    const int code = TPassThroughFileApi::Place(Handle, Choose, Placed);
    if (code == 0)
      Written.push_back(Placed);
    return code;
  }
};

TEST(FormCore, EscExitOrCloseDuringARunAskWhetherToStop) {
  struct TCase {
    const char* Name;
    bool Encode;
    bool Close;  ///< Exit or the close box rather than Esc
    bool Yes;
    bool DestThere; ///< the destination exists before the run
  };
  const TCase cases[] = {
      {"Esc, Yes: an encode over a file stops, the file as it was", true, false, true, true},
      {"Exit, Yes: a decode stops, then the window closes", false, true, true, false},
      {"Esc, No: the encode goes on", true, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScopedTempDir dir;
    const std::string data = TestFiles::RandomBytes(3000 * 45, 4);
    TestFiles::WriteFile(dir / "in.bin", data);
    if (!c.Encode) {
      TOmbrel worker;
      worker.FSourceName = dir / "in.bin";
      worker.FDestName = dir / "in.uue";
      worker.Encode();
    }
    if (c.DestThere)
      TestFiles::WriteFile(dir / "out", "kept");
    const std::vector<std::string> before = Listing(dir);

    TFormUnderTest t;
    t.View.Source = dir / (c.Encode ? "in.bin" : "in.uue");
    t.View.Dest = dir / "out";
    t.Form.PaintInterval = std::chrono::milliseconds(0); // every progress call
    t.Services.QuestionAnswers.push_back(c.Yes);
    int pumps = 0;
    t.Services.OnKeepResponsive = [&] {
      if (pumps++ == 0)
        t.Form.StopRequested(c.Close); // as the view tells it
    };
    (c.Encode ? t.Form.btnEncodeClick() : t.Form.btnDecodeClick());

    ASSERT_GE(t.Services.Boxes.size(), 1u);
    EXPECT_EQ(t.Services.Boxes[0].Kind, "question");
    EXPECT_EQ(t.Services.Boxes[0].Text, c.Encode ? "Stop encoding?" : "Stop decoding?");
    EXPECT_EQ(t.View.BarPosition, 0);
    EXPECT_FALSE(t.View.Held);
    EXPECT_FALSE(t.Form.Running());
    EXPECT_EQ(t.Services.Cursor, TCursorKind::Default);
    if (c.Yes) {
      // Stopped at once: no other box, nothing written, nothing left.
      EXPECT_EQ(t.Services.Boxes.size(), 1u);
      EXPECT_EQ(Listing(dir), before);
      if (c.DestThere) {
        EXPECT_EQ(TestFiles::ReadFile(dir / "out"), "kept");
      }
      EXPECT_EQ(std::count(t.View.Log.begin(), t.View.Log.end(), "close"), c.Close ? 1 : 0);
    } else {
      ASSERT_EQ(t.Services.Boxes.size(), 2u);
      EXPECT_EQ(t.Services.Boxes[1].Text, "Encoding of the file is completed");
      EXPECT_GT(pumps, 1);
      EXPECT_EQ(std::count(t.View.Log.begin(), t.View.Log.end(), "close"), 0);
    }

    // The next run goes through, unasked.
    t.Services.Boxes.clear();
    t.Services.OnKeepResponsive = nullptr;
    (c.Encode ? t.Form.btnEncodeClick() : t.Form.btnDecodeClick());
    ASSERT_EQ(t.Services.Boxes.size(), 1u);
    EXPECT_EQ(t.Services.Boxes[0].Kind, "window");
  }

  // Outside a run there is nothing to stop: Esc asks nothing.
  TFormUnderTest idle;
  idle.Form.StopRequested(true);
  idle.Form.StopRequested(false);
  EXPECT_TRUE(idle.Services.Boxes.empty());
  EXPECT_TRUE(idle.View.Log.empty());
}

TEST(FormCore, ClipboardTextDecodesWhereTheUserSaysOrUnderItsOwnName) {
  const std::string text = "Here it is:\r\nbegin 644 NAME\r\n#86)C\r\n`\r\nend\r\n";
  struct TCase {
    const char* Name;
    std::string File;        ///< the name in the text's begin line
    std::vector<std::string> Taken; ///< files there before
    std::string Source;      ///< the source box ("" empty, "%" the file in it)
    std::string Dest;        ///< the destination box ("" empty, "proposed")
    std::string Written;     ///< where "abc" lands, in the temp folder
  };
  const std::vector<TCase> cases = {
      {"own name, beside the source", "note.txt", {}, "%", "", "note.txt"},
      {"a taken name gets the first free number", "note.txt", {"note.txt", "note-1.txt"},
       "%", "", "note-2.txt"},
      {"the number before the first dot", "archive.tar.gz", {"archive.tar.gz"}, "%", "",
       "archive-1.tar.gz"},
      {"a dot file", ".profile", {".profile"}, "%", "", ".profile-1"},
      {"no extension", "README", {"README"}, "%", "", "README-1"},
      {"the window's proposal is not the user's", "note.txt", {}, "%", "proposed",
       "note.txt"},
      {"the user's destination", "note.txt", {}, "%", "mine.bin", "mine.bin"},
      {"the user's destination is replaced as a file source's", "note.txt", {"mine.bin"},
       "%", "mine.bin", "mine.bin"},
      {"no source: the home folder", "note.txt", {}, "", "", "home/note.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScopedTempDir dir;
    std::filesystem::create_directory(dir.Path() / "home");
    TestFiles::WriteFile(dir / "letter.txt", "the last source");
    for (const std::string& taken : c.Taken)
      TestFiles::WriteFile(dir / taken, "mine");
    TFormUnderTest t;
    t.Services.Home = dir / "home";
    std::string clip = text;
    clip.replace(clip.find("NAME"), 4, c.File);
    t.Services.Clipboard = clip;
    if (c.Source == "%" && c.Dest == "proposed")
      t.Form.TakeSource(dir / "letter.txt"); // proposes letter.uue
    else if (c.Source == "%")
      t.View.Source = dir / "letter.txt";
    if (!c.Dest.empty() && c.Dest != "proposed")
      t.View.Dest = dir / c.Dest;

    TWriteWatch watch;
    {
      const FileApi::TScopedFileApi scoped(watch);
      t.Form.item_DecodeClipboardClick();
    }
    EXPECT_EQ(TestFiles::ReadFile(dir / c.Written), "abc");
    for (const std::string& taken : c.Taken)
      if (taken != c.Written) {
        EXPECT_EQ(TestFiles::ReadFile(dir / taken), "mine") << taken;
      }
    // The text itself never went through a file: the one file written is
    // the decoded one.
    EXPECT_EQ(watch.Written, std::vector<std::string>{dir / c.Written});
    ASSERT_EQ(t.Services.Boxes.size(), 1u);
    EXPECT_EQ(t.Services.Boxes[0].Caption, "Decoding is completed");
    // A name the text chose is said.
    const bool named = c.Dest.empty() || c.Dest == "proposed";
    EXPECT_EQ(t.Services.Boxes[0].Text, "Decoding of the file is completed" +
                                            (named ? "\n" + (dir / c.Written) : std::string()));
    EXPECT_EQ(t.View.BarPosition, 0);
  }
}

TEST(FormCore, ClipboardTextWithoutAFileIsToldAsAFileSourceWouldBe) {
  struct TCase {
    const char* Name;
    std::optional<std::string> Clipboard;
    std::string Dest;
    std::string Box; ///< "kind: text"
  };
  const std::vector<TCase> cases = {
      {"no text", std::nullopt, "", "app: The clipboard holds no text to decode."},
      {"empty text", "", "", "app: The clipboard holds no text to decode."},
      {"no begin line", "just a chat message\r\n", "",
       "notice: Clipboard: No begin marker found."},
      {"cut short", "begin 644 x.txt\r\n#86)C\r\n", "", "notice: Clipboard: No end line."},
      {"the user's destination too short", "begin 644 x\r\n#86)C\r\n`\r\nend\r\n", "ab.x",
       "app: You must specify the destination file first."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScopedTempDir dir;
    TestFiles::WriteFile(dir / "letter.txt", "the last source");
    TFormUnderTest t;
    t.View.Source = dir / "letter.txt";
    t.View.Dest = c.Dest;
    t.Services.Clipboard = c.Clipboard;
    t.Form.item_DecodeClipboardClick();
    ASSERT_EQ(t.Services.Boxes.size(), 1u);
    EXPECT_EQ(t.Services.Boxes[0].Kind + ": " + t.Services.Boxes[0].Text, c.Box);
  }

  // A run from a file afterwards reads the file, not the last clipboard.
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "in.uue", "begin 644 y\r\n#86)C\r\n`\r\nend\r\n");
  TFormUnderTest t;
  t.Services.Clipboard = "begin 644 x\r\n#>'EZ\r\n`\r\nend\r\n";
  t.Services.Home = NameRules::PathString(dir.Path());
  t.Form.item_DecodeClipboardClick();
  EXPECT_EQ(TestFiles::ReadFile(dir / "x"), "xyz");
  t.View.Source = dir / "in.uue";
  t.View.Dest = dir / "y.out";
  t.Form.btnDecodeClick();
  EXPECT_EQ(TestFiles::ReadFile(dir / "y.out"), "abc");
}

TEST(FormCore, CopyEncodedTextPutsTheFileOnTheClipboardNotOnDisk) {
  TScopedTempDir dir;
  const std::string data = TestFiles::RandomBytes(1000, 21);
  TestFiles::WriteFile(dir / "photo.jpg", data);
  struct TCase {
    const char* Name;
    bool UU, Unix;
  };
  for (const TCase& c : {TCase{"UU", true, false}, TCase{"Base64, Unix line ends", false, true}}) {
    SCOPED_TRACE(c.Name);
    // What the worker writes into a file with the same choices.
    TOmbrel worker;
    worker.FSourceName = dir / "photo.jpg";
    worker.FDestName = dir / "expected";
    worker.FBase64 = !c.UU;
    worker.FUnix = c.Unix;
    worker.Encode();

    TFormUnderTest t;
    t.View.Source = dir / "photo.jpg";
    t.View.UU = c.UU;
    t.View.Unix = c.Unix;
    TWriteWatch watch;
    {
      const FileApi::TScopedFileApi scoped(watch);
      t.Form.item_CopyEncodedClick();
    }
    ASSERT_TRUE(t.Services.Clipboard.has_value());
    EXPECT_EQ(*t.Services.Clipboard, TestFiles::ReadFile(dir / "expected"));
    EXPECT_TRUE(watch.Written.empty()) << ::testing::PrintToString(watch.Written);
    ASSERT_EQ(t.Services.Boxes.size(), 1u);
    EXPECT_EQ(t.Services.Boxes[0].Kind, "window");
    EXPECT_EQ(t.Services.Boxes[0].Text, "The encoded text is on the clipboard");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"expected", "photo.jpg"}));
    std::filesystem::remove(dir.Path() / "expected");
  }

  // Refused: no source, one too large (a box says to encode to a file), and
  // a clipboard that does not take the text.
  TestFiles::WriteFile(dir / "big.iso", "");
  std::filesystem::resize_file(dir.Path() / "big.iso", TMainFormOmbrel::ClipboardSourceLimit + 1);
  struct TRefusal {
    const char* Name;
    std::string Source;
    bool Takes;
    std::string Box;
  };
  const TRefusal refusals[] = {
      {"no source", "", true, "app: You must select file to encode first."},
      {"larger than 16 MiB", dir / "big.iso", true,
       "app: The file is too large for the clipboard (more than 16 MiB). Encode it to a file "
       "instead."},
      {"the clipboard refuses", dir / "photo.jpg", false,
       "failure: The clipboard did not take the encoded text"},
  };
  for (const TRefusal& r : refusals) {
    SCOPED_TRACE(r.Name);
    TFormUnderTest t;
    t.View.Source = r.Source;
    t.Services.Clipboard = "as it was";
    t.Services.ClipboardTakes = r.Takes;
    t.Form.Guarded([&] { t.Form.item_CopyEncodedClick(); });
    ASSERT_EQ(t.Services.Boxes.size(), 1u);
    EXPECT_EQ(t.Services.Boxes[0].Kind + ": " + t.Services.Boxes[0].Text, r.Box);
    EXPECT_EQ(t.Services.Clipboard, "as it was");
  }
}

TEST(FormCore, UnixLineEndsMakeTheEncodeUseLF) {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "a.bin", "abc");
  TFormUnderTest t;
  t.View.Source = dir / "a.bin";
  t.View.Dest = dir / "a.xxe";
  t.View.UU = false;
  t.View.Unix = true;
  t.Form.btnEncodeClick();
  const std::string text = TestFiles::ReadFile(dir / "a.xxe");
  EXPECT_EQ(text.substr(text.find('\n')), "\nYWJj\n====\n");
  // Off again, the next encode is as before.
  t.View.Unix = false;
  t.Form.btnEncodeClick();
  EXPECT_TRUE(TestFiles::ReadFile(dir / "a.xxe").ends_with("\r\nYWJj\r\nend\r\n"));
}

// The form's description, which both windows build their controls from: a
// fault in it would show in both alike.
TEST(FormDescriptionTable, HoldsTogether) {
  using namespace FormDescription;
  std::vector<int> tabOrders;
  std::string letters;
  for (const TControl& control : Controls()) {
    SCOPED_TRACE(control.Name);
    EXPECT_EQ(&Control(control.Name), &control); // names are unique
    EXPECT_GE(control.Place.Left, 0);
    EXPECT_GE(control.Place.Top, 0);
    EXPECT_LE(control.Place.Right(), ClientWidth);
    EXPECT_LE(control.Place.Bottom(), ClientHeight);
    if (control.TabOrder >= 0)
      tabOrders.push_back(control.TabOrder);
    const std::string caption = control.Caption;
    if (const size_t amp = caption.find('&'); amp != std::string::npos)
      letters += static_cast<char>(std::toupper(static_cast<unsigned char>(caption.at(amp + 1))));
    // A label's letter leads to a control Tab visits; a label without one
    // leads nowhere.
    if (control.Kind == TKind::Label) {
      EXPECT_EQ(*control.FocusControl != 0, caption.find('&') != std::string::npos);
    }
    if (*control.FocusControl) {
      EXPECT_GE(FormDescription::Control(control.FocusControl).TabOrder, 0);
    }
  }
  std::sort(tabOrders.begin(), tabOrders.end());
  EXPECT_EQ(tabOrders, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(letters, "CNWREDXUB"); // in the table's order, each once
  EXPECT_THROW(FormDescription::Control("btnHelp"), std::out_of_range);
}

TEST(FormDescriptionTable, AboutTextAndContactLabels) {
  using namespace FormDescription;
  EXPECT_EQ(AboutText("\r\n"),
            "Version 1.0 pre-alpha\r\nFree software with no warranty.\r\ne-mail:\r\nWeb:");
  // The contact labels' text starts a blank after the longer of "e-mail:"
  // and "Web:", never left of where it was designed.
  auto perLetter = [](int Pixels) {
    return [Pixels](const std::string& Text) { return Pixels * static_cast<int>(Text.size()); };
  };
  EXPECT_EQ(ContactTextLeft(92, 59, perLetter(6)), 59 + 6 * 8); // "e-mail: "
  EXPECT_EQ(ContactTextLeft(92, 59, perLetter(1)), 92);
  EXPECT_EQ(ContactTop(Control("laEMail"), 149, 13), 175);
  EXPECT_EQ(ContactTop(Control("laWeb"), 149, 12), 185);
}
