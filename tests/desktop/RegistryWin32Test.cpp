// The association in the real registry (run under Wine in CI): what it
// writes, where, and how the text survives the step to UTF-16.
#include "desktop/Association.h"
#include "desktop/Registry.h"
#include "files/WinText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <vector>
#include <string>

namespace {

/// The string value name of key below root, or nothing when either is not
/// there.
std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key,
                                       const std::wstring& name) {
  DWORD bytes = 0;
  const wchar_t* value = name.empty() ? nullptr : name.c_str();
  if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring data(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, data.data(),
                   &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  data.resize(bytes / sizeof(wchar_t));
  while (!data.empty() && data.back() == L'\0')
    data.pop_back();
  return data;
}

bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY h;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
    return false;
  RegCloseKey(h);
  return true;
}

/// Removes the named keys below the user's classes now and when it goes, so
/// that each test starts from none and leaves none.
class TUserClassesCleaner {
public:
  explicit TUserClassesCleaner(std::initializer_list<const wchar_t*> keys) : FKeys(keys) {
    Clean();
  }
  ~TUserClassesCleaner() { Clean(); }

private:
  void Clean() {
    for (const wchar_t* key : FKeys)
      RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + key).c_str());
  }
  std::vector<const wchar_t*> FKeys;
};

const std::wstring UserClasses = L"Software\\Classes\\";

/// Wine 8 does not merge the user's classes into HKEY_CLASSES_ROOT, as
/// Windows does; there only the user's key itself can be checked.
bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

TEST(RegistryWin32, TheMenuCommandWritesTheUsersClassesOnly) {
  TUserClassesCleaner cleaner{L".uue", L"Ombrel.UUE.1"};
  Association::AssociateUueExtension();

  wchar_t own[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
  const std::wstring exe = own;
  EXPECT_EQ(WinText::WideFromUtf8(Association::OwnExecutablePath()), exe);

  struct TValue {
    std::wstring Key, Name, Data;
  };
  const TValue values[] = {
      {L".uue", L"", L"Ombrel.UUE.1"},
      {L".uue", L"Content Type", L"text/plain"},
      {L"Ombrel.UUE.1", L"", L"UU Encoded File"},
      {L"Ombrel.UUE.1\\DefaultIcon", L"", exe + L",0"},
      {L"Ombrel.UUE.1\\shell\\open\\command", L"", L"\"" + exe + L"\" \"%1\""},
  };
  for (const TValue& v : values) {
    SCOPED_TRACE(WinText::Utf8FromWide(v.Key + L"|" + v.Name));
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, UserClasses + v.Key, v.Name), v.Data);
    // What the shell reads: the merged view of the user's and the machine's.
    if (!RunsUnderWine()) {
      EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, v.Key, v.Name), v.Data);
    }
  }
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Ombrel.UUE.1"));
  EXPECT_NE(ReadString(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.uue", L""), L"Ombrel.UUE.1");
}

TEST(RegistryWin32, StoreKeepsTextThatIsNotAsciiAndOpensOnlyWhatIsThere) {
  TUserClassesCleaner cleaner{L"Ombrel.Test.1"};
  TRegistry reg; // rooted at the classes, as it starts
  EXPECT_FALSE(reg.OpenKey("Ombrel.Test.1\\sub", false));
  ASSERT_TRUE(reg.OpenKey("Ombrel.Test.1\\sub", true));
  const std::string path = "C:\\Programme\\Über \xE4\xB8\xAD\\ombrel.exe"; // UTF-8
  reg.WriteString("Name \xC3\xA9", path);
  reg.WriteString("", "");
  reg.CloseKey();
  EXPECT_TRUE(reg.OpenKey("\\Ombrel.Test.1\\sub", false));

  const std::wstring key = UserClasses + L"Ombrel.Test.1\\sub";
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key, L"Name \u00E9"),
            L"C:\\Programme\\\u00DCber \u4E2D\\ombrel.exe");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key, L""), L"");
}
