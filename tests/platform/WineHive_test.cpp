#include "platform/WineHive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempPrefix.h"

namespace {

using testsupport::HiveArch;
using testsupport::HiveHeader;

// A hive with one key holding the given lines.
WineHive HiveWith(const std::string& lines) {
  return WineHive(HiveHeader(HiveArch::Win32) + "[Key] 1700000000\n#time=1da\n" + lines + "\n");
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes += static_cast<char>(value);
  return bytes;
}

const WineHive::Value* FindValue(const std::vector<WineHive::Value>& values,
                                 const std::string& name) {
  const auto found = std::find_if(values.begin(), values.end(),
                                  [&](const WineHive::Value& value) { return value.Name == name; });
  return found == values.end() ? nullptr : &*found;
}

TEST(WineHiveValues, EveryValueFormGivesItsTypeAndData) {
  struct Case {
    std::string line;
    std::string name;
    std::uint32_t type;
    std::string bytes;     // as the registry holds them
    std::size_t dataSize;  // as an 8-bit reader sees it
  };
  const std::vector<Case> cases = {
      {R"("Plain"="text")", "Plain", WineHive::REG_SZ,
       Bytes({'t', 0, 'e', 0, 'x', 0, 't', 0, 0, 0}), 5},
      {R"(@="default")", "", WineHive::REG_SZ,
       Bytes({'d', 0, 'e', 0, 'f', 0, 'a', 0, 'u', 0, 'l', 0, 't', 0, 0, 0}), 8},
      {R"("Empty"="")", "Empty", WineHive::REG_SZ, Bytes({0, 0}), 1},
      {R"("Exp"=str(2):"%A%")", "Exp", WineHive::REG_EXPAND_SZ,
       Bytes({'%', 0, 'A', 0, '%', 0, 0, 0}), 4},
      {R"("Multi"=str(7):"a\0b\0")", "Multi", WineHive::REG_MULTI_SZ,
       Bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}), 5},
      {R"("Dw"=dword:0000002a)", "Dw", WineHive::REG_DWORD, Bytes({0x2a, 0, 0, 0}), 4},
      {R"("DwMax"=dword:FFFFFFFF)", "DwMax", WineHive::REG_DWORD, Bytes({0xff, 0xff, 0xff, 0xff}),
       4},
      {R"("Bin"=hex:01,ab,FF)", "Bin", WineHive::REG_BINARY, Bytes({0x01, 0xab, 0xff}), 3},
      {R"("NoBytes"=hex:)", "NoBytes", WineHive::REG_BINARY, "", 0},
      {R"("None"=hex(0):)", "None", WineHive::REG_NONE, "", 0},
      {R"("Qword"=hex(b):01,02,03,04,05,06,07,08)", "Qword", 11, Bytes({1, 2, 3, 4, 5, 6, 7, 8}),
       8},
      {"\"Cont\"=hex:01,02,\\\n  03,\\\n  04", "Cont", WineHive::REG_BINARY, Bytes({1, 2, 3, 4}),
       4},
      {R"("HexSz"=hex(1):41,00,42,00,00,00)", "HexSz", WineHive::REG_SZ,
       Bytes({'A', 0, 'B', 0, 0, 0}), 3},
      {R"("HexSzOpen"=hex(2):41,00)", "HexSzOpen", WineHive::REG_EXPAND_SZ, Bytes({'A', 0}), 2},
      {R"("HexDw"=hex(4):07,00,00,00)", "HexDw", WineHive::REG_DWORD, Bytes({7, 0, 0, 0}), 4},
      {"\"Crlf\"=dword:00000001\r", "Crlf", WineHive::REG_DWORD, Bytes({1, 0, 0, 0}), 4},
      {R"("With \"quotes\" and \\"=dword:00000002)", "With \"quotes\" and \\", WineHive::REG_DWORD,
       Bytes({2, 0, 0, 0}), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const WineHive hive = HiveWith(c.line);
    const std::vector<WineHive::Value> values = hive.Values("Key");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].Name, c.name);
    EXPECT_EQ(values[0].Type, c.type);
    EXPECT_EQ(values[0].Bytes(), c.bytes);
    EXPECT_EQ(values[0].DataSize(), c.dataSize);
  }
}

