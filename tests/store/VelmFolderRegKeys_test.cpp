/*
 * Tests how TVelmRegFolder maps a root folder and an open key, given as backslashed Windows paths,
 * onto folders on disk, and how each value name becomes a file ending in ".rgf" inside the current
 * folder. The fixture VelmRegFolderKeys points the store at a fresh temporary folder in SetUp, so
 * each of its tests starts with the root set and no key open. Disk turns a relative name into the
 * matching Linux path so results can be checked on disk. The first test runs without a root and
 * expects every guarded operation to throw a message carrying its own name. The last test reaches
 * its folders through a drive path inside a temporary prefix.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/VelmFolderReg.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TempPrefix.h"

namespace {

using storetest::TempFolder;
using storetest::WriteBytes;
using testsupport::NamesIn;
using testsupport::ReadWholeFile;

// Each case pairs a call with the operation name its exception must carry. The typed writers all
// report WriteData, the typed readers ReadData, and TryGetDataType reports GetDataType, so those
// names repeat.
TEST(VelmRegFolderRootCheck, EveryCheckedOperationNamesItself) {
  struct Case {
    std::string operation;
    std::function<void(TVelmRegFolder&)> call;
  };
  const std::vector<Case> cases = {
      {"OpenKey", [](TVelmRegFolder& r) { r.OpenKey("Key"); }},
      {"ValueExists", [](TVelmRegFolder& r) { r.ValueExists("v"); }},
      {"RenameValue", [](TVelmRegFolder& r) { r.RenameValue("a", "b"); }},
      {"DeleteValue", [](TVelmRegFolder& r) { r.DeleteValue("v"); }},
      {"WriteData", [](TVelmRegFolder& r) { r.WriteData("v", "d", 1, rsdString); }},
      {"WriteData", [](TVelmRegFolder& r) { r.WriteString("v", "d"); }},
      {"WriteData", [](TVelmRegFolder& r) { r.WriteInteger("v", 1); }},
      {"WriteData", [](TVelmRegFolder& r) { r.WriteFloat("v", 1.5); }},
      {"WriteData", [](TVelmRegFolder& r) { r.WriteDate("v", 1.5); }},
      {"GetDataType", [](TVelmRegFolder& r) { r.GetDataType("v"); }},
      {"GetDataType",
       [](TVelmRegFolder& r) {
         TVelmRegFolderDataType type;
         std::string line;
         r.TryGetDataType("v", type, line);
       }},
      {"ReadData", [](TVelmRegFolder& r) { r.ReadData("v", rsdUnknown); }},
      {"ReadData", [](TVelmRegFolder& r) { r.ReadString("v"); }},
      {"ReadData", [](TVelmRegFolder& r) { r.ReadInteger("v"); }},
      {"ReadData", [](TVelmRegFolder& r) { r.ReadFloat("v"); }},
      {"ReadData", [](TVelmRegFolder& r) { r.ReadDataAsString("v"); }},
  };
  TVelmRegFolder fresh;
  TVelmRegFolder unset;
  unset.SetRootFolder(" \t ");  // a blank folder is the way back to no root folder
  // A store that was never given a root and one given a blank root must fail the same way for
  // every case.
  for (TVelmRegFolder* registry : {&fresh, &unset}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.operation);
      try {
        c.call(*registry);
        ADD_FAILURE() << "no exception";
      } catch (const EVelmRegFolderException& error) {
        EXPECT_EQ(error.Message(), "TVelmRegFolder." + c.operation + ": No Root Folder Set.");
      }
    }
  }
  // CloseKey, GetCurrentPath and GetValueFileName are not guarded: with no root the path is empty,
  // and a value name gets only the extension appended.
  EXPECT_NO_THROW(fresh.CloseKey());
  EXPECT_EQ(fresh.GetCurrentPath(), "");
  EXPECT_EQ(fresh.GetValueFileName("v"), "v.rgf");
}

class VelmRegFolderKeys : public ::testing::Test {
 protected:
  // The temporary folder's Windows path already ends with a backslash, so every test starts at the
  // root with no key open.
  void SetUp() override { registry_.SetRootFolder(root_.Win()); }

  // Maps a slash-separated name under the temporary folder to its Linux path, for checking what
  // the store did on disk.
  std::filesystem::path Disk(const std::string& relative) const { return root_.Path() / relative; }

  TempFolder root_;
  TVelmRegFolder registry_;
};

TEST_F(VelmRegFolderKeys, SetRootFolderTrimsAddsOneBackslashAndCreatesTheFolder) {
  const std::string folder = root_.Win() + "New\\Deeper";
  // Blanks and tabs are trimmed from both ends, one backslash is appended, and every missing
  // folder along the path is created.
  registry_.SetRootFolder(" \t" + folder + "  ");
  EXPECT_EQ(registry_.GetCurrentPath(), folder + "\\");
  EXPECT_TRUE(std::filesystem::is_directory(Disk("New/Deeper")));

  std::filesystem::create_directory(Disk("New/Deeper/Key"));
  ASSERT_TRUE(registry_.OpenKey("Key"));
  // A root that already ends in a backslash gets no second one, and setting the root drops the
  // open key.
  registry_.SetRootFolder(folder + "\\");  // closes the key
  EXPECT_EQ(registry_.GetCurrentPath(), folder + "\\");
}

TEST_F(VelmRegFolderKeys, SetRootFolderKeepsAFolderThatCannotBeMade) {
  WriteBytes(Disk("file"), "x");
  const std::string folder = root_.Win() + "file\\sub\\";
  // The root is kept as given even though a file sits where a folder would have to be; the failure
  // shows only later, as OpenKey and ValueExists returning false.
  EXPECT_NO_THROW(registry_.SetRootFolder(folder));
  EXPECT_EQ(registry_.GetCurrentPath(), folder);
  EXPECT_FALSE(registry_.OpenKey(""));
  EXPECT_FALSE(registry_.ValueExists("v"));
}

TEST_F(VelmRegFolderKeys, KeySpellingsOpenTheSameFolder) {
  std::filesystem::create_directories(Disk("Key/Sub"));
  struct Case {
    std::string key;
    std::string currentKey;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"  \t", ""},
      {"\\", ""},
      {"Key", "Key\\"},
      {"Key\\", "Key\\"},
      {"\\Key", "Key\\"},
      {" \\Key\\ ", "Key\\"},
      {"Key\\Sub", "Key\\Sub\\"},
      {"Key/Sub", "Key/Sub\\"},  // not normalised further
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.key + "'");
    // Closing first makes every case start from the root rather than from the key opened by the
    // case before.
    registry_.CloseKey();
    EXPECT_TRUE(registry_.OpenKey(c.key));
    EXPECT_EQ(registry_.GetCurrentPath(), root_.Win() + c.currentKey);
  }
  // Two leading backslashes keep the second.
  ASSERT_TRUE(registry_.OpenKey("\\\\Key"));
  EXPECT_EQ(registry_.GetCurrentPath(), root_.Win() + "\\Key\\");
}

TEST_F(VelmRegFolderKeys, MissingKeyLeavesTheOpenKeyOpenAndCreatesNothing) {
  std::filesystem::create_directory(Disk("Key"));
  ASSERT_TRUE(registry_.OpenKey("Key"));
  // A failed OpenKey leaves the current path on the key that is already open and creates no
  // folders, so the write below still lands in Key.
  EXPECT_FALSE(registry_.OpenKey("Missing\\Deeper"));
  EXPECT_FALSE(std::filesystem::exists(Disk("Missing")));
  EXPECT_EQ(registry_.GetCurrentPath(), root_.Win() + "Key\\");
  registry_.WriteInteger("v", 1);
  EXPECT_TRUE(std::filesystem::exists(Disk("Key/v.rgf")));
}

TEST_F(VelmRegFolderKeys, OpenKeyOfTheRootFailsWhenTheRootIsGone) {
  // The root is still empty here, so remove succeeds; OpenKey of the root must then fail rather
  // than recreate the folder.
  std::filesystem::remove(root_.Path());
  EXPECT_FALSE(registry_.OpenKey(""));
  EXPECT_FALSE(std::filesystem::exists(root_.Path()));
}

// Values written before OpenKey, after CloseKey and after a new SetRootFolder all land in the root
// beside the Key folder, which shows that both CloseKey and SetRootFolder drop the open key.
TEST_F(VelmRegFolderKeys, ValuesLiveInTheRootUntilAKeyIsOpened) {
  std::filesystem::create_directory(Disk("Key"));
  registry_.WriteInteger("beforeOpen", 1);
  ASSERT_TRUE(registry_.OpenKey("Key"));
  registry_.CloseKey();
  registry_.WriteInteger("afterClose", 2);
  ASSERT_TRUE(registry_.OpenKey("Key"));
  registry_.SetRootFolder(root_.Win());
  registry_.WriteInteger("afterSetRoot", 3);
  EXPECT_EQ(
      NamesIn(root_.Path()),
      (std::vector<std::string>{"Key", "afterClose.rgf", "afterSetRoot.rgf", "beforeOpen.rgf"}));
}

TEST_F(VelmRegFolderKeys, ValueFileNameAppendsTheExtensionToTheNameAsGiven) {
  std::filesystem::create_directory(Disk("Key"));
  ASSERT_TRUE(registry_.OpenKey("Key"));
  // The extension is appended even to an empty name and to a name that already ends in it, and
  // blanks in the name are kept.
  EXPECT_EQ(registry_.GetValueFileName(""), root_.Win() + "Key\\.rgf");
  EXPECT_EQ(registry_.GetValueFileName("a.rgf"), root_.Win() + "Key\\a.rgf.rgf");
  EXPECT_EQ(registry_.GetValueFileName(" a "), root_.Win() + "Key\\ a .rgf");
}

TEST_F(VelmRegFolderKeys, ValueExistsOnlyForFiles) {
  // The three lines are the type, the data size and the data; an empty string has size 0 and an
  // empty data line.
  WriteBytes(Disk("v.rgf"), "String\r\n0\r\n\r\n");
  std::filesystem::create_directory(Disk("dir.rgf"));
  EXPECT_TRUE(registry_.ValueExists("v"));
  EXPECT_TRUE(registry_.ValueExists("V"));  // names ignore case
  // A folder named like a value file does not count as a value.
  EXPECT_FALSE(registry_.ValueExists("dir"));
  EXPECT_FALSE(registry_.ValueExists("missing"));
}

TEST_F(VelmRegFolderKeys, RenameValueNeverReplaces) {
  WriteBytes(Disk("a.rgf"), "A");
  WriteBytes(Disk("b.rgf"), "B");
  // Renaming onto an existing value neither replaces it nor throws, so both files keep their
  // bytes.
  EXPECT_NO_THROW(registry_.RenameValue("a", "b"));
  EXPECT_EQ(ReadWholeFile(Disk("a.rgf")), "A");
  EXPECT_EQ(ReadWholeFile(Disk("b.rgf")), "B");

  registry_.RenameValue("a", "c");
  EXPECT_FALSE(std::filesystem::exists(Disk("a.rgf")));
  EXPECT_EQ(ReadWholeFile(Disk("c.rgf")), "A");

  // Renaming a missing value neither throws nor creates the target.
  EXPECT_NO_THROW(registry_.RenameValue("missing", "d"));
  EXPECT_FALSE(std::filesystem::exists(Disk("d.rgf")));
}

TEST_F(VelmRegFolderKeys, DeleteValueDeletesReadOnlyFilesAndAlwaysSucceeds) {
  WriteBytes(Disk("locked.rgf"), "x");
  storetest::MakeReadOnly(Disk("locked.rgf"));
  // The read-only file is still removed, and DeleteValue returns true even when there is nothing
  // to delete.
  EXPECT_TRUE(registry_.DeleteValue("locked"));
  EXPECT_FALSE(std::filesystem::exists(Disk("locked.rgf")));
  EXPECT_TRUE(registry_.DeleteValue("missing"));
}

// Drive paths of a Wine prefix reach folders whatever the case on disk.
TEST(VelmRegFolderDrive, KeysAndValuesIgnoreCaseOnDisk) {
  // The prefix holds the drive's files under drive_c; the folders and the file on disk are spelled
  // differently from the root, key and value names used below.
  const testsupport::TempPrefix prefix;
  WriteBytes(prefix.Path() / "drive_c" / "settings" / "ClientPrefs" / "width.rgf",
             "Integer\r\n4\r\n640\r\n");

  TVelmRegFolder registry;
  registry.SetRootFolder("c:\\SETTINGS");
  EXPECT_TRUE(registry.OpenKey("clientprefs"));
  EXPECT_EQ(registry.ReadInteger("WIDTH"), 640);
  // The write reuses the lowercase file already on disk instead of creating a second file with the
  // new spelling.
  registry.WriteInteger("Width", 800);
  EXPECT_EQ(ReadWholeFile(prefix.Path() / "drive_c" / "settings" / "ClientPrefs" / "width.rgf"),
            "Integer\r\n4\r\n800\r\n");
  EXPECT_FALSE(std::filesystem::exists(prefix.Path() / "drive_c" / "settings" / "ClientPrefs" /
                                       "Width.rgf"));

  registry.SetRootFolder("Q:\\Settings\\");  // no such drive
  // With no folder behind the drive letter, not even the root key opens.
  EXPECT_FALSE(registry.OpenKey(""));
}

}  // namespace
