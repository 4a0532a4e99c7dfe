#include "desktop/RegistryHive.h"

#include "desktop/DesktopFiles.h"

#include <algorithm>

namespace {

bool SameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool HasControlChars(const std::string& s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

/// A key path the file can hold: parts between backslashes are not empty.
bool ValidKeyPath(const std::string& path) {
  if (path.empty())
    return true; // the root itself
  if (HasControlChars(path) || path.starts_with('\\') || path.ends_with('\\'))
    return false;
  return path.find("\\\\") == std::string::npos;
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"')
      out += '\\';
    out += c;
  }
  return out + '"';
}

/// Reads a quoted string starting at text[pos] == '"'; pos ends past the
/// closing quote. False when the string is not closed.
bool Unquote(const std::string& text, size_t& pos, std::string& out) {
  out.clear();
  for (++pos; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos == text.size())
        return false;
      c = text[pos];
    }
    out += c;
  }
  return false;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// dword:0000002a, hex:01,02, hex(2):41,00 (continuations already joined).
bool ValidRawData(const std::string& raw) {
  if (raw.starts_with("dword:")) {
    const std::string digits = raw.substr(6);
    return digits.size() == 8 && std::all_of(digits.begin(), digits.end(), IsHex);
  }
  size_t pos = 0;
  if (!raw.starts_with("hex"))
    return false;
  pos = 3;
  if (pos < raw.size() && raw[pos] == '(') {
    const auto close = raw.find(')', pos);
    if (close == std::string::npos || close == pos + 1 ||
        !std::all_of(raw.begin() + long(pos) + 1, raw.begin() + long(close), IsHex))
      return false;
    pos = close + 1;
  }
  if (pos >= raw.size() || raw[pos] != ':')
    return false;
  std::string bytes;
  for (char c : raw.substr(pos + 1))
    if (c != ' ' && c != '\t')
      bytes += c;
  if (bytes.empty())
    return true;
  // Pairs of hex digits separated by commas.
  for (size_t i = 0; i < bytes.size(); i += 3) {
    if (i + 2 > bytes.size() || !IsHex(bytes[i]) || !IsHex(bytes[i + 1]))
      return false;
    if (i + 2 < bytes.size() && bytes[i + 2] != ',')
      return false;
  }
  return true;
}

} // namespace

ERegistryFileDamaged::ERegistryFileDamaged(const std::string& path, int line,
                                           const std::string& why)
    : Exception("The registry file " + path + " is damaged at line " +
                    std::to_string(line) + " (" + why +
                    "); it was left as it is",
                path) {}

THive THive::Parse(const std::string& rootName, const std::string& text,
                   const std::string& fileName) {
  THive hive(rootName);
  std::vector<std::string> lines;
  size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.ends_with('\r'))
      line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }

  bool sawHeader = false;
  THiveKey* key = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int lineNo = int(i) + 1;
    auto damaged = [&](const std::string& why) {
      return ERegistryFileDamaged(fileName, lineNo, why);
    };
    const std::string line = Trim(lines[i]);
    if (!sawHeader) {
      if (line.empty())
        continue;
      if (line != "REGEDIT4")
        throw damaged("it does not begin with REGEDIT4");
      sawHeader = true;
      continue;
    }
    if (line.empty() || line.starts_with(';'))
      continue;

    if (line.starts_with('[')) {
      if (!line.ends_with(']'))
        throw damaged("a key line without its closing bracket");
      const std::string name = line.substr(1, line.size() - 2);
      if (name.starts_with('-'))
        throw damaged("a key deletion, which a hive does not hold");
      std::string path;
      if (SameName(name, rootName))
        path.clear();
      else if (name.size() > rootName.size() + 1 &&
               SameName(name.substr(0, rootName.size()), rootName) &&
               name[rootName.size()] == '\\')
        path = name.substr(rootName.size() + 1);
      else
        throw damaged("a key outside " + rootName);
      if (!ValidKeyPath(path))
        throw damaged("an empty part in a key name");
      key = &hive.KeyForSection(path);
      continue;
    }

    // A value: @=... or "name"=...
    if (!key)
      throw damaged("a value before the first key");
    THiveValue value;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      if (!Unquote(line, pos, value.Name))
        throw damaged("a value name without its closing quote");
    } else {
      throw damaged("neither a key, a value nor a comment");
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
      ++pos;
    if (pos >= line.size() || line[pos] != '=')
      throw damaged("a value name without \"=\"");
    std::string rest = Trim(line.substr(pos + 1));
    if (rest.starts_with('"')) {
      size_t p = 0;
      if (!Unquote(rest, p, value.Data) || p != rest.size())
        throw damaged("a string value not closed by its quote");
    } else {
      // Binary data may go on over lines that end in a backslash.
      while (rest.ends_with('\\') && i + 1 < lines.size()) {
        rest.pop_back();
        rest += Trim(lines[++i]);
      }
      if (!ValidRawData(rest))
        throw damaged("a value that is neither a string, dword: nor hex:");
      value.IsString = false;
      value.Data = rest;
    }
    auto same = std::find_if(key->Values.begin(), key->Values.end(),
                             [&](const THiveValue& v) { return SameName(v.Name, value.Name); });
    if (same != key->Values.end())
      *same = std::move(value);
    else
      key->Values.push_back(std::move(value));
  }
  if (!sawHeader)
    throw ERegistryFileDamaged(fileName, 1, "it does not begin with REGEDIT4");
  return hive;
}

