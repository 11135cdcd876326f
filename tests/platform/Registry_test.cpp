#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/WineHive.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/TiedFork.h"

namespace {

using namespace testsupport;

const std::string kProductKey = "Software\\Velmarine\\Marrowgate Enterprise";

// The message of the ERegistryException that `read` raises, or none.
std::optional<std::string> ErrorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const ERegistryException& error) {
    return error.Message();
  }
  return std::nullopt;
}

class RegistryTest : public ::testing::Test {
 protected:
  TempPrefix prefix_;
};

TEST_F(RegistryTest, OpenKeyNeverCreatesAndTakesPathsAsWindowsDoes) {
  prefix_.WriteSystemReg(HiveKey(kProductKey, {HiveString("RootDir", "C:\\Inst\\")}) +
                         HiveKey("Software\\Velmarine\\Other\\Deep", {}));
  const std::string before = ReadWholeFile(prefix_.SystemReg());
  struct Case {
    std::string key;
    bool opens;
  };
  const std::vector<Case> cases = {
      {kProductKey, true},
      {"\\" + kProductKey, true},
      {kProductKey + "\\", true},
      {"SOFTWARE\\velmarine\\marrowgate ENTERPRISE", true},
      {"Software\\\\Velmarine", true},
      {"Software\\Velmarine\\", true},  // only through its sub-keys
      {"Software\\Velmarine\\Other", true},
      {"Software\\Velmarine\\Missing", false},
      {"Software\\Velmarine\\Marrowgate", false},
      {kProductKey + "\\Sub", false},
      {"Velmarine", false},
  };
  for (const Case& c : cases) {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry.OpenKey(c.key), c.opens) << c.key;
  }
  EXPECT_EQ(ReadWholeFile(prefix_.SystemReg()), before);
}

TEST_F(RegistryTest, RootKeysMapOntoTheirHives) {
  prefix_.WriteSystemReg(HiveKey("Software\\Machine", {HiveString("V", "machine")}));
  prefix_.WriteUserReg(HiveKey("Software\\User", {HiveString("V", "user")}));
  TRegistry registry(KEY_READ);
  EXPECT_EQ(registry.RootKey(), HKEY_CURRENT_USER);
  EXPECT_TRUE(registry.OpenKey("Software\\User"));
  EXPECT_EQ(registry.ReadString("V"), "user");
  EXPECT_FALSE(registry.OpenKey("Software\\Machine"));
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(registry.OpenKey("Software\\Machine"));
  EXPECT_EQ(registry.ReadString("V"), "machine");
  for (const HKEY other : {HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_CONFIG}) {
    registry.SetRootKey(other);
    EXPECT_FALSE(registry.OpenKey("Software\\Machine"));
    EXPECT_FALSE(registry.OpenKey(""));
  }
}

TEST_F(RegistryTest, AMissingOrForeignHiveHoldsNoKeys) {
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(registry.OpenKey("Software"));
  TempPrefix::WriteFile(prefix_.SystemReg(), "[Software]\n\"V\"=\"x\"\n");
  EXPECT_FALSE(registry.OpenKey("Software"));
}

TEST_F(RegistryTest, ClosedOrFailedKeyReadsNothing) {
  prefix_.WriteSystemReg(HiveKey(kProductKey, {HiveString("RootDir", "C:\\Inst\\")}));
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey(kProductKey));
  EXPECT_TRUE(registry.ValueExists("RootDir"));
  // A failed open must not leave the earlier key's values readable.
  EXPECT_FALSE(registry.OpenKey("Software\\Missing"));
  EXPECT_FALSE(registry.ValueExists("RootDir"));
  EXPECT_EQ(registry.ReadString("RootDir"), "");
  EXPECT_TRUE(registry.GetKeyNames().empty());
  ASSERT_TRUE(registry.OpenKey(kProductKey));
  registry.CloseKey();
  EXPECT_FALSE(registry.ValueExists("RootDir"));
  registry.CloseKey();  // nothing open: nothing happens
}

