#include "window/win32/GuiServicesWin32.h"

#include "window/win32/MessageLoop.h"

#include "files/Exceptions.h"
#include "files/WinText.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cstring>

#include <algorithm>

namespace {

bool Busy = false;

/// The window a box or dialog for Owner belongs to; none for no owner.
HWND OwnerHandle(IFormWindow* Owner) {
  const auto* window = dynamic_cast<IWin32Window*>(Owner);
  return window ? window->Handle() : nullptr;
}

/// One OK button; every window of the application waits until it is
/// closed. It belongs to the active window when there is one, which the
/// system then disables; without one, the task-modal box disables them all.
void ShowAppModal(const std::wstring& Text, const std::wstring& Caption, UINT Icon) {
  const HWND active = GetActiveWindow();
  MessageBoxW(active, Text.c_str(), Caption.c_str(),
              MB_OK | Icon | (active ? MB_APPLMODAL : MB_TASKMODAL));
}

UINT BoxIcon(TMsgIcon Icon) {
  switch (Icon) {
  case TMsgIcon::Information:
    return MB_ICONINFORMATION;
  case TMsgIcon::Stop:
    return MB_ICONSTOP;
  case TMsgIcon::None:
    break;
  }
  return 0;
}

/// The clipboard, opened for Owner for the object's life. Another program
/// may hold it a moment: the open is tried again for a short while.
class TClipboard {
public:
  explicit TClipboard(HWND Owner) {
    for (int tries = 0; tries < 20 && !FOpen; ++tries) {
      FOpen = OpenClipboard(Owner) != 0;
      if (!FOpen)
        Sleep(10);
    }
  }
  ~TClipboard() {
    if (FOpen)
      CloseClipboard();
  }
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;
  bool Open() const { return FOpen; }

private:
  bool FOpen = false;
};

} // namespace

TGuiServicesWin32::~TGuiServicesWin32() {
  if (Busy)
    SetCursor(TCursorKind::Default);
}

void TGuiServicesWin32::AppMessageBox(const std::string& Text, const std::string& Caption,
                                      TMsgIcon Icon) {
  ShowAppModal(WinText::WideFromUtf8(Text), WinText::WideFromUtf8(Caption), BoxIcon(Icon));
}

void TGuiServicesWin32::WindowMessageBox(IFormWindow* Owner, const std::string& Text,
                                         const std::string& Caption) {
  MessageBoxW(OwnerHandle(Owner), WinText::WideFromUtf8(Text).c_str(),
              WinText::WideFromUtf8(Caption).c_str(), MB_OK | MB_ICONINFORMATION);
}

bool TGuiServicesWin32::QuestionBox(IFormWindow* Owner, const std::string& Text,
                                    const std::string& Caption) {
  // Yes is the default button; the title bar's close answers No.
  return MessageBoxW(OwnerHandle(Owner), WinText::WideFromUtf8(Text).c_str(),
                     WinText::WideFromUtf8(Caption).c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) == IDYES;
}

void TGuiServicesWin32::NoticeBox(const std::string& Text) {
  ShowAppModal(WinText::WideFromUtf8(Text), Title, 0);
}

void TGuiServicesWin32::FailureBox(const std::string& Message, const std::string& Path) {
  std::wstring text = WinText::WideFromUtf8(Message) + L".";
  if (!Path.empty())
    text += L"\n\n" + WinText::WideFromUtf8(Path);
  ShowAppModal(text, Title, MB_ICONSTOP);
}

void TGuiServicesWin32::SetCursor(TCursorKind Cursor) {
  Busy = Cursor == TCursorKind::Busy;
  ::SetCursor(LoadCursorW(nullptr, Busy ? IDC_WAIT : IDC_ARROW));
}

bool TGuiServicesWin32::BusyCursor() noexcept { return Busy; }

void TGuiServicesWin32::ProcessMessages() { MessageLoop::ProcessPending(); }

void TGuiServicesWin32::KeepResponsive() {
  // Paints and the system's messages; the window's input waits, and the
  // window drops it when the run is over (HoldInput).
  MessageLoop::ProcessNonInput();
}