TEST(WineHiveValues, EscapesDecodeToUtf8) {
  struct Case {
    std::string escaped;
    std::string text;
  };
  const std::vector<Case> cases = {
      {R"(C:\\Inst\\)", R"(C:\Inst\)"},
      {R"(say \"hi\")", "say \"hi\""},
      {R"(\a\b\t\n\v\f\r\e)", "\a\b\t\n\v\f\r\x1b"},
      {R"(\101\60x)", "A0x"},  // octal: up to three digits
      {R"(\1234)", "S4"},
      {R"(\x41\x4a)", "AJ"},
      {R"(caf\xe9)", "caf\xc3\xa9"},
      {R"(\x00e9)", "\xc3\xa9"},
      {R"(\x20ac9)",
       "\xe2\x82\xac"
       "9"},  // four digits at most
      {R"(\x20ac\x20AC)", "\xe2\x82\xac\xe2\x82\xac"},
      {R"(\xd83d\xde00)", "\xf0\x9f\x98\x80"},  // a surrogate pair is one character
      {R"(\xd83dx)", "\xef\xbf\xbdx"},          // half a pair is U+FFFD
      {R"(\xde00)", "\xef\xbf\xbd"},
      {"raw \xc3\xa4\xe2\x82\xac", "raw \xc3\xa4\xe2\x82\xac"},  // UTF-8 passes through
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {R"(\xg)", "xg"},  // no hex digit: the letter itself
      {R"(\[\]\q)", "[]q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    const WineHive hive = HiveWith("\"V\"=\"" + c.escaped + "\"");
    const std::vector<WineHive::Value> values = hive.Values("Key");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].Data, c.text);
  }
}

TEST(WineHiveValues, TextStopsAtTheFirstZero) {
  const WineHive hive = HiveWith(R"("Multi"=str(7):"one\0two\0")"
                                 "\n"
                                 R"("Hex"=hex(1):41,00,00,00,42,00)");
  const auto values = hive.Values("Key");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].Text(), "one");
  EXPECT_EQ(values[1].Text(), "A");
  EXPECT_EQ(values[1].DataSize(), 4u);  // "A", zero, "B" and the terminating zero
}

// Value lines as Wine reads them (probed with `wine reg query` on a hive
// written while the wineserver was stopped): a line that names a value gives
// it, with its data, or as REG_NONE without data when the data cannot be
// read; a line that names no value is skipped.
TEST(WineHiveValues, ValueLinesReadAsWineReadsThem) {
  auto sz = [](const std::string& text) {
    std::string bytes;
    for (const char c : text) bytes += {c, '\0'};
    return bytes + std::string(2, '\0');
  };
  const std::string none;
  struct Case {
    std::string lines;
    std::string name;
    std::uint32_t type;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {R"("S" = "spaced")", "S", WineHive::REG_SZ, sz("spaced")},
      {R"(  "L"="lead")", "L", WineHive::REG_SZ, sz("lead")},
      {"\t\"T\"=\"tab\"", "T", WineHive::REG_SZ, sz("tab")},
      {R"("J"="junk" junk)", "J", WineHive::REG_SZ, sz("junk")},
      {R"("Str"=str:"x")", "Str", WineHive::REG_SZ, sz("x")},
      {R"(@ = "d")", "", WineHive::REG_SZ, sz("d")},
      {R"("D1"=dword:12g)", "D1", WineHive::REG_DWORD, Bytes({0x12, 0, 0, 0})},
      {R"("D2"=dword:)", "D2", WineHive::REG_DWORD, Bytes({0, 0, 0, 0})},
      {R"("D3"=dword:123456789)", "D3", WineHive::REG_DWORD, Bytes({0x89, 0x67, 0x45, 0x23})},
      {R"("D4"=dword:-1)", "D4", WineHive::REG_DWORD, Bytes({0xff, 0xff, 0xff, 0xff})},
      {R"("D5"=dword:0x10)", "D5", WineHive::REG_DWORD, Bytes({0x10, 0, 0, 0})},
      {R"("D6"=dword: 7)", "D6", WineHive::REG_DWORD, Bytes({7, 0, 0, 0})},
      {R"("D7"=dword:fffffffffffffffffff)", "D7", WineHive::REG_DWORD,
       Bytes({0xff, 0xff, 0xff, 0xff})},
      {"\"H1\"=hex:01,\\\n02", "H1", WineHive::REG_BINARY, Bytes({1, 2})},
      {R"("H2"=hex:1,2,3)", "H2", WineHive::REG_BINARY, Bytes({1, 2, 3})},
      {R"("H3"=hex:001,0x2)", "H3", WineHive::REG_BINARY, Bytes({1, 2})},
      {R"("H4"=hex:01 02)", "H4", WineHive::REG_BINARY, Bytes({1, 2})},
      {R"("H5"=hex():05)", "H5", WineHive::REG_NONE, Bytes({5})},
      {R"("H6"=hex(100000001):08)", "H6", WineHive::REG_SZ, Bytes({8})},
      {"\"H7\"=hex:01,\\ junk\n 03", "H7", WineHive::REG_BINARY, Bytes({1, 3})},
      {"\"H8\"=hex:01\\\n  02", "H8", WineHive::REG_BINARY, Bytes({1, 2})},
      {R"("H9"=hex:ab,cd ,)", "H9", WineHive::REG_BINARY, Bytes({0xab, 0xcd})},
      {"\"H10\"=hex: \\\n01", "H10", WineHive::REG_BINARY, Bytes({1})},
      {"\"H11\"=hex: ", "H11", WineHive::REG_BINARY, ""},
      {R"("H12"=hex:100000001,02)", "H12", WineHive::REG_BINARY, Bytes({1, 2})},
      {"\"N12\"=hex:\t01", "N12", WineHive::REG_NONE, none},  // blanks only between bytes
      {R"("N1"=hex:zz)", "N1", WineHive::REG_NONE, none},
      {R"("N2"=hex( 3 ):06)", "N2", WineHive::REG_NONE, none},
      {R"("N3"=hex:1ff)", "N3", WineHive::REG_NONE, none},
      {R"("N4"=str(1):"x")", "N4", WineHive::REG_NONE, none},
      {R"("N5"=str(2) :"x")", "N5", WineHive::REG_NONE, none},
      {R"("N6"=str(2): "x")", "N6", WineHive::REG_NONE, none},
      {R"("N7"=junk)", "N7", WineHive::REG_NONE, none},
      {R"("N8"=)", "N8", WineHive::REG_NONE, none},
      {R"("N9"="open)", "N9", WineHive::REG_NONE, none},
      {"\"N10\"=hex:01,\\", "N10", WineHive::REG_NONE, none},  // no line to go on with
      {"\"N11\"=hex:01,\\\n\"Next\"=\"x\"", "N11", WineHive::REG_NONE, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const WineHive hive = HiveWith(c.lines);
    const std::vector<WineHive::Value> values = hive.Values("Key");
    ASSERT_EQ(values.size(), 1u);  // a continuation line is never a value of its own
    EXPECT_EQ(values[0].Name, c.name);
    EXPECT_EQ(values[0].Type, c.type);
    EXPECT_EQ(values[0].Bytes(), c.bytes);
  }

  for (const char* noValue :
       {R"("Unterminated=dword:00000001)", R"("NoEquals" "x")", "@", "garbage line", ""}) {
    SCOPED_TRACE(noValue);
    EXPECT_TRUE(HiveWith(noValue).Values("Key").empty());
  }
}

// A value line that cannot be read still replaces the value of its name.
TEST(WineHiveValues, ABrokenLineEmptiesTheValueOfItsName) {
  const auto values = HiveWith("\"A\"=\"1\"\n\"a\"=hex:zz").Values("Key");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].Type, WineHive::REG_NONE);
  EXPECT_EQ(values[0].Bytes(), "");
}

