// The words of mail headers: RFC 2047 encoded words, RFC 2231 parameters
// and the character sets names come in.
#include "codec/Mime.h"

#include <gtest/gtest.h>

TEST(MimeNames, EncodedWordsAndParameters) {
  const std::pair<const char*, const char*> words[] = {
      {"=?UTF-8?B?U3RyYcOfZS5wZGY=?=", "Stra\xC3\x9F" "e.pdf"},
      {"=?iso-8859-1?q?caf=E9_menu.pdf?=", "caf\xC3\xA9 menu.pdf"},
      // Blanks between two encoded words are not text; around one they are.
      {"=?UTF-8?Q?a?= \t =?UTF-8?Q?b?= c.txt", "ab c.txt"},
      {"x =?windows-1252?Q?=80?= y", "x \xE2\x82\xAC y"},
      {"=?ISO-8859-15?Q?=A4?=", "\xE2\x82\xAC"},
      // Not an encoded word: stays as it is.
      {"=?UTF-8?X?abc?= =?broken", "=?UTF-8?X?abc?= =?broken"},
  };
  for (const auto& [text, decoded] : words)
    EXPECT_EQ(Mime::DecodeEncodedWords(text), decoded) << text;

  const auto name = [](const char* field) {
    return Mime::ParseFieldValue(field).Parameter("filename").value_or("(none)");
  };
  EXPECT_EQ(name("attachment; filename*=UTF-8''Stra%C3%9Fe.pdf"), "Stra\xC3\x9F" "e.pdf");
  EXPECT_EQ(name("attachment; filename*0*=UTF-8''a%20; filename*1=\"b c\"; filename*2*=%C3%A9"),
            "a b c\xC3\xA9");
  // The extended form wins over the plain one, wherever it stands.
  EXPECT_EQ(name("attachment; filename=\"old.pdf\"; filename*=iso-8859-1''%E9.pdf"),
            "\xC3\xA9.pdf");
  EXPECT_EQ(name("attachment; filename=\"a \\\"q\\\" \\\\ b.txt\""), "a \"q\" \\ b.txt");
  EXPECT_EQ(name("ATTACHMENT;FILENAME=plain.txt ; size=3"), "plain.txt");
  EXPECT_EQ(name("attachment; filename=\"x;y.txt\""), "x;y.txt");
  EXPECT_EQ(name("inline"), "(none)");
  // Bytes that are no UTF-8 under a set that says UTF-8 are read as
  // Windows-1252, never passed on broken.
  EXPECT_EQ(Mime::ToUtf8("\xE9t\xE9", "utf-8"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Mime::ToUtf8("\x93q\x94", "x-unknown"), "\xE2\x80\x9Cq\xE2\x80\x9D");
}

TEST(MimeNames, ExtensionsOfTypes) {
  EXPECT_EQ(Mime::ExtensionOf("image/jpeg"), ".jpg");
  EXPECT_EQ(Mime::ExtensionOf("application/pdf"), ".pdf");
  EXPECT_EQ(Mime::ExtensionOf("text/plain"), ".txt");
  EXPECT_EQ(Mime::ExtensionOf("application/x-unheard-of"), ".bin");
}
