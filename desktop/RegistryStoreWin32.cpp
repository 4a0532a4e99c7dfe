// The system's registry store on Windows: the real registry. The classes
// root is written in the user's own classes (HKEY_CURRENT_USER, key
// Software\Classes), which HKEY_CLASSES_ROOT merges for that user: an
// ordinary user cannot create keys in the machine-wide classes, so writing
// there would fail for almost everyone.
#include "desktop/Registry.h"

#include "files/WinText.h"

#include <windows.h>

namespace {

constexpr const wchar_t* UserClasses = L"Software\\Classes";
constexpr const char* UserClassesName = "HKEY_CURRENT_USER\\Software\\Classes";

/// An open registry key, closed when it goes.
class TKey {
public:
  TKey() = default;
  ~TKey() {
    if (FKey)
      RegCloseKey(FKey);
  }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  HKEY* Receive() { return &FKey; }
  HKEY Get() const { return FKey; }

private:
  HKEY FKey = nullptr;
};

std::wstring SubKey(const std::string& key) {
  std::wstring path = UserClasses;
  if (!key.empty())
    path += L"\\" + WinText::WideFromUtf8(key);
  return path;
}

class TRegistryStoreWin32 : public TRegistryStore {
public:
  bool OpenKey(THKey, const std::string& key, bool create) override {
    TKey opened;
    const std::wstring path = SubKey(key);
    const LONG result =
        create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                 opened.Receive(), nullptr)
               : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE,
                               opened.Receive());
    return result == ERROR_SUCCESS;
  }

  bool WriteString(THKey, const std::string& key, const std::string& name,
                   const std::string& data) override {
    TKey opened;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SubKey(key).c_str(), 0, KEY_SET_VALUE,
                      opened.Receive()) != ERROR_SUCCESS)
      return false;
    const std::wstring valueName = WinText::WideFromUtf8(name);
    const std::wstring value = WinText::WideFromUtf8(data);
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(opened.Get(), valueName.empty() ? nullptr : valueName.c_str(), 0,
                          REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          bytes) == ERROR_SUCCESS;
  }

  std::string Location(THKey) const override { return UserClassesName; }
};

} // namespace

std::unique_ptr<TRegistryStore> NewSystemRegistryStore() {
  return std::make_unique<TRegistryStoreWin32>();
}
