/*
 * Checks the Text helpers against tables: trimming drops only bytes up to and including space from
 * both ends. Case folding, comparison, upper-casing and prefix tests change or match only ASCII
 * letters and leave every other byte as written.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(TextTest, TrimRemovesExactlyTheBytesUpToSpace) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // The s suffix on the third case keeps its leading NUL byte in the string, so that case shows
  // byte zero counts as a blank.
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\r\n", ""},
      {"\0\x01 a b \x1f\x20"s, "a b"},
      // DEL, a no-break space and a lone high byte are text, not blanks.
      {"\x7f!\x7f", "\x7f!\x7f"},
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},
      {"!x\xa0", "!x\xa0"},
  };
  for (const Case& c : cases) {
    // Trim and TrimView share one table, so they must agree; a failing input is printed escaped.
    EXPECT_EQ(Text::Trim(c.text), c.trimmed) << testing::PrintToString(c.text);
    EXPECT_EQ(Text::TrimView(c.text), c.trimmed) << testing::PrintToString(c.text);
  }
}

TEST(TextTest, OnlyAsciiLettersFold) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"Software", "SOFTWARE", true},
      {"wow6432node", "Wow6432Node", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      // Bytes 32 apart that are no letters: "@" and "`", "[" and "{", "^" and "~".
      {"@[^", "`{~", false},
      // UTF-8 letters keep their case.
      {"\xc3\xa4", "\xc3\x84", false},
      {"a\xe9", "A\xe9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text::SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    // Each pair is also compared swapped, so SameText must be symmetric, including when lengths
    // differ.
    EXPECT_EQ(Text::SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
  EXPECT_EQ(Text::UpperCase("az@`[{\xc3\xa4 Mixed"), "AZ@`[{\xc3\xa4 MIXED");
}

TEST(TextTest, StartsWithTextComparesThePrefixOnly) {
  EXPECT_TRUE(Text::StartsWithText("C:\\Velmarine\\Bin\\x.exe", "c:\\velmarine\\"));
  EXPECT_TRUE(Text::StartsWithText("anything", ""));
  EXPECT_TRUE(Text::StartsWithText("same", "SAME"));
  EXPECT_FALSE(Text::StartsWithText("short", "shorter"));
  // "@" and "`" differ by 32 like a case pair, so a fold that flipped that bit on any byte would
  // wrongly accept this.
  EXPECT_FALSE(Text::StartsWithText("@home", "`home"));
}

}  // namespace
