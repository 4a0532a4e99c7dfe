#include "desktop/Registry.h"

ERegistryException::ERegistryException(const std::string& valueName, std::string path)
    : Exception("Failed to set data for '" + valueName + "'", std::move(path)) {}

TRegistry::TRegistry() : FOwnStore(NewSystemRegistryStore()), FStore(*FOwnStore) {}

TRegistry::TRegistry(TRegistryStore& store) : FStore(store) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(THKey root) {
  CloseKey();
  FRootKey = root;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  std::string path = key;
  while (path.starts_with('\\'))
    path.erase(0, 1);
  while (path.ends_with('\\'))
    path.pop_back();
  if (!FStore.OpenKey(FRootKey, path, canCreate))
    return false;
  FKeyOpen = true;
  FCurrentPath = path;
  return true;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (!FKeyOpen || !FStore.WriteString(FRootKey, FCurrentPath, name, value))
    throw ERegistryException(name, FStore.Location(FRootKey));
}

void TRegistry::CloseKey() {
  FKeyOpen = false;
  FCurrentPath.clear();
}