// A hex list that ends in a backslash takes the next line as its own, even a
// key line; but only in a key that Wine could read, as it loads no other
// key's values.
TEST(WineHiveValues, AContinuedHexListTakesAKeyLineAsItsOwn) {
  const WineHive hive(HiveHeader(HiveArch::Win32) + R"([Cont] 1
"h"=hex:01,\
[Swallowed] 1
"w"="in cont"

[Chain] 1
"h"=hex:01,\
  02,\
[Swallowed2] 1
"x"="in chain"

[Broken 1
"h"=hex:01,\
[NotSwallowed] 1
"x"="own"

[Path] 1
"p"="C:\\dir\\"
[AfterPath] 1
"x"="own"
)");
  using Values = std::vector<std::pair<std::string, std::uint32_t>>;
  auto valuesOf = [&](const std::string& key) {
    Values values;
    for (const WineHive::Value& value : hive.Values(key))
      values.emplace_back(value.Name, value.Type);
    return values;
  };
  EXPECT_EQ(valuesOf("Cont"), (Values{{"h", WineHive::REG_NONE}, {"w", WineHive::REG_SZ}}));
  EXPECT_EQ(valuesOf("Chain"), (Values{{"h", WineHive::REG_NONE}, {"x", WineHive::REG_SZ}}));
  EXPECT_EQ(valuesOf("NotSwallowed"), (Values{{"x", WineHive::REG_SZ}}));
  EXPECT_EQ(valuesOf("AfterPath"), (Values{{"x", WineHive::REG_SZ}}));
  EXPECT_EQ(hive.SubKeyNames(""),
            (std::vector<std::string>{"AfterPath", "Chain", "Cont", "NotSwallowed", "Path"}));
}

TEST(WineHiveValues, ValuesOfABrokenKeyLineBelongToNoKey) {
  const WineHive hive(HiveHeader(HiveArch::Win32) +
                      "[Good]\n\"A\"=\"1\"\n\n[Bad\\\\Key 1700000000\n\"B\"=\"2\"\n\n"
                      "[Good] 1\n\"C\"=\"3\"\n");
  const auto values = hive.Values("Good");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].Name, "A");
  EXPECT_EQ(values[1].Name, "C");
  EXPECT_FALSE(hive.KeyExists("Bad"));
}

TEST(WineHiveValues, ALaterSectionOfTheSameKeyOverridesEarlierValues) {
  const WineHive hive(HiveHeader(HiveArch::Win32) +
                      "[K]\n\"A\"=\"old\"\n\"B\"=\"b\"\n\n[Other]\n\n[k]\n\"a\"=\"new\"\n");
  const auto values = hive.Values("K");
  ASSERT_EQ(values.size(), 2u);
  ASSERT_NE(FindValue(values, "A"), nullptr);  // spelled as first written
  EXPECT_EQ(FindValue(values, "A")->Data, "new");
  EXPECT_EQ(FindValue(values, "B")->Data, "b");
}

