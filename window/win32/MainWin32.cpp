#include "window/win32/MainWin32.h"

#include "window/win32/MessageLoop.h"

#include "window/core/FormDescription.h"

#include "files/FileApi.h"
#include "files/WinText.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using FormDescription::TControl;
using FormDescription::TKind;

constexpr const wchar_t* ClassName = L"TMainFormOmbrel";
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD WindowExStyle = 0;
constexpr DWORD Child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

/// The view's member that holds each control of the form.
struct TMember {
  const char* Name;
  HWND TMainFormOmbrelWin32::*Handle;
};
const TMember Members[] = {
    {"Bevel1", &TMainFormOmbrelWin32::Bevel1},
    {"laSourceData", &TMainFormOmbrelWin32::laSourceData},
    {"laNewData", &TMainFormOmbrelWin32::laNewData},
    {"laAppTitle", &TMainFormOmbrelWin32::laAppTitle},
    {"imgAppIcon", &TMainFormOmbrelWin32::imgAppIcon},
    {"laMessage", &TMainFormOmbrelWin32::laMessage},
    {"Label3", &TMainFormOmbrelWin32::Label3},
    {"laEMail", &TMainFormOmbrelWin32::laEMail},
    {"laWeb", &TMainFormOmbrelWin32::laWeb},
    {"edSourceData", &TMainFormOmbrelWin32::edSourceData},
    {"btnBrowseSrc", &TMainFormOmbrelWin32::btnBrowseSrc},
    {"edNewData", &TMainFormOmbrelWin32::edNewData},
    {"btnBrowseDest", &TMainFormOmbrelWin32::btnBrowseDest},
    {"btnEncode", &TMainFormOmbrelWin32::btnEncode},
    {"btnDecode", &TMainFormOmbrelWin32::btnDecode},
    {"btnExit", &TMainFormOmbrelWin32::btnExit},
    {"rbStd", &TMainFormOmbrelWin32::rbStd},
    {"rbBase64", &TMainFormOmbrelWin32::rbBase64},
    {"ProgressBar1", &TMainFormOmbrelWin32::ProgressBar1},
};

HWND TMainFormOmbrelWin32::*MemberFor(const TControl& Control) {
  for (const TMember& member : Members)
    if (std::string_view(member.Name) == Control.Name)
      return member.Handle;
  throw std::logic_error(std::string("The Win32 window has no member for ") + Control.Name);
}

/// The controls in the order the dialog manager wants them made: Tab and
/// the arrow keys follow it, and a label's Alt letter reaches the control
/// that comes after the label. So first the controls Tab visits, in tab
/// order, each after the labels that lead to it; then the others, the one
/// made last first, as the system lays a control made earlier over those
/// made after it (the about text under the contact labels, the bevel
/// under everything).
std::vector<const TControl*> DialogOrder() {
  std::vector<const TControl*> tabbed, rest;
  for (const TControl& control : FormDescription::Controls())
    (control.TabOrder >= 0 ? tabbed : rest).push_back(&control);
  std::sort(tabbed.begin(), tabbed.end(),
            [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
  std::vector<const TControl*> order;
  for (const TControl* control : tabbed) {
    for (const TControl* label : rest)
      if (label->FocusControl == std::string_view(control->Name))
        order.push_back(label);
    order.push_back(control);
  }
  for (auto label = rest.rbegin(); label != rest.rend(); ++label)
    if (!*(*label)->FocusControl)
      order.push_back(*label);
  return order;
}

/// The Win32 control of each kind: its class, styles and extended styles.
/// Each control starts a group, but for a radio button after another;
/// only the selected radio button is a tab stop (the buttons move it
/// themselves as the choice changes).
struct TWin32Control {
  const wchar_t* Class;
  DWORD Style;
  DWORD ExStyle;
};
TWin32Control Win32Control(const TControl& Control, bool AfterRadio) {
  switch (Control.Kind) {
  case TKind::Label:
    // Only a label that leads to a control has an Alt letter.
    return {WC_STATICW, WS_GROUP | (*Control.FocusControl ? 0u : DWORD{SS_NOPREFIX}), 0};
  case TKind::Edit:
    return {WC_EDITW, WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
  case TKind::Button:
    return {WC_BUTTONW, WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON, 0};
  case TKind::Radio:
    return {WC_BUTTONW,
            (AfterRadio ? 0u : DWORD{WS_GROUP}) | (Control.Selected ? DWORD{WS_TABSTOP} : 0u) |
                BS_AUTORADIOBUTTON,
            0};
  case TKind::Image:
    return {WC_STATICW, WS_GROUP | SS_ICON | SS_CENTERIMAGE, 0};
  case TKind::Bevel:
    return {WC_STATICW, WS_GROUP | SS_ETCHEDFRAME, 0};
  case TKind::ProgressBar:
    return {PROGRESS_CLASSW, WS_GROUP, 0};
  }
  throw std::logic_error("A kind of control the Win32 window does not know");
}

/// Identifiers from here on, in the order above: clear of OK and Cancel.
constexpr int FirstId = 100;

/// A function of user32 that older systems lack; null there.
template <class F> F User32Function(const char* Name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), Name)));
}

