#include "window/win32/MainWin32.h"

#include "window/win32/MessageLoop.h"

#include "files/FileApi.h"
#include "worker/Version.h"
#include "files/WinText.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

constexpr const wchar_t* ClassName = L"TMainFormOmbrel";
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD WindowExStyle = 0;
constexpr DWORD Child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

/// Where a control sits at 96 dots per inch, and what it is.
struct TControlSpec {
  HWND TMainFormOmbrelWin32::*Member;
  const wchar_t* Class;
  const wchar_t* Caption;
  DWORD Style;
  DWORD ExStyle;
  int Left, Top, Width, Height;
};

/// In tab order, each label before the box its Alt letter leads to; the
/// about panel after, the bevel last so that the panel's text sits above
/// it. Each control starts a group, but for the second radio button.
const TControlSpec Controls[] = {
    {&TMainFormOmbrelWin32::laSourceData, WC_STATICW, L"Sour&ce Data:", WS_GROUP, 0, 10, 9, 63, 13},
    {&TMainFormOmbrelWin32::edSourceData, WC_EDITW, L"", WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL,
     WS_EX_CLIENTEDGE, 10, 25, 239, 21},
    {&TMainFormOmbrelWin32::btnBrowseSrc, WC_BUTTONW, L"Bro&wse...",
     WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON, 0, 259, 24, 66, 23},
    {&TMainFormOmbrelWin32::laNewData, WC_STATICW, L"&New Data:", WS_GROUP, 0, 10, 55, 51, 13},
    {&TMainFormOmbrelWin32::edNewData, WC_EDITW, L"", WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL,
     WS_EX_CLIENTEDGE, 10, 71, 239, 21},
    {&TMainFormOmbrelWin32::btnBrowseDest, WC_BUTTONW, L"B&rowse...",
     WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON, 0, 259, 70, 66, 23},
    {&TMainFormOmbrelWin32::Label3, WC_STATICW, L"Encode type:", WS_GROUP, 0, 10, 103, 63, 13},
    // Only the selected radio button is a tab stop; the buttons move it
    // themselves as the choice changes.
    {&TMainFormOmbrelWin32::rbStd, WC_BUTTONW, L"&UU", WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON,
     0, 78, 102, 66, 17},
    {&TMainFormOmbrelWin32::rbBase64, WC_BUTTONW, L"&Base64 (MIME)", BS_AUTORADIOBUTTON, 0, 150,
     102, 96, 17},
    {&TMainFormOmbrelWin32::btnEncode, WC_BUTTONW, L"&Encode", WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON,
     0, 259, 127, 66, 23},
    {&TMainFormOmbrelWin32::btnDecode, WC_BUTTONW, L"&Decode", WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON,
     0, 259, 157, 66, 23},
    {&TMainFormOmbrelWin32::btnExit, WC_BUTTONW, L"E&xit", WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON, 0,
     259, 187, 66, 23},
    {&TMainFormOmbrelWin32::ProgressBar1, PROGRESS_CLASSW, L"", WS_GROUP, 0, 10, 220, 315, 13},
    {&TMainFormOmbrelWin32::imgAppIcon, WC_STATICW, L"", WS_GROUP | SS_ICON | SS_CENTERIMAGE, 0, 20,
     137, 32, 32},
    {&TMainFormOmbrelWin32::laAppTitle, WC_STATICW, L"Ombrel", WS_GROUP | SS_NOPREFIX, 0, 59, 135,
     60, 13},
    {&TMainFormOmbrelWin32::laEMail, WC_STATICW, L"ombrel@example.org", WS_GROUP | SS_NOPREFIX, 0,
     92, 175, 111, 13},
    {&TMainFormOmbrelWin32::laWeb, WC_STATICW, L"www.example.org", WS_GROUP | SS_NOPREFIX, 0, 92,
     188, 92, 13},
    {&TMainFormOmbrelWin32::laMessage, WC_STATICW, L"", WS_GROUP | SS_NOPREFIX, 0, 59, 149, 173, 52},
    {&TMainFormOmbrelWin32::Bevel1, WC_STATICW, L"", WS_GROUP | SS_ETCHEDFRAME, 0, 10, 127, 239, 83},
};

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

