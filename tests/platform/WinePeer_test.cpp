// Against the real peer: a prefix made by Wine itself, keys and values added
// with Wine's own "reg" tool, read through TRegistry, and a value written
// through TRegistry read back by Wine. Skipped (never passed) where Wine cannot
// run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "platform/Unicode.h"
#include "platform/WineHive.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/WineTest.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Describe;
using testsupport::ProcessResult;
using testsupport::ReadWholeFile;

const std::string kKey = "Software\\Velmarine\\Marrowgate Enterprise";
const std::string kWineKey = "HKLM\\" + kKey;
const std::string kNonAsciiName =
    "Gr\xc3\xb6\xc3\x9f"
    "e";                                                         // Größe
const std::string kNonAsciiText = "Wert \xc3\xbc \xe2\x82\xac";  // Wert ü €

// A .reg export (UTF-16LE with a byte-order mark) as UTF-8.
std::string ExportAsUtf8(const std::string& bytes) {
  std::u16string units;
  std::size_t i = bytes.size() >= 2 && bytes[0] == '\xff' && bytes[1] == '\xfe' ? 2 : 0;
  for (; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return Unicode::Utf16ToUtf8(units);
}

class WinePeerTest : public testsupport::WineTest {
 protected:
  // Adds the values that the tests read, then lets Wine write its hives.
  void AddValues() const {
    RegAdd(kWineKey, "RootDir", "REG_SZ", "C:\\Inst 32\\", "/reg:32");
    RegAdd(kWineKey, "RootDir", "REG_SZ", "C:\\Inst 64\\", "/reg:64");
    RegAdd(kWineKey, "RootDir2", "REG_EXPAND_SZ", "%SystemRoot%\\Velm\\", "/reg:32");
    RegAdd(kWineKey, "MultipleInstalls", "REG_DWORD", "1", "/reg:32");
    RegAdd(kWineKey, "Scale", "REG_BINARY", "000000000000F83F", "/reg:32");  // 1.5
    RegAdd(kWineKey, kNonAsciiName, "REG_SZ", kNonAsciiText, "/reg:32");
    RegAdd(kWineKey + "\\Directories", "RootDir", "REG_SZ", "D:\\Old\\", "/reg:32");
    RegAdd("HKCU\\Software\\Velmarine", "User", "REG_SZ", "user value", "/reg:32");
    ASSERT_TRUE(wine_->Runner().WaitForServer().finished);
  }
};

TEST_F(WinePeerTest, ReadsWhatWineWrote) {
  ASSERT_NO_FATAL_FAILURE(AddValues());
  WineHive::ClearCache();

  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey("Software\\Velmarine\\"));
  EXPECT_EQ(registry.GetKeyNames(), std::vector<std::string>{"Marrowgate Enterprise"});
  ASSERT_TRUE(registry.OpenKey(kKey));
  EXPECT_EQ(registry.ReadString("RootDir"), "C:\\Inst 32\\");  // the 32-bit view
  EXPECT_EQ(registry.ReadString("RootDir2"), "%SystemRoot%\\Velm\\");
  EXPECT_TRUE(registry.ReadBool("MultipleInstalls"));
  EXPECT_EQ(registry.ReadInteger("MultipleInstalls"), 1);
  EXPECT_EQ(registry.ReadFloat("Scale"), 1.5);
  EXPECT_TRUE(registry.ValueExists(kNonAsciiName));
  EXPECT_EQ(registry.ReadString(kNonAsciiName), kNonAsciiText);
  EXPECT_EQ(registry.GetKeyNames(), std::vector<std::string>{"Directories"});
  ASSERT_TRUE(registry.OpenKey(kKey + "\\Directories\\"));
  EXPECT_EQ(registry.ReadString("RootDir"), "D:\\Old\\");

  registry.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.OpenKey("Software\\Velmarine"));
  EXPECT_EQ(registry.ReadString("User"), "user value");
}