UINT ScreenDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT WindowDpi(HWND Window) {
  static const auto getDpi = User32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (getDpi)
    if (const UINT dpi = getDpi(Window))
      return dpi;
  return ScreenDpi();
}

/// The system's message font at Dpi.
LOGFONTW MessageFont(UINT Dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  static const auto forDpi =
      User32Function<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi");
  if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, Dpi))
    return metrics.lfMessageFont;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    LOGFONTW fallback{};
    fallback.lfHeight = -MulDiv(8, static_cast<int>(Dpi), 72);
    lstrcpynW(fallback.lfFaceName, L"MS Shell Dlg 2", LF_FACESIZE);
    return fallback;
  }
  // Given at the system's scale.
  metrics.lfMessageFont.lfHeight =
      MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(Dpi), static_cast<int>(ScreenDpi()));
  return metrics.lfMessageFont;
}

std::wstring WindowText(HWND Window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
  return text;
}

/// Measures texts as the window's controls draw them, on the window's
/// screen.
class TTextMeasure {
public:
  explicit TTextMeasure(HWND Window) : FWindow(Window), FDC(GetDC(Window)) {}
  ~TTextMeasure() { ReleaseDC(FWindow, FDC); }
  TTextMeasure(const TTextMeasure&) = delete;
  TTextMeasure& operator=(const TTextMeasure&) = delete;