TEST_F(RegistryTest, GetKeyNamesListsDirectSubKeysSortedIgnoringCase) {
  prefix_.WriteSystemReg(HiveKey("Software\\Velmarine\\marrowgate server", {}) +
                         HiveKey("Software\\Velmarine\\Marrowgate\\Deeper", {}) +
                         HiveKey("Software\\Velmarine\\MARROWGATE2", {HiveDword("X", 1)}) +
                         HiveKey("Software\\Velmarine\\My Marrowgate", {}) +
                         HiveKey("Software\\Velmarine", {HiveString("V", "v")}));
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey("Software\\Velmarine\\"));
  EXPECT_EQ(registry.GetKeyNames(), (std::vector<std::string>{"Marrowgate", "marrowgate server",
                                                              "MARROWGATE2", "My Marrowgate"}));
}

TEST_F(RegistryTest, The32BitViewOfA64BitPrefix) {
  const std::string sections = HiveKey(kProductKey, {HiveString("RootDir", "64-bit")}) +
                               HiveKey("Software\\Wow6432Node\\Velmarine\\Marrowgate Enterprise",
                                       {HiveString("RootDir", "32-bit")}) +
                               HiveKey("Software\\Wow6432Node\\Velmarine\\Only32", {}) +
                               HiveKey("Software\\Velmarine\\Only64", {}) +
                               HiveKey("System\\Setup", {HiveDword("V", 1)});
  struct Case {
    HiveArch arch;
    HKEY root;
    std::string key;
    std::optional<std::string> rootDir;  // none: the key does not open
  };
  const std::vector<Case> cases = {
      {HiveArch::Win64, HKEY_LOCAL_MACHINE, kProductKey, "32-bit"},
      {HiveArch::Win64, HKEY_LOCAL_MACHINE, "\\software\\velmarine\\marrowgate enterprise\\",
       "32-bit"},
      {HiveArch::Win64, HKEY_LOCAL_MACHINE, "Software\\Velmarine\\Only32", ""},
      {HiveArch::Win64, HKEY_LOCAL_MACHINE, "Software\\Velmarine\\Only64", std::nullopt},
      {HiveArch::Win64, HKEY_LOCAL_MACHINE,
       "Software\\Wow6432Node\\Velmarine\\Marrowgate Enterprise", "32-bit"},
      {HiveArch::Win64, HKEY_LOCAL_MACHINE, "System\\Setup", ""},
      {HiveArch::Win64, HKEY_CURRENT_USER, kProductKey, "64-bit"},
      {HiveArch::Win32, HKEY_LOCAL_MACHINE, kProductKey, "64-bit"},
      {HiveArch::Win32, HKEY_LOCAL_MACHINE, "Software\\Velmarine\\Only32", std::nullopt},
      {HiveArch::None, HKEY_LOCAL_MACHINE, kProductKey, "64-bit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + (c.arch == HiveArch::Win64 ? " win64" : " win32/none") +
                 (c.root == HKEY_CURRENT_USER ? " user" : ""));
    prefix_.WriteSystemReg(sections, c.arch);
    prefix_.WriteUserReg(sections, c.arch);
    TRegistry registry(KEY_READ);
    registry.SetRootKey(c.root);
    ASSERT_EQ(registry.OpenKey(c.key), c.rootDir.has_value());
    if (c.rootDir) {
      EXPECT_EQ(registry.ReadString("RootDir"), *c.rootDir);
    }
  }
  // "Software" itself is shared by both views.
  prefix_.WriteSystemReg(sections, HiveArch::Win64);
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey("Software"));
  EXPECT_EQ(registry.GetKeyNames(), (std::vector<std::string>{"Velmarine", "Wow6432Node"}));
}