// Names that differ only in case name one value, as Wine reads them: it keeps
// the place and spelling the name first took and the later line's data; a
// write changes the later line, within one section and across a key's
// sections alike.
TEST(WineHiveValues, NamesDifferingOnlyInCaseAreOneValue) {
  const std::string before = HiveHeader(HiveArch::Win32) +
                             "[K] 1\n\"Dup\"=\"one\"\n\"Other\"=\"o\"\n\"DUP\"=\"two\"\n\n"
                             "[K] 2\n\"other\"=\"p\"\n";
  const WineHive hive(before);
  const auto values = hive.Values("K");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].Name, "Dup");
  EXPECT_EQ(values[0].Data, "two");
  EXPECT_EQ(values[1].Name, "Other");
  EXPECT_EQ(values[1].Data, "p");

  struct Case {
    std::string name;
    std::string changedLine;
    std::string newLine;
  };
  const std::vector<Case> cases = {
      {"dup", "\"DUP\"=\"two\"\n", "\"DUP\"=\"new\"\n"},
      {"Dup", "\"DUP\"=\"two\"\n", "\"DUP\"=\"new\"\n"},
      {"OTHER", "\"other\"=\"p\"\n", "\"other\"=\"new\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = before;
    expected.replace(expected.find(c.changedLine), c.changedLine.size(), c.newLine);
    EXPECT_EQ(hive.WithStringValue("K", c.name, "new", {1800000000, 0}), expected);
  }
}

// A key of thousands of values, many names spelled again in another case: one
// value a name, in the order and spelling the names first come, each holding
// its last line's data.
TEST(WineHiveValues, ManyValuesKeepOneValueANameInFirstComeOrder) {
  std::mt19937 random(1797423106);
  struct Expected {
    std::string name;
    std::string data;
  };
  std::vector<Expected> expected;
  std::map<int, std::size_t> placeOf;  // a name's number -> its place in expected
  std::string lines;
  for (int i = 0; i < 6000; ++i) {
    const int number = static_cast<int>(random() % 2500);
    std::string name = "Value" + std::to_string(number);
    for (char& c : name)
      if (random() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string data = std::to_string(i);
    lines += "\"" + name + "\"=\"" + data + "\"\n";
    const auto [place, added] = placeOf.emplace(number, expected.size());
    if (added)
      expected.push_back({name, data});
    else
      expected[place->second].data = data;
  }
  const WineHive hive = HiveWith(lines);
  const auto values = hive.Values("Key");
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].Name, expected[i].name) << i;
    EXPECT_EQ(values[i].Data, expected[i].data) << i;
  }
}

const std::string kTree = HiveHeader(HiveArch::Win64) +
                          "[Software\\\\Velmarine\\\\Marrowgate Enterprise] 1700000000\n"
                          "\"RootDir\"=\"C:\\\\Inst\\\\\"\n\n"
                          "[Software\\\\Velmarine\\\\marrowgate server\\\\Deeper]\n\n"
                          "[Software\\\\Velmarine\\\\MARROWGATE2]\n\n"
                          "[Software\\\\Velmarine\\\\Alpha_Beta]\n\n"
                          "[Software\\\\Velmarine\\\\AlphaZ]\n\n"
                          "[Software\\\\Velmarine\\\\Br\\[a\\]ckets]\n\n"
                          "[Software\\\\Velmarine\\\\Caf\\xe9]\n\n"
                          "[System\\\\Other]\n";

TEST(WineHiveKeys, KeysExistThroughTheirSubKeysAndIgnoreCase) {
  const WineHive hive(kTree);
  EXPECT_TRUE(hive.IsRegistryFile());
  EXPECT_TRUE(hive.IsWin64());
  struct Case {
    std::string path;
    bool exists;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"Software", true},
      {"SOFTWARE\\velmarine", true},
      {"\\Software\\Velmarine\\", true},
      {"Software\\\\Velmarine", true},
      {"Software\\Velmarine\\Marrowgate Server", true},
      {"Software\\Velmarine\\Marrowgate Server\\deeper", true},
      {"Software\\Velmarine\\Br[a]ckets", true},
      {"Software\\Velmarine\\Caf\xc3\xa9", true},
      {"Software\\Velmarine\\Marrowgate", false},
      {"Software\\Velmar", false},
      {"Software\\Velmarine\\Marrowgate Enterprise\\Sub", false},
      {"Nothing", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hive.KeyExists(c.path), c.exists) << c.path;
}