  TEXTMETRICW Metrics(HFONT Font) const {
    const HGDIOBJ old = SelectObject(FDC, Font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(FDC, &metrics);
    SelectObject(FDC, old);
    return metrics;
  }

  /// The height of one line of text in Font.
  int LineHeight(HFONT Font) const { return Metrics(Font).tmHeight; }

  /// How wide Text shows on one line in Font (Format DT_NOPREFIX where "&"
  /// marks no letter): the larger of the width the system gives for it and
  /// the width its drawn pixels take. Wine draws some hinted fonts wider
  /// than it measures them (Liberation Sans at 11 pixels draws
  /// "www.example.org" 91 pixels wide and measures it at 87), and a label
  /// of the measured width would cut the text's end.
  int Width(HFONT Font, const std::wstring& Text, UINT Format = 0) const {
    const UINT format = DT_SINGLELINE | DT_NOCLIP | Format;
    const int length = static_cast<int>(Text.size());
    const HGDIOBJ old = SelectObject(FDC, Font);
    RECT measured{0, 0, 0, 0};
    DrawTextW(FDC, Text.c_str(), length, &measured, format | DT_CALCRECT);
    TEXTMETRICW metrics{};
    GetTextMetricsW(FDC, &metrics);
    SelectObject(FDC, old);

    // Drawn black on white, with room for glyphs that reach past their
    // advance.
    const int width = static_cast<int>(measured.right) + 2 * metrics.tmHeight + 2;
    const int height = std::max<int>(static_cast<int>(measured.bottom), metrics.tmHeight) + 1;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const std::unique_ptr<std::remove_pointer_t<HBITMAP>, decltype(&DeleteObject)> bitmap(
        CreateDIBSection(FDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0), &DeleteObject);
    const std::unique_ptr<std::remove_pointer_t<HDC>, decltype(&DeleteDC)> memory(
        CreateCompatibleDC(FDC), &DeleteDC);
    if (!bitmap || !memory || !bits)
      return measured.right;
    const HGDIOBJ oldBitmap = SelectObject(memory.get(), bitmap.get());
    const HGDIOBJ oldFont = SelectObject(memory.get(), Font);
    RECT all{0, 0, width, height};
    FillRect(memory.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(memory.get(), RGB(0, 0, 0));
    SetBkMode(memory.get(), TRANSPARENT);
    DrawTextW(memory.get(), Text.c_str(), length, &all, format);
    GdiFlush();
    int inked = 0;
    const auto* pixels = static_cast<const DWORD*>(bits);
    for (int x = width - 1; x >= 0 && !inked; --x)
      for (int y = 0; y < height; ++y)
        if ((pixels[y * width + x] & 0xFFFFFF) != 0xFFFFFF) {
          inked = x + 1;
          break;
        }
    SelectObject(memory.get(), oldFont);
    SelectObject(memory.get(), oldBitmap);
    return std::max<int>(measured.right, inked);
  }

private:
  HWND FWindow;
  HDC FDC;
};

/// Place at Dpi, as the window puts its controls.
RECT Scaled(const FormDescription::TRect& Place, UINT Dpi) {
  auto scale = [Dpi](int Pixels) { return MulDiv(Pixels, static_cast<int>(Dpi), 96); };
  return {scale(Place.Left), scale(Place.Top), scale(Place.Left) + scale(Place.Width),
          scale(Place.Top) + scale(Place.Height)};
}

/// Whether Control is one of the about panel's: it lies inside the bevel.
bool InAboutPanel(const TControl& Control) {
  const FormDescription::TRect bevel = FormDescription::Control("Bevel1").Place;
  const FormDescription::TRect& place = Control.Place;
  return Control.Kind != TKind::Bevel && place.Left >= bevel.Left && place.Top >= bevel.Top &&
         place.Right() <= bevel.Right() && place.Bottom() <= bevel.Bottom();
}

struct TFontDeleter {
  void operator()(HFONT Font) const { DeleteObject(Font); }
};
using TFont = std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDeleter>;

TFont MakeFont(LOGFONTW Font, bool Bold) {
  if (Bold)
    Font.lfWeight = FW_BOLD;
  return TFont(CreateFontIndirectW(&Font));
}

/// Makes Font the next smaller size; false when it is already of the least
/// the window takes, a few pixels.
bool Shrink(LOGFONTW& Font, UINT Dpi) {
  if (std::abs(Font.lfHeight) <= MulDiv(6, static_cast<int>(Dpi), 96))
    return false;
  // The sign as LOGFONT's: negative for the height of the characters,
  // positive for that of the lines.
  Font.lfHeight += Font.lfHeight < 0 ? 1 : -1;
  return true;
}

/// The form laid out at a scale: its fonts and each control's place.
struct TLayout {
  TFont Font, BoldFont;
  /// The about panel's labels': the form's, or a smaller size of it.
  TFont AboutFont, AboutBoldFont;
  /// In the order of FormDescription::Controls().
  std::vector<RECT> Places;
  /// Whether every control of a fixed size holds its text.
  bool Fits = true;

  RECT& Place(std::string_view Name) {
    const auto controls = FormDescription::Controls();
    for (size_t i = 0; i < controls.size(); ++i)
      if (controls[i].Name == Name)
        return Places[i];
    throw std::logic_error("The form has no control " + std::string(Name));
  }
};

/// Lays out the about panel in Layout's about fonts: the bold title, the
/// four lines of the about text and the contact labels beside the last
/// two. Returns whether they all fit inside the bevel, each whole.
bool LayOutAboutPanel(const TTextMeasure& Measure, TLayout& Layout, UINT Dpi) {
  using FormDescription::Control;
  auto Scale = [Dpi](int Pixels) { return MulDiv(Pixels, static_cast<int>(Dpi), 96); };
  const HFONT font = Layout.AboutFont.get(), bold = Layout.AboutBoldFont.get();
  const RECT bevel = Scaled(Control("Bevel1").Place, Dpi);
  const RECT inside{bevel.left + Scale(2), bevel.top + Scale(2), bevel.right - Scale(2),
                    bevel.bottom - Scale(2)};
  const TEXTMETRICW metrics = Measure.Metrics(font);
  const int line = metrics.tmHeight;

  // The four lines, as wide as the widest; a font with taller lines than
  // designed (Segoe UI's) lifts them, and the title above them, so that
  // both stay inside the bevel.
  int widest = 0;
  for (const std::string& text : FormDescription::AboutLines())
    widest = std::max(widest, Measure.Width(font, WinText::WideFromUtf8(text), DT_NOPREFIX));
  RECT& message = Layout.Place("laMessage");
  message = Scaled(Control("laMessage").Place, Dpi);
  const int lift = std::max<int>(0, message.top + 4 * line - inside.bottom);
  message.top -= lift;
  message.right = std::min<int>(std::max<int>(message.right, message.left + widest + Scale(2)),
                                inside.right);
  message.bottom = std::min<int>(std::max<int>(message.bottom - lift, message.top + 4 * line),
                                 inside.bottom);
  RECT& title = Layout.Place("laAppTitle");
  title = Scaled(Control("laAppTitle").Place, Dpi);
  const int titleHeight = std::max<int>(title.bottom - title.top, Measure.LineHeight(bold));
  if (lift)
    title.top =
        std::max<int>(inside.top, std::min<int>(title.top, message.top - titleHeight));
  title.right = title.left +
                Measure.Width(bold, WinText::WideFromUtf8(Control("laAppTitle").Caption),
                              DT_NOPREFIX) +
                Scale(2);
  title.bottom = title.top + titleHeight;

  // The contact labels beside their lines.
  bool fits = message.left + widest <= inside.right && message.top >= inside.top &&
              // The title may reach into the first line's leading, where no
              // letter of "Version" draws.
              title.bottom <= message.top + metrics.tmInternalLeading;
  int contactLeft = 0;
  for (const TControl& contact : FormDescription::Controls()) {
    if (contact.AboutLine < 0)
      continue;
    if (!contactLeft)
      contactLeft = FormDescription::ContactTextLeft(
          Scale(contact.Place.Left), message.left, [&](const std::string& Text) {
            return Measure.Width(font, WinText::WideFromUtf8(Text), DT_NOPREFIX);
          });
    RECT& place = Layout.Place(contact.Name);
    place.left = contactLeft;
    place.top = FormDescription::ContactTop(contact, message.top, line);
    place.right = contactLeft +
                  Measure.Width(font, WinText::WideFromUtf8(contact.Caption), DT_NOPREFIX) +
                  Scale(2);
    place.bottom = place.top + line;
    fits = fits && place.right <= inside.right;
  }
  return fits;
}

/// The form at Dpi in Font, the message font or a smaller size of it.
TLayout LayOut(const TTextMeasure& Measure, const LOGFONTW& Font, UINT Dpi) {
  auto Scale = [Dpi](int Pixels) { return MulDiv(Pixels, static_cast<int>(Dpi), 96); };
  TLayout layout;
  layout.Font = MakeFont(Font, false);
  layout.BoldFont = MakeFont(Font, true);
  const HFONT font = layout.Font.get();
  for (const TControl& control : FormDescription::Controls())
    layout.Places.push_back(Scaled(control.Place, Dpi));
  const int line = Measure.LineHeight(font);

  for (const TControl& control : FormDescription::Controls()) {
    RECT& place = layout.Place(control.Name);
    const std::wstring caption = WinText::WideFromUtf8(control.Caption);
    if (control.Kind == TKind::Label && !InAboutPanel(control)) {
      // Single-line labels take the width of their text, and the height of
      // a line when the font is taller than designed.
      const UINT format = *control.FocusControl ? 0 : DT_NOPREFIX;
      place.right = place.left + Measure.Width(font, caption, format) + Scale(2);
      place.bottom = place.top + std::max<int>(place.bottom - place.top, line);
    } else if (control.Kind == TKind::Button) {
      // Buttons hold their caption inside their edges.
      const int edge = Scale(3);
      layout.Fits = layout.Fits &&
                    Measure.Width(font, caption) <= place.right - place.left - 2 * edge &&
                    line <= place.bottom - place.top - 2 * edge;
    } else if (control.Kind == TKind::Edit) {
      layout.Fits = layout.Fits && line <= place.bottom - place.top - Scale(4);
    }
  }

  // A radio button as wide as its text beside the mark, the first right of
  // "Encode type:", the second after the first; they have the row to
  // themselves up to the window's margin.
  const int mark = GetSystemMetrics(SM_CXMENUCHECK) * static_cast<int>(Dpi) /
                       static_cast<int>(ScreenDpi()) + Scale(6);
  int radioLeft = layout.Place("Label3").right + Scale(6);
  for (const TControl& control : FormDescription::Controls()) {
    if (control.Kind != TKind::Radio)
      continue;
    RECT& place = layout.Place(control.Name);
    const int width = std::max<int>(
        place.right - place.left, mark + Measure.Width(font, WinText::WideFromUtf8(control.Caption)));
    place.left = std::max<int>(radioLeft, place.left);
    place.right = place.left + width;
    place.bottom = place.top + std::max<int>(place.bottom - place.top, line);
    radioLeft = place.right + Scale(6);
    layout.Fits = layout.Fits && place.right <= Scale(FormDescription::ClientWidth - 10);
  }

  // The about panel in the form's font, or a smaller size of it where its
  // texts would not fit inside the bevel.
  LOGFONTW about = Font;
  do {
    layout.AboutFont = MakeFont(about, false);
    layout.AboutBoldFont = MakeFont(about, true);
  } while (!LayOutAboutPanel(Measure, layout, Dpi) && Shrink(about, Dpi));
  return layout;
}

void RegisterClassOnce(HINSTANCE Instance, WNDPROC Proc) {
  WNDCLASSEXW wc{};
  if (GetClassInfoExW(Instance, ClassName, &wc))
    return;
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = Instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = ClassName;
  RegisterClassExW(&wc);
}

} // namespace

TMainFormOmbrelWin32::TMainFormOmbrelWin32(IGuiServices& Services,
                                           std::vector<std::string> Arguments)
    : FForm(*this, Services, std::move(Arguments)) {
  BuildForm();
  // The creation event: the caption and the icon are the window's, the
  // rest is the form's.
  FForm.FormCreate();
}

TMainFormOmbrelWin32::~TMainFormOmbrelWin32() {
  HoldInput(false);
  if (FHandle)
    DestroyWindow(FHandle);
  if (FAccelerators) {
    MessageLoop::SetAccelerators(nullptr);
    DestroyAcceleratorTable(FAccelerators);
  }
  FreeGdi();
}

void TMainFormOmbrelWin32::FreeGdi() {
  for (HFONT* font : {&FFont, &FBoldFont, &FAboutFont, &FAboutBoldFont})
    if (*font)
      DeleteObject(std::exchange(*font, nullptr));
  for (HICON* icon : {&FIcon, &FBigIcon, &FSmallIcon})
    if (*icon)
      DestroyIcon(std::exchange(*icon, nullptr));
}

void TMainFormOmbrelWin32::BuildForm() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterClassOnce(instance, &WindowProc);
  // The caption is the application's title from the first moment.
  CreateWindowExW(WindowExStyle, ClassName, TGuiServicesWin32::Title, WindowStyle, CW_USEDEFAULT,
                  CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
  if (!FHandle)
    throw std::runtime_error("The window could not be created (error " +
                             std::to_string(GetLastError()) + ")");

  int id = FirstId;
  bool afterRadio = false;
  for (const TControl* control : DialogOrder()) {
    const TWin32Control kind = Win32Control(*control, afterRadio);
    afterRadio = control->Kind == TKind::Radio;
    const std::wstring caption =
        WinText::WideFromUtf8(control->Look & FormDescription::About
                                  ? FormDescription::AboutText("\r\n")
                                  : std::string(control->Caption));
    this->*MemberFor(*control) =
        CreateWindowExW(kind.ExStyle, kind.Class, caption.c_str(), Child | kind.Style, 0, 0, 0, 0,
                        FHandle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance,
                        nullptr);
    if (control->Selected)
      SendMessageW(this->*MemberFor(*control), BM_SETCHECK, BST_CHECKED, 0);
  }
  SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, FormDescription::ProgressMax);
  SendMessageW(ProgressBar1, PBM_SETPOS, 0, 0);

