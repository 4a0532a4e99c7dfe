// The association's registry steps against a store whose keys can be
// inspected and made to fail.
#include "desktop/Association.h"
#include "desktop/Registry.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using TValues = std::map<std::string, std::string>; // value name -> data

/// Keys and values in memory; keys listed in FailCreate cannot be created,
/// values listed in FailWrite (as "key|name") cannot be written.
class TMemoryStore : public TRegistryStore {
public:
  std::map<std::string, TValues> Keys;
  std::set<std::string> FailCreate;
  std::set<std::string> FailWrite;
  std::vector<std::string> Opened; ///< every key OpenKey was asked for

  bool OpenKey(THKey root, const std::string& key, bool create) override {
    EXPECT_EQ(root, THKey::HKEY_CLASSES_ROOT);
    Opened.push_back(key);
    if (Keys.count(key))
      return true;
    if (!create || FailCreate.count(key))
      return false;
    for (size_t p = key.find('\\'); p != std::string::npos; p = key.find('\\', p + 1))
      Keys[key.substr(0, p)];
    Keys[key];
    return true;
  }
  bool WriteString(THKey, const std::string& key, const std::string& name,
                   const std::string& data) override {
    if (FailWrite.count(key + "|" + name))
      return false;
    Keys.at(key)[name] = data;
    return true;
  }
  std::string Location(THKey) const override { return "memory"; }
};

const std::string Exe = "/opt/my tools/ombrel";

std::map<std::string, TValues> TableEntries() {
  return {
      {".uue", {{"", "Ombrel.UUE.1"}, {"Content Type", "text/plain"}}},
      {"Ombrel.UUE.1", {{"", "UU Encoded File"}}},
      {"Ombrel.UUE.1\\DefaultIcon", {{"", Exe + ",0"}}},
      {"Ombrel.UUE.1\\shell", {}},
      {"Ombrel.UUE.1\\shell\\open", {}},
      {"Ombrel.UUE.1\\shell\\open\\command", {{"", "\"" + Exe + "\" \"%1\""}}},
  };
}

void Associate(TMemoryStore& store) {
  TRegistry reg(store);
  Association::AddUueToRegistry(reg, [] { return Exe; });
}

} // namespace

TEST(RegistryHandler, WritesTheEntriesAndTwiceChangesNothing) {
  TMemoryStore store;
  int pathAsked = 0;
  {
    TRegistry reg(store);
    Association::AddUueToRegistry(reg, [&] { ++pathAsked; return Exe; });
  }
  EXPECT_EQ(store.Keys, TableEntries());
  EXPECT_EQ(pathAsked, 2) << "the path is taken afresh for the icon and the command";

  Associate(store);
  EXPECT_EQ(store.Keys, TableEntries());
  // Every key is taken from the root.
  EXPECT_EQ(store.Opened[0], ".uue");
  EXPECT_EQ(store.Opened[3], "Ombrel.UUE.1\\shell\\open\\command");
}

TEST(RegistryHandler, KeepsOtherValuesAndSubkeysOfAnExistingKey) {
  TMemoryStore store;
  store.Keys[".uue"] = {{"", "uuefile"}, {"PerceivedType", "text"}, {"Content Type", "x/y"}};
  store.Keys[".uue\\OpenWithProgids"] = {{"Other.1", ""}};
  Associate(store);
  EXPECT_EQ(store.Keys[".uue"], (TValues{{"", "Ombrel.UUE.1"},
                                         {"Content Type", "text/plain"},
                                         {"PerceivedType", "text"}}));
  EXPECT_EQ(store.Keys[".uue\\OpenWithProgids"], (TValues{{"Other.1", ""}}));
}

TEST(RegistryHandler, SkipsAKeyThatCannotBeCreatedSilently) {
  const std::vector<std::string> keys = {".uue", "Ombrel.UUE.1", "Ombrel.UUE.1\\DefaultIcon",
                                         "Ombrel.UUE.1\\shell\\open\\command"};
  for (const std::string& refused : keys) {
    SCOPED_TRACE(refused);
    TMemoryStore store;
    store.FailCreate = {refused};
    EXPECT_NO_THROW(Associate(store));
    auto expected = TableEntries();
    expected.erase(refused);
    if (refused == "Ombrel.UUE.1") // its subkeys bring it back, empty
      expected[refused] = {};
    if (refused.ends_with("command")) // no parents made for it either
      expected.erase("Ombrel.UUE.1\\shell"), expected.erase("Ombrel.UUE.1\\shell\\open");
    EXPECT_EQ(store.Keys, expected);
  }

  TMemoryStore none;
  none.FailCreate = {keys.begin(), keys.end()};
  EXPECT_NO_THROW(Associate(none));
  EXPECT_TRUE(none.Keys.empty());
  EXPECT_EQ(none.Opened.size(), 4u) << "every step still tried";
}

TEST(RegistryHandler, AValueThatCannotBeWrittenRaisesAndStopsTheSteps) {
  struct TCase {
    std::string FailingValue;
    std::string Message;
    size_t KeysOpened;        // steps begun
    std::vector<std::string> Written; // "key|name" present afterwards
  };
  const std::vector<TCase> cases = {
      {".uue|", "Failed to set data for ''", 1, {}},
      {".uue|Content Type", "Failed to set data for 'Content Type'", 1, {".uue|"}},
      {"Ombrel.UUE.1\\DefaultIcon|", "Failed to set data for ''", 3,
       {".uue|", ".uue|Content Type", "Ombrel.UUE.1|"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FailingValue);
    TMemoryStore store;
    store.FailWrite = {c.FailingValue};
    try {
      Associate(store);
      FAIL() << "no exception";
    } catch (const ERegistryException& e) {
      EXPECT_STREQ(e.what(), c.Message.c_str());
    }
    EXPECT_EQ(store.Opened.size(), c.KeysOpened);
    std::vector<std::string> written;
    for (const auto& [key, values] : store.Keys)
      for (const auto& [name, data] : values)
        written.push_back(key + "|" + name);
    EXPECT_EQ(written, c.Written);
  }
}

TEST(RegistryWrapper, WritingWithoutAnOpenKeyRaises) {
  TMemoryStore store;
  TRegistry reg(store);
  EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
  ASSERT_TRUE(reg.OpenKey("\\a\\b", true));
  EXPECT_EQ(reg.CurrentPath(), "a\\b");
  reg.CloseKey();
  EXPECT_FALSE(reg.HasCurrentKey());
  EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
  EXPECT_FALSE(reg.OpenKey("missing", false));
}