TEST_F(RegistryTest, ReadersCheckTypeAndSize) {
  const std::vector<std::string> values = {
      HiveDword("Dword", 42),
      HiveDword("Negative", 0xFFFFFFFF),
      HiveDword("Zero", 0),
      HiveHex("ShortDword", {7, 0}, 4),
      HiveString("Text", "C:\\Inst\\"),
      HiveString("Empty", ""),
      HiveString("Four", "abc"),  // 4 bytes with its zero
      HiveString("Five", "abcd"),
      HiveString("NineBytes", "12345678"),
      HiveExpandString("Expand", "%SystemRoot%\\x"),
      HiveValue("Multi", "str(7):\"a\\0b\\0\""),
      HiveValue("Zeroed", "\"before\\0after\""),
      HiveDouble("Float", 1.5),
      HiveHex("Binary4", {1, 2, 3, 4}),
      HiveHex("Binary7", {1, 2, 3, 4, 5, 6, 7}),
      HiveHex("Binary9", {1, 2, 3, 4, 5, 6, 7, 8, 9}),
      HiveHex("Qword", {1, 0, 0, 0, 0, 0, 0, 0}, 11),
      HiveHex("BigEndian", {0, 0, 0, 1}, 5),
      HiveString("Gr\xc3\xb6\xc3\x9f"
                 "e",
                 "Wert \xc3\xbc"),
  };
  prefix_.WriteSystemReg(HiveKey("Software\\Test", values));

  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey("Software\\Test"));
  const std::string failed = "Failed to get data for '";
  const std::string invalid = "Invalid data type for '";
  enum Reader { Integer, Bool, Float, String };
  struct Case {
    Reader reader;
    std::string name;
    std::string result;  // the value read, as text
    std::string error;   // or the error's start
  };
  const std::vector<Case> cases = {
      {Integer, "Dword", "42", ""},
      {Integer, "dWORD", "42", ""},
      {Integer, "Negative", "-1", ""},
      {Integer, "ShortDword", "7", ""},
      {Integer, "Four", "", invalid},
      {Integer, "Five", "", failed},
      {Integer, "Float", "", failed},
      {Integer, "Binary4", "", invalid},
      {Integer, "BigEndian", "", invalid},
      {Integer, "Missing", "", failed},
      {Bool, "Dword", "1", ""},
      {Bool, "Zero", "0", ""},
      {Bool, "Text", "", failed},
      {Bool, "Empty", "", invalid},
      {Float, "Float", "1.5", ""},
      {Float, "Binary7", "", invalid},
      {Float, "Binary9", "", failed},
      {Float, "Qword", "", invalid},
      {Float, "Dword", "", invalid},
      {Float, "Four", "", invalid},
      {Float, "NineBytes", "", failed},
      {Float, "Missing", "", failed},
      {String, "Text", "C:\\Inst\\", ""},
      {String, "text", "C:\\Inst\\", ""},
      {String, "Empty", "", ""},
      {String, "Expand", "%SystemRoot%\\x", ""},
      {String, "Zeroed", "before", ""},
      {String,
       "Gr\xc3\xb6\xc3\x9f"
       "e",
       "Wert \xc3\xbc", ""},
      {String, "Missing", "", ""},
      {String, "Multi", "", invalid},
      {String, "Dword", "", invalid},
      {String, "Binary4", "", invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result;
    const auto error = ErrorOf([&] {
      switch (c.reader) {
        case Integer:
          result = std::to_string(registry.ReadInteger(c.name));
          break;
        case Bool:
          result = registry.ReadBool(c.name) ? "1" : "0";
          break;
        case Float:
          result = std::to_string(registry.ReadFloat(c.name));
          break;
        case String:
          result = registry.ReadString(c.name);
          break;
      }
    });
    if (c.error.empty()) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(result, c.reader == Float ? std::to_string(std::stod(c.result)) : c.result);
    } else {
      EXPECT_EQ(error, c.error + c.name + "'");
    }
  }
  EXPECT_TRUE(registry.ValueExists("qword"));
  EXPECT_FALSE(registry.ValueExists("Missing"));
}

