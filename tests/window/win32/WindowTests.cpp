// The Win32 window through its real controls: its layout, the keyboard as
// the dialog manager takes it (Tab, Alt letters, Enter, Esc), runs started
// from the keyboard end to end, the system menu, dropped files, input held
// during a run, and the services that need no user.

#include "tests/support/GuiRecorder.h"
#include "window/win32/GuiServicesWin32.h"
#include "window/win32/MainWin32.h"
#include "window/win32/MessageLoop.h"
#include "tests/support/TestFiles.h"

#include "worker/Ombrel.h"
#include "files/WinText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using TestFiles::TScopedTempDir;

namespace {

std::wstring Text(HWND Window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::string Utf8Text(HWND Window) { return WinText::Utf8FromWide(Text(Window)); }

std::wstring ClassOf(HWND Window) {
  wchar_t name[64] = {};
  GetClassNameW(Window, name, 64);
  return name;
}

RECT Placement(HWND Control) {
  RECT r{};
  GetWindowRect(Control, &r);
  MapWindowPoints(nullptr, GetParent(Control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool Overlap(const RECT& a, const RECT& b) {
  RECT both;
  return IntersectRect(&both, &a, &b) != 0;
}

/// The metrics of the font Control draws with.
TEXTMETRICW MetricsOf(HWND Control) {
  const HDC dc = GetDC(Control);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(Control, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(Control, dc);
  return metrics;
}

/// Pixels drawn into a 32-bit picture of Width x Height filled with Face,
/// and where the pixels of another colour end.
class TPicture {
public:
  TPicture(int Width, int Height, COLORREF Face) : FWidth(Width), FHeight(Height) {
    const HDC screen = GetDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = Width;
    info.bmiHeader.biHeight = -Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    FBitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&FBits),
                               nullptr, 0);
    FDC = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    FOld = SelectObject(FDC, FBitmap);
    const HBRUSH brush = CreateSolidBrush(Face);
    RECT all{0, 0, Width, Height};
    FillRect(FDC, &all, brush);
    DeleteObject(brush);
    GdiFlush();
    FFace = FBits[0];
  }
  ~TPicture() {
    SelectObject(FDC, FOld);
    DeleteDC(FDC);
    DeleteObject(FBitmap);
  }
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  HDC DC() const { return FDC; }
  /// One past the rightmost and the lowest pixel that is not the face.
  POINT InkEnd() const {
    GdiFlush();
    POINT end{0, 0};
    for (int y = 0; y < FHeight; ++y)
      for (int x = 0; x < FWidth; ++x)
        if ((FBits[y * FWidth + x] & 0xFFFFFF) != (FFace & 0xFFFFFF)) {
          end.x = std::max<LONG>(end.x, x + 1);
          end.y = std::max<LONG>(end.y, y + 1);
        }
    return end;
  }

private:
  int FWidth, FHeight;
  HBITMAP FBitmap = nullptr;
  DWORD* FBits = nullptr;
  HDC FDC = nullptr;
  HGDIOBJ FOld = nullptr;
  DWORD FFace = 0;
};

/// How far Control's own drawing reaches (one past its last pixel, in its
/// client area) when it is given Right more pixels of room to the right
/// and Below more below: a text the control cuts at its edge shows there
/// whole. The face it fills its background with is no ink.
POINT DrawnExtent(HWND Control, int Right, int Below) {
  RECT window{};
  GetWindowRect(Control, &window);
  const int width = window.right - window.left, height = window.bottom - window.top;
  constexpr UINT Quiet = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
  SetWindowPos(Control, nullptr, 0, 0, width + Right, height + Below, Quiet);
  TPicture picture(width + Right, height + Below, GetSysColor(COLOR_BTNFACE));
  SendMessageW(Control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(picture.DC()),
               PRF_CLIENT | PRF_ERASEBKGND);
  SetWindowPos(Control, nullptr, 0, 0, width, height, Quiet);
  return picture.InkEnd();
}

/// How wide Text draws on one line in Control's font, by the system's
/// measure or by its pixels, whichever is wider.
int DrawnWidth(HWND Control, const std::wstring& Text) {
  const TEXTMETRICW metrics = MetricsOf(Control);
  TPicture picture(8 * metrics.tmAveCharWidth * static_cast<int>(Text.size() + 2),
                   2 * metrics.tmHeight, RGB(255, 255, 255));
  SelectObject(picture.DC(), reinterpret_cast<HFONT>(SendMessageW(Control, WM_GETFONT, 0, 0)));
  RECT need{0, 0, 0, 0};
  DrawTextW(picture.DC(), Text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE);
  RECT all{0, 0, 8 * metrics.tmAveCharWidth * static_cast<int>(Text.size() + 2),
           2 * metrics.tmHeight};
  DrawTextW(picture.DC(), Text.c_str(), -1, &all, DT_SINGLELINE);
  return std::max<int>(need.right, picture.InkEnd().x);
}

/// Every text of the form shows whole in the font its control draws with,
/// at Dpi: the labels' and the radio buttons' as the controls draw them
/// (given more room, they draw nothing past their edges), the buttons'
/// inside their edges; and no control is shorter than a line of its text
/// (the about text: four).
void ExpectEveryTextWhole(const TMainFormOmbrelWin32& Form, int Dpi) {
  for (HWND label : {Form.laSourceData, Form.laNewData, Form.Label3, Form.laAppTitle,
                     Form.laMessage, Form.laEMail, Form.laWeb, Form.rbStd, Form.rbBase64}) {
    const RECT has = Placement(label);
    const int line = MetricsOf(label).tmHeight;
    const bool radio = label == Form.rbStd || label == Form.rbBase64;
    // A radio button centres its text in its height: it gets more room to
    // the right only.
    const POINT drawn = DrawnExtent(label, 8 * line, radio ? 0 : 8 * line);
    EXPECT_GT(drawn.x, 0) << Utf8Text(label);
    EXPECT_LE(drawn.x, has.right - has.left) << Utf8Text(label);
    EXPECT_LE(drawn.y, has.bottom - has.top) << Utf8Text(label);
    EXPECT_GE(has.bottom - has.top, (label == Form.laMessage ? 4 : 1) * line) << Utf8Text(label);
  }
  const int edge = MulDiv(3, Dpi, 96);
  for (HWND button : {Form.btnBrowseSrc, Form.btnBrowseDest, Form.btnEncode, Form.btnDecode,
                      Form.btnExit}) {
    const RECT has = Placement(button);
    EXPECT_LE(DrawnWidth(button, Text(button)), has.right - has.left - 2 * edge)
        << Utf8Text(button);
    EXPECT_LE(MetricsOf(button).tmHeight, has.bottom - has.top - 2 * edge) << Utf8Text(button);
  }
  for (HWND box : {Form.edSourceData, Form.edNewData}) {
    RECT inside{};
    GetClientRect(box, &inside);
    EXPECT_LE(MetricsOf(box).tmHeight, inside.bottom);
  }
}

/// A window on the recorder, shown and active, its runs repainting through
/// the real pump.
class Win32Window : public ::testing::Test {
protected:
  TGuiRecorder Gui;
  std::unique_ptr<TMainFormOmbrelWin32> Form;

  void Open(std::vector<std::string> Arguments = {}) {
    Close();
    Gui.OnKeepResponsive = [] { MessageLoop::ProcessNonInput(); };
    Form = std::make_unique<TMainFormOmbrelWin32>(Gui, std::move(Arguments));
    Form->Show();
    SetForegroundWindow(Form->Handle());
    SetActiveWindow(Form->Handle());
    MessageLoop::ProcessPending();
    if (GetFocus() == nullptr)
      SetFocus(Form->edSourceData);
  }

  void SetUp() override {
    static const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                               ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
  }

  void TearDown() override { Close(); }

  void Close() {
    Form.reset();
    // The window's end asks the loop to stop; no later window runs a loop
    // that would take that for its own.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  /// A message as the keyboard gives it, to the control with the focus,
  /// through the program's own loop (the dialog manager first).
  void Key(UINT Message, WPARAM Code, LPARAM Flags = 1) {
    MSG msg{};
    msg.hwnd = GetFocus();
    msg.message = Message;
    msg.wParam = Code;
    msg.lParam = Flags;
    ASSERT_NE(msg.hwnd, nullptr) << "no control has the focus";
    MessageLoop::Dispatch(msg);
    MessageLoop::ProcessPending();
  }
  void Alt(char Letter) { Key(WM_SYSCHAR, static_cast<WPARAM>(Letter), 1 | (1 << 29)); }
  void Press(WPARAM VirtualKey) { Key(WM_KEYDOWN, VirtualKey); }
  void Type(const std::string& Chars) {
    for (const wchar_t c : WinText::WideFromUtf8(Chars))
      Key(WM_CHAR, c);
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : Gui.Boxes)
      texts.push_back(box.Kind + ": " + box.Text);
    return texts;
  }
};

TEST_F(Win32Window, OpensAtItsSizeWithEveryControlInPlace) {
  Open();
  const HWND window = Form->Handle();
  EXPECT_EQ(Text(window), L"Ombrel");
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 335);
  EXPECT_EQ(client.bottom, 243);
  // Fixed size, no maximise button.
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU);

  struct TCase {
    HWND TMainFormOmbrelWin32::*Control;
    const wchar_t* Class;
    const wchar_t* Caption; ///< null: not compared
    RECT Designed;          ///< left, top, right, bottom
    bool FixedSize;         ///< labels and radio buttons take their text's width
  };
  const TCase cases[] = {
      {&TMainFormOmbrelWin32::laSourceData, L"Static", L"Sour&ce Data:", {10, 9, 73, 22}, false},
      {&TMainFormOmbrelWin32::edSourceData, L"Edit", L"", {10, 25, 249, 46}, true},
      {&TMainFormOmbrelWin32::btnBrowseSrc, L"Button", L"Bro&wse...", {259, 24, 325, 47}, true},
      {&TMainFormOmbrelWin32::laNewData, L"Static", L"&New Data:", {10, 55, 61, 68}, false},
      {&TMainFormOmbrelWin32::edNewData, L"Edit", L"", {10, 71, 249, 92}, true},
      {&TMainFormOmbrelWin32::btnBrowseDest, L"Button", L"B&rowse...", {259, 70, 325, 93}, true},
      {&TMainFormOmbrelWin32::Label3, L"Static", L"Encode type:", {10, 103, 73, 116}, false},
      {&TMainFormOmbrelWin32::rbStd, L"Button", L"&UU", {78, 102, 144, 119}, false},
      {&TMainFormOmbrelWin32::rbBase64, L"Button", L"&Base64 (MIME)", {150, 102, 246, 119}, false},
      {&TMainFormOmbrelWin32::btnEncode, L"Button", L"&Encode", {259, 127, 325, 150}, true},
      {&TMainFormOmbrelWin32::btnDecode, L"Button", L"&Decode", {259, 157, 325, 180}, true},
      {&TMainFormOmbrelWin32::btnExit, L"Button", L"E&xit", {259, 187, 325, 210}, true},
      {&TMainFormOmbrelWin32::ProgressBar1, PROGRESS_CLASSW, L"", {10, 220, 325, 233}, true},
      {&TMainFormOmbrelWin32::imgAppIcon, L"Static", nullptr, {20, 137, 52, 169}, true},
      {&TMainFormOmbrelWin32::laAppTitle, L"Static", L"Ombrel", {59, 135, 119, 148}, false},
      {&TMainFormOmbrelWin32::laEMail, L"Static", L"ombrel@example.org", {92, 175, 203, 188}, false},
      {&TMainFormOmbrelWin32::laWeb, L"Static", L"www.example.org", {92, 188, 184, 201}, false},
      {&TMainFormOmbrelWin32::laMessage, L"Static", nullptr, {59, 149, 232, 201}, false},
      {&TMainFormOmbrelWin32::Bevel1, L"Static", L"", {10, 127, 249, 210}, true},
  };
  for (const TCase& c : cases) {
    const HWND control = (*Form).*c.Control;
    SCOPED_TRACE(WinText::Utf8FromWide(c.Caption ? c.Caption : L"(no caption)"));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), window);
    EXPECT_EQ(_wcsicmp(ClassOf(control).c_str(), c.Class), 0) << WinText::Utf8FromWide(ClassOf(control));
    if (c.Caption) {
      EXPECT_EQ(Text(control), c.Caption);
    }
    const RECT r = Placement(control);
    if (c.FixedSize) {
      EXPECT_TRUE(EqualRect(&r, &c.Designed))
          << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    } else {
      // Where designed, or further right only to clear the text before it;
      // never shorter than a line of its text, whatever the font (the
      // contact labels are a line of the about text high, which may be
      // less than designed).
      EXPECT_GE(r.left, c.Designed.left);
      EXPECT_LE(r.right, 335 - 10);
      EXPECT_GE(r.bottom - r.top, MetricsOf(control).tmHeight);
    }
    // No control answers for OK or Cancel: Enter and Esc stay the
    // window's to decide.
    EXPECT_NE(GetDlgCtrlID(control), IDOK);
    EXPECT_NE(GetDlgCtrlID(control), IDCANCEL);
    if (ClassOf(control) == L"Button") {
      const bool radio = control == Form->rbStd || control == Form->rbBase64;
      EXPECT_EQ(GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK,
                radio ? BS_AUTORADIOBUTTON : BS_PUSHBUTTON);
    }
  }
  EXPECT_EQ(Utf8Text(Form->laMessage),
            "Version 1.0 pre-alpha\r\nFree software with no warranty.\r\ne-mail:\r\nWeb:");
  EXPECT_NE(SendMessageW(Form->imgAppIcon, STM_GETICON, 0, 0), 0);
  EXPECT_EQ(SendMessageW(Form->rbStd, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(Form->ProgressBar1, PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(SendMessageW(Form->ProgressBar1, PBM_GETRANGE, FALSE, 0), 100);
}

TEST_F(Win32Window, EveryCaptionShowsWholeAndNothingOverlapsAtEachScale) {
  Open();
  for (const int dpi : {96, 192, 144}) {
    SCOPED_TRACE("at " + std::to_string(dpi) + " dpi");
    // Moved to a monitor of that scale, as the system tells the window.
    RECT proposed{0, 0, 800, 600};
    SendMessageW(Form->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&proposed));
    RECT client{};
    GetClientRect(Form->Handle(), &client);
    EXPECT_EQ(client.right, MulDiv(335, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(243, dpi, 96));
    const RECT source = Placement(Form->edSourceData);
    EXPECT_EQ(source.left, MulDiv(10, dpi, 96));
    EXPECT_EQ(source.right, MulDiv(249, dpi, 96));

    // The controls that show text of their own, and what they must not
    // cover; the about panel's labels lie in the bevel, the contact labels
    // beside the about text's lines.
    const std::vector<HWND> separate = {
        Form->laSourceData, Form->edSourceData, Form->btnBrowseSrc, Form->laNewData,
        Form->edNewData,    Form->btnBrowseDest, Form->Label3,      Form->rbStd,
        Form->rbBase64,     Form->btnEncode,     Form->btnDecode,   Form->btnExit,
        Form->ProgressBar1, Form->Bevel1};
    for (size_t i = 0; i < separate.size(); ++i)
      for (size_t j = i + 1; j < separate.size(); ++j)
        EXPECT_FALSE(Overlap(Placement(separate[i]), Placement(separate[j])))
            << Utf8Text(separate[i]) << " / " << Utf8Text(separate[j]);
    const RECT bevel = Placement(Form->Bevel1);
    for (HWND inside :
         {Form->imgAppIcon, Form->laAppTitle, Form->laMessage, Form->laEMail, Form->laWeb}) {
      RECT r = Placement(inside), both{};
      IntersectRect(&both, &r, &bevel);
      EXPECT_TRUE(EqualRect(&both, &r)) << Utf8Text(inside);
    }
    for (HWND a : {Form->imgAppIcon, Form->laAppTitle, Form->laEMail, Form->laWeb})
      for (HWND b : {Form->imgAppIcon, Form->laAppTitle, Form->laEMail, Form->laWeb})
        EXPECT_TRUE(a == b || !Overlap(Placement(a), Placement(b)))
            << Utf8Text(a) << " / " << Utf8Text(b);

    ExpectEveryTextWhole(*Form, dpi);
  }
}

// Current Windows's message font (Segoe UI 9) has taller lines than the
// window was drawn for, and a user may choose a larger one still: the about
// panel's title and four lines still fit inside the bevel, one under the
// other, and every text shows whole in a client area of the designed size
// (in a smaller size of the font where the largest would not fit).
TEST_F(Win32Window, TallerLinesOfTheSystemFontStayInsideTheBevel) {
  NONCLIENTMETRICSW saved{};
  saved.cbSize = sizeof saved;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof saved, &saved, 0));
  struct TRestore {
    NONCLIENTMETRICSW Metrics;
    ~TRestore() { SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof Metrics, &Metrics, 0); }
  } restore{saved};
  for (const LONG height : {-12L, -13L, -14L, -16L, -20L}) {
    NONCLIENTMETRICSW taller = saved;
    taller.lfMessageFont.lfHeight = height;
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof taller, &taller, 0));
    Open();
    const HDC dc = GetDC(Form->Handle());
    const HGDIOBJ old = SelectObject(
        dc, reinterpret_cast<HFONT>(SendMessageW(Form->laMessage, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(Form->Handle(), dc);
    SCOPED_TRACE("lines of " + std::to_string(metrics.tmHeight) + " px");

    // (Wine's fonts at these sizes are also wider than Segoe UI; only the
    // heights are what this is about.)
    const RECT bevel = Placement(Form->Bevel1);
    for (HWND inside : {Form->laAppTitle, Form->laMessage, Form->laEMail, Form->laWeb}) {
      const RECT r = Placement(inside);
      EXPECT_GT(r.top, bevel.top) << Utf8Text(inside);
      EXPECT_LT(r.bottom, bevel.bottom) << Utf8Text(inside);
    }
    const RECT title = Placement(Form->laAppTitle), message = Placement(Form->laMessage);
    EXPECT_GE(message.bottom - message.top, 4 * metrics.tmHeight);
    EXPECT_LE(title.top, message.top - metrics.tmHeight + metrics.tmInternalLeading)
        << "the title is drawn over the about text";
    ExpectEveryTextWhole(*Form, 96);
  }
}

int CALLBACK AddFamily(const LOGFONTW* Font, const TEXTMETRICW*, DWORD, LPARAM Families) {
  reinterpret_cast<std::set<std::wstring>*>(Families)->insert(Font->lfFaceName);
  return 1;
}

// The test command runs these tests once for each set of fonts, in a Wine
// prefix that sees that set alone (OMBREL_TEST_FONTS names it): each run
// sees its own fonts and none of what the machine has besides, and the
// window draws in another font in each.
TEST_F(Win32Window, EachRunSeesTheFontsItWasGiven) {
  const char* fonts = std::getenv("OMBREL_TEST_FONTS");
  if (!fonts)
    GTEST_SKIP() << "started without a set of fonts (the test command gives one)";
  const bool wine = std::string(fonts) == "wine";
  ASSERT_TRUE(wine || std::string(fonts) == "common") << fonts;

  std::set<std::wstring> families;
  const HDC screen = GetDC(nullptr);
  LOGFONTW all{};
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(screen, &all, AddFamily, reinterpret_cast<LPARAM>(&families), 0);
  ReleaseDC(nullptr, screen);
  for (const wchar_t* own : {L"Tahoma", L"Marlett"})
    EXPECT_EQ(families.count(own), wine ? 1u : 0u) << WinText::Utf8FromWide(own);
  for (const wchar_t* common : {L"Liberation Sans", L"Nimbus Sans", L"DejaVu Sans",
                                L"Droid Sans Fallback", L"Noto Mono"})
    EXPECT_EQ(families.count(common), wine ? 0u : 1u) << WinText::Utf8FromWide(common);

  // Tahoma draws as it measures; Liberation Sans at 11 pixels draws wider
  // than Wine measures it, on lines one pixel lower than designed.
  Open();
  const HDC dc = GetDC(Form->laWeb);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(Form->laWeb, WM_GETFONT, 0, 0)));
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  ReleaseDC(Form->laWeb, dc);
  EXPECT_STREQ(face, wine ? L"Tahoma" : L"Liberation Sans");
}

