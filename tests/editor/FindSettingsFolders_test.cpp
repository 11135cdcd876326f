/*
 * Tests FindSettingsFolders, which scans the Velmarine sub-keys of a temporary prefix's system
 * hive and appends one entry per installation whose settings folder exists below drive C:. Each
 * test first builds folders with MakeFolder and then writes hive text through TempPrefix. It
 * checks the result either as "name=folder" lines through Find or as TSettingsFolder entries. The
 * cases fix which sub-keys count, how RootDir values and MultipleInstalls shape names and folders,
 * where found lines go, and what a value of the wrong type does.
 */
#include "editor/FindSettingsFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "tests/support/Files.h"
#include "tests/support/TempPrefix.h"

namespace {

using testsupport::HiveDword;
using testsupport::HiveKey;
using testsupport::HiveString;

using Lines = std::vector<std::string>;

// A prefix with settings folders below drive C:, made from Windows-style
// relative paths ("Inst\Admin\Settings").
class FindSettingsFoldersTest : public ::testing::Test {
 protected:
  // Each backslash becomes a slash, so "A\Admin\Settings" turns into the nested folders
  // A/Admin/Settings under the prefix's drive C:, with every missing level created.
  void MakeFolder(const std::string& relative) {
    std::string linux = relative;
    for (char& c : linux) {
      if (c == '\\') c = '/';
    }
    std::filesystem::create_directories(prefix.DriveC() / linux);
  }
  // The search runs on a copy of the given lines, and the returned count must equal the list's
  // size afterwards. The count therefore covers the whole list, old lines included.
  Lines Find(Lines list = {}) {
    const int count = FindSettingsFolders(list);
    EXPECT_EQ(count, static_cast<int>(list.size()));
    return list;
  }

  testsupport::TempPrefix prefix;
};

// The first value has no number and each later one appends its decimal number, so 12 gives
// "RootDir12".
TEST_F(FindSettingsFoldersTest, RootDirValueNames) {
  EXPECT_EQ(RootDirValueName(1), "RootDir");
  EXPECT_EQ(RootDirValueName(2), "RootDir2");
  EXPECT_EQ(RootDirValueName(12), "RootDir12");
}

// The first ten letters must be "Marrowgate" in any case. "Marrowgat" has only nine and "My
// Marrowgate" starts elsewhere, so three of the six sub-keys give lines, each named after its
// sub-key.
TEST_F(FindSettingsFoldersTest, TakesSubKeysWhoseFirstTenLettersAreMarrowgate) {
  MakeFolder("I\\Admin\\Settings");
  std::string hive;
  for (const char* name :
       {"Marrowgate", "marrowgate server", "MARROWGATE2", "Marrowgat", "My Marrowgate", "Other"}) {
    hive +=
        HiveKey(std::string("Software\\Velmarine\\") + name, {HiveString("RootDir", "C:\\I\\")});
  }
  prefix.WriteSystemReg(hive);
  EXPECT_EQ(Find(), (Lines{"Marrowgate=C:\\I\\Admin\\Settings\\",
                           "marrowgate server=C:\\I\\Admin\\Settings\\",
                           "MARROWGATE2=C:\\I\\Admin\\Settings\\"}));
}

struct InstallCase {
  const char* what;
  std::vector<std::string> values;  // of the sub-key "Marrowgate X"
  Lines expected;
};

TEST_F(FindSettingsFoldersTest, RootValuesOfOneSubKey) {
  for (const char* folder : {"A\\Admin\\Settings", "B\\Admin\\Settings", "C\\Admin\\Settings",
                             "Sp Admin\\Settings", "NoSlashAdmin\\Settings"}) {
    MakeFolder(folder);
  }
  // With MultipleInstalls absent or zero, only RootDir is read and the line is named after the
  // sub-key alone. When it is non-zero, RootDir, RootDir2 and onward are read until a number is
  // missing, and each name gets its root in brackets. Multiple roots are trimmed, a single root is
  // used as written, and "Admin\Settings\" is appended directly.
  const std::vector<InstallCase> cases = {
      {"single installation",
       {HiveString("RootDir", "C:\\A\\")},
       {"Marrowgate X=C:\\A\\Admin\\Settings\\"}},
      {"MultipleInstalls 0 reads RootDir only",
       {HiveDword("MultipleInstalls", 0), HiveString("RootDir", "C:\\A\\"),
        HiveString("RootDir2", "C:\\B\\")},
       {"Marrowgate X=C:\\A\\Admin\\Settings\\"}},
      {"multiple installations",
       {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "C:\\A\\"),
        HiveString("RootDir2", "C:\\B\\")},
       {"Marrowgate X (C:\\A\\)=C:\\A\\Admin\\Settings\\",
        "Marrowgate X (C:\\B\\)=C:\\B\\Admin\\Settings\\"}},
      {"any non-zero number is true",
       {HiveDword("MultipleInstalls", 0xFFFFFFFF), HiveString("RootDir", "C:\\A\\")},
       {"Marrowgate X (C:\\A\\)=C:\\A\\Admin\\Settings\\"}},
      {"the scan stops at the first missing number",
       {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "C:\\A\\"),
        HiveString("RootDir3", "C:\\C\\")},
       {"Marrowgate X (C:\\A\\)=C:\\A\\Admin\\Settings\\"}},
      {"no RootDir, no installation",
       {HiveDword("MultipleInstalls", 1), HiveString("RootDir2", "C:\\B\\")},
       {}},
      {"a root without settings folder is skipped, the scan goes on",
       {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "C:\\Missing\\"),
        HiveString("RootDir2", "C:\\B\\")},
       {"Marrowgate X (C:\\B\\)=C:\\B\\Admin\\Settings\\"}},
      {"a single root without settings folder", {HiveString("RootDir", "C:\\Missing\\")}, {}},
      {"equal roots give equal lines",
       {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "C:\\A\\"),
        HiveString("RootDir2", "C:\\A\\")},
       {"Marrowgate X (C:\\A\\)=C:\\A\\Admin\\Settings\\",
        "Marrowgate X (C:\\A\\)=C:\\A\\Admin\\Settings\\"}},
      {"roots of multiple installations are trimmed",
       {HiveDword("MultipleInstalls", 1), HiveString("RootDir", " \t C:\\A\\  ")},
       {"Marrowgate X (C:\\A\\)=C:\\A\\Admin\\Settings\\"}},
      {"a single root keeps its blanks",
       {HiveString("RootDir", "C:\\Sp ")},
       {"Marrowgate X=C:\\Sp Admin\\Settings\\"}},
      {"a single root with blanks in front names no folder",
       {HiveString("RootDir", "  C:\\A\\")},
       {}},
      {"a root without trailing backslash is glued to Admin",
       {HiveString("RootDir", "C:\\NoSlash")},
       {"Marrowgate X=C:\\NoSlashAdmin\\Settings\\"}},
      {"expandable strings are taken as stored",
       {testsupport::HiveExpandString("RootDir", "C:\\A\\")},
       {"Marrowgate X=C:\\A\\Admin\\Settings\\"}},
      {"no values", {}, {}},
  };
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The hive text writes each backslash of the key path doubled, and the blank line added below
    // closes the section. Each pass writes a new hive, so only this case's values are in it.
    std::string section = "[Software\\\\Velmarine\\\\Marrowgate X] 1700000000\n";
    for (const std::string& value : c.values) section += value + "\n";
    prefix.WriteSystemReg(section + "\n");
    EXPECT_EQ(Find(), c.expected);
  }
}

