#pragma once

// The registry as this system keeps it: one text hive per root key, in the
// REGEDIT4 file format, under the user's configuration folder
// ($XDG_CONFIG_HOME/ombrel/HKEY_CLASSES_ROOT.reg).
//
//   REGEDIT4
//
//   [HKEY_CLASSES_ROOT\.uue]
//   @="Ombrel.UUE.1"
//   "Content Type"="text/plain"
//
// Every change rewrites the whole file atomically. A file that cannot be
// read or parsed is reported with its name and left exactly as it is.

#include "desktop/Registry.h"

#include <string>
#include <vector>

/// A hive file that cannot be parsed.
class ERegistryFileDamaged : public Exception {
public:
  ERegistryFileDamaged(const std::string& path, int line, const std::string& why);
};

/// One value. String values hold their text; values of other types (dword:,
/// hex:, written by hand or by other tools) are kept as the text after "=",
/// so that they survive a rewrite unchanged.
struct THiveValue {
  std::string Name; ///< empty for the key's unnamed value, written "@"
  bool IsString = true;
  std::string Data;
};

struct THiveKey {
  std::string Path; ///< below the root, e.g. "Ombrel.UUE.1\shell"
  std::vector<THiveValue> Values;
};

/// The keys of one root, in file order.
class THive {
public:
  explicit THive(std::string rootName) : FRootName(std::move(rootName)) {}

  /// Reads REGEDIT4 text (CR LF or LF line ends); fileName is for messages.
  static THive Parse(const std::string& rootName, const std::string& text,
                     const std::string& fileName);
  /// The REGEDIT4 text, CR LF line ends.
  std::string Format() const;

  const THiveKey* Find(const std::string& path) const;
  /// Makes the key and its missing parents; false when it was all there.
  bool CreateKey(const std::string& path);
  /// Sets a string value of an existing key; false when it already held it.
  bool SetString(const std::string& path, const std::string& name,
                 const std::string& data);

  const std::vector<THiveKey>& Keys() const { return FKeys; }

private:
  THiveKey* FindKey(const std::string& path);
  THiveKey& KeyForSection(const std::string& path);

  std::string FRootName;
  std::vector<THiveKey> FKeys;
};

/// The store over hive files in a folder.
class TRegHiveStore : public TRegistryStore {
public:
  explicit TRegHiveStore(std::string folder);

  bool OpenKey(THKey root, const std::string& key, bool create) override;
  bool WriteString(THKey root, const std::string& key, const std::string& name,
                   const std::string& data) override;
  std::string Location(THKey root) const override;

  /// $XDG_CONFIG_HOME/ombrel (or ~/.config/ombrel).
  static std::string DefaultFolder();

private:
  THive Load(THKey root) const;
  bool Save(THKey root, const THive& hive) const;

  std::string FFolder;
};