/// Width and height of Text drawn in Font on one line ("&" marks a letter).
SIZE TextSize(HWND Window, HFONT Font, const std::wstring& Text) {
  const HDC dc = GetDC(Window);
  const HGDIOBJ old = SelectObject(dc, Font);
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, Text.c_str(), static_cast<int>(Text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(Window, dc);
  return {r.right - r.left, r.bottom - r.top};
}

/// The height of one line of text in Font.
int LineHeight(HWND Window, HFONT Font) {
  const HDC dc = GetDC(Window);
  const HGDIOBJ old = SelectObject(dc, Font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(Window, dc);
  return metrics.tmHeight;
}

/// Where Control sits in its parent's client area.
RECT Placement(HWND Control) {
  RECT r{};
  GetWindowRect(Control, &r);
  MapWindowPoints(nullptr, GetParent(Control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int Right(HWND Control) { return static_cast<int>(Placement(Control).right); }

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
  if (FHandle)
    DestroyWindow(FHandle);
  FreeGdi();
}

void TMainFormOmbrelWin32::FreeGdi() {
  for (HFONT* font : {&FFont, &FBoldFont})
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
  for (const TControlSpec& spec : Controls) {
    this->*spec.Member = CreateWindowExW(spec.ExStyle, spec.Class, spec.Caption,
                                         Child | spec.Style, 0, 0, 0, 0, FHandle,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)),
                                         instance, nullptr);
  }
  const std::wstring message = L"Version " + WinText::WideFromUtf8(OmbrelVersion) +
                               L"\r\nFree software with no warranty.\r\ne-mail:\r\nWeb:";
  SetWindowTextW(laMessage, message.c_str());
  SendMessageW(rbStd, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, 100);
  SendMessageW(ProgressBar1, PBM_SETPOS, 0, 0);

  // The system menu's own entry, once, after the standard ones.
  const HMENU system = GetSystemMenu(FHandle, FALSE);
  AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(system, MF_STRING, AddToRegCommand, L"Associate .UUE extension with Ombrel");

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
    HFONT Font, BoldFont;
    HICON Icon, BigIcon, SmallIcon;
    ~TOld() {
      for (HFONT font : {Font, BoldFont})
        if (font)
          DeleteObject(font);
      for (HICON icon : {Icon, BigIcon, SmallIcon})
        if (icon)
          DestroyIcon(icon);
    }
  } old{FFont, FBoldFont, FIcon, FBigIcon, FSmallIcon};
  LOGFONTW font = MessageFont(Dpi);
  FFont = CreateFontIndirectW(&font);
  font.lfWeight = FW_BOLD;
  FBoldFont = CreateFontIndirectW(&font);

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

  // Everything at its place, at the window's scale, in the message font.
  for (const TControlSpec& spec : Controls) {
    const HWND control = this->*spec.Member;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(control == laAppTitle ? FBoldFont : FFont),
                 FALSE);
    MoveWindow(control, Scale(spec.Left), Scale(spec.Top), Scale(spec.Width),
               Scale(spec.Height), FALSE);
  }

  // Single-line labels take the width of their text, and the height of a
  // line when the font is taller than designed.
  const int line = LineHeight(FHandle, FFont);
  auto fit = [&](HWND Label, HFONT Font, int Left, int Top, int Height) {
    const SIZE text = TextSize(FHandle, Font, WindowText(Label));
    MoveWindow(Label, Left, Top, text.cx + Scale(2), std::max<int>(Height, text.cy), FALSE);
  };
  for (const TControlSpec& spec : Controls) {
    const HWND control = this->*spec.Member;
    if (control == laSourceData || control == laNewData || control == Label3 || control == laAppTitle)
      fit(control, control == laAppTitle ? FBoldFont : FFont, Scale(spec.Left), Scale(spec.Top),
          Scale(spec.Height));
  }
  // A radio button as wide as its text beside the mark, the first right of
  // "Encode type:", the second after the first; they have the row to
  // themselves up to the window's margin.
  const int mark = GetSystemMetrics(SM_CXMENUCHECK) * static_cast<int>(FDpi) /
                       static_cast<int>(ScreenDpi()) + Scale(6);
  int radioLeft = std::max(Scale(78), Right(Label3) + Scale(6));
  for (HWND radio : {rbStd, rbBase64}) {
    const RECT designed = Placement(radio);
    const int width = std::max<int>(designed.right - designed.left,
                                    mark + TextSize(FHandle, FFont, WindowText(radio)).cx);
    radioLeft = std::max<int>(radioLeft, designed.left);
    MoveWindow(radio, radioLeft, designed.top, width,
               std::max<int>(designed.bottom - designed.top, line), FALSE);
    radioLeft = Right(radio) + Scale(6);
  }

  // The about text: four lines, as wide as its widest within the bevel;
  // the contact labels sit right of its "e-mail:" and "Web:" lines, at
  // least a blank after the longer of them. A font with taller lines than
  // designed (Segoe UI's) lifts the text and the title above it so that
  // both stay inside the bevel.
  RECT message = Placement(laMessage);
  const RECT bevel = Placement(Bevel1);
  const int lift = std::max<int>(0, message.top + 4 * line - (bevel.bottom - Scale(2)));
  if (lift > 0) {
    message.top -= lift;
    message.bottom -= lift;
    const RECT title = Placement(laAppTitle);
    const int titleTop = std::max<int>(bevel.top + Scale(2),
                                       std::min<int>(title.top, message.top - (title.bottom - title.top)));
    MoveWindow(laAppTitle, title.left, titleTop, title.right - title.left, title.bottom - title.top,
               FALSE);
  }
  int widest = 0;
  const std::wstring lines = WindowText(laMessage);
  for (size_t start = 0; start < lines.size();) {
    const size_t end = std::min(lines.find(L"\r\n", start), lines.size());
    widest = std::max<int>(widest, TextSize(FHandle, FFont, lines.substr(start, end - start)).cx);
    start = end + 2;
  }
  const int messageWidth =
      std::min<int>(std::max<int>(message.right - message.left, widest + Scale(2)),
                    Right(Bevel1) - Scale(2) - message.left);
  MoveWindow(laMessage, message.left, message.top, messageWidth,
             std::min<int>(std::max<int>(message.bottom - message.top, 4 * line),
                           bevel.bottom - Scale(2) - message.top),
             FALSE);
  const int lead = std::max(TextSize(FHandle, FFont, L"e-mail: ").cx,
                            TextSize(FHandle, FFont, L"Web: ").cx);
  const int contactLeft = std::max(Scale(92), static_cast<int>(message.left) + lead);
  fit(laEMail, FFont, contactLeft, message.top + 2 * line, line);
  fit(laWeb, FFont, contactLeft, message.top + 3 * line, line);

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
    if ((W & 0xFFF0) == AddToRegCommand) {
      if (!FInputHeld)
        Run(&TMainFormOmbrel::item_AddToRegClick);
      return 0;
    }
    if (FInputHeld && (W & 0xFFF0) == SC_CLOSE)
      return 0;
    break;
  case WM_CLOSE:
    if (!FInputHeld)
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
  const std::string path = FForm.DroppedFile(paths);
  if (!path.empty())
    FForm.Guarded([this, &path] { FForm.TakeSource(path); });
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
  // Input that came during the run waited in the queue: it goes now,
  // unread, so that no click or key starts anything late.
  if (!On)
    MessageLoop::DropInput();
}

void TMainFormOmbrelWin32::CloseForm() { PostMessageW(FHandle, WM_CLOSE, 0, 0); }