TEST_F(RegistryTest, WriteStringChangesOnlyItsLine) {
  const std::string sections =
      HiveKey("Software\\Before", {HiveString("A", "a")}) +
      HiveKey("Software\\Wow6432Node\\Velmarine\\Marrowgate Enterprise",
              {HiveString("RootDir", "old"), HiveDword("MultipleInstalls", 0)}) +
      HiveKey("Software\\Wow6432Node\\Velmarine\\Marrowgate Enterprise\\Directories", {}) +
      HiveKey("Software\\Zulu", {HiveString("Z", "z")});
  prefix_.WriteSystemReg(sections, HiveArch::Win64);
  std::filesystem::permissions(prefix_.SystemReg(), std::filesystem::perms(0604));
  const std::string before = ReadWholeFile(prefix_.SystemReg());

  TRegistry writer(KEY_WRITE);
  writer.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(writer.OpenKey(kProductKey + "\\"));
  writer.WriteString("rootdir", "D:\\Old\\");
  writer.WriteString("New \xc3\xa9", "\xe2\x82\xac");
  EXPECT_EQ(writer.ReadString("RootDir"), "D:\\Old\\");  // the open key sees its writes

  std::string expected = before;
  const std::string oldLine = "\"RootDir\"=\"old\"\n\"MultipleInstalls\"=dword:00000000\n";
  expected.replace(expected.find(oldLine), oldLine.size(),
                   "\"RootDir\"=\"D:\\\\Old\\\\\"\n\"MultipleInstalls\"=dword:00000000\n"
                   "\"New \\xe9\"=\"\\x20ac\"\n");
  EXPECT_EQ(ReadWholeFile(prefix_.SystemReg()), expected);
  EXPECT_EQ(std::filesystem::status(prefix_.SystemReg()).permissions(),
            std::filesystem::perms(0604));

  TRegistry reader(KEY_READ);
  reader.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reader.OpenKey(kProductKey));
  EXPECT_EQ(reader.ReadString("RootDir"), "D:\\Old\\");
  EXPECT_EQ(reader.ReadString("new \xc3\xa9"), "\xe2\x82\xac");
}

// "Software\Ä<NUL>B" (one key whose name holds a NUL, "\0" in the hive) and
// "Software\Ä\B" (B below Ä) are two keys: each reads only its own values,
// and a write into one changes only its own section.
TEST_F(RegistryTest, AKeyNameHoldingANulIsNotAPath) {
  const std::string sections = R"([Software\\\xc4\0B] 1
"n"="nul-key"

[Software\\\xc4\\B] 1
"v"="sub-key"
)";
  struct Case {
    std::string key;
    std::string ownName;
    std::string ownText;
    std::string otherName;
  };
  const std::vector<Case> cases = {
      {std::string("Software\\\xc3\x84") + '\0' + "B", "n", "nul-key", "v"},
      {"Software\\\xc3\x84\\B", "v", "sub-key", "n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ownName);
    prefix_.WriteUserReg(sections);
    const std::string before = ReadWholeFile(prefix_.UserReg());
    TRegistry registry(KEY_READ | KEY_WRITE);
    ASSERT_TRUE(registry.OpenKey(c.key));
    EXPECT_EQ(registry.ReadString(c.ownName), c.ownText);
    EXPECT_FALSE(registry.ValueExists(c.otherName));

    registry.WriteString(c.ownName, "changed");
    registry.WriteString("added", "new");
    const std::string ownLine = "\"" + c.ownName + "\"=\"" + c.ownText + "\"\n";
    std::string expected = before;
    expected.replace(expected.find(ownLine), ownLine.size(),
                     "\"" + c.ownName + "\"=\"changed\"\n\"added\"=\"new\"\n");
    EXPECT_EQ(ReadWholeFile(prefix_.UserReg()), expected);
    EXPECT_FALSE(registry.ValueExists(c.otherName));
  }
}

// A hive with lines that a person editing it by hand may well write, each
// read as Wine 8 reads it (probed with `wine reg query` on the hive of a
// stopped wineserver).
const std::string kHandEdited = R"([Software\\T1\\\x5c] 1741944413
"v"="t1"

[Software\\T2\x5cSub] 1
"v"="t2sub"

[Software\\T2b\134Sub] 1
"v"="t2bsub"

[Software\\T3] 1
"S"="parent"
  [Software\\T3\\Indented] 1
"S"="child"