TEST_F(Win32Window, TabVisitsTheControlsInOrderAndAltLettersReachTheirs) {
  Open();
  SetFocus(Form->edSourceData);
  const std::vector<HWND> order = {Form->btnBrowseSrc, Form->edNewData, Form->btnBrowseDest,
                                   Form->rbStd,        Form->btnEncode, Form->btnDecode,
                                   Form->btnExit,      Form->edSourceData};
  for (HWND expected : order) {
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), expected) << Utf8Text(expected);
  }

  // A label's letter leads to its box, whose text is then all selected.
  Form->SetNewData("Z:\\some\\where.uue");
  Alt('n');
  EXPECT_EQ(GetFocus(), Form->edNewData);
  DWORD start = 0, end = 0;
  SendMessageW(Form->edNewData, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, Text(Form->edNewData).size());
  Alt('c');
  EXPECT_EQ(GetFocus(), Form->edSourceData);

  // A radio button's letter selects it, once; the destination follows, and
  // the chosen button becomes the group's tab stop.
  Alt('b');
  EXPECT_EQ(SendMessageW(Form->rbBase64, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(Form->rbStd, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(Utf8Text(Form->edNewData), "Z:\\some\\where.xxe");
  EXPECT_TRUE(GetWindowLongW(Form->rbBase64, GWL_STYLE) & WS_TABSTOP);
  EXPECT_FALSE(GetWindowLongW(Form->rbStd, GWL_STYLE) & WS_TABSTOP);
  Form->SetNewData("Z:\\kept.txt");
  Alt('b'); // already selected: nothing
  EXPECT_EQ(Utf8Text(Form->edNewData), "Z:\\kept.txt");
  Alt('u');
  EXPECT_EQ(Utf8Text(Form->edNewData), "Z:\\kept.uue");
  EXPECT_TRUE(Gui.Boxes.empty()) << ::testing::PrintToString(BoxTexts());
}

TEST_F(Win32Window, EnterClicksOnlyTheFocusedButtonAndEscDoesNothing) {
  struct TCase {
    const char* Name;
    HWND TMainFormOmbrelWin32::*Focus;
    WPARAM Key;
    std::vector<std::string> Boxes;
  };
  const TCase cases[] = {
      {"Enter on Encode", &TMainFormOmbrelWin32::btnEncode, VK_RETURN,
       {"app: You must select file to encode first."}},
      {"Enter on Decode", &TMainFormOmbrelWin32::btnDecode, VK_RETURN,
       {"app: You must select file to decode first."}},
      {"Enter in a box", &TMainFormOmbrelWin32::edSourceData, VK_RETURN, {}},
      {"Enter on a radio button", &TMainFormOmbrelWin32::rbStd, VK_RETURN, {}},
      {"Esc in a box", &TMainFormOmbrelWin32::edNewData, VK_ESCAPE, {}},
      {"Esc on Exit", &TMainFormOmbrelWin32::btnExit, VK_ESCAPE, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Gui.Boxes.clear();
    Open();
    SetFocus((*Form).*c.Focus);
    Press(c.Key);
    EXPECT_EQ(BoxTexts(), c.Boxes);
    EXPECT_TRUE(IsWindow(Form->Handle()));
  }

  // Enter on Exit closes the window.
  Open();
  const HWND window = Form->Handle();
  SetFocus(Form->btnExit);
  Press(VK_RETURN);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(Win32Window, KeyboardEncodeAndDecodeEndToEnd) {
  TScopedTempDir dir;
  const std::string source = dir / "photo.jpg";
  const std::string bytes = TestFiles::RandomBytes(200000, 15);
  TestFiles::WriteFile(source, bytes);

  // Started with the file, as the shell opens one: it is the source.
  Open({source});
  EXPECT_EQ(Utf8Text(Form->edSourceData), source);
  EXPECT_EQ(Utf8Text(Form->edNewData), "");
  Alt('n');
  Type(dir / "photo.uue");
  Alt('e');
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"window: Encoding of the file is completed"});
  EXPECT_EQ(Gui.Boxes[0].Caption, "Encoding is completed");
  EXPECT_EQ(Gui.Cursor, TCursorKind::Default);
  EXPECT_EQ(SendMessageW(Form->ProgressBar1, PBM_GETPOS, 0, 0), 0);

  // The same text the codec writes by itself.
  TOmbrel worker;
  worker.FSourceName = source;
  worker.FDestName = dir / "expected.uue";
  worker.Encode();
  EXPECT_EQ(TestFiles::ReadFile(dir / "photo.uue"), TestFiles::ReadFile(dir / "expected.uue"));

  // Back: the encoded file as the source, a new destination, Alt+D.
  Alt('c');
  Type(dir / "photo.uue"); // replaces the selected text
  Alt('n');
  Type(dir / "back.jpg");
  Alt('d');
  ASSERT_EQ(BoxTexts().back(), "window: Decoding of the file is completed");
  EXPECT_EQ(TestFiles::ReadFile(dir / "back.jpg"), bytes);

  // Base64 (MIME) by its letter; the typed destination follows the format.
  Alt('n');
  Type(dir / "photo.uue");
  Alt('b');
  EXPECT_EQ(Utf8Text(Form->edNewData), dir / "photo.xxe");
  Alt('c');
  Type(source);
  Alt('e');
  EXPECT_EQ(BoxTexts().back(), "window: Encoding of the file is completed");
  EXPECT_EQ(TestFiles::ReadFile(dir / "photo.xxe").rfind("begin-base64 ", 0), 0u);
}

TEST_F(Win32Window, SystemMenuCarriesTheAssociationOnce) {
  Open();
  const HWND window = Form->Handle();
  const HMENU menu = GetSystemMenu(window, FALSE);
  const int count = GetMenuItemCount(menu);
  // Opening the menu, however often, adds nothing.
  for (int i = 0; i < 3; ++i) {
    SendMessageW(window, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    SendMessageW(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, TRUE));
  }
  ASSERT_EQ(GetMenuItemCount(menu), count);
  ASSERT_GE(count, 2);

  MENUITEMINFOW separator{};
  separator.cbSize = sizeof separator;
  separator.fMask = MIIM_FTYPE;
  ASSERT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(count - 2), TRUE, &separator));
  EXPECT_TRUE(separator.fType & MFT_SEPARATOR);

  const UINT id = GetMenuItemID(menu, count - 1);
  EXPECT_EQ(id, TMainFormOmbrelWin32::AddToRegCommand);
  EXPECT_LT(id, 0xF000u);
  EXPECT_EQ(id & 0xF, 0u);
  wchar_t caption[64] = {};
  GetMenuStringW(menu, static_cast<UINT>(count - 1), caption, 64, MF_BYPOSITION);
  EXPECT_STREQ(caption, L"Associate .UUE extension with Ombrel");
  int entries = 0;
  for (int i = 0; i < count; ++i)
    entries += GetMenuItemID(menu, i) == id;
  EXPECT_EQ(entries, 1);

  // Chosen (the system passes its own bits in the low four), the entry
  // writes the association in the user's classes. The user's hive is a
  // scratch key here, so that no other test's entries are touched.
  const std::wstring scratch =
      L"Software\\OmbrelWindowTest-" + std::to_wstring(GetCurrentProcessId());
  HKEY user = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratch.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &user, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, user), ERROR_SUCCESS);
  SendMessageW(window, WM_SYSCOMMAND, id | 0x3, 0);
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  wchar_t value[64] = {};
  DWORD size = sizeof value;
  EXPECT_EQ(RegGetValueW(user, L"Software\\Classes\\.uue", nullptr, RRF_RT_REG_SZ, nullptr,
                         value, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(value, L"Ombrel.UUE.1");
  RegDeleteTreeW(user, nullptr);
  RegCloseKey(user);
  RegDeleteKeyW(HKEY_CURRENT_USER, scratch.c_str());
  HKEY machine = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Ombrel.UUE.1", 0, KEY_READ,
                          &machine),
            ERROR_SUCCESS);
  EXPECT_TRUE(Gui.Boxes.empty()) << ::testing::PrintToString(BoxTexts());

  // The system's own commands keep working beside it.
  SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(window));
  SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(window));
}