std::optional<std::string> TGuiServicesWin32::ClipboardText() {
  const TClipboard clipboard(nullptr);
  if (!clipboard.Open())
    throw Exception("The clipboard is in use by another program", {});
  const HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data)
    return std::nullopt;
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (!text)
    return std::nullopt;
  // The text ends at its NUL, or at the end of its memory.
  const size_t room = GlobalSize(data) / sizeof(wchar_t);
  size_t length = 0;
  while (length < room && text[length])
    ++length;
  std::string result = WinText::Utf8FromWide(std::wstring(text, length));
  GlobalUnlock(data);
  return result;
}

bool TGuiServicesWin32::SetClipboardText(IFormWindow* Owner, const std::string& Text) {
  const std::wstring text = WinText::WideFromUtf8(Text);
  const size_t size = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory)
    return false;
  if (void* to = GlobalLock(memory)) {
    std::memcpy(to, text.c_str(), size);
    GlobalUnlock(memory);
  } else {
    GlobalFree(memory);
    return false;
  }
  // The clipboard needs an owner window for EmptyClipboard to hand it ours.
  const TClipboard clipboard(OwnerHandle(Owner));
  if (!clipboard.Open() || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory)) {
    GlobalFree(memory);
    return false;
  }
  return true; // the memory is the clipboard's now
}

std::string TGuiServicesWin32::HomeFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
    return {};
  std::string folder = WinText::Utf8FromWide(path);
  if (!folder.empty() && folder.back() != '\\')
    folder += '\\';
  return folder;
}

std::wstring TGuiServicesWin32::DialogFilter(const std::string& Filter) {
  std::wstring result = WinText::WideFromUtf8(Filter);
  for (wchar_t& c : result)
    if (c == L'|')
      c = L'\0';
  // The last part's end, then the end of the list.
  result.push_back(L'\0');
  result.push_back(L'\0');
  return result;
}

std::vector<std::string> TGuiServicesWin32::DialogFiles(const std::wstring& Answer,
                                                        size_t FileOffset) {
  // One file: its full path, with the name at FileOffset. Several: the
  // folder with a NUL just before FileOffset, then each name, each ended
  // by a NUL and the whole by another. What follows is left of the name
  // proposed before.
  const auto upToNul = [&](size_t At) {
    const size_t end = Answer.find(L'\0', At);
    return Answer.substr(At, end == std::wstring::npos ? std::wstring::npos : end - At);
  };
  if (FileOffset == 0 || FileOffset > Answer.size() || Answer[FileOffset - 1] != L'\0')
    return {WinText::Utf8FromWide(upToNul(0))};
  std::wstring folder = upToNul(0);
  if (!folder.empty() && folder.back() != L'\\')
    folder += L'\\';
  std::vector<std::string> files;
  for (size_t at = FileOffset; at < Answer.size() && Answer[at] != L'\0';) {
    const std::wstring name = upToNul(at);
    files.push_back(WinText::Utf8FromWide(folder + name));
    at += name.size() + 1;
  }
  return files;
}

bool TGuiServicesWin32::ExecuteOpenDialog(IFormWindow* Owner, TOpenDialog& Dialog) {
  const std::wstring filter = DialogFilter(Dialog.Filter);
  // Room for the longest path the system takes.
  std::wstring file(32768, L'\0');
  const std::wstring proposed = WinText::WideFromUtf8(Dialog.FileName);
  if (proposed.size() < file.size())
    file.replace(0, proposed.size(), proposed);

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = OwnerHandle(Owner);
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(Dialog.FilterIndex);
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  // The working folder stays: a relative path in a box keeps naming the
  // same file after a Browse.
  ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_ENABLESIZING;
  if (Dialog.Options & TOpenDialog::ofHideReadOnly)
    ofn.Flags |= OFN_HIDEREADONLY;
  if (Dialog.Options & TOpenDialog::ofFileMustExist)
    ofn.Flags |= OFN_FILEMUSTEXIST;
  if (Dialog.Options & TOpenDialog::ofAllowMultiSelect)
    ofn.Flags |= OFN_ALLOWMULTISELECT;

  if (!GetOpenFileNameW(&ofn)) {
    if (const DWORD code = CommDlgExtendedError())
      throw Exception("The file dialog could not be shown (error " + std::to_string(code) +
                      ")");
    return false; // cancelled
  }
  Dialog.Files = DialogFiles(file, ofn.nFileOffset);
  Dialog.FileName = Dialog.Files.empty() ? std::string() : Dialog.Files.front();
  Dialog.FilterIndex = static_cast<int>(ofn.nFilterIndex);
  return true;
}
