/*
 * Tests the TMGPrefs record tree, a root holding the Dirs, ClientPrefs and ServerPrefs child
 * records: their published properties, defaults, registry and folder keys, setter rules, and
 * loading from the folder store and from a registry hive. Rows() lists every property in load
 * order with its default, a value to store, how it is stored and what it should read as after
 * loading. The Text overloads turn any getter's result into a string, so ExpectLoadedUpTo can
 * check the whole tree after a load that stops partway. Folder tests write values with
 * TVelmRegFolder's writers under C:\Inst\Admin\Settings\<record>\, and registry tests write
 * hand-built hive sections for both Win32 and Win64 hives.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/TypInfo.h"
#include "platform/WinFile.h"
#include "settings/MGConstants.h"
#include "settings/MGReg.h"
#include "store/VelmFolderReg.h"
#include "tests/support/TempPrefix.h"

namespace {

using testsupport::HiveDouble;
using testsupport::HiveDword;
using testsupport::HiveKey;
using testsupport::HiveString;

// Property values as text, so that one table can hold every type.
std::string Text(const std::string& value) {
  return value;
}
std::string Text(std::int32_t value) {
  return std::to_string(value);
}
std::string Text(bool value) {
  return value ? "True" : "False";
}
// Fifteen significant digits print a stored day count such as 45730.6180555556 (five digits before
// the point, ten after) exactly as the table writes it.
std::string Text(double value) {
  char digits[40];
  std::snprintf(digits, sizeof digits, "%.15g", value);
  return digits;
}
// Enumeration values print by their names; `at` throws std::out_of_range for an ordinal that the
// name table lacks.
std::string Text(TMGCommunicationMode value) {
  return CommunicationModeNames().at(value);
}
std::string Text(TMGResizePicOption value) {
  return ResizePicOptionNames().at(value);
}
std::string Text(TMGReportExportOption value) {
  return ReportExportOptionNames().at(value);
}

using Reader = std::function<std::string(const TMGPrefs&)>;

// Wraps a getter of a child record into a Reader that takes the child from TMGPrefs and renders
// the result through the Text overload that fits the getter's return type R.
template <class R>
Reader Dirs(R (TMGDirs::*getter)() const) {
  return [getter](const TMGPrefs& prefs) { return Text((prefs.Dirs()->*getter)()); };
}
template <class R>
Reader Client(R (TMGClientPrefs::*getter)() const) {
  return [getter](const TMGPrefs& prefs) { return Text((prefs.ClientPrefs()->*getter)()); };
}
template <class R>
Reader Server(R (TMGServerPrefs::*getter)() const) {
  return [getter](const TMGPrefs& prefs) { return Text((prefs.ServerPrefs()->*getter)()); };
}

// How a store holds a value: as a string, a 32-bit number or a day count.
enum class Stored { String, Number, DayCount };

// One property: `stored` is written as text and parsed by StoreValue or HiveLine according to
// storedAs, and both default and loaded are compared as Text output.
struct PropRow {
  std::string key;  // the child record's name
  std::string name;
  Reader read;
  std::string defaultValue;
  Stored storedAs;
  std::string stored;
  std::string loaded;  // what the property reads as after loading `stored`
};

// Every property of the tree in load order: its default, a stored value and
// what loading it gives.
const std::vector<PropRow>& Rows() {
  // Built once on first use. Its order matters: ExpectLoadedUpTo treats a row's index as its load
  // position, and the property-list test compares each record's rows with its declared properties.
  // Worked rows: "  D:\Data " loads as D:\Data\, "CMREMOTE" loads as cmRemote, and "true" loads as
  // True.
  static const std::vector<PropRow> rows = {
      {"Directories", "RootDir", Dirs(&TMGDirs::RootDir), "C:\\Velmarine\\MarrowgateServer\\",
       Stored::String, "  D:\\Data ", "D:\\Data\\"},
      {"Directories", "SystemDir", Dirs(&TMGDirs::GetSystemDir),
       "C:\\Velmarine\\MarrowgateServer\\System\\", Stored::String, "E:\\Sys", "E:\\Sys\\"},
      // An empty folder follows the loaded RootDir.
      {"Directories", "PictureDir", Dirs(&TMGDirs::GetPictureDir),
       "C:\\Velmarine\\MarrowgateServer\\Pictures\\", Stored::String, "", "D:\\Data\\Pictures\\"},
      {"Directories", "DatabaseDir", Dirs(&TMGDirs::GetDatabaseDir),
       "C:\\Velmarine\\MarrowgateServer\\Databases\\", Stored::String, "F:\\Db\\", "F:\\Db\\"},

      {"ClientPrefs", "HostName", Client(&TMGClientPrefs::HostName), "", Stored::String,
       "mg-server.velmarine.local", "mg-server.velmarine.local"},
      {"ClientPrefs", "HostPort", Client(&TMGClientPrefs::HostPort), "0", Stored::Number, "7311",
       "7311"},
      {"ClientPrefs", "CommunicationMode", Client(&TMGClientPrefs::CommunicationMode),
       "cmStandAlone", Stored::String, "CMREMOTE", "cmRemote"},
      {"ClientPrefs", "UserName", Client(&TMGClientPrefs::UserName), "", Stored::String, "jhartley",
       "jhartley"},
      {"ClientPrefs", "DebugFlag", Client(&TMGClientPrefs::DebugFlag), "False", Stored::String,
       "true", "True"},
      {"ClientPrefs", "LastDatabase", Client(&TMGClientPrefs::LastDatabase), "", Stored::String,
       "Harbour2025", "Harbour2025"},
      {"ClientPrefs", "ConfirmConnectionMode", Client(&TMGClientPrefs::ConfirmConnectionMode),
       "False", Stored::String, "True", "True"},
      {"ClientPrefs", "CachePictures", Client(&TMGClientPrefs::CachePictures), "True",
       Stored::String, "False", "False"},
      {"ClientPrefs", "ResizePictures", Client(&TMGClientPrefs::ResizePictures), "rsAskResize",
       Stored::String, "rsNeverResize", "rsNeverResize"},
      {"ClientPrefs", "MaximumPictureResolution", Client(&TMGClientPrefs::MaximumPictureResolution),
       "1200", Stored::Number, "1600", "1600"},
      {"ClientPrefs", "MaxRowsPerChunk", Client(&TMGClientPrefs::MaxRowsPerChunk), "500",
       Stored::Number, "250", "250"},
      {"ClientPrefs", "UseRegionalDateSettings", Client(&TMGClientPrefs::UseRegionalDateSettings),
       "False", Stored::String, "True", "True"},
      {"ClientPrefs", "AllowMultipleInstances", Client(&TMGClientPrefs::AllowMultipleInstances),
       "False", Stored::String, "True", "True"},
      {"ClientPrefs", "VersionYearInfo", Client(&TMGClientPrefs::VersionYearInfo), "",
       Stored::String, "2025", "2025"},
      {"ClientPrefs", "UpdateReminder", Client(&TMGClientPrefs::UpdateReminder), "0",
       Stored::DayCount, "45748.375", "45748.375"},
      {"ClientPrefs", "UpdateReminderInterval", Client(&TMGClientPrefs::UpdateReminderInterval),
       "7", Stored::Number, "14", "14"},
      {"ClientPrefs", "LastUpdate", Client(&TMGClientPrefs::LastUpdate), "0", Stored::DayCount,
       "45730.6180555556", "45730.6180555556"},
      {"ClientPrefs", "TraceConnection", Client(&TMGClientPrefs::TraceConnection), "False",
       Stored::String, "True", "True"},
      {"ClientPrefs", "UpdateHostName", Client(&TMGClientPrefs::UpdateHostName), "", Stored::String,
       "updates.velmarine.example", "updates.velmarine.example"},
      {"ClientPrefs", "UpdateHostPort", Client(&TMGClientPrefs::UpdateHostPort), "0",
       Stored::Number, "443", "443"},
      {"ClientPrefs", "BackupEnabled", Client(&TMGClientPrefs::BackupEnabled), "True",
       Stored::String, "False", "False"},
      {"ClientPrefs", "BackupPath", Client(&TMGClientPrefs::BackupPath), "", Stored::String,
       "D:\\Backups\\", "D:\\Backups\\"},
      {"ClientPrefs", "BackupPics", Client(&TMGClientPrefs::BackupPics), "False", Stored::String,
       "True", "True"},
      // Loaded through its setter, so the stored 0 comes in as the lower bound.
      {"ClientPrefs", "BackupCount", Client(&TMGClientPrefs::BackupCount), "3", Stored::Number, "0",
       "3"},
      {"ClientPrefs", "ReportExport", Client(&TMGClientPrefs::ReportExport), "rePreview",
       Stored::String, "rePDF", "rePDF"},
      {"ClientPrefs", "ShowExportErrors", Client(&TMGClientPrefs::ShowExportErrors), "True",
       Stored::String, "False", "False"},
      {"ClientPrefs", "WindowMaximized", Client(&TMGClientPrefs::WindowMaximized), "True",
       Stored::String, "False", "False"},
      {"ClientPrefs", "ExcelVersion", Client(&TMGClientPrefs::ExcelVersion), "", Stored::String,
       "16.0", "16.0"},
      {"ClientPrefs", "ExcelLCID", Client(&TMGClientPrefs::ExcelLCID), "-1", Stored::Number, "2057",
       "2057"},
      {"ClientPrefs", "WindowX", Client(&TMGClientPrefs::WindowX), "0", Stored::Number, "-8", "-8"},
      {"ClientPrefs", "WindowY", Client(&TMGClientPrefs::WindowY), "0", Stored::Number, "40", "40"},
      {"ClientPrefs", "WindowWidth", Client(&TMGClientPrefs::WindowWidth), "800", Stored::Number,
       "1280", "1280"},
      {"ClientPrefs", "WindowHeight", Client(&TMGClientPrefs::WindowHeight), "600", Stored::Number,
       "860", "860"},
      {"ClientPrefs", "ExternalPictures", Client(&TMGClientPrefs::ExternalPictures), "",
       Stored::String, "\\\\nas\\pictures\\", "\\\\nas\\pictures\\"},
      {"ClientPrefs", "OpenRetailDlgSortMostRecent",
       Client(&TMGClientPrefs::OpenRetailDlgSortMostRecent), "False", Stored::String, "True",
       "True"},
      {"ClientPrefs", "PinSideBarOpen", Client(&TMGClientPrefs::PinSideBarOpen), "False",
       Stored::String, "True", "True"},
      {"ClientPrefs", "SideBarWidth", Client(&TMGClientPrefs::SideBarWidth), "290", Stored::Number,
       "310", "310"},
      {"ClientPrefs", "ChangeReportLastQuery", Client(&TMGClientPrefs::ChangeReportLastQuery), "",
       Stored::String, "Invoices since 01/01/2025", "Invoices since 01/01/2025"},
      {"ClientPrefs", "SyncForms", Client(&TMGClientPrefs::SyncForms), "False", Stored::String,
       "True", "True"},

      {"ServerPrefs", "ServerEnabled", Server(&TMGServerPrefs::ServerEnabled), "False",
       Stored::String, "True", "True"},
      {"ServerPrefs", "ServerPort", Server(&TMGServerPrefs::ServerPort), "11000", Stored::Number,
       "11500", "11500"},
      {"ServerPrefs", "IncludeDebugInfoInLogs", Server(&TMGServerPrefs::IncludeDebugInfoInLogs),
       "False", Stored::String, "True", "True"},
      {"ServerPrefs", "UseCommonDefaults", Server(&TMGServerPrefs::UseCommonDefaults), "False",
       Stored::String, "True", "True"},
      {"ServerPrefs", "TrackHistory", Server(&TMGServerPrefs::TrackHistory), "False",
       Stored::String, "True", "True"},
  };
  return rows;
}

// The published property names in the order GetPropList returns them.
std::vector<std::string> NamesOf(const TPropList& props) {
  std::vector<std::string> names;
  for (const TPropInfo& prop : props) names.push_back(prop.Name);
  return names;
}

// The table's names for one child record, kept in table order.
std::vector<std::string> RowNames(const std::string& key) {
  std::vector<std::string> names;
  for (const PropRow& row : Rows())
    if (row.key == key) names.push_back(row.name);
  return names;
}

// Each row's property reads as the expected text: the loaded value for the
// rows before `firstUnloaded`, the default from there on.
void ExpectLoadedUpTo(const TMGPrefs& prefs, std::size_t firstUnloaded) {
  for (std::size_t i = 0; i < Rows().size(); ++i) {
    const PropRow& row = Rows()[i];
    EXPECT_EQ(row.read(prefs), i < firstUnloaded ? row.loaded : row.defaultValue)
        << row.key << "\\" << row.name;
  }
}

// Throws for an unknown name, so a misspelt case fails at once instead of checking against some
// other row.
std::size_t RowIndex(const std::string& name) {
  for (std::size_t i = 0; i < Rows().size(); ++i)
    if (Rows()[i].name == name) return i;
  throw std::invalid_argument("no row " + name);
}

// The root publishes exactly its three children as object properties, and each property returns
// the same object as the matching accessor.
TEST(MGPrefsRecords, PublishTheirPropertiesInDeclarationOrder) {
  const auto prefs = TAutoRegRecord::Create<TMGPrefs>();
  EXPECT_EQ(NamesOf(GetPropList(*prefs->Dirs())), RowNames("Directories"));
  EXPECT_EQ(NamesOf(GetPropList(*prefs->ClientPrefs())), RowNames("ClientPrefs"));
  EXPECT_EQ(NamesOf(GetPropList(*prefs->ServerPrefs())), RowNames("ServerPrefs"));

  const TPropList& rootProps = GetPropList(*prefs);
  ASSERT_EQ(NamesOf(rootProps), (std::vector<std::string>{"Dirs", "ClientPrefs", "ServerPrefs"}));
  EXPECT_EQ(GetObjectProp(*prefs, rootProps[0]), prefs->Dirs());
  EXPECT_EQ(GetObjectProp(*prefs, rootProps[1]), prefs->ClientPrefs());
  EXPECT_EQ(GetObjectProp(*prefs, rootProps[2]), prefs->ServerPrefs());
}

// Nothing is loaded, so every row must read its default.
TEST(MGPrefsRecords, ANewTreeHoldsEveryDefault) {
  const auto prefs = TAutoRegRecord::Create<TMGPrefs>();
  ExpectLoadedUpTo(*prefs, 0);
}

// A Dirs record created with no parent, and client and server records created alone, start with
// the same defaults as those inside a tree.
TEST(MGPrefsRecords, AChildMadeOnItsOwnHasTheSameDefaults) {
  const auto dirs = TAutoRegRecord::CreateChild<TMGDirs>("Directories", nullptr);
  const auto client = TAutoRegRecord::Create<TMGClientPrefs>();
  const auto server = TAutoRegRecord::Create<TMGServerPrefs>();
  EXPECT_EQ(dirs->RootDir(), "C:\\Velmarine\\MarrowgateServer\\");
  EXPECT_EQ(client->SideBarWidth(), 290);
  EXPECT_EQ(client->BackupCount(), 3);
  EXPECT_EQ(client->ExcelLCID(), -1);
  EXPECT_EQ(server->ServerPort(), 11000);
}

// The root has an empty name and the product key from MGVersionInfo; each child adds its name and
// a backslash to both keys, and the folder keys start at Settings\. Every new record reads from
// the registry and has no root folder.
TEST(MGPrefsRecords, TreeKeysAndStore) {
  const auto prefs = TAutoRegRecord::Create<TMGPrefs>();
  const std::string productKey = "Software\\Velmarine\\Marrowgate Enterprise\\";
  struct KeyCase {
    const TAutoRegRecord* record;
    std::string name;
    std::string registryKey;
    std::string folderKey;
  };
  const std::vector<KeyCase> cases = {
      {prefs.get(), "", productKey, "Settings\\"},
      {prefs->Dirs(), "Directories", productKey + "Directories\\", "Settings\\Directories\\"},
      {prefs->ClientPrefs(), "ClientPrefs", productKey + "ClientPrefs\\",
       "Settings\\ClientPrefs\\"},
      {prefs->ServerPrefs(), "ServerPrefs", productKey + "ServerPrefs\\",
       "Settings\\ServerPrefs\\"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.registryKey);
    EXPECT_EQ(c.record->Name(), c.name);
    EXPECT_EQ(c.record->Parent(), c.record == prefs.get() ? nullptr : prefs.get());
    EXPECT_EQ(c.record->GetRegistryKey(), c.registryKey);
    EXPECT_EQ(c.record->GetFolderKey(), c.folderKey);
    EXPECT_TRUE(c.record->GetUseRegistry());
    EXPECT_EQ(c.record->GetRootFolder(), "");
  }
  EXPECT_EQ(MGVersionInfo.EditionId, "MGEnterprise");
  EXPECT_EQ(MGVersionInfo.RegistrySubKey, "Marrowgate Enterprise\\");
}

// The steps run on one record in turn. In the last step the blank root becomes "", so the unset
// SystemDir reads as the bare "System\", while PictureDir and DatabaseDir keep the folders set
// earlier.
TEST(MGDirs, SettersNormaliseAndUnsetFoldersFollowRootDir) {
  struct Step {
    const char* what;
    std::function<void(TMGDirs&)> apply;
    std::string root, system, picture, database;
  };
  const std::string defaultRoot = "C:\\Velmarine\\MarrowgateServer\\";
  // Each step works on the record as the steps before it left it.
  const std::vector<Step> steps = {
      {"new record", [](TMGDirs&) {}, defaultRoot, defaultRoot + "System\\",
       defaultRoot + "Pictures\\", defaultRoot + "Databases\\"},
      {"root trimmed, backslash added", [](TMGDirs& d) { d.SetRootDir("  D:\\Data  "); },
       "D:\\Data\\", "D:\\Data\\System\\", "D:\\Data\\Pictures\\", "D:\\Data\\Databases\\"},
      {"root with backslash kept", [](TMGDirs& d) { d.SetRootDir("D:\\Data\\"); }, "D:\\Data\\",
       "D:\\Data\\System\\", "D:\\Data\\Pictures\\", "D:\\Data\\Databases\\"},
      {"a set folder no longer follows", [](TMGDirs& d) { d.SetSystemDir("E:\\Sys"); },
       "D:\\Data\\", "E:\\Sys\\", "D:\\Data\\Pictures\\", "D:\\Data\\Databases\\"},
      {"root moves, set folder stays",
       [](TMGDirs& d) {
         d.SetRootDir("G:\\Mg\\");
         d.SetPictureDir(" P:\\Pics\\ ");
         d.SetDatabaseDir("Q:\\Db");
       },
       "G:\\Mg\\", "E:\\Sys\\", "P:\\Pics\\", "Q:\\Db\\"},
      {"a blank folder follows root again", [](TMGDirs& d) { d.SetSystemDir(" \t "); }, "G:\\Mg\\",
       "G:\\Mg\\System\\", "P:\\Pics\\", "Q:\\Db\\"},
      {"a blank root leaves the bare sub-folder names", [](TMGDirs& d) { d.SetRootDir("   "); }, "",
       "System\\", "P:\\Pics\\", "Q:\\Db\\"},
  };
  const auto dirs = TAutoRegRecord::Create<TMGDirs>();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.apply(*dirs);
    EXPECT_EQ(dirs->RootDir(), step.root);
    EXPECT_EQ(dirs->GetSystemDir(), step.system);
    EXPECT_EQ(dirs->GetPictureDir(), step.picture);
    EXPECT_EQ(dirs->GetDatabaseDir(), step.database);
  }
}

// Values below 3 become 3 and values above 100 become 100, down to the int32 minimum and up to the
// int32 maximum.
TEST(MGClientPrefs, SetBackupCountKeepsTheCountWithinThreeToHundred) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
      {2, 3},     {3, 3},  {4, 4}, {50, 50},  {100, 100},
      {101, 100}, {-7, 3}, {0, 3}, {kMin, 3}, {kMax, 100}};
  const auto client = TAutoRegRecord::Create<TMGClientPrefs>();
  for (const auto& [given, kept] : cases) {
    client->SetBackupCount(given);
    EXPECT_EQ(client->BackupCount(), kept) << "given " << given;
  }
}

// Only the exact string "Tolvex" gets 400; another case, a trailing blank or an empty edition all
// give 290.
TEST(MGClientPrefs, SideBarWidthDefaultDependsOnTheEdition) {
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"MGEnterprise", 290}, {"Tolvex", 400},  {"tolvex", 290},
      {"TOLVEX", 290},       {"Tolvex ", 290}, {"", 290}};
  for (const auto& [edition, width] : cases)
    EXPECT_EQ(DefaultSideBarWidth(edition), width) << edition;
}

// --- Loading from a folder registry.

class MGPrefsFolderLoad : public ::testing::Test {
 protected:
  // The store root used by every folder test; WriteIn maps it to a path inside the test's prefix.
  static constexpr const char* kRoot = "C:\\Inst\\Admin\\";

  // A value file for each row, through the store's own writers.
  static void StoreRow(const PropRow& row) {
    StoreValue(row.key, row.name, row.storedAs, row.stored);
  }

  // Number rows are parsed with std::stoi and day counts with std::stod, so every Number row in
  // the table must fit an int.
  static void StoreValue(const std::string& key, const std::string& name, Stored storedAs,
                         const std::string& value) {
    WriteIn(key, [&](TVelmRegFolder& store) {
      switch (storedAs) {
        case Stored::String:
          store.WriteString(name, value);
          break;
        case Stored::Number:
          store.WriteInteger(name, std::stoi(value));
          break;
        case Stored::DayCount:
          store.WriteFloat(name, std::stod(value));
          break;
      }
    });
  }

  // Runs a write with the store's open key set to Settings\<key>\, creating it.
  static void WriteIn(const std::string& key, const std::function<void(TVelmRegFolder&)>& write) {
    // The folder is created first because OpenKey is asserted to succeed; a failing ASSERT here
    // returns from WriteIn only, and the test body goes on.
    const std::filesystem::path folder =
        std::filesystem::path(WinFile::ToLinuxPath(kRoot).value()) / "Settings" / key;
    std::filesystem::create_directories(folder);
    TVelmRegFolder store;
    store.SetRootFolder(kRoot);
    ASSERT_TRUE(store.OpenKey("Settings\\" + key + "\\"));
    write(store);
  }

  static void StoreAllRows() {
    for (const PropRow& row : Rows()) StoreRow(row);
  }

  // Switches the root to the folder store before loading; Load returns 0 after a normal load and
  // -1 when the Settings key is missing, as the tests below expect.
  int LoadFromFolder() {
    prefs_->SetRootFolder(kRoot);
    prefs_->SetUseRegistry(false);
    return prefs_->Load();
  }

  testsupport::TempPrefix prefix_;
  std::unique_ptr<TMGPrefs> prefs_ = TAutoRegRecord::Create<TMGPrefs>();
};

// Every row is stored, so every row must read its loaded value.
TEST_F(MGPrefsFolderLoad, LoadsEveryPropertyThroughItsAccessor) {
  StoreAllRows();
  EXPECT_EQ(LoadFromFolder(), 0);
  ExpectLoadedUpTo(*prefs_, Rows().size());
}

// Only WindowWidth is stored; all other properties must keep their defaults, so a missing value
// leaves its property untouched.
TEST_F(MGPrefsFolderLoad, OneValueChangesOneProperty) {
  StoreValue("ClientPrefs", "WindowWidth", Stored::Number, "1024");
  EXPECT_EQ(LoadFromFolder(), 0);
  for (const PropRow& row : Rows()) {
    EXPECT_EQ(row.read(*prefs_), row.name == "WindowWidth" ? "1024" : row.defaultValue) << row.name;
  }
}

// With Settings renamed, Load reports -1 and no child record reads anything.
TEST_F(MGPrefsFolderLoad, WithoutTheSettingsKeyNothingLoads) {
  // The values lie one level off: below "Other\" instead of "Settings\".
  const std::filesystem::path admin = WinFile::ToLinuxPath(kRoot).value();
  StoreAllRows();
  std::filesystem::rename(admin / "Settings", admin / "Other");
  EXPECT_EQ(LoadFromFolder(), -1);
  ExpectLoadedUpTo(*prefs_, 0);
}

// Only ClientPrefs loses its folder: Directories and ServerPrefs still load, and ClientPrefs keeps
// every default without an error.
TEST_F(MGPrefsFolderLoad, AMissingChildKeyLeavesOnlyThatRecordAtItsDefaults) {
  StoreAllRows();
  std::filesystem::remove_all(std::filesystem::path(WinFile::ToLinuxPath(kRoot).value()) /
                              "Settings" / "ClientPrefs");
  EXPECT_EQ(LoadFromFolder(), 0);
  for (const PropRow& row : Rows()) {
    EXPECT_EQ(row.read(*prefs_), row.key == "ClientPrefs" ? row.defaultValue : row.loaded)
        << row.name;
  }
}

// Names match without regard to case, and an empty string leaves the default True in place; a new
// tree for each case keeps the previous load from carrying over.
TEST_F(MGPrefsFolderLoad, BooleansAreStoredAsTheirNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"False", "False"}, {"TRUE", "True"}, {"", "True"}, {"fAlSe", "False"}};
  for (const auto& [stored, loaded] : cases) {
    prefs_ = TAutoRegRecord::Create<TMGPrefs>();  // CachePictures defaults to True
    StoreValue("ClientPrefs", "CachePictures", Stored::String, stored);
    LoadFromFolder();
    EXPECT_EQ(Text(prefs_->ClientPrefs()->CachePictures()), loaded) << "stored \"" << stored << '"';
  }
}

// Every member of the three enumerations, by the name that the stores hold,
// loads as the member of that ordinal.
TEST_F(MGPrefsFolderLoad, EnumerationsLoadEveryMemberByItsName) {
  // Checks both that each declared enumerator equals its position in the name list and that
  // loading that name gives that ordinal.
  struct EnumCase {
    std::string property;
    std::vector<std::string> members;  // in ordinal order
    std::vector<int> enumerators;      // the same members as the code declares them
    std::function<int(const TMGClientPrefs&)> read;
  };
  const std::vector<EnumCase> cases = {
      {"CommunicationMode",
       {"cmStandAlone", "cmRemote", "cmBoth"},
       {cmStandAlone, cmRemote, cmBoth},
       [](const TMGClientPrefs& c) { return int{c.CommunicationMode()}; }},
      {"ResizePictures",
       {"rsAskResize", "rsNeverResize", "rsAlwaysResize"},
       {rsAskResize, rsNeverResize, rsAlwaysResize},
       [](const TMGClientPrefs& c) { return int{c.ResizePictures()}; }},
      {"ReportExport",
       {"rePreview", "reExcel", "rePDF"},
       {rePreview, reExcel, rePDF},
       [](const TMGClientPrefs& c) { return int{c.ReportExport()}; }},
  };
  for (const EnumCase& c : cases) {
    for (int ordinal = 0; ordinal < static_cast<int>(c.members.size()); ++ordinal) {
      const std::string& member = c.members[ordinal];
      EXPECT_EQ(c.enumerators[ordinal], ordinal) << member;
      prefs_ = TAutoRegRecord::Create<TMGPrefs>();
      StoreValue("ClientPrefs", c.property, Stored::String, member);
      ASSERT_EQ(LoadFromFolder(), 0) << member;
      EXPECT_EQ(c.read(*prefs_->ClientPrefs()), ordinal) << member;
    }
  }
}

// expectError must run inside the catch handler, because it rethrows the exception being handled
// in order to test its class.
struct FolderErrorCase {
  const char* what;
  std::string name;  // the row whose stored value is replaced
  std::function<void(TVelmRegFolder&)> write;
  std::function<void()> expectError;  // checks the class of the exception being handled
  std::string message;                // checked when not empty
};

class MGPrefsFolderLoadError : public MGPrefsFolderLoad,
                               public ::testing::WithParamInterface<FolderErrorCase> {};

// The load stops at the bad value: everything read before it keeps its loaded
// value, in this record and the ones before; nothing after it is read.
TEST_P(MGPrefsFolderLoadError, StopsAtTheBadValueKeepingWhatWasRead) {
  // All rows are stored first, then only the bad row's value is overwritten, so the expected split
  // is exactly at that row's index.
  const FolderErrorCase& c = GetParam();
  StoreAllRows();
  const std::size_t bad = RowIndex(c.name);
  WriteIn(Rows()[bad].key, c.write);
  try {
    LoadFromFolder();
    ADD_FAILURE() << "no error for " << c.what;
  } catch (const Exception& error) {
    c.expectError();
    if (!c.message.empty()) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
  ExpectLoadedUpTo(*prefs_, bad);
}

// `throw;` rethrows the exception currently being handled, so the returned function is only
// meaningful when called from inside a catch block, as the error test does.
template <class E>
std::function<void()> Raises() {
  return [] {
    try {
      throw;
    } catch (const E&) {
    } catch (...) {
      ADD_FAILURE() << "another exception class";
    }
  };
}

// Errors come from the store for a wrong value type and from property conversion for an unknown
// name; the ServerPort case writes the four bytes of "11k" with its terminating null as
// integer-typed data.
INSTANTIATE_TEST_SUITE_P(
    WrongValues, MGPrefsFolderLoadError,
    ::testing::Values(
        FolderErrorCase{"a number stored as a string", "WindowWidth",
                        [](TVelmRegFolder& f) { f.WriteString("WindowWidth", "1024"); },
                        Raises<EVelmRegFolderException>(), ""},
        FolderErrorCase{"a date-time stored as Date", "LastUpdate",
                        [](TVelmRegFolder& f) { f.WriteDate("LastUpdate", 45730.5); },
                        Raises<EVelmRegFolderException>(), ""},
        FolderErrorCase{"a Boolean stored as a number", "DebugFlag",
                        [](TVelmRegFolder& f) { f.WriteInteger("DebugFlag", 1); },
                        Raises<EVelmRegFolderException>(), ""},
        FolderErrorCase{"a Boolean naming no member", "DebugFlag",
                        [](TVelmRegFolder& f) { f.WriteString("DebugFlag", "Yes"); },
                        Raises<EPropertyConvertError>(), "Invalid property element: Yes"},
        FolderErrorCase{"a Boolean as a digit", "ConfirmConnectionMode",
                        [](TVelmRegFolder& f) { f.WriteString("ConfirmConnectionMode", "1"); },
                        Raises<EPropertyConvertError>(), "Invalid property element: 1"},
        FolderErrorCase{"an enumeration member of another type", "ReportExport",
                        [](TVelmRegFolder& f) { f.WriteString("ReportExport", "rsAskResize"); },
                        Raises<EPropertyConvertError>(), "Invalid property element: rsAskResize"},
        FolderErrorCase{"a number that does not parse", "ServerPort",
                        [](TVelmRegFolder& f) { f.WriteData("ServerPort", "11k", 4, rsdInteger); },
                        Raises<EConvertError>(), ""}),
    [](const ::testing::TestParamInfo<FolderErrorCase>& info) {
      return "Case" + std::to_string(info.index);
    });

// --- Loading from the registry.

class MGPrefsRegistryLoad : public ::testing::TestWithParam<testsupport::HiveArch> {
 protected:
  // The registry value line for a row's stored value.
  static std::string HiveLine(const std::string& name, Stored storedAs, const std::string& value) {
    // The cast to uint32 turns a negative number such as WindowX's -8 into the DWORD 4294967288,
    // which the load must read back as -8.
    switch (storedAs) {
      case Stored::Number:
        return HiveDword(name, static_cast<std::uint32_t>(std::stoi(value)));
      case Stored::DayCount:
        return HiveDouble(name, std::stod(value));
      case Stored::String:
        break;
    }
    return HiveString(name, value);
  }

  // The product key as the hive spells it for a 32-bit program.
  std::string HiveProductKey() const {
    // A Win64 hive holds a 32-bit program's key below Wow6432Node, and a Win32 hive holds it at
    // the plain path.
    return GetParam() == testsupport::HiveArch::Win64
               ? "Software\\Wow6432Node\\Velmarine\\Marrowgate Enterprise"
               : "Software\\Velmarine\\Marrowgate Enterprise";
  }

  // The product key with its own values, which are no settings, and one
  // section per child record holding `lines` of that record.
  void WriteHive(const std::function<std::string(const PropRow&)>& line) const {
    // The product key's own RootDir and MultipleInstalls are not settings, so they must not
    // disturb the load. In each section header every backslash of the key path is written twice,
    // the way hive text spells key names.
    std::string sections = HiveKey(
        HiveProductKey(), {HiveString("RootDir", "C:\\Inst\\"), HiveDword("MultipleInstalls", 0)});
    for (const std::string key : {"Directories", "ClientPrefs", "ServerPrefs"}) {
      std::string section = "[";
      for (const char ch : HiveProductKey() + "\\" + key) {
        if (ch == '\\') section += '\\';
        section += ch;
      }
      section += "] 1700000000\n";
      for (const PropRow& row : Rows())
        if (row.key == key) section += line(row) + "\n";
      sections += section + "\n";
    }
    prefix_.WriteSystemReg(sections, GetParam());
  }

  testsupport::TempPrefix prefix_;
};

TEST_P(MGPrefsRegistryLoad, LoadsEveryPropertyFromAHandWrittenHive) {
  // Every row is stored in the hive in its own type, so every property must load.
  WriteHive([](const PropRow& row) { return HiveLine(row.name, row.storedAs, row.stored); });
  const auto prefs = TAutoRegRecord::Create<TMGPrefs>();
  EXPECT_EQ(prefs->Load(), 0);
  ExpectLoadedUpTo(*prefs, Rows().size());
}

TEST_P(MGPrefsRegistryLoad, ADateTimeStoredAsTextStopsTheLoad) {
  // Only UpdateReminder is stored as text; the rows after it, including all of ServerPrefs, must
  // keep their defaults.
  WriteHive([](const PropRow& row) {
    return row.name == "UpdateReminder" ? HiveString(row.name, "04/01/2025 09:00:00")
                                        : HiveLine(row.name, row.storedAs, row.stored);
  });
  const auto prefs = TAutoRegRecord::Create<TMGPrefs>();
  try {
    prefs->Load();
    ADD_FAILURE() << "no error";
  } catch (const ERegistryException& error) {
    // Longer than the 8 bytes of a double.
    EXPECT_EQ(error.Message(), "Failed to get data for 'UpdateReminder'");
  }
  ExpectLoadedUpTo(*prefs, RowIndex("UpdateReminder"));
}

// Each registry test runs once for a Win32 hive and once for a Win64 hive.
INSTANTIATE_TEST_SUITE_P(Hives, MGPrefsRegistryLoad,
                         ::testing::Values(testsupport::HiveArch::Win32,
                                           testsupport::HiveArch::Win64),
                         [](const ::testing::TestParamInfo<testsupport::HiveArch>& info) {
                           return info.param == testsupport::HiveArch::Win64 ? "Win64" : "Win32";
                         });

}  // namespace