TEST(WineHiveKeys, SubKeyNamesAreSortedIgnoringCaseAsWineKeepsThem) {
  // Written out of order, with one key spelled twice in different case.
  const WineHive hive(
      HiveHeader(HiveArch::Win32) +
      "[Top\\\\zeta]\n\n[Top\\\\Beta\\\\Sub]\n\n[Top\\\\alpha]\n\n"
      "[Top\\\\BETA]\n\n[Top\\\\Alpha_1]\n\n[Top\\\\Alpha1]\n\n[Top]\n\n[Topper]\n");
  EXPECT_EQ(hive.SubKeyNames("Top"),
            (std::vector<std::string>{"alpha", "Alpha1", "Alpha_1", "Beta", "zeta"}));
  EXPECT_EQ(hive.SubKeyNames("top\\beta"), (std::vector<std::string>{"Sub"}));
  EXPECT_EQ(hive.SubKeyNames(""), (std::vector<std::string>{"Top", "Topper"}));
  EXPECT_TRUE(hive.SubKeyNames("Top\\zeta").empty());
  EXPECT_TRUE(hive.SubKeyNames("Missing").empty());
}

// Wine reads "\\0" in a key line as a NUL character of the name: "Ä<NUL>B" is
// one key beside "Ä", never "B" below it. Value names alike: "a<NUL>b" and
// "a\\b" are two values.
TEST(WineHiveKeys, ANulInANameIsAnOrdinaryCharacter) {
  const std::string nul(1, '\0');
  const std::string ae = "\xc3\x84";  // Ä
  const WineHive hive(HiveHeader(HiveArch::Win32) +
                      R"([Software\\\xc4\0B] 1
"n"="nul-key"

[Software\\\xc4\\B] 1
"v"="sub-key"

[Plain\0B] 1
"n"="plain nul-key"

[Plain\\B] 1
"v"="plain sub-key"

[Names] 1
"a\\b"="backslash"
"a\0b"="nul"
)");
  using Values = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string key;
    Values values;
    std::vector<std::string> subKeys;
  };
  const std::vector<Case> cases = {
      {"Software\\" + ae + nul + "B", {{"n", "nul-key"}}, {}},
      {"Software\\" + ae + "\\B", {{"v", "sub-key"}}, {}},
      {"Software\\" + ae, {}, {"B"}},
      {"Software", {}, {ae, ae + nul + "B"}},
      {"Plain" + nul + "B", {{"n", "plain nul-key"}}, {}},
      {"Plain\\B", {{"v", "plain sub-key"}}, {}},
      {"Names", {{"a\\b", "backslash"}, {"a" + nul + "b", "nul"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(hive.KeyExists(c.key));
    Values values;
    for (const WineHive::Value& value : hive.Values(c.key))
      values.emplace_back(value.Name, value.Data);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(hive.SubKeyNames(c.key), c.subKeys);
  }
  EXPECT_EQ(hive.SubKeyNames(""),
            (std::vector<std::string>{"Names", "Plain", "Plain" + nul + "B", "Software"}));
}

// Wine reads a line as a C string, up to a NUL byte; and it stops reading a
// file at an arch line that names no arch it knows, or another than before.
TEST(WineHiveKeys, ANulByteEndsALineAndABadArchLineEndsTheFile) {
  const std::string nul(1, '\0');
  const WineHive hive(HiveHeader(HiveArch::Win32) + "[Software\\\\PNul" + nul +
                      "X] 1\n\"n\"=dword:1\n\n[K] 1" + nul + "junk\n\"v\"=\"a" + nul +
                      "b\"\n\"w\"=\"ok\"\n");
  EXPECT_EQ(hive.SubKeyNames(""), std::vector<std::string>{"K"});
  const auto values = hive.Values("K");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].Type, WineHive::REG_NONE);
  EXPECT_EQ(values[1].Data, "ok");

  struct Case {
    std::string options;
    bool keysRead;
  };
  const std::vector<Case> cases = {
      {"#arch=win64\n#arch=win64\n", true},
      {"  #arch=win32\r\n", true},
      {"#arch=win65\n", false},
      {"#arch=win64 \n", false},
      {"#arch=win32\n#arch=win64\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const WineHive file("WINE REGISTRY Version 2\n" + c.options + "\n[K] 1\n\"v\"=\"1\"\n");
    EXPECT_EQ(file.KeyExists("K"), c.keysRead);
  }
}