  // The system menu's own entries, once, after the standard ones: the
  // clipboard's commands with their keys and the check item, then the
  // association, last.
  const HMENU system = GetSystemMenu(FHandle, FALSE);
  auto withKeys = [](const char* Caption, const char* Keys) {
    return WinText::WideFromUtf8(std::string(Caption) + '\t' + Keys);
  };
  AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(system, MF_STRING, DecodeClipboardCommand,
              withKeys(FormDescription::DecodeClipboardCaption,
                       FormDescription::DecodeClipboardKeys)
                  .c_str());
  AppendMenuW(system, MF_STRING, CopyEncodedCommand,
              withKeys(FormDescription::CopyEncodedCaption, FormDescription::CopyEncodedKeys)
                  .c_str());
  AppendMenuW(system, MF_STRING | MF_UNCHECKED, UnixLineEndsCommand,
              WinText::WideFromUtf8(FormDescription::UnixLineEndsCaption).c_str());
  AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(system, MF_STRING, AddToRegCommand,
              WinText::WideFromUtf8(FormDescription::AddToRegCaption).c_str());
  ACCEL keys[] = {
      {FVIRTKEY | FCONTROL | FSHIFT, 'V', static_cast<WORD>(DecodeClipboardCommand)},
      {FVIRTKEY | FCONTROL | FSHIFT, 'C', static_cast<WORD>(CopyEncodedCommand)},
  };
  FAccelerators = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
  MessageLoop::SetAccelerators(FAccelerators);