// Found lines go behind the given ones, the duplicates already there are kept, and the count
// covers all three lines.
TEST_F(FindSettingsFoldersTest, AppendsBehindLinesAlreadyThere) {
  MakeFolder("A\\Admin\\Settings");
  prefix.WriteSystemReg(
      HiveKey("Software\\Velmarine\\Marrowgate", {HiveString("RootDir", "C:\\A\\")}));
  Lines list = {"Old=C:\\Old\\", "Old=C:\\Old\\"};
  EXPECT_EQ(FindSettingsFolders(list), 3);
  EXPECT_EQ(list, (Lines{"Old=C:\\Old\\", "Old=C:\\Old\\", "Marrowgate=C:\\A\\Admin\\Settings\\"}));
}

// Neither a missing hive nor a Marrowgate key below a key other than Velmarine adds anything, so
// the count stays at the one line given.
TEST_F(FindSettingsFoldersTest, NoVelmarineKeyOrNoHiveFindsNothing) {
  Lines list = {"Kept=C:\\"};
  EXPECT_EQ(FindSettingsFolders(list), 1);
  prefix.WriteSystemReg(HiveKey("Software\\Other\\Marrowgate", {HiveString("RootDir", "C:\\")}));
  EXPECT_EQ(FindSettingsFolders(list), 1);
  EXPECT_EQ(list, Lines{"Kept=C:\\"});
}

// A 64-bit prefix keeps a 32-bit program's keys below Wow6432Node.
TEST_F(FindSettingsFoldersTest, ReadsThe32BitViewOfA64BitPrefix) {
  MakeFolder("A\\Admin\\Settings");
  MakeFolder("B\\Admin\\Settings");
  // In a 64-bit prefix the key below Wow6432Node is read and the one directly below Software is
  // not, so only "Marrowgate A" is found.
  prefix.WriteSystemReg(
      HiveKey("Software\\Wow6432Node\\Velmarine\\Marrowgate A",
              {HiveString("RootDir", "C:\\A\\")}) +
          HiveKey("Software\\Velmarine\\Marrowgate B", {HiveString("RootDir", "C:\\B\\")}),
      testsupport::HiveArch::Win64);
  EXPECT_EQ(Find(), Lines{"Marrowgate A=C:\\A\\Admin\\Settings\\"});
}