// Wine creates no key with a name over 256 UTF-16 units and no value with a
// name over 16,383 (probed with `wine reg query`); the hex list of such a
// value takes no line.
TEST(WineHiveKeys, NamesTooLongForWineMakeNoKeyOrValue) {
  const std::string fits(256, 'L');
  const std::string tooLong(257, 'M');
  std::string accented;  // 200 units in 400 bytes
  for (int i = 0; i < 200; ++i) accented += "\xc3\xa9";
  const WineHive hive(
      HiveHeader(HiveArch::Win32) + "[P\\\\" + fits + "] 1\n\"v\"=\"1\"\n\n[P\\\\" + tooLong +
      "] 1\n\"v\"=\"2\"\n\n[P\\\\" + accented + "] 1\n\n[Q\\\\" + std::string(300, 'N') +
      "] 1\n\"h\"=hex:01,\\\n[QEaten] 1\n\"x\"=\"y\"\n\n[V] 1\n\"" + std::string(16383, 'a') +
      "\"=\"ok\"\n\"" + std::string(16384, 'b') + "\"=hex:01,\\\n[VEaten] 1\n\"x\"=\"y\"\n");
  EXPECT_EQ(hive.SubKeyNames("P"), (std::vector<std::string>{fits, accented}));
  EXPECT_FALSE(hive.KeyExists("P\\" + tooLong));
  EXPECT_FALSE(hive.KeyExists("Q"));
  EXPECT_EQ(hive.SubKeyNames(""), (std::vector<std::string>{"P", "QEaten", "V", "VEaten"}));
  EXPECT_EQ(hive.Values("QEaten").size(), 1u);
  ASSERT_EQ(hive.Values("V").size(), 1u);
  EXPECT_EQ(hive.Values("V")[0].Data, "ok");
  EXPECT_EQ(hive.Values("VEaten").size(), 1u);
}

TEST(WineHiveKeys, ArchLineAndFirstLine) {
  EXPECT_TRUE(WineHive(HiveHeader(HiveArch::Win64)).IsWin64());
  EXPECT_FALSE(WineHive(HiveHeader(HiveArch::Win32)).IsWin64());
  EXPECT_FALSE(WineHive(HiveHeader(HiveArch::None)).IsWin64());
  // An arch line inside a key's section is no arch line.
  EXPECT_FALSE(WineHive(HiveHeader(HiveArch::None) + "[K]\n#arch=win64\n").IsWin64());
  // Without Wine's first line, a file is no hive: it holds no keys.
  const WineHive notAHive("[Software\\\\Velmarine]\n\"A\"=\"1\"\n");
  EXPECT_FALSE(notAHive.IsRegistryFile());
  EXPECT_FALSE(notAHive.KeyExists("Software"));
  EXPECT_FALSE(WineHive("").KeyExists("Software"));
}

// ---- Writing ----

TEST(WineHiveWrite, ChangesOnlyTheLinesItMust) {
  const std::string before =
      HiveHeader(HiveArch::Win32) +
      "[A] 1700000000\n#time=1da\n\"One\"=\"1\"\n\"Bin\"=hex:01,02,\\\n  03\n"
      "\"Last\"=dword:00000001\n\n"
      "[A\\\\Child] 1700000000\n\"X\"=\"x\"\n\n"
      "[B\\\\Deep] 1700000000\n\"Y\"=\"y\"\n";
  const std::timespec now{1800000000, 123456700};
  const WineHive hive(before);
  struct Case {
    std::string key;
    std::string name;
    std::string text;
    std::string expectedFrom;  // the part of `before` that changes ...
    std::string expectedTo;    // ... and what it becomes
  };
  const std::vector<Case> cases = {
      {"A", "one", "new", "\"One\"=\"1\"\n", "\"One\"=\"new\"\n"},
      {"a", "BIN", "was binary", "\"Bin\"=hex:01,02,\\\n  03\n", "\"Bin\"=\"was binary\"\n"},
      {"A", "Added", "v", "\"Last\"=dword:00000001\n\n",
       "\"Last\"=dword:00000001\n\"Added\"=\"v\"\n\n"},
      {"A\\Child", "", "default", "\"X\"=\"x\"\n\n", "\"X\"=\"x\"\n@=\"default\"\n\n"},
      {"b", "Z", "z", "\"Y\"=\"y\"\n",
       "\"Y\"=\"y\"\n\n[B] 1800000000\n#time=1dda4c66b465687\n\"Z\"=\"z\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "/" + c.name);
    const auto after = hive.WithStringValue(c.key, c.name, c.text, now);
    ASSERT_TRUE(after.has_value());
    std::string expected = before;
    const std::size_t at = expected.rfind(c.expectedFrom);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, c.expectedFrom.size(), c.expectedTo);
    EXPECT_EQ(*after, expected);
  }
  EXPECT_FALSE(hive.WithStringValue("Missing", "V", "v", now).has_value());
  EXPECT_FALSE(hive.WithStringValue("", "V", "v", now).has_value());
}

