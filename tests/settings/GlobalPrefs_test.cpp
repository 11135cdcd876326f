#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Program.h"
#include "platform/Registry.h"
#include "settings/MGReg.h"
#include "store/VelmFolderReg.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;

using testsupport::HiveDword;
using testsupport::HiveKey;
using testsupport::HiveString;
using testsupport::ReadWholeFile;

// The product key below Wow6432Node, because every hive here is written as win64 and the lookup
// reads the 32-bit view.
const std::string kHiveProductKey = "Software\\Wow6432Node\\Velmarine\\Marrowgate Enterprise";
const std::string kMessagePrefix = "MGReg.initialization Error: ";

// Every entry below a folder, for telling whether start-up created anything.
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    entries.push_back(fs::relative(entry.path(), folder).string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A win64 prefix, as Wine makes them, whose message box is the test's.
class GlobalPrefsStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    Program::SetShowMessageHandler([this](const std::string& text) { messages_.push_back(text); });
  }
  // FreeGlobalPrefs after the finalizations covers tests that never ran them;
  // InitTwiceChangesNothingAndFreeTwiceIsHarmless shows that a second free leaves GlobalPrefs
  // null.
  void TearDown() override {
    Program::RunUnitFinalizations();
    FreeGlobalPrefs();
    Program::SetShowMessageHandler(nullptr);
  }

  // Writes the product key with the given values, then any further sections in `more`, as a win64
  // hive.
  void WriteProductKey(std::initializer_list<std::string> values,
                       const std::string& more = "") const {
    prefix_.WriteSystemReg(HiveKey(kHiveProductKey, values) + more, testsupport::HiveArch::Win64);
  }

  // Writes a value file below C:\Inst\Admin\Settings\<key>\.
  static void StoreValue(const std::string& key,
                         const std::function<void(TVelmRegFolder&)>& write) {
    // Each record's values sit in their own folder below Settings, which is where start-up loads
    // them from for the root C:\Inst\.
    TVelmRegFolder store;
    store.SetRootFolder("C:\\Inst\\Admin\\Settings\\" + key);
    write(store);
  }

  testsupport::TempPrefix prefix_;
  std::vector<std::string> messages_;
};

// Only another product's key exists, so start-up must leave GlobalPrefs null, show no message and
// create no file in the prefix.
TEST_F(GlobalPrefsStartup, NoProductKeyLeavesNothingBehind) {
  prefix_.WriteSystemReg(HiveKey("Software\\Wow6432Node\\Velmarine\\Marrowgate Server",
                                 {HiveString("RootDir", "C:\\Srv\\")}),
                         testsupport::HiveArch::Win64);
  const std::vector<std::string> before = Tree(prefix_.Path());

  MGRegInitialization();

  EXPECT_EQ(GlobalPrefs, nullptr);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Tree(prefix_.Path()), before);
}

TEST_F(GlobalPrefsStartup, AMissingAdminFolderIsCreatedAndEverySettingKeepsItsDefault) {
  WriteProductKey({HiveString("RootDir", "C:\\Inst\\")});

  MGRegInitialization();

  EXPECT_TRUE(messages_.empty());
  ASSERT_NE(GlobalPrefs, nullptr);
  EXPECT_TRUE(fs::is_directory(prefix_.DriveC() / "Inst" / "Admin"));
  EXPECT_TRUE(fs::is_empty(prefix_.DriveC() / "Inst" / "Admin"));
  EXPECT_EQ(GlobalPrefs->GetRootFolder(), "C:\\Inst\\Admin\\");
  EXPECT_FALSE(GlobalPrefs->GetUseRegistry());
  EXPECT_EQ(GlobalPrefs->Dirs()->RootDir(), "C:\\Velmarine\\MarrowgateServer\\");
  EXPECT_EQ(GlobalPrefs->ClientPrefs()->WindowWidth(), 800);
  EXPECT_EQ(GlobalPrefs->ServerPrefs()->ServerPort(), 11000);
}

// The root string is joined with "Admin\" as it stands: C:\Inst becomes C:\InstAdmin\, not
// C:\Inst\Admin\.
TEST_F(GlobalPrefsStartup, ARootWithoutBackslashGetsAdminAppendedDirectly) {
  WriteProductKey({HiveString("RootDir", "C:\\Inst")});
  MGRegInitialization();
  ASSERT_NE(GlobalPrefs, nullptr);
  EXPECT_EQ(GlobalPrefs->GetRootFolder(), "C:\\InstAdmin\\");
  EXPECT_TRUE(fs::is_directory(prefix_.DriveC() / "InstAdmin"));
}