[\\Software\\\\Lead\\\\] 1
"v"="lead"

[Software\\Bare\Name] 1
"v"="bare"

[Software\\Br\]acket] 1
"v"="bracket"

[Software\\Broken 1
"v"="broken"

[] 1
"root"="r"

[Software\\V] 1
"S" = "spaced"
  "L"="lead"
"J"="junk" junk
"v"=str:"x"
"d1"=dword:12g
"d2"=dword:
"d3"=dword:123456789
"f"=hex:00,00,00,00,\
00,00,f8,3f
"A"="1"
"a"=hex:zz
)";

TEST_F(RegistryTest, HandEditedLinesReadAsWineReadsThem) {
  prefix_.WriteUserReg(kHandEdited);
  struct Case {
    std::string key;
    char reader;  // 's' ReadString, 'i' ReadInteger, 'f' ReadFloat
    std::string name;
    std::string expected;  // the value as text, or the error's message
  };
  const std::vector<Case> cases = {
      {"Software\\T1", 's', "v", "t1"},
      {"Software\\T2\\Sub", 's', "v", "t2sub"},
      {"Software\\T2b\\Sub", 's', "v", "t2bsub"},
      {"Software\\T3", 's', "S", "parent"},
      {"Software\\T3\\Indented", 's', "S", "child"},
      {"Software\\Lead", 's', "v", "lead"},
      {"Software\\BareName", 's', "v", "bare"},
      {"Software\\Br]acket", 's', "v", "bracket"},
      {"", 's', "root", "r"},
      {"Software\\V", 's', "S", "spaced"},
      {"Software\\V", 's', "L", "lead"},
      {"Software\\V", 's', "J", "junk"},
      {"Software\\V", 's', "v", "x"},
      {"Software\\V", 'i', "d1", "18"},
      {"Software\\V", 'i', "d2", "0"},
      {"Software\\V", 'i', "d3", std::to_string(0x23456789)},
      {"Software\\V", 'f', "f", "1.5"},
      {"Software\\V", 's', "A", "Invalid data type for 'A'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.name);
    TRegistry registry(KEY_READ);
    ASSERT_TRUE(registry.OpenKey(c.key));
    std::string read;
    const auto error = ErrorOf([&] {
      if (c.reader == 's') read = registry.ReadString(c.name);
      if (c.reader == 'i') read = std::to_string(registry.ReadInteger(c.name));
      if (c.reader == 'f') read = std::to_string(registry.ReadFloat(c.name));
    });
    if (c.reader == 'f' && !error) read.erase(read.find_last_not_of('0') + 1);
    EXPECT_EQ(error.value_or(read), c.expected);
  }

  using Names = std::vector<std::string>;
  struct KeyCase {
    std::string key;
    bool opens;
    Names subKeys;
  };
  const std::vector<KeyCase> keys = {
      {"Software", true, {"BareName", "Br]acket", "Lead", "T1", "T2", "T2b", "T3", "V"}},
      {"Software\\T1", true, {}},
      {"Software\\T2", true, {"Sub"}},
      {"Software\\T3", true, {"Indented"}},
      {"Software\\Broken", false, {}},
  };
  for (const KeyCase& c : keys) {
    SCOPED_TRACE(c.key);
    TRegistry registry(KEY_READ);
    EXPECT_EQ(registry.OpenKey(c.key), c.opens);
    EXPECT_EQ(registry.GetKeyNames(), c.subKeys);
  }
}

// A write into a key whose lines are written by hand changes only the
// value's own line, or adds one at the end of the key's last section.
TEST_F(RegistryTest, WritesIntoHandEditedKeysChangeOnlyTheirLine) {
  struct Case {
    std::string key;
    std::string name;
    std::string oldLines;  // as they stand in the hive, found once there
    std::string newLines;  // what takes their place
  };
  const std::vector<Case> cases = {
      {"Software\\T2\\Sub", "V", "\"v\"=\"t2sub\"\n", "\"v\"=\"new\"\n"},
      {"Software\\T1", "w", "\"v\"=\"t1\"\n", "\"v\"=\"t1\"\n\"w\"=\"new\"\n"},
      {"Software\\T3\\Indented", "S", "\"S\"=\"child\"\n", "\"S\"=\"new\"\n"},
      {"Software\\V", "L", "  \"L\"=\"lead\"\n", "\"L\"=\"new\"\n"},
      {"Software\\V", "A", "\"a\"=hex:zz\n", "\"a\"=\"new\"\n"},
      {"Software\\V", "f", "\"f\"=hex:00,00,00,00,\\\n00,00,f8,3f\n", "\"f\"=\"new\"\n"},
      {"Software\\V", "added", "\"a\"=hex:zz\n", "\"a\"=hex:zz\n\"added\"=\"new\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.name);
    prefix_.WriteUserReg(kHandEdited);
    std::string expected = ReadWholeFile(prefix_.UserReg());
    TRegistry registry(KEY_READ | KEY_WRITE);
    ASSERT_TRUE(registry.OpenKey(c.key));
    registry.WriteString(c.name, "new");
    EXPECT_EQ(registry.ReadString(c.name), "new");
    const std::size_t at = expected.find(c.oldLines);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, c.oldLines.size(), c.newLines);
    EXPECT_EQ(ReadWholeFile(prefix_.UserReg()), expected);
  }
}

// Key lines built at random from names, the three ways of writing a
// backslash, a backslash before a letter, brackets, quotes, NULs, text beyond
// ASCII and indentation: every line's key opens and holds the line's value,
// the keys listed are exactly those the lines name, and nothing else than the
// registry's own errors comes out.
TEST_F(RegistryTest, RandomKeyLinesOpenAsWineReadsThem) {
  struct Piece {
    std::string raw;
    std::string decoded;
  };
  // No name begins with a hex or octal digit, which would run on an escape.
  const std::vector<Piece> pieces = {
      {"Key", "Key"}, {"gamma", "gamma"}, {"Mu Nu", "Mu Nu"},    {"KEY", "KEY"},
      {"\\\\", "\\"}, {"\\x5c", "\\"},    {"\\134", "\\"},       {"\\N", "N"},
      {"[", "["},     {"\\[", "["},       {"\\]", "]"},          {"\"", "\""},
      {"\\\"", "\""}, {"\\0", {'\0'}},    {"\\xc4", "\xc3\x84"}, {"\xc3\xa9", "\xc3\xa9"},
  };
  const std::vector<std::string> indents = {"", " ", "\t", "  "};
  auto fold = [](std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  };
  std::mt19937 random(1741944413);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    std::string hive;
    std::vector<std::string> paths;  // each line's key
    std::set<std::string> expectedKeys;
    for (int line = 0; line < 8; ++line) {
      std::string raw;
      std::string decoded;
      for (std::size_t count = 1 + random() % 6; count > 0; --count) {
        const Piece& piece = pieces[random() % pieces.size()];
        raw += piece.raw;
        decoded += piece.decoded;
      }
      // Empty names count for nothing; a path that begins with a NUL is the root key.
      std::string path;
      if (decoded[0] != '\0') {
        std::size_t pos = 0;
        while (pos <= decoded.size()) {
          const std::size_t end = std::min(decoded.find('\\', pos), decoded.size());
          if (end > pos) {
            if (!path.empty()) path += '\\';
            path += decoded.substr(pos, end - pos);
            expectedKeys.insert(fold(path));
          }
          pos = end + 1;
        }
      }
      paths.push_back(path);
      const std::string number = std::to_string(line);
      hive += indents[random() % indents.size()] + "[" + raw + "] 1\n\"v" + number + "\"=\"" +
              number + "\"\n\n";
    }
    prefix_.WriteUserReg(hive);
    WineHive::ClearCache();
    SCOPED_TRACE(hive);

    for (std::size_t line = 0; line < paths.size(); ++line) {
      TRegistry registry(KEY_READ);
      ASSERT_TRUE(registry.OpenKey(paths[line])) << line;
      EXPECT_EQ(registry.ReadString("v" + std::to_string(line)), std::to_string(line));
    }
    std::set<std::string> listed;
    std::vector<std::string> pending = {""};
    while (!pending.empty()) {
      const std::string key = pending.back();
      pending.pop_back();
      TRegistry registry(KEY_READ);
      ASSERT_TRUE(registry.OpenKey(key)) << key;
      for (const std::string& name : registry.GetKeyNames()) {
        const std::string sub = key.empty() ? name : key + "\\" + name;
        if (listed.insert(fold(sub)).second) pending.push_back(sub);
      }
    }
    EXPECT_EQ(listed, expectedKeys);
  }
}