TEST(WineHiveWrite, KeepsTheFileLineEndingsAndAddsAMissingLastBreak) {
  const std::timespec now{1800000000, 0};
  const WineHive crlf("WINE REGISTRY Version 2\r\n\r\n[K] 1\r\n\"V\"=\"old\"\r\n\"W\"=\"w\"\r\n");
  EXPECT_EQ(*crlf.WithStringValue("K", "V", "new", now),
            "WINE REGISTRY Version 2\r\n\r\n[K] 1\r\n\"V\"=\"new\"\r\n\"W\"=\"w\"\r\n");
  const WineHive noBreak("WINE REGISTRY Version 2\n\n[K] 1\n\"V\"=\"old\"");
  EXPECT_EQ(*noBreak.WithStringValue("K", "W", "w", now),
            "WINE REGISTRY Version 2\n\n[K] 1\n\"V\"=\"old\"\n\"W\"=\"w\"\n");
  const WineHive headerOnly("WINE REGISTRY Version 2\n\n[K] 1");
  EXPECT_EQ(*headerOnly.WithStringValue("K", "W", "w", now),
            "WINE REGISTRY Version 2\n\n[K] 1\n\"W\"=\"w\"\n");
}

TEST(WineHiveWrite, TextIsWrittenAsWineWritesItAndReadsBack) {
  struct Case {
    std::string name;
    std::string text;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"RootDir", "C:\\Inst\\", R"("RootDir"="C:\\Inst\\")"},
      {"Say \"hi\"", "a\"b", R"("Say \"hi\""="a\"b")"},
      {"Gr\xc3\xb6\xc3\x9f"
       "e",
       "caf\xc3\xa9", R"("Gr\xf6\x00dfe"="caf\xe9")"},
      {"Euro",
       "\xe2\x82\xac"
       "1 \xe2\x82\xac"
       "x",
       R"("Euro"="\x20ac1 \x20acx")"},
      {"Hexlike",
       "\xc3\xa9"
       "a \xc3\xa9"
       "g",
       R"("Hexlike"="\x00e9a \xe9g")"},
      {"Emoji", "\xf0\x9f\x98\x80", R"("Emoji"="\xd83d\xde00")"},
      {"Controls",
       "\t\n\r\x1b\x01"
       "7\x01",
       R"("Controls"="\t\n\r\e\0017\1")"},
      {"Brackets", "[x]", R"("Brackets"="[x]")"},
      {"LastControl", "\x1f", R"("LastControl"="\37")"},
  };
  const std::timespec now{1800000000, 0};
  const WineHive hive(HiveHeader(HiveArch::Win32) + "[K] 1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto after = hive.WithStringValue("K", c.name, c.text, now);
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(after->find("\n" + c.line + "\n"), std::string::npos) << *after;
    const WineHive reread(*after);
    const auto values = reread.Values("K");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].Name, c.name);
    EXPECT_EQ(values[0].Text(), c.text);
  }
}

// A new value never becomes the continuation of a hex list that ends in a
// backslash: it goes after the line that ends the list, or before a list
// that runs on to the end of the file; the list reads as before.
TEST(WineHiveWrite, ANewValueIsNoContinuationOfAHexList) {
  struct Case {
    std::string sections;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"[K] 1\n\"h\"=hex:01,\\\n\n", "[K] 1\n\"h\"=hex:01,\\\n\n\"new\"=\"v\"\n"},
      {"[K] 1\n\"h\"=hex:01,\\\n  02\n\n[L] 1\n",
       "[K] 1\n\"h\"=hex:01,\\\n  02\n\"new\"=\"v\"\n\n[L] 1\n"},
      {"[K] 1\n\"h\"=hex:01,\\\n", "[K] 1\n\"new\"=\"v\"\n\"h\"=hex:01,\\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sections);
    const std::string header = HiveHeader(HiveArch::Win32);
    const WineHive hive(header + c.sections);
    const auto written = hive.WithStringValue("K", "new", "v", {1800000000, 0});
    ASSERT_EQ(written, header + c.expected);
    const auto before = hive.Values("K");
    const auto after = WineHive(*written).Values("K");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_NE(FindValue(after, "h"), nullptr);
    EXPECT_EQ(FindValue(after, "h")->Type, before[0].Type);
    EXPECT_EQ(FindValue(after, "h")->Bytes(), before[0].Bytes());
    ASSERT_NE(FindValue(after, "new"), nullptr);
    EXPECT_EQ(FindValue(after, "new")->Data, "v");
  }
}

TEST(WineHiveWrite, ANewSectionEscapesItsPathAsWineDoes) {
  const WineHive hive(HiveHeader(HiveArch::Win32) + "[A\\\\Caf\\xe9\\\\B\\[1\\]\\\\Leaf] 1\n");
  const auto after = hive.WithStringValue("a\\CAF\xc3\xa9\\b[1]", "V", "v", {1800000000, 0});
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after->find("\n[A\\\\Caf\\xe9\\\\B\\[1\\]] 1800000000\n"), std::string::npos) << *after;
  const WineHive reread(*after);
  EXPECT_EQ(reread.Values("A\\Caf\xc3\xa9\\B[1]").size(), 1u);
}

