#include "files/NameRules.h"

#include <gtest/gtest.h>

#include <string>

// The names Windows gives a meaning of their own, on any system: the rule
// the decoder applies there, and a front end may warn with anywhere.
TEST(NameRules, NamesSpecialOnWindows) {
  const std::string special[] = {
      "CON", "con", "PRN", "aux", "NUL", "CONIN$", "conout$", "COM0", "com9", "LPT0", "lpt5",
      "COM\xc2\xb9", "lpt\xc2\xb2", "COM\xc2\xb3",  // superscript digits
      "CON.txt", "nul.tar.gz", "CON .txt", "AUX  ", // before the first dot, spaces cut
      "a:b", "file.txt:stream:$DATA", "C:", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b",
      std::string("tab\there"), std::string("\x1f"), std::string("bell\x07"),
      "dot.", "space ", "...",
  };
  for (const std::string& name : special)
    EXPECT_TRUE(NameRules::IsSpecialOnWindows(name)) << testing::PrintToString(name);

  const std::string plain[] = {
      "", "console", "CON1", "COM10", "COM", "LPT", "COM\xc2\xb4", "COM\xc2\xb9x", "NULL.txt",
      "xCON", ".CON", " CON", "a.b.c", ".hidden", "caf\xc3\xa9", "name with spaces.txt",
      "semi;colon", "del\x7f", "[brackets]", "per%cent", "\xe2\x82\xac",
  };
  for (const std::string& name : plain)
    EXPECT_FALSE(NameRules::IsSpecialOnWindows(name)) << testing::PrintToString(name);
}

TEST(NameRules, ValidUtf8) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xc3\xa9", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true},       // U+1F600
      {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
      {"caf\xe9", false},               // Latin-1
      {"\xc3", false},                  // cut short
      {"\xe2\x82", false},
      {"\xc0\xaf", false},              // overlong "/"
      {"\xe0\x80\xaf", false},          // overlong
      {"\xed\xa0\x80", false},          // a surrogate
      {"\xf4\x90\x80\x80", false},      // past U+10FFFF
      {"\x80", false},                  // a lone continuation byte
      {"\xff\xfe", false},
  };
  for (const auto& [bytes, valid] : cases)
    EXPECT_EQ(NameRules::IsValidUtf8(bytes), valid) << testing::PrintToString(bytes);
}

// A taken name is numbered before its kind, whatever dots it has; a name
// that starts with a dot keeps that dot as part of the name.
TEST(NameRules, NumberedNames) {
  const std::tuple<std::string, unsigned, std::string> cases[] = {
      {"image.jpg", 1, "image-1.jpg"},
      {"archive.tar.gz", 2, "archive-2.tar.gz"},
      {".profile", 1, ".profile-1"},
      {".config.json", 1, ".config-1.json"},
      {"README", 12, "README-12"},
      {"dir.d/name.txt", 1, "dir.d/name-1.txt"}, // the last part only
      {"dir/.x", 3, "dir/.x-3"},
  };
  for (const auto& [name, n, numbered] : cases)
    EXPECT_EQ(NameRules::Numbered(name, n), numbered) << name;
}