TEST_F(WinePeerTest, WineReadsWhatWeWroteAndTheFileChangesOnlyWhereItMust) {
  ASSERT_NO_FATAL_FAILURE(AddValues());
  const fs::path hive = wine_->Prefix() / "system.reg";
  const std::string before = ReadWholeFile(hive);
  const auto permissions = fs::status(hive).permissions();

  TRegistry registry(KEY_WRITE);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey(kKey));
  registry.WriteString("RootDir", "E:\\Moved\\");         // replaces a line
  registry.WriteString("Written", "C:\\Neu \xc3\xbc\\");  // adds one to the section
  ASSERT_TRUE(registry.OpenKey("Software\\Velmarine"));   // a key without a section
  registry.WriteString("Top", "top");

  // Expected: Wine's own file with exactly these changes.
  std::string expected = before;
  const std::string section = "[Software\\\\Wow6432Node\\\\Velmarine\\\\Marrowgate Enterprise]";
  const std::size_t sectionAt = expected.find(section);
  ASSERT_NE(sectionAt, std::string::npos);
  const std::string oldLine = "\"RootDir\"=\"C:\\\\Inst 32\\\\\"\n";
  const std::size_t lineAt = expected.find(oldLine, sectionAt);
  ASSERT_NE(lineAt, std::string::npos);
  expected.replace(lineAt, oldLine.size(), "\"RootDir\"=\"E:\\\\Moved\\\\\"\n");
  const std::size_t sectionEnd = expected.find("\n\n", sectionAt) + 1;
  expected.insert(sectionEnd, "\"Written\"=\"C:\\\\Neu \\xfc\\\\\"\n");
  const std::string after = ReadWholeFile(hive);
  ASSERT_TRUE(after.starts_with(expected)) << after.substr(sectionAt, 600);
  const std::string added = after.substr(expected.size());
  EXPECT_TRUE(added.starts_with("\n[Software\\\\Wow6432Node\\\\Velmarine] ")) << added;
  EXPECT_NE(added.find("\n#time="), std::string::npos) << added;
  EXPECT_TRUE(added.ends_with("\n\"Top\"=\"top\"\n")) << added;
  EXPECT_EQ(fs::status(hive).permissions(), permissions);

  // Wine reads the changed file.
  const ProcessResult query =
      wine_->Runner().Wine({"reg", "query", kWineKey, "/v", "RootDir", "/reg:32"});
  ASSERT_TRUE(query.finished && query.exitCode == 0) << Describe(query);
  EXPECT_NE(query.output.find("RootDir    REG_SZ    E:\\Moved\\"), std::string::npos)
      << query.output;
  const ProcessResult top =
      wine_->Runner().Wine({"reg", "query", "HKLM\\Software\\Velmarine", "/v", "Top", "/reg:32"});
  EXPECT_NE(top.output.find("Top    REG_SZ    top"), std::string::npos) << top.output;
  // Non-ASCII text comes back through an export: the console would change its code page.
  const fs::path exported = wine_->Scratch() / "export.reg";
  const ProcessResult exportRun =
      wine_->Runner().Wine({"reg", "export", kWineKey, exported.string(), "/y", "/reg:32"});
  ASSERT_TRUE(exportRun.finished && exportRun.exitCode == 0) << Describe(exportRun);
  const std::string text = ExportAsUtf8(ReadWholeFile(exported));
  EXPECT_NE(text.find("\"Written\"=\"C:\\\\Neu \xc3\xbc\\\\\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"" + kNonAsciiName + "\"=\"" + kNonAsciiText + "\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("\"MultipleInstalls\"=dword:00000001"), std::string::npos) << text;
  ASSERT_TRUE(wine_->Runner().WaitForServer().finished);
}

