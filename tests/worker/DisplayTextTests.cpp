// Paths and names in messages: nothing in them may steer the terminal or
// turn the text around, and a huge one is cut.

#include "worker/DisplayText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DisplayText, ControlsAndInvalidUtf8ShowAsHexAndTheRestStays) {
  struct TCase {
    std::string In, Out;
  };
  const TCase cases[] = {
      {"plain/path.txt", "plain/path.txt"},
      {"C:\\Users\\a b.uue", "C:\\Users\\a b.uue"},            // backslashes stay
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1B]0;title\x07x", "\\x1B]0;title\\x07x"},              // terminal escapes
      {"line\r\nbreak\ttab\x7F", "line\\x0D\\x0Abreak\\x09tab\\x7F"},
      {"c1 \xC2\x9B" "31m", "c1 \\xC2\\x9B31m"},                  // U+009B, CSI
      {"\xE2\x80\xAEgpj.exe", "\\xE2\\x80\\xAEgpj.exe"},          // U+202E
      {"\xE2\x81\xA6x\xE2\x81\xA9", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9"}, // U+2066, U+2069
      {"\xE2\x80\xAF", "\xE2\x80\xAF"},                           // U+202F is no control
      {"lat\xE9n1", "lat\\xE9n1"},                                // Latin-1
      {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82", // overlong, surrogate, too big, cut
       "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80 \\xE2\\x82"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DisplayText::ForDisplay(c.In), c.Out) << testing::PrintToString(c.In);
}

TEST(DisplayText, LongTextIsCutOnACharacterBoundary) {
  EXPECT_EQ(DisplayText::ForDisplay(std::string(256, 'a')), std::string(256, 'a'));
  EXPECT_EQ(DisplayText::ForDisplay(std::string(1000000, 'a')),
            std::string(256, 'a') + "...");
  // 255 bytes, then a two-byte character that would pass 256: cut before it.
  EXPECT_EQ(DisplayText::ForDisplay(std::string(255, 'a') + "\xC3\xA9z"),
            std::string(255, 'a') + "...");
  // An escape is never cut in the middle either.
  EXPECT_EQ(DisplayText::ForDisplay(std::string(254, 'a') + "\x01z"),
            std::string(254, 'a') + "...");
}

} // namespace