// A section added for a key that exists through its sub-keys only stays the
// key's as Wine reads it: a path that begins with a NUL gets a leading
// separator (else it would be the root key), and a hex list that runs on to
// the end of the file does not take the section as its own.
TEST(WineHiveWrite, ANewSectionIsReadAsItsKeys) {
  const std::string nulKey("\0X", 2);
  struct Case {
    std::string sections;
    std::string key;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"[\\\\\\0X\\\\Y] 1\n", nulKey,
       "[\\\\\\0X\\\\Y] 1\n\n[\\\\\\0X] 1800000000\n#time=1dda4c66b338000\n\"new\"=\"v\"\n"},
      {"[A\\\\B] 1\n\n  [C] 1\n\"x\"=hex:01,\\", "A",
       "[A\\\\B] 1\n\n[A] 1800000000\n#time=1dda4c66b338000\n\"new\"=\"v\"\n\n"
       "  [C] 1\n\"x\"=hex:01,\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sections);
    const std::string header = HiveHeader(HiveArch::Win32);
    const auto written =
        WineHive(header + c.sections).WithStringValue(c.key, "new", "v", {1800000000, 0});
    ASSERT_EQ(written, header + c.expected);
    const WineHive reread(*written);
    ASSERT_EQ(reread.Values(c.key).size(), 1u);
    EXPECT_EQ(reread.Values(c.key)[0].Data, "v");
    EXPECT_TRUE(reread.Values("").empty());
  }
}

// ---- Robustness ----

// Random damage to a hive that uses every form: parsing, looking up and writing
// must neither crash nor trip the sanitizers.
TEST(WineHiveRobustness, DamagedHivesNeverCrash) {
  const std::string sample =
      kTree +
      "[Forms] 1\n#time=1da\n@=\"d\"\n\"S\"=\"a\\\\b\\\"c\\x20ac\\0\"\n"
      "\"E\"=str(2):\"%x%\"\n\"M\"=str(7):\"a\\0b\\0\"\n\"D\"=dword:0000002a\n"
      "\"H\"=hex:01,02,\\\n  03,04\n\"T\"=hex(b):01,02\n";
  const std::string specials = "[]\\\"@=:,()\n\r \t#x0";
  std::mt19937 random(20240531);
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = sample;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int edit = 0; edit < edits && !damaged.empty(); ++edit) {
      const std::size_t at = random() % damaged.size();
      switch (random() % 4) {
        case 0:
          damaged[at] = static_cast<char>(random() % 256);
          break;
        case 1:
          damaged[at] = specials[random() % specials.size()];
          break;
        case 2:
          damaged.erase(at, 1 + random() % 16);
          break;
        default:
          damaged.resize(at);
          break;
      }
    }
    const WineHive hive(damaged);
    std::vector<std::string> pending = {""};
    for (std::size_t i = 0; i < pending.size() && i < 64; ++i) {
      const std::string key = pending[i];
      for (const WineHive::Value& value : hive.Values(key)) {
        (void)value.Text();
        (void)value.DataSize();
      }
      for (const std::string& name : hive.SubKeyNames(key)) {
        const std::string sub = key.empty() ? name : key + "\\" + name;
        EXPECT_TRUE(hive.KeyExists(sub)) << sub;
        pending.push_back(sub);
      }
      if (!key.empty()) {
        if (const auto written = hive.WithStringValue(key, "New\xff", "v\xc3", {1, 0})) {
          EXPECT_EQ(WineHive(*written).Values(key).empty(), false);
        }
      }
    }
  }
}

// ---- Files ----

class WineHiveFiles : public ::testing::Test {
 protected:
  testsupport::TempPrefix prefix_;
  std::filesystem::path file_ = prefix_.Path() / "system.reg";
};

TEST_F(WineHiveFiles, AHiveIsParsedOnceAndAgainWhenItsFileChanges) {
  EXPECT_EQ(WineHive::Load(file_), nullptr);  // missing
  prefix_.WriteSystemReg("[A]\n");
  const auto first = WineHive::Load(file_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(WineHive::Load(file_), first);

  // Another writer, same size, within the same time-stamp tick: still seen,
  // because the file is replaced (new inode) as Wine and this program replace it.
  const std::string other = HiveHeader(HiveArch::Win32) + "[B]\n";
  const std::filesystem::path beside = prefix_.Path() / "new.reg";
  { std::ofstream(beside) << other; }
  std::filesystem::rename(beside, file_);
  const auto second = WineHive::Load(file_);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->KeyExists("B"));
  EXPECT_EQ(WineHive::Load(file_), second);

  // Rewritten in place with a different length.
  { std::ofstream(file_, std::ios::app) << "[C]\n"; }
  EXPECT_TRUE(WineHive::Load(file_)->KeyExists("C"));

  WineHive::ClearCache();
  const auto third = WineHive::Load(file_);
  EXPECT_NE(third, second);
  EXPECT_TRUE(third->KeyExists("C"));

  std::filesystem::remove(file_);
  EXPECT_EQ(WineHive::Load(file_), nullptr);
  EXPECT_EQ(WineHive::Load(prefix_.Path()), nullptr);  // a folder is no hive
}

}  // namespace