TEST_F(GlobalPrefsStartup, LoadsTheInstallationsSettings) {
  WriteProductKey({HiveString("RootDir", "C:\\Inst\\")});
  StoreValue("Directories", [](TVelmRegFolder& f) { f.WriteString("RootDir", "C:\\Inst"); });
  StoreValue("ClientPrefs", [](TVelmRegFolder& f) {
    f.WriteString("HostName", "mg-server");
    f.WriteInteger("WindowWidth", 1024);
    f.WriteFloat("LastUpdate", 45730.25);
  });
  StoreValue("ServerPrefs", [](TVelmRegFolder& f) { f.WriteString("ServerEnabled", "True"); });

  MGRegInitialization();

  EXPECT_TRUE(messages_.empty());
  ASSERT_NE(GlobalPrefs, nullptr);
  EXPECT_EQ(GlobalPrefs->Dirs()->GetPictureDir(), "C:\\Inst\\Pictures\\");
  EXPECT_EQ(GlobalPrefs->ClientPrefs()->HostName(), "mg-server");
  EXPECT_EQ(GlobalPrefs->ClientPrefs()->WindowWidth(), 1024);
  EXPECT_EQ(GlobalPrefs->ClientPrefs()->LastUpdate(), 45730.25);
  EXPECT_TRUE(GlobalPrefs->ServerPrefs()->ServerEnabled());
}

TEST_F(GlobalPrefsStartup, ARootInTheOldLayoutIsConvertedAndUsed) {
  WriteProductKey({HiveString("Version", "7.2.0")},
                  HiveKey(kHiveProductKey + "\\Directories", {HiveString("RootDir", "C:\\Old\\")}));

  ::testing::internal::CaptureStderr();
  MGRegInitialization();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Trying to convert Marrow-Gate Keys.\n");

  ASSERT_NE(GlobalPrefs, nullptr);
  EXPECT_EQ(GlobalPrefs->GetRootFolder(), "C:\\Old\\Admin\\");
  EXPECT_TRUE(fs::is_directory(prefix_.DriveC() / "Old" / "Admin"));
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey("Software\\Velmarine\\Marrowgate Enterprise\\"));
  EXPECT_EQ(registry.ReadString("RootDir"), "C:\\Old\\");
}

// MultipleInstalls stored as a string makes the root lookup throw, so start-up shows one message
// and goes on without switching to the folder store or creating C:\Inst.
TEST_F(GlobalPrefsStartup, ARegistryErrorIsShownAndStartUpGoesOn) {
  WriteProductKey({HiveString("MultipleInstalls", "1"), HiveString("RootDir", "C:\\Inst\\")});

  MGRegInitialization();

  EXPECT_EQ(messages_,
            std::vector<std::string>{kMessagePrefix + "Invalid data type for 'MultipleInstalls'"});
  // Left as far as it got: all defaults, still in registry mode, no root folder.
  ASSERT_NE(GlobalPrefs, nullptr);
  EXPECT_TRUE(GlobalPrefs->GetUseRegistry());
  EXPECT_EQ(GlobalPrefs->GetRootFolder(), "");
  EXPECT_EQ(GlobalPrefs->ClientPrefs()->WindowWidth(), 800);
  EXPECT_FALSE(fs::exists(prefix_.DriveC() / "Inst"));

  // Shut-down releases it like a loaded one.
  Program::RunUnitFinalizations();
  EXPECT_EQ(GlobalPrefs, nullptr);
}

// The expected text is taken from the store's own exception for the same value rather than written
// out. In load order Directories and HostName load before WindowWidth fails, while WindowHeight
// and all of ServerPrefs keep their defaults.
TEST_F(GlobalPrefsStartup, ALoadErrorIsShownAndWhatWasReadStays) {
  WriteProductKey({HiveString("RootDir", "C:\\Inst\\")});
  StoreValue("Directories", [](TVelmRegFolder& f) { f.WriteString("RootDir", "C:\\Inst\\"); });
  StoreValue("ClientPrefs", [](TVelmRegFolder& f) {
    f.WriteString("HostName", "mg-server");
    f.WriteString("WindowWidth", "1024");  // a number stored as a string
    f.WriteInteger("WindowHeight", 900);
  });
  StoreValue("ServerPrefs", [](TVelmRegFolder& f) { f.WriteInteger("ServerPort", 12000); });
  std::string storeMessage;
  try {
    TVelmRegFolder store;
    store.SetRootFolder("C:\\Inst\\Admin\\Settings\\ClientPrefs\\");
    store.ReadInteger("WindowWidth");
  } catch (const Exception& error) {
    storeMessage = error.Message();
  }
  ASSERT_FALSE(storeMessage.empty());

  MGRegInitialization();

  EXPECT_EQ(messages_, std::vector<std::string>{kMessagePrefix + storeMessage});
  ASSERT_NE(GlobalPrefs, nullptr);
  EXPECT_FALSE(GlobalPrefs->GetUseRegistry());
  EXPECT_EQ(GlobalPrefs->Dirs()->RootDir(), "C:\\Inst\\");
  EXPECT_EQ(GlobalPrefs->ClientPrefs()->HostName(), "mg-server");
  EXPECT_EQ(GlobalPrefs->ClientPrefs()->WindowWidth(), 800);
  EXPECT_EQ(GlobalPrefs->ClientPrefs()->WindowHeight(), 600);
  EXPECT_EQ(GlobalPrefs->ServerPrefs()->ServerPort(), 11000);
}

