#include "editor/QtText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QtText, AnyBytesComeBackAsTheyWere) {
  const std::vector<std::string> cases = {
      "",
      "plain ASCII \t\x01\x7f",
      std::string("a\0b", 3),
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf0\x90\x82\x80",  // UTF-8 up to 4 bytes
      "caf\xe9",                                                     // a code page's byte
      "\xff\xfe\x80\xbf",                                            // no lead byte
      "\xe2\x82",                                                    // cut short at the end
      "\xe2\x82x",                                                   // cut short by ASCII
      "\xc0\xaf\xe0\x80\xaf",                                        // overlong forms
      "\xed\xa0\x80\xed\xbf\xbf",                                    // encoded surrogates
      "\xf4\x90\x80\x80\xf5\x80\x80\x80",                            // beyond U+10FFFF
      "\xf0\x9f\x98\x80\xe9\xf0\x90\x82\x80\x80",                    // pairs next to carried bytes
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(FromQString(ToQString(bytes)), bytes) << bytes;
  }
}

TEST(QtText, UnicodeTextIsUtf8BothWays) {
  const std::string utf8 = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80";
  EXPECT_EQ(ToQString(utf8), QString::fromUtf8(utf8));
  EXPECT_EQ(FromQString(QString::fromUtf8(utf8)), utf8);
  // A byte that is no UTF-8 shows as one character, which no typed text holds.
  const QString shown = ToQString("caf\xe9");
  EXPECT_EQ(shown.size(), 4);
  EXPECT_TRUE(shown[3].isLowSurrogate());
  // A lone surrogate that carries no byte is written as the replacement character.
  EXPECT_EQ(FromQString(QString(QChar(0xD800)) + 'a' + QChar(0xDC05)),
            "\xef\xbf\xbd"
            "a"
            "\xef\xbf\xbd");
}

}  // namespace