  DragAcceptFiles(FHandle, TRUE);
  MessageLoop::SetDialogWindow(FHandle);
  ApplyDpi(WindowDpi(FHandle));
}

int TMainFormOmbrelWin32::Scale(int Pixels) const {
  return MulDiv(Pixels, static_cast<int>(FDpi), 96);
}

SIZE TMainFormOmbrelWin32::WindowSize() const {
  RECT r{0, 0, Scale(ClientWidth), Scale(ClientHeight)};
  static const auto adjustForDpi =
      User32Function<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (!adjustForDpi || !adjustForDpi(&r, WindowStyle, FALSE, WindowExStyle, FDpi))
    AdjustWindowRectEx(&r, WindowStyle, FALSE, WindowExStyle);
  return {r.right - r.left, r.bottom - r.top};
}

void TMainFormOmbrelWin32::ApplyDpi(UINT Dpi) {
  FDpi = Dpi;
  // The old fonts and icons go once the new ones are in place.
  struct TOld {
    HFONT Fonts[4];
    HICON Icons[3];
    ~TOld() {
      for (HFONT font : Fonts)
        if (font)
          DeleteObject(font);
      for (HICON icon : Icons)
        if (icon)
          DestroyIcon(icon);
    }
  } old{{FFont, FBoldFont, FAboutFont, FAboutBoldFont}, {FIcon, FBigIcon, FSmallIcon}};

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  auto loadIcon = [&](int Size) {
    return static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, Size, Size, 0));
  };
  FIcon = loadIcon(Scale(32));
  FBigIcon = loadIcon(Scale(GetSystemMetrics(SM_CXICON) * 96 / static_cast<int>(ScreenDpi())));
  FSmallIcon = loadIcon(Scale(GetSystemMetrics(SM_CXSMICON) * 96 / static_cast<int>(ScreenDpi())));
  SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FBigIcon));
  SendMessageW(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(FSmallIcon));
  SendMessageW(imgAppIcon, STM_SETICON, reinterpret_cast<WPARAM>(FIcon), 0);

  // The message font, or a smaller size of it where a control of a fixed
  // size would not show its text whole: the client area stays as designed,
  // whatever font the system has.
  const TTextMeasure measure(FHandle);
  LOGFONTW font = MessageFont(Dpi);
  TLayout layout = LayOut(measure, font, Dpi);
  while (!layout.Fits && Shrink(font, Dpi))
    layout = LayOut(measure, font, Dpi);
  FFont = layout.Font.release();
  FBoldFont = layout.BoldFont.release();
  FAboutFont = layout.AboutFont.release();
  FAboutBoldFont = layout.AboutBoldFont.release();

  const auto controls = FormDescription::Controls();
  for (size_t i = 0; i < controls.size(); ++i) {
    const TControl& control = controls[i];
    const bool bold = control.Look & FormDescription::Bold;
    const HFONT shown = InAboutPanel(control) ? (bold ? FAboutBoldFont : FAboutFont)
                                              : (bold ? FBoldFont : FFont);
    const HWND handle = this->*MemberFor(control);
    SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(shown), FALSE);
    const RECT& place = layout.Places[i];
    MoveWindow(handle, place.left, place.top, place.right - place.left, place.bottom - place.top,
               FALSE);
  }
  InvalidateRect(FHandle, nullptr, TRUE);
}