TEST_F(GlobalPrefsStartup, InitTwiceChangesNothingAndFreeTwiceIsHarmless) {
  WriteProductKey({HiveString("RootDir", "C:\\Inst\\")});
  InitGlobalPrefs();
  ASSERT_NE(GlobalPrefs, nullptr);
  const TMGPrefs* first = GlobalPrefs.get();

  WriteProductKey({HiveString("RootDir", "C:\\Other\\")});
  InitGlobalPrefs();
  EXPECT_EQ(GlobalPrefs.get(), first);
  EXPECT_EQ(GlobalPrefs->GetRootFolder(), "C:\\Inst\\Admin\\");
  EXPECT_FALSE(fs::exists(prefix_.DriveC() / "Other"));

  FreeGlobalPrefs();
  EXPECT_EQ(GlobalPrefs, nullptr);
  FreeGlobalPrefs();
  EXPECT_EQ(GlobalPrefs, nullptr);
}

// The demo prefix is found from this file's path, three folders up and then under examples, and
// copied into the temporary prefix so that loading cannot change it.
TEST_F(GlobalPrefsStartup, TheDemoPrefixLoadsWithoutAMessage) {
  const fs::path demo =
      fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "demo-prefix";
  ASSERT_TRUE(fs::exists(demo / "system.reg")) << demo;
  fs::copy(demo / "drive_c", prefix_.DriveC(), fs::copy_options::recursive);
  testsupport::TempPrefix::WriteFile(prefix_.SystemReg(), ReadWholeFile(demo / "system.reg"));

  MGRegInitialization();

  EXPECT_EQ(messages_, std::vector<std::string>{});
  ASSERT_NE(GlobalPrefs, nullptr);
  const std::string root = "C:\\Program Files (x86)\\Velmarine\\Marrowgate Enterprise\\";
  EXPECT_EQ(GlobalPrefs->GetRootFolder(), root + "Admin\\");
  EXPECT_EQ(GlobalPrefs->Dirs()->RootDir(), root);
  EXPECT_EQ(GlobalPrefs->Dirs()->GetSystemDir(), root + "System\\");
  EXPECT_EQ(GlobalPrefs->Dirs()->GetPictureDir(), "D:\\Marrowgate Data\\Pictures\\");
  const TMGClientPrefs& client = *GlobalPrefs->ClientPrefs();
  EXPECT_EQ(client.HostName(), "mg-server.harbour.velmarine.local");
  EXPECT_EQ(client.CommunicationMode(), cmRemote);
  EXPECT_EQ(client.ResizePictures(), rsNeverResize);
  EXPECT_EQ(client.ReportExport(), reExcel);
  EXPECT_EQ(client.LastUpdate(), 45730.6180555556);  // 03/14/2025 14:50
  EXPECT_EQ(client.BackupCount(), 10);
  EXPECT_FALSE(client.WindowMaximized());
  EXPECT_TRUE(GlobalPrefs->ServerPrefs()->TrackHistory());
}

// EXPECT_EXIT runs the block in a child; "loaded" shows the settings existed before Halt, and
// "released" from the finalization registered first shows that Halt ran the settings unit's
// shut-down before the program ended.
TEST_F(GlobalPrefsStartup, HaltReleasesTheSettings) {
  WriteProductKey({HiveString("RootDir", "C:\\Inst\\")});
  // The program ends at once when the editor finds no settings folder; the
  // settings unit's shut-down still runs. This check was registered first, so
  // it runs after the settings unit's.
  EXPECT_EXIT(
      {
        Program::AddUnitFinalization(
            [] { std::fprintf(stderr, GlobalPrefs ? "still held\n" : "released\n"); });
        MGRegInitialization();
        std::fprintf(stderr, GlobalPrefs ? "loaded\n" : "absent\n");
        Program::Halt(0);
      },
      ::testing::ExitedWithCode(0), "^loaded\nreleased\n$");
}

}  // namespace