std::string THive::Format() const {
  std::string out = "REGEDIT4\r\n";
  for (const THiveKey& key : FKeys) {
    out += "\r\n[" + FRootName + (key.Path.empty() ? "" : "\\" + key.Path) + "]\r\n";
    for (const THiveValue& v : key.Values) {
      out += v.Name.empty() ? std::string("@") : Quote(v.Name);
      out += '=';
      out += v.IsString ? Quote(v.Data) : v.Data;
      out += "\r\n";
    }
  }
  return out + "\r\n";
}

const THiveKey* THive::Find(const std::string& path) const {
  auto it = std::find_if(FKeys.begin(), FKeys.end(),
                         [&](const THiveKey& k) { return SameName(k.Path, path); });
  return it == FKeys.end() ? nullptr : &*it;
}

THiveKey* THive::FindKey(const std::string& path) {
  return const_cast<THiveKey*>(static_cast<const THive*>(this)->Find(path));
}

THiveKey& THive::KeyForSection(const std::string& path) {
  if (THiveKey* key = FindKey(path))
    return *key;
  FKeys.push_back(THiveKey{path, {}});
  return FKeys.back();
}

bool THive::CreateKey(const std::string& path) {
  bool changed = false;
  size_t from = 0;
  for (;;) {
    const auto end = path.find('\\', from);
    const std::string part = path.substr(0, end);
    if (!FindKey(part)) {
      FKeys.push_back(THiveKey{part, {}});
      changed = true;
    }
    if (end == std::string::npos)
      return changed;
    from = end + 1;
  }
}

bool THive::SetString(const std::string& path, const std::string& name,
                      const std::string& data) {
  THiveKey* key = FindKey(path);
  if (!key)
    return false;
  for (THiveValue& v : key->Values) {
    if (SameName(v.Name, name)) {
      if (v.IsString && v.Data == data)
        return false;
      v.IsString = true;
      v.Data = data;
      return true;
    }
  }
  key->Values.push_back(THiveValue{name, true, data});
  return true;
}

// ---------------------------------------------------------------------------

namespace {

const char* RootName(THKey root) {
  switch (root) {
  case THKey::HKEY_CLASSES_ROOT:
    return "HKEY_CLASSES_ROOT";
  }
  return "";
}

} // namespace

TRegHiveStore::TRegHiveStore(std::string folder) : FFolder(std::move(folder)) {}

std::string TRegHiveStore::DefaultFolder() { return DesktopFiles::ConfigHome() + "/ombrel"; }

std::string TRegHiveStore::Location(THKey root) const {
  return FFolder + "/" + RootName(root) + ".reg";
}

// Read afresh for every change, so that two running programs do not undo
// each other's keys.
THive TRegHiveStore::Load(THKey root) const {
  const std::string path = Location(root);
  const auto text = DesktopFiles::ReadWholeFile(path); // raises naming the file
  if (!text)
    return THive(RootName(root));
  return THive::Parse(RootName(root), *text, path);
}

bool TRegHiveStore::Save(THKey root, const THive& hive) const {
  try {
    DesktopFiles::ReplaceFile(Location(root), hive.Format());
    return true;
  } catch (const Exception&) {
    return false; // the caller's contract is yes or no
  }
}

bool TRegHiveStore::OpenKey(THKey root, const std::string& key, bool create) {
  if (!ValidKeyPath(key))
    return false;
  THive hive = Load(root);
  if (hive.Find(key) || key.empty())
    return true;
  if (!create)
    return false;
  hive.CreateKey(key);
  return Save(root, hive);
}

bool TRegHiveStore::WriteString(THKey root, const std::string& key,
                                const std::string& name, const std::string& data) {
  // A line break cannot be written in a REGEDIT4 string.
  if (HasControlChars(name) || HasControlChars(data))
    return false;
  THive hive = Load(root);
  bool changed = false;
  if (!hive.Find(key)) {
    if (!key.empty())
      return false; // removed since it was opened
    changed = hive.CreateKey(key);
  }
  changed = hive.SetString(key, name, data) || changed;
  return !changed || Save(root, hive); // unchanged: the file stays untouched
}