void TMainFormOmbrelWin32::Show(int ShowCommand) {
  const SIZE size = WindowSize();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(FHandle, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const int left = work.left + (work.right - work.left - size.cx) / 2;
  const int top = work.top + (work.bottom - work.top - size.cy) / 2;
  Place(left, top);
  ShowWindow(FHandle, ShowCommand);
  UpdateWindow(FHandle);
}

void TMainFormOmbrelWin32::Place(int Left, int Top) {
  const SIZE size = WindowSize();
  SetWindowPos(FHandle, nullptr, Left, Top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame the system really draws may differ from the one computed
  // for this scale (a system that scales no frame): the client area is what
  // must come out right.
  RECT client{};
  GetClientRect(FHandle, &client);
  const int wrongWidth = Scale(ClientWidth) - client.right;
  const int wrongHeight = Scale(ClientHeight) - client.bottom;
  if (wrongWidth || wrongHeight)
    SetWindowPos(FHandle, nullptr, 0, 0, size.cx + wrongWidth, size.cy + wrongHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

LRESULT CALLBACK TMainFormOmbrelWin32::WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  if (Message == WM_NCCREATE) {
    auto* self = static_cast<TMainFormOmbrelWin32*>(
        reinterpret_cast<const CREATESTRUCTW*>(L)->lpCreateParams);
    self->FHandle = Window;
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TMainFormOmbrelWin32*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (!self)
    return DefWindowProcW(Window, Message, W, L);
  return self->HandleMessage(Message, W, L);
}

LRESULT TMainFormOmbrelWin32::HandleMessage(UINT Message, WPARAM W, LPARAM L) {
  switch (Message) {
  case WM_COMMAND: {
    const int id = LOWORD(W);
    if (HIWORD(W) == 1 && !L) { // a key of the table
      if (!FInputHeld)
        MenuCommand(static_cast<UINT>(id));
      return 0;
    }
    // Enter and Esc, as the dialog manager turns them into OK and Cancel:
    // Enter clicks the push button that has the focus, and nothing else
    // does anything.
    if (id == IDOK) {
      const HWND focus = GetFocus();
      for (HWND button : {btnBrowseSrc, btnBrowseDest, btnEncode, btnDecode, btnExit})
        if (focus == button)
          Clicked(button);
      return 0;
    }
    if (id == IDCANCEL)
      return 0;
    if (HIWORD(W) == BN_CLICKED && L)
      Clicked(reinterpret_cast<HWND>(L));
    return 0;
  }
  case WM_NEXTDLGCTL: {
    // The dialog manager's focus moves (a label's Alt letter, arrow keys),
    // as a dialog box takes them: to the control named, or the next or
    // previous tab stop; a box that takes the focus so selects its text.
    HWND next = reinterpret_cast<HWND>(W);
    if (!LOWORD(L))
      next = GetNextDlgTabItem(FHandle, GetFocus(), W != 0);
    if (next) {
      if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(next, EM_SETSEL, 0, -1);
      SetFocus(next);
    }
    return 0;
  }
  case WM_SYSCOMMAND:
    if (FInputHeld && (W & 0xFFF0) == SC_CLOSE) {
      FForm.StopRequested(true);
      return 0;
    }
    if (FInputHeld && (W & 0xFFF0) < 0xF000)
      return 0;
    if (MenuCommand(static_cast<UINT>(W & 0xFFF0)))
      return 0;
    break;
  case WM_CLOSE:
    if (FInputHeld)
      FForm.StopRequested(true); // asked at the run's next look at the clock
    else
      DestroyWindow(FHandle);
    return 0;
  case WM_ENDSESSION:
    // The session ends (logoff, shutdown) and the process with it, maybe in
    // the middle of a run: the file being written beside the destination
    // goes, and the destination stays as it was.
    if (W)
      FileApi::RemovePendingReplacements();
    return 0;
  case WM_DESTROY:
    MessageLoop::ForgetDialogWindow(FHandle);
    PostQuitMessage(0);
    return 0;
  case WM_NCDESTROY: {
    const HWND window = std::exchange(FHandle, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return DefWindowProcW(window, Message, W, L);
  }
  case WM_DROPFILES:
    DropFiles(reinterpret_cast<HDROP>(W));
    return 0;
  case WM_ACTIVATE:
    // The focus comes back to the control that had it, as in a dialog.
    if (LOWORD(W) == WA_INACTIVE) {
      const HWND focus = GetFocus();
      if (focus && IsChild(FHandle, focus))
        FFocus = focus;
    } else {
      SetFocus(FFocus && IsWindow(FFocus) ? FFocus : edSourceData);
    }
    return 0;
  case WM_SETCURSOR:
    if (TGuiServicesWin32::BusyCursor()) {
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      return TRUE;
    }
    break;
  case WM_CTLCOLORSTATIC: {
    // Labels in the button-text colour, the contact labels in the highlight
    // colour, all on the window's face.
    const HDC dc = reinterpret_cast<HDC>(W);
    const HWND control = reinterpret_cast<HWND>(L);
    const bool contact = control == laEMail || control == laWeb;
    SetTextColor(dc, GetSysColor(contact ? COLOR_HIGHLIGHT : COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    if (contact)
      SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  case WM_DPICHANGED: {
    ApplyDpi(HIWORD(W));
    // Where the system proposes, at the client size of this scale.
    const RECT* proposed = reinterpret_cast<const RECT*>(L);
    Place(proposed->left, proposed->top);
    return 0;
  }
  default:
    break;
  }
  return DefWindowProcW(FHandle, Message, W, L);
}

bool TMainFormOmbrelWin32::MenuCommand(UINT Command) {
  switch (Command) {
  case AddToRegCommand:
    Run(&TMainFormOmbrel::item_AddToRegClick);
    return true;
  case DecodeClipboardCommand:
    Run(&TMainFormOmbrel::item_DecodeClipboardClick);
    return true;
  case CopyEncodedCommand:
    Run(&TMainFormOmbrel::item_CopyEncodedClick);
    return true;
  case UnixLineEndsCommand:
    FUnixLineEnds = !FUnixLineEnds;
    CheckMenuItem(GetSystemMenu(FHandle, FALSE), UnixLineEndsCommand,
                  MF_BYCOMMAND | (FUnixLineEnds ? MF_CHECKED : MF_UNCHECKED));
    return true;
  default:
    return false;
  }
}

void TMainFormOmbrelWin32::HeldInput(const MSG& Msg) {
  if (!FHandle || (Msg.hwnd != FHandle && !IsChild(FHandle, Msg.hwnd)))
    return;
  switch (Msg.message) {
  case WM_KEYDOWN:
    if (Msg.wParam == VK_ESCAPE)
      FForm.StopRequested(false);
    break;
  case WM_SYSKEYDOWN:
    if (Msg.wParam == VK_F4) // Alt+F4 closes
      FForm.StopRequested(true);
    break;
  case WM_LBUTTONUP: {
    RECT inside{};
    GetClientRect(btnExit, &inside);
    const POINT at{GET_X_LPARAM(Msg.lParam), GET_Y_LPARAM(Msg.lParam)};
    if (Msg.hwnd == btnExit && PtInRect(&inside, at))
      FForm.StopRequested(true);
    break;
  }
  case WM_NCLBUTTONDOWN:
    if (Msg.hwnd == FHandle && Msg.wParam == HTCLOSE)
      FForm.StopRequested(true);
    break;
  default:
    break;
  }
}

void TMainFormOmbrelWin32::Run(void (TMainFormOmbrel::*Handler)()) {
  FForm.Guarded([this, Handler] { (FForm.*Handler)(); });
}

void TMainFormOmbrelWin32::Clicked(HWND Control) {
  if (Control == btnExit)
    Run(&TMainFormOmbrel::btnExitClick);
  else if (Control == btnDecode)
    Run(&TMainFormOmbrel::btnDecodeClick);
  else if (Control == btnEncode)
    Run(&TMainFormOmbrel::btnEncodeClick);
  else if (Control == btnBrowseDest)
    Run(&TMainFormOmbrel::btnBrowseDestClick);
  else if (Control == btnBrowseSrc)
    Run(&TMainFormOmbrel::btnBrowseSrcClick);
  else if (Control == rbStd || Control == rbBase64)
    RadioClicked(Control);
}

void TMainFormOmbrelWin32::RadioClicked(HWND Control) {
  // A radio button's event: when it becomes the selected one, by mouse,
  // arrow keys or Alt letter; choosing the selected one does nothing. A
  // button reached by the arrow keys reports a click before it is checked.
  CheckRadioButton(FHandle, GetDlgCtrlID(rbStd), GetDlgCtrlID(rbBase64), GetDlgCtrlID(Control));
  const bool uu = SendMessageW(rbStd, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (uu == FUUSelected || (Control == rbStd) != uu)
    return;
  FUUSelected = uu;
  Run(uu ? &TMainFormOmbrel::rbStdClick : &TMainFormOmbrel::rbBase64Click);
}

void TMainFormOmbrelWin32::DropFiles(HDROP Drop) {
  std::vector<std::string> paths;
  if (!FInputHeld) {
    const UINT count = DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::wstring path(DragQueryFileW(Drop, i, nullptr, 0) + 1, L'\0');
      path.resize(DragQueryFileW(Drop, i, path.data(), static_cast<UINT>(path.size())));
      paths.push_back(WinText::Utf8FromWide(path));
    }
  }
  DragFinish(Drop);
  const std::vector<std::string> files = FForm.DroppedFiles(paths);
  if (!files.empty())
    FForm.Guarded([this, &files] { FForm.TakeSources(files); });
}

std::string TMainFormOmbrelWin32::SourceData() const {
  return WinText::Utf8FromWide(WindowText(edSourceData));
}

void TMainFormOmbrelWin32::SetSourceData(const std::string& Text) {
  SetWindowTextW(edSourceData, WinText::WideFromUtf8(Text).c_str());
}

std::string TMainFormOmbrelWin32::NewData() const {
  return WinText::Utf8FromWide(WindowText(edNewData));
}

void TMainFormOmbrelWin32::SetNewData(const std::string& Text) {
  SetWindowTextW(edNewData, WinText::WideFromUtf8(Text).c_str());
}

void TMainFormOmbrelWin32::FocusNewData() {
  SetFocus(edNewData);
  SendMessageW(edNewData, EM_SETSEL, 0, -1);
}

bool TMainFormOmbrelWin32::UnixLineEnds() const { return FUnixLineEnds; }

bool TMainFormOmbrelWin32::UUSelected() const {
  return SendMessageW(rbStd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TMainFormOmbrelWin32::SetProgressMax(int Max) {
  SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, Max);
}

void TMainFormOmbrelWin32::SetProgressPosition(int Position) {
  SendMessageW(ProgressBar1, PBM_SETPOS, static_cast<WPARAM>(Position), 0);
}

void TMainFormOmbrelWin32::HoldInput(bool On) {
  if (On == FInputHeld)
    return;
  FInputHeld = On;
  // Input that comes during the run is taken as the window repaints, and
  // only looked at for a wish to stop; what waits still goes now, unread,
  // so that no click or key starts anything late.
  if (On) {
    MessageLoop::SetHeldInput([this](const MSG& Msg) { HeldInput(Msg); });
  } else {
    MessageLoop::SetHeldInput({});
    MessageLoop::DropInput();
  }
}

void TMainFormOmbrelWin32::CloseForm() { PostMessageW(FHandle, WM_CLOSE, 0, 0); }