// Lines a person may write into a hive by hand, added to the hive of a
// stopped wineserver: each value as `wine reg query` shows it is what
// TRegistry reads, and a key line that a hex list takes is no key to either.
TEST_F(WinePeerTest, HandEditedLinesReadAsWineReadsThem) {
  ASSERT_TRUE(wine_->Runner().WaitForServer().finished);
  const fs::path hive = wine_->Prefix() / "user.reg";
  std::string content = ReadWholeFile(hive);
  content += R"(
[Software\\Hand\\T1\\\x5c] 1741944413
"v"="t1"

[Software\\Hand\\T2\x5cSub] 1
"v"="t2sub"

[Software\\Hand\\T3] 1
"S"="parent"
  [Software\\Hand\\T3\\Indented] 1
"S"="child"

[Software\\Hand\\V] 1
"S" = "spaced"
  "L"="lead"
"J"="junk" junk
"D"=dword:123456789
"A"="1"
"a"=hex:zz

[Software\\Hand\\Cont] 1
"h"=hex:01,\
[Software\\Hand\\Swallowed] 1
"w"="in cont"
)";
  testsupport::TempPrefix::WriteFile(hive, content);

  const ProcessResult query = wine_->Runner().Wine({"reg", "query", "HKCU\\Software\\Hand", "/s"});
  ASSERT_TRUE(query.finished && query.exitCode == 0) << Describe(query);
  // The query's value lines, each behind the key it lists them for.
  std::vector<std::string> shown;
  std::string key;
  std::size_t pos = 0;
  while (pos < query.output.size()) {
    const std::size_t end = std::min(query.output.find('\n', pos), query.output.size());
    std::string line = query.output.substr(pos, end - pos);
    pos = end + 1;
    if (line.ends_with('\r')) line.pop_back();
    if (line.starts_with("HKEY_CURRENT_USER\\Software\\Hand\\")) key = line.substr(32);
    if (line.starts_with("    ")) shown.push_back(key + ":" + line.substr(4));
  }

  struct Case {
    std::string key;
    std::string name;
    std::string type;
    std::string data;  // as `reg query` prints it
  };
  const std::vector<Case> cases = {
      {"T1", "v", "REG_SZ", "t1"},        {"T2\\Sub", "v", "REG_SZ", "t2sub"},
      {"T3", "S", "REG_SZ", "parent"},    {"T3\\Indented", "S", "REG_SZ", "child"},
      {"V", "S", "REG_SZ", "spaced"},     {"V", "L", "REG_SZ", "lead"},
      {"V", "J", "REG_SZ", "junk"},       {"V", "D", "REG_DWORD", "0x23456789"},
      {"V", "A", "REG_NONE", ""},         {"Cont", "h", "REG_NONE", ""},
      {"Cont", "w", "REG_SZ", "in cont"},
  };
  WineHive::ClearCache();
  std::vector<std::string> read;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.name);
    TRegistry registry(KEY_READ);
    ASSERT_TRUE(registry.OpenKey("Software\\Hand\\" + c.key));
    ASSERT_TRUE(registry.ValueExists(c.name));
    std::string data;
    if (c.type == "REG_SZ") data = registry.ReadString(c.name);
    if (c.type == "REG_DWORD") {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(registry.ReadInteger(c.name)));
      data = hex;
    }
    if (c.type == "REG_NONE") {
      try {
        registry.ReadString(c.name);
        ADD_FAILURE() << "read as text";
      } catch (const ERegistryException& error) {
        EXPECT_EQ(error.Message(), "Invalid data type for '" + c.name + "'");
      }
    }
    EXPECT_EQ(data, c.data);
    read.push_back(c.key + ":" + c.name + "    " + c.type + "    " + data);
  }
  std::sort(shown.begin(), shown.end());
  std::sort(read.begin(), read.end());
  EXPECT_EQ(shown, read);

  TRegistry registry(KEY_READ);
  EXPECT_FALSE(registry.OpenKey("Software\\Hand\\Swallowed"));
  ASSERT_TRUE(registry.OpenKey("Software\\Hand"));
  EXPECT_EQ(registry.GetKeyNames(), (std::vector<std::string>{"Cont", "T1", "T2", "T3", "V"}));
  ASSERT_TRUE(wine_->Runner().WaitForServer().finished);
}

}  // namespace