// The bad value sits in the second of three sub-keys. The error names that value, the first
// sub-key's line stays in the list, and no line from the third is added.
TEST_F(FindSettingsFoldersTest, WrongValueTypeRaisesAndKeepsTheLinesFound) {
  MakeFolder("A\\Admin\\Settings");
  struct Case {
    std::string badValue;
    std::string message;
  };
  const std::vector<Case> cases = {
      {HiveString("MultipleInstalls", "1"), "Invalid data type for 'MultipleInstalls'"},
      {HiveDword("RootDir", 1), "Invalid data type for 'RootDir'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    prefix.WriteSystemReg(
        HiveKey("Software\\Velmarine\\Marrowgate 1", {HiveString("RootDir", "C:\\A\\")}) +
        HiveKey("Software\\Velmarine\\Marrowgate 2", {c.badValue}) +
        HiveKey("Software\\Velmarine\\Marrowgate 3", {HiveString("RootDir", "C:\\A\\")}));
    Lines list = {"Before=C:\\"};
    try {
      FindSettingsFolders(list);
      ADD_FAILURE() << "no error raised";
    } catch (const ERegistryException& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    EXPECT_EQ(list, (Lines{"Before=C:\\", "Marrowgate 1=C:\\A\\Admin\\Settings\\"}));
  }
}

// A name with "=" cannot be told from the folder in its line; the entries keep
// the two apart.
TEST_F(FindSettingsFoldersTest, EntriesKeepNamesWithEqualsSignApartFromTheirFolders) {
  MakeFolder("A=B\\Admin\\Settings");
  prefix.WriteSystemReg(
      HiveKey("Software\\Velmarine\\Marrowgate=1", {HiveString("RootDir", "C:\\A=B\\")}) +
      HiveKey("Software\\Velmarine\\Marrowgate 2",
              {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "C:\\A=B\\")}));
  // This overload returns name and folder as separate fields. In the line "Marrowgate=1=C:\..."
  // the first "=" alone cannot show where the name ends.
  std::vector<TSettingsFolder> entries;
  EXPECT_EQ(FindSettingsFolders(entries), 2);
  // "Marrowgate 2" comes first although the hive lists "Marrowgate=1" first, so the result order
  // is not the order in which the keys were written.
  EXPECT_EQ(entries, (std::vector<TSettingsFolder>{
                         {"Marrowgate 2 (C:\\A=B\\)", "C:\\A=B\\Admin\\Settings\\"},
                         {"Marrowgate=1", "C:\\A=B\\Admin\\Settings\\"}}));
  // The line overload joins each entry's name and folder with "=" and keeps the same order.
  EXPECT_EQ(Find(), (Lines{"Marrowgate 2 (C:\\A=B\\)=C:\\A=B\\Admin\\Settings\\",
                           "Marrowgate=1=C:\\A=B\\Admin\\Settings\\"}));
}

}  // namespace

// The demo prefix with a key line written by hand below the product family's
// key: Wine reads "\x5c" as a backslash, so the line is the family's key
// itself, and the three installations are found as before.
TEST_F(FindSettingsFoldersTest, AHandEditedKeyLineLeavesTheDemoInstallationsFound) {
  // From tests/editor this climbs to tests and then one level above it, to reach
  // examples/demo-prefix.
  const std::filesystem::path demo = std::filesystem::path(__FILE__).parent_path().parent_path() /
                                     ".." / "examples" / "demo-prefix";
  ASSERT_TRUE(std::filesystem::exists(demo / "system.reg")) << demo;
  std::filesystem::copy(demo / "drive_c", prefix.DriveC(),
                        std::filesystem::copy_options::recursive);
  std::string hive = testsupport::ReadWholeFile(demo / "system.reg");
  const std::string productKey = "[Software\\\\Wow6432Node\\\\Velmarine\\\\Marrowgate Enterprise]";
  const std::size_t at = hive.find(productKey);
  ASSERT_NE(at, std::string::npos);
  // The new section goes directly before the product key and leaves the rest of the copied hive as
  // it was.
  hive.insert(at, "[Software\\\\Wow6432Node\\\\Velmarine\\\\\\x5c] 1741944413\n\"v\"=\"1\"\n\n");
  testsupport::TempPrefix::WriteFile(prefix.SystemReg(), hive);

  const Lines found = Find();
  // Marrowgate Enterprise gives one line without brackets and Marrowgate Server gives two, one per
  // root, so exactly three lines must come back.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_TRUE(found[0].starts_with("Marrowgate Enterprise=")) << found[0];
  EXPECT_TRUE(found[1].starts_with("Marrowgate Server (C:\\Velmarine\\Marrowgate Server North\\)="))
      << found[1];
  EXPECT_TRUE(found[2].starts_with("Marrowgate Server (C:\\Velmarine\\Marrowgate Server South\\)="))
      << found[2];
}