TEST_F(RegistryTest, WriteStringNeedsWriteAccessAndAnOpenKey) {
  prefix_.WriteSystemReg(HiveKey(kProductKey, {HiveString("RootDir", "old")}));
  const std::string before = ReadWholeFile(prefix_.SystemReg());
  const std::string message = "Failed to set data for 'RootDir'";

  TRegistry readOnly(KEY_READ);
  readOnly.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(readOnly.OpenKey(kProductKey));
  EXPECT_EQ(ErrorOf([&] { readOnly.WriteString("RootDir", "x"); }), message);

  TRegistry nothingOpen(KEY_WRITE);
  nothingOpen.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(ErrorOf([&] { nothingOpen.WriteString("RootDir", "x"); }), message);

  // The key went away after it was opened: nothing is written.
  TRegistry writer(KEY_WRITE);
  writer.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(writer.OpenKey(kProductKey));
  prefix_.WriteSystemReg(HiveKey("Software\\Else", {}));
  const std::string replaced = ReadWholeFile(prefix_.SystemReg());
  EXPECT_EQ(ErrorOf([&] { writer.WriteString("RootDir", "x"); }), message);
  EXPECT_EQ(ReadWholeFile(prefix_.SystemReg()), replaced);
  EXPECT_NE(replaced, before);
}

