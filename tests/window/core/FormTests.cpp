// The window's logic without a toolkit: a recording view stands for the
// controls and a recorder for the GUI services. The Qt window's tests check
// the same handlers through real widgets; these pin what is simpler to see
// here: the extension rule, the destination check in characters, the
// progress handler's answers, the failure guard, and a whole session.

#include "FileNames.h"
#include "GuiRecorder.h"
#include "Main.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

using TestFiles::TScopedTempDir;

namespace {

/// The controls as plain fields; every change is logged in order.
class TRecordingView final : public IMainFormView {
public:
  std::string Source, Dest;
  bool UU = true;
  int BarMax = 100, BarPosition = 0;
  /// "source:…", "dest:…", "focus", "max:…", "position:…", "close".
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
  void SetProgressMax(int Max) override {
    BarMax = Max;
    Log.push_back("max:" + std::to_string(Max));
  }
  void SetProgressPosition(int Position) override {
    BarPosition = Position;
    Log.push_back("position:" + std::to_string(Position));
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

TEST(FormCore, WorkerProgressAsksAgainOnlyWhileTheBarCanGrow) {
  TFormUnderTest t;
  constexpr int32_t never = std::numeric_limits<int32_t>::max();
  struct TCase {
    int32_t Max, Position, BarMax, BarPosition, Next;
  };
  for (const TCase& c : std::vector<TCase>{{332, 1, 332, 1, 2},
                                           {332, 331, 332, 331, 332},
                                           {332, 332, 332, 332, never},
                                           {332, 5000, 332, 332, never},
                                           // A whole beyond 16 bits in proportion.
                                           {70000, 100, 65535, 93, 101},
                                           {131070, 65535, 65535, 32767, 65536},
                                           {2000000000, 30518, 65535, 0, 30519},
                                           {2000000000, 2000000000, 65535, 65535, never},
                                           {70000, 70000, 65535, 65535, never}}) {
    SCOPED_TRACE(std::to_string(c.Max) + "/" + std::to_string(c.Position));
    EXPECT_EQ(t.Form.WorkerProgress(nullptr, c.Max, c.Position), c.Next);
    EXPECT_EQ(t.View.BarMax, c.BarMax);
    EXPECT_EQ(t.View.BarPosition, c.BarPosition);
  }
  // A run of unknown size leaves the bar as it is.
  EXPECT_EQ(t.Form.WorkerProgress(nullptr, 0, 12345), never);
  EXPECT_EQ(t.View.BarMax, 65535);
  EXPECT_TRUE(t.Services.Log.empty());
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
  // went back to 0 after the box.
  EXPECT_EQ(t.View.Log.front(), "max:402");
  EXPECT_EQ(t.View.Log.end()[-2], "position:402");
  EXPECT_EQ(t.View.Log.back(), "position:0");
  EXPECT_TRUE(
      TestFiles::ReadFile(dir / "photo.xxe").starts_with("begin-base64 644 photo.jpg"));

  t.Form.btnExitClick();
  EXPECT_EQ(t.View.Log.back(), "close");
}
