#pragma once

// A registry of keys and string values, reached through TRegistry. Where the
// keys live is a TRegistryStore: on Windows the real registry
// (RegistryStoreWin32.cpp), elsewhere a text hive file per root key
// (RegistryHive.h, chosen in RegistryStorePosix.cpp); tests put a store of
// their own.

#include "files/Exceptions.h"

#include <memory>
#include <string>

/// The root keys. Only the classes root is used.
enum class THKey { HKEY_CLASSES_ROOT };

/// A registry value could not be written. The message names the value
/// ("Failed to set data for 'Content Type'"); it is empty for a key's
/// unnamed value. Path() is the store's file, when it has one.
class ERegistryException : public Exception {
public:
  ERegistryException(const std::string& valueName, std::string path = {});
};

/// Where the keys live. Key paths are below the root, parts separated by
/// backslashes, without a leading one. Names compare without regard to the
/// case of ASCII letters, as the shell's registry does.
class TRegistryStore {
public:
  virtual ~TRegistryStore() = default;
  /// Opens a key; with create, makes it and any missing parent keys first.
  /// False when the key is not there or cannot be made. A store whose data
  /// cannot be read at all raises instead, so that damage is never mistaken
  /// for an empty registry.
  virtual bool OpenKey(THKey root, const std::string& key, bool create) = 0;
  /// Writes a string value (REG_SZ) into a key OpenKey opened, replacing a
  /// value of the same name; an empty name is the key's unnamed value.
  /// False when it cannot be written.
  virtual bool WriteString(THKey root, const std::string& key,
                           const std::string& name, const std::string& data) = 0;
  /// Where the store keeps root's keys (a file, a registry key), for
  /// messages; empty if nowhere to name.
  virtual std::string Location(THKey root) const = 0;
};

/// The store this system keeps its registry in, one implementation file per
/// platform: on POSIX systems the hive files under the user's configuration
/// folder (RegistryStorePosix.cpp); on Windows the registry, the classes
/// root being the user's own HKEY_CURRENT_USER\Software\Classes
/// (RegistryStoreWin32.cpp).
std::unique_ptr<TRegistryStore> NewSystemRegistryStore();

/// The registry wrapper: a root key, at most one open key below it, and the
/// operations on that key. Freeing the wrapper closes the open key.
class TRegistry {
public:
  /// Works on the system's store.
  TRegistry();
  /// Works on a store the caller keeps alive for the wrapper's lifetime.
  explicit TRegistry(TRegistryStore& store);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  /// Sets the root; closes a key that is open.
  void SetRootKey(THKey root);

  /// Opens a key (taken from the root; a leading backslash is allowed),
  /// creating it and its missing parents when canCreate. Yes or no: a key
  /// that cannot be opened only gives false. Closes the key open before.
  bool OpenKey(const std::string& key, bool canCreate);
  /// Writes a string value into the open key; raises ERegistryException when
  /// it cannot (also when no key is open).
  void WriteString(const std::string& name, const std::string& value);
  /// Releases the open key, if any.
  void CloseKey();

  bool HasCurrentKey() const { return FKeyOpen; }
  const std::string& CurrentPath() const { return FCurrentPath; }

private:
  std::unique_ptr<TRegistryStore> FOwnStore;
  TRegistryStore& FStore;
  THKey FRootKey = THKey::HKEY_CLASSES_ROOT;
  bool FKeyOpen = false;
  std::string FCurrentPath;
};