/// A drop of Paths as the shell hands it to a window.
HDROP DropOf(const std::vector<std::string>& Paths) {
  std::wstring list;
  for (const std::string& path : Paths)
    list += WinText::WideFromUtf8(path) + L'\0';
  list += L'\0';
  const size_t size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  const HGLOBAL memory = GlobalAlloc(GHND, size);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TEST_F(Win32Window, ADroppedFileBecomesTheSourceUnlessARunHoldsInput) {
  TScopedTempDir dir;
  const std::string file = dir / "notes.txt";
  const std::string more = dir / "more.txt";
  TestFiles::WriteFile(file, "hello\n");
  TestFiles::WriteFile(more, "hello\n");
  Open();
  EXPECT_TRUE(GetWindowLongW(Form->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

  struct TCase {
    const char* Name;
    std::vector<std::string> Paths;
    bool Held;
    std::string Source; ///< what the source box holds afterwards
  };
  const TCase cases[] = {
      // Several files are one set, in the order a listing shows them.
      {"two files", {file, more}, false, "\"" + more + "\" \"" + file + "\""},
      {"the same file twice", {file, file}, false, file},
      {"a file and a folder", {file, NameRules::PathString(dir.Path())}, false, ""},
      {"a folder", {NameRules::PathString(dir.Path())}, false, ""},
      {"during a run", {file}, true, ""},
      {"one file", {file}, false, file},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Form->SetSourceData("");
    Form->HoldInput(c.Held);
    SendMessageW(Form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf(c.Paths)), 0);
    Form->HoldInput(false);
    EXPECT_EQ(Utf8Text(Form->edSourceData), c.Source);
  }
  EXPECT_EQ(Utf8Text(Form->edNewData), dir / "notes.uue");
  EXPECT_EQ(GetFocus(), Form->edNewData);
}

/// A key pressed and released, as the keyboard gives it to the system.
void PressKey(WORD VirtualKey) {
  INPUT keys[2] = {};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = VirtualKey;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
}

TEST_F(Win32Window, HeldInputIsDroppedWhileTheWindowStillRepaints) {
  Open();
  SetFocus(Form->edSourceData);
  // The keyboard reaches the box while nothing holds it.
  PressKey('Y');
  MessageLoop::ProcessPending();
  ASSERT_EQ(Text(Form->edSourceData), L"y");
  Form->SetSourceData("");

  Form->HoldInput(true);
  // Keys and clicks that come during a run wait unread...
  PressKey('X');
  PostMessageW(Form->edSourceData, WM_CHAR, L'x', 1);
  PostMessageW(Form->btnExit, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  PostMessageW(Form->btnExit, WM_LBUTTONUP, 0, 0);
  // ...closing asks nothing and does nothing...
  SendMessageW(Form->Handle(), WM_CLOSE, 0, 0);
  SendMessageW(Form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  // ...while paints still come.
  InvalidateRect(Form->Handle(), nullptr, TRUE);
  Gui.KeepResponsive();
  EXPECT_FALSE(GetUpdateRect(Form->Handle(), nullptr, FALSE));
  EXPECT_TRUE(IsWindow(Form->Handle()));
  EXPECT_EQ(Text(Form->edSourceData), L"");

  // Released, the input that waited is gone, not replayed.
  Form->HoldInput(false);
  MessageLoop::ProcessPending();
  EXPECT_EQ(Text(Form->edSourceData), L"");
  EXPECT_TRUE(IsWindow(Form->Handle()));
  EXPECT_TRUE(Gui.Boxes.empty());
}

/// Keys pressed together and released in the other order, as the keyboard
/// gives them to the system.
void PressKeys(std::initializer_list<WORD> VirtualKeys) {
  std::vector<INPUT> keys;
  for (const WORD key : VirtualKeys) {
    INPUT down{};
    down.type = INPUT_KEYBOARD;
    down.ki.wVk = key;
    keys.push_back(down);
  }
  for (auto key = VirtualKeys.end(); key != VirtualKeys.begin();) {
    INPUT up{};
    up.type = INPUT_KEYBOARD;
    up.ki.wVk = *--key;
    up.ki.dwFlags = KEYEVENTF_KEYUP;
    keys.push_back(up);
  }
  SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
}

TEST_F(Win32Window, EscExitOrTheCloseBoxDuringARunAskWhetherToStop) {
  struct TCase {
    const char* Name;
    bool Encode;
    std::function<void(TMainFormOmbrelWin32&)> Gesture;
    bool Yes;
    bool Closes; ///< the window closes after the stop
  };
  const TCase cases[] = {
      {"Esc, Yes: the encode stops, the window stays", true,
       [](TMainFormOmbrelWin32&) { PressKey(VK_ESCAPE); }, true, false},
      {"the close box, Yes: the decode stops, the window closes", false,
       [](TMainFormOmbrelWin32& Form) {
         PostMessageW(Form.Handle(), WM_NCLBUTTONDOWN, HTCLOSE, 0);
       },
       true, true},
      {"a click on Exit, No: the encode goes on", true,
       [](TMainFormOmbrelWin32& Form) {
         PostMessageW(Form.btnExit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
         PostMessageW(Form.btnExit, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
       },
       false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScopedTempDir dir;
    TestFiles::WriteFile(dir / "in.bin", TestFiles::RandomBytes(3000 * 45, 8));
    if (!c.Encode) {
      TOmbrel worker;
      worker.FSourceName = dir / "in.bin";
      worker.FDestName = dir / "in.uue";
      worker.Encode();
    }
    TestFiles::WriteFile(dir / "out", "kept");
    Gui.Boxes.clear();
    Open();
    const HWND window = Form->Handle();
    Form->SetSourceData(dir / (c.Encode ? "in.bin" : "in.uue"));
    Form->SetNewData(dir / "out");
    Form->Form().PaintInterval = std::chrono::milliseconds(0);
    Gui.QuestionAnswers = {c.Yes};
    int pumps = 0;
    Gui.OnKeepResponsive = [&] {
      if (pumps++ == 0)
        c.Gesture(*Form);
      MessageLoop::ProcessNonInput();
    };
    SetFocus(c.Encode ? Form->btnEncode : Form->btnDecode);
    Press(VK_RETURN);
    Gui.OnKeepResponsive = [] { MessageLoop::ProcessNonInput(); };

    ASSERT_FALSE(Gui.Boxes.empty());
    EXPECT_EQ(Gui.Boxes[0].Kind, "question");
    EXPECT_EQ(Gui.Boxes[0].Text, c.Encode ? "Stop encoding?" : "Stop decoding?");
    if (c.Yes) {
      EXPECT_EQ(Gui.Boxes.size(), 1u);
      EXPECT_EQ(TestFiles::ReadFile(dir / "out"), "kept");
      size_t files = 0;
      for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files += entry.is_regular_file() ? 1 : 0;
      EXPECT_EQ(files, c.Encode ? 2u : 3u) << "nothing is left beside the destination";
    } else {
      ASSERT_EQ(BoxTexts(), (std::vector<std::string>{"question: Stop encoding?",
                                                      "window: Encoding of the file is completed"}));
      EXPECT_NE(TestFiles::ReadFile(dir / "out"), "kept");
    }
    EXPECT_EQ(IsWindow(window) != 0, !c.Closes);
    if (!c.Closes) {
      EXPECT_EQ(SendMessageW(Form->ProgressBar1, PBM_GETPOS, 0, 0), 0);
      EXPECT_EQ(Gui.Cursor, TCursorKind::Default);
    }
  }
}

TEST_F(Win32Window, ClipboardKeysAndTheLineEndsItem) {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "a.bin", "abc");
  Open();
  const HMENU menu = GetSystemMenu(Form->Handle(), FALSE);
  // The entries, with their keys, before the association; the check item
  // starts off and the window's command turns it on.
  struct TEntry {
    UINT Command;
    const wchar_t* Caption;
  };
  for (const TEntry& e : {TEntry{TMainFormOmbrelWin32::DecodeClipboardCommand,
                                 L"Decode text from the clipboard\tCtrl+Shift+V"},
                          TEntry{TMainFormOmbrelWin32::CopyEncodedCommand,
                                 L"Copy encoded text\tCtrl+Shift+C"},
                          TEntry{TMainFormOmbrelWin32::UnixLineEndsCommand,
                                 L"Unix line ends (LF)"}}) {
    wchar_t caption[80] = {};
    GetMenuStringW(menu, e.Command, caption, 80, MF_BYCOMMAND);
    EXPECT_STREQ(caption, e.Caption);
  }
  EXPECT_FALSE(GetMenuState(menu, TMainFormOmbrelWin32::UnixLineEndsCommand, MF_BYCOMMAND) &
               MF_CHECKED);
  SendMessageW(Form->Handle(), WM_SYSCOMMAND, TMainFormOmbrelWin32::UnixLineEndsCommand, 0);
  EXPECT_TRUE(GetMenuState(menu, TMainFormOmbrelWin32::UnixLineEndsCommand, MF_BYCOMMAND) &
              MF_CHECKED);

  // Ctrl+Shift+C in the source box: Base64 with LF onto the clipboard.
  Form->SetSourceData(dir / "a.bin");
  SendMessageW(Form->rbBase64, BM_CLICK, 0, 0);
  SetFocus(Form->edSourceData);
  PressKeys({VK_CONTROL, VK_SHIFT, 'C'});
  MessageLoop::ProcessPending();
  ASSERT_TRUE(Gui.Clipboard.has_value());
  EXPECT_EQ(Gui.Clipboard->substr(Gui.Clipboard->find('\n')), "\nYWJj\n====\n");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"window: The encoded text is on the clipboard"});

  // Ctrl+Shift+V in the destination box: decoded beside the source, and
  // the box's own paste does not happen.
  SetFocus(Form->edNewData);
  PressKeys({VK_CONTROL, VK_SHIFT, 'V'});
  MessageLoop::ProcessPending();
  EXPECT_EQ(TestFiles::ReadFile(dir / "a-1.bin"), "abc");
  EXPECT_EQ(Utf8Text(Form->edNewData), "");
  EXPECT_EQ(Gui.Boxes.back().Text, "Decoding of the file is completed\n" + (dir / "a-1.bin"));
}

TEST(Win32Services, ClipboardTextAndTheDocumentsFolder) {
  // The system's clipboard, as CF_UNICODETEXT, UTF-8 both ways.
  TGuiServicesWin32 services;
  const HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  struct TOwner final : IFormWindow, IWin32Window {
    HWND Window;
    explicit TOwner(HWND w) : Window(w) {}
    HWND Handle() const override { return Window; }
  } form(owner);
  const std::string text = "begin 644 b\xC3\xBCro.txt\r\n#86)C\r\n`\r\nend\r\n";
  ASSERT_TRUE(services.SetClipboardText(&form, text));
  ASSERT_TRUE(OpenClipboard(nullptr));
  const auto* wide = static_cast<const wchar_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::wstring(wide), WinText::WideFromUtf8(text));
  GlobalUnlock(GetClipboardData(CF_UNICODETEXT));
  CloseClipboard();
  EXPECT_EQ(services.ClipboardText(), std::optional<std::string>(text));
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(services.ClipboardText(), std::optional<std::string>());
  DestroyWindow(owner);

  wchar_t documents[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents)));
  EXPECT_EQ(services.HomeFolder(), WinText::Utf8FromWide(documents) + "\\");
}

/// What a real message box showed, read from inside its own loop, which
/// the box then leaves by its OK button.
struct TShownBox {
  std::wstring Caption, Text;
  HWND Owner = nullptr;
  int Shown = 0;
  int Press = IDOK; ///< the button the box is left by
};
TShownBox Shown;

BOOL CALLBACK FindBox(HWND Window, LPARAM) {
  wchar_t name[16] = {};
  GetClassNameW(Window, name, 16);
  if (std::wstring(name) != L"#32770" || !IsWindowVisible(Window))
    return TRUE;
  ++Shown.Shown;
  Shown.Caption = Text(Window);
  Shown.Text = Text(GetDlgItem(Window, 0xFFFF)); // the message's static text
  Shown.Owner = GetWindow(Window, GW_OWNER);
  PostMessageW(Window, WM_COMMAND, Shown.Press, 0);
  return FALSE;
}

void CALLBACK CloseBox(HWND, UINT, UINT_PTR Timer, DWORD) {
  if (!EnumThreadWindows(GetCurrentThreadId(), FindBox, 0))
    KillTimer(nullptr, Timer);
}

TEST_F(Win32Window, TheRealBoxesShowTheirTextsAndCaptions) {
  Open();
  TGuiServicesWin32 services;
  struct TCase {
    const char* Name;
    std::function<void()> Show;
    std::wstring Caption, Text;
  };
  const TCase cases[] = {
      {"error", [&] { services.AppMessageBox("You must select file to encode first.", "Error",
                                             TMsgIcon::Stop); },
       L"Error", L"You must select file to encode first."},
      {"completion", [&] { services.WindowMessageBox(Form.get(), "Encoding of the file is completed",
                                                     "Encoding is completed"); },
       L"Encoding is completed", L"Encoding of the file is completed"},
      {"notice", [&] { services.NoticeBox("C:\\mail.txt: no begin line"); }, L"Ombrel",
       L"C:\\mail.txt: no begin line"},
      {"failure", [&] { services.FailureBox("Cannot open file", "C:\\b\u00FCro\\x.uue"); },
       L"Ombrel", L"Cannot open file.\n\nC:\\b\u00FCro\\x.uue"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Shown = {};
    SetActiveWindow(Form->Handle());
    SetTimer(nullptr, 0, 20, CloseBox);
    c.Show(); // returns once the timer has pressed OK
    EXPECT_EQ(Shown.Shown, 1);
    EXPECT_EQ(Shown.Caption, c.Caption);
    EXPECT_EQ(Shown.Text, c.Text);
    // Over the window, which waits for it.
    EXPECT_EQ(Shown.Owner, Form->Handle());
  }

  // The offer of a text's other files: Yes or No.
  for (const int press : {IDYES, IDNO}) {
    Shown = {};
    Shown.Press = press;
    SetActiveWindow(Form->Handle());
    SetTimer(nullptr, 0, 20, CloseBox);
    EXPECT_EQ(services.QuestionBox(Form.get(), "Write them?", "More files"), press == IDYES);
    EXPECT_EQ(Shown.Shown, 1);
    EXPECT_EQ(Shown.Caption, L"More files");
    EXPECT_EQ(Shown.Text, L"Write them?");
    EXPECT_EQ(Shown.Owner, Form->Handle());
  }
}

/// ombrel.exe, beside this program.
std::wstring ProgramPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"ombrel.exe";
}

struct TProgramBox {
  DWORD Process;
  std::wstring Caption, Text;
};

BOOL CALLBACK FindProgramBox(HWND Window, LPARAM Data) {
  auto& box = *reinterpret_cast<TProgramBox*>(Data);
  DWORD process = 0;
  GetWindowThreadProcessId(Window, &process);
  if (process != box.Process || !IsWindowVisible(Window))
    return TRUE;
  box.Caption = Text(Window);
  box.Text = Text(GetDlgItem(Window, 0xFFFF));
  PostMessageW(Window, WM_COMMAND, IDOK, 0);
  return FALSE;
}

TEST(Win32Program, HelpAndVersionShowInABoxAndEndWithZero) {
  struct TCase {
    const wchar_t* Argument;
    std::wstring Starts; ///< how the box's text begins
  };
  const TCase cases[] = {{L"--version", L"ombrel 1.0 pre-alpha"},
                         {L"-V", L"ombrel 1.0 pre-alpha"},
                         {L"--help", L"Usage: ombrel [FILE]"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(WinText::Utf8FromWide(c.Argument));
    std::wstring command = L"\"" + ProgramPath() + L"\" " + c.Argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    TProgramBox box{process.dwProcessId, {}, {}};
    // The box shows within a few seconds; it is read and closed.
    for (int tries = 0; tries < 300 && box.Caption.empty(); ++tries) {
      if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0)
        break;
      EnumWindows(FindProgramBox, reinterpret_cast<LPARAM>(&box));
    }
    const bool ended = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
    if (!ended)
      TerminateProcess(process.hProcess, 99);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(box.Caption, L"Ombrel");
    EXPECT_EQ(box.Text.rfind(c.Starts, 0), 0u) << WinText::Utf8FromWide(box.Text);
  }
}

TEST(Win32Services, FilesTheDialogReturns) {
  // One file: its path, whatever the name proposed before left behind it.
  const std::wstring one(L"C:\\d\\a.uue\0ld-name.uue\0\0", 25);
  EXPECT_EQ(TGuiServicesWin32::DialogFiles(one, 5), std::vector<std::string>{"C:\\d\\a.uue"});
  // Several: the folder, then each name.
  const std::wstring several(L"C:\\d\0b.uue\0\u00E4.uue\0\0", 19);
  EXPECT_EQ(TGuiServicesWin32::DialogFiles(several, 5),
            (std::vector<std::string>{"C:\\d\\b.uue", "C:\\d\\\xC3\xA4.uue"}));
  // A drive's root ends in its separator already.
  const std::wstring root(L"C:\\\0a\0b\0\0", 10);
  EXPECT_EQ(TGuiServicesWin32::DialogFiles(root, 4),
            (std::vector<std::string>{"C:\\a", "C:\\b"}));
}

TEST(Win32Services, OpenFilterInTheSystemsForm) {
  EXPECT_EQ(TGuiServicesWin32::DialogFilter("a|b|c|d"), std::wstring(L"a\0b\0c\0d\0\0", 9));
  EXPECT_EQ(TGuiServicesWin32::DialogFilter("Programs|*.exe;*.dll|All Files|*"),
            std::wstring(L"Programs\0*.exe;*.dll\0All Files\0*\0\0", 34));
  EXPECT_EQ(TGuiServicesWin32::DialogFilter("Bilder|*.jpg|Fotos \xC3\xBC|*"),
            std::wstring(L"Bilder\0*.jpg\0Fotos \u00FC\0*\0\0", 24));
}

} // namespace