TEST_F(RegistryTest, AccessIsRefusedWhenTheHiveOrItsFolderIsNotOpenToIt) {
  namespace fs = std::filesystem;
  // Bits: 1 opens for reading, 2 opens for writing, 4 the write went through.
  auto check = [] {
    TRegistry reader(KEY_READ);
    reader.SetRootKey(HKEY_LOCAL_MACHINE);
    TRegistry writer(KEY_WRITE);
    writer.SetRootKey(HKEY_LOCAL_MACHINE);
    int bits = (reader.OpenKey(kProductKey) ? 1 : 0) | (writer.OpenKey(kProductKey) ? 2 : 0);
    if (bits & 2) {
      try {
        writer.WriteString("RootDir", "new");
        bits |= 4;
      } catch (const ERegistryException&) {
      }
    }
    return bits;
  };
  struct Case {
    fs::perms folder;
    fs::perms hive;
    int expected;
  };
  const std::vector<Case> cases = {
      {fs::perms(0777), fs::perms(0666), 1 | 2 | 4},
      {fs::perms(0777), fs::perms(0644), 1},  // hive not writable
      {fs::perms(0755), fs::perms(0666), 1},  // folder takes no new file
      {fs::perms(0777), fs::perms(0600), 0},  // hive not readable
  };
  for (const Case& c : cases) {
    // Written afresh, so that the test's user owns it also after a write as "nobody".
    fs::remove(prefix_.SystemReg());
    prefix_.WriteSystemReg(HiveKey(kProductKey, {HiveString("RootDir", "C:\\Inst\\")}));
    const std::string before = ReadWholeFile(prefix_.SystemReg());
    fs::permissions(prefix_.Path(), c.folder);
    fs::permissions(prefix_.SystemReg(), c.hive);
    WineHive::ClearCache();
    EXPECT_EQ(AsUnprivilegedUser(check), c.expected)
        << std::oct << static_cast<int>(c.folder) << " " << static_cast<int>(c.hive);
    fs::permissions(prefix_.Path(), fs::perms(0700));
    if (c.expected != 7) {
      EXPECT_EQ(ReadWholeFile(prefix_.SystemReg()), before);
    }
  }
}

}  // namespace
