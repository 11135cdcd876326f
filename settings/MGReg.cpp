#include "settings/MGReg.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Program.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/WinFile.h"
#include "settings/MGConstants.h"
#include "store/VelmUtils.h"

namespace {

// The edition's product key below HKEY_LOCAL_MACHINE.
std::string EditionProductKey() {
  return "Software\\Velmarine\\" + std::string(MGVersionInfo.RegistrySubKey);
}

}  // namespace

// --- The settings records.

const TTypeNames& ResizePicOptionNames() {
  static const TTypeNames names = {"rsAskResize", "rsNeverResize", "rsAlwaysResize"};
  return names;
}

const TTypeNames& ReportExportOptionNames() {
  static const TTypeNames names = {"rePreview", "reExcel", "rePDF"};
  return names;
}

TMGDirs::TMGDirs() {
  SetRootDir("C:\\Velmarine\\MarrowgateServer\\");
}

const TPropList& TMGDirs::PublishedProperties() const {
  static const TPropList props =
      Published(TAutoRegRecord::PublishedProperties(),
                {
                    Prop("RootDir", &TMGDirs::FRootDir, &TMGDirs::SetRootDir),
                    Prop("SystemDir", &TMGDirs::GetSystemDir, &TMGDirs::SetSystemDir),
                    Prop("PictureDir", &TMGDirs::GetPictureDir, &TMGDirs::SetPictureDir),
                    Prop("DatabaseDir", &TMGDirs::GetDatabaseDir, &TMGDirs::SetDatabaseDir),
                });
  return props;
}

namespace {

// A folder that was never set lies below RootDir; worked out at every read so
// that it follows later changes of RootDir.
std::string FolderOrFallback(const std::string& folder, const std::string& rootDir,
                             const char* subFolder) {
  return AddTrailingChar(folder, '\\').empty() ? rootDir + subFolder : folder;
}

}  // namespace

std::string TMGDirs::GetSystemDir() const {
  return FolderOrFallback(FSystemDir, FRootDir, "System\\");
}
std::string TMGDirs::GetPictureDir() const {
  return FolderOrFallback(FPictureDir, FRootDir, "Pictures\\");
}
std::string TMGDirs::GetDatabaseDir() const {
  return FolderOrFallback(FDatabaseDir, FRootDir, "Databases\\");
}

void TMGDirs::SetRootDir(const std::string& value) {
  FRootDir = AddTrailingChar(value, '\\');
}
void TMGDirs::SetSystemDir(const std::string& value) {
  FSystemDir = AddTrailingChar(value, '\\');
}
void TMGDirs::SetPictureDir(const std::string& value) {
  FPictureDir = AddTrailingChar(value, '\\');
}
void TMGDirs::SetDatabaseDir(const std::string& value) {
  FDatabaseDir = AddTrailingChar(value, '\\');
}

std::int32_t DefaultSideBarWidth(std::string_view editionId) {
  return editionId == "Tolvex" ? 400 : 290;
}

const TPropList& TMGClientPrefs::PublishedProperties() const {
  using C = TMGClientPrefs;
  static const TPropList props =
      Published(TAutoRegRecord::PublishedProperties(),
                {
                    Prop("HostName", &C::FHostName),
                    Prop("HostPort", &C::FHostPort),
                    EnumProp("CommunicationMode", &C::FCommunicationMode, CommunicationModeNames()),
                    Prop("UserName", &C::FUserName),
                    Prop("DebugFlag", &C::FDebugFlag),
                    Prop("LastDatabase", &C::FLastDatabase),
                    Prop("ConfirmConnectionMode", &C::FConfirmConnectionMode),
                    Prop("CachePictures", &C::FCachePictures),
                    EnumProp("ResizePictures", &C::FResizePictures, ResizePicOptionNames()),
                    Prop("MaximumPictureResolution", &C::FMaximumPictureResolution),
                    Prop("MaxRowsPerChunk", &C::FMaxRowsPerChunk),
                    Prop("UseRegionalDateSettings", &C::FUseRegionalDateSettings),
                    Prop("AllowMultipleInstances", &C::FAllowMultipleInstances),
                    Prop("VersionYearInfo", &C::FVersionYearInfo),
                    DateTimeProp("UpdateReminder", &C::FUpdateReminder),
                    Prop("UpdateReminderInterval", &C::FUpdateReminderInterval),
                    DateTimeProp("LastUpdate", &C::FLastUpdate),
                    Prop("TraceConnection", &C::FTraceConnection),
                    Prop("UpdateHostName", &C::FUpdateHostName),
                    Prop("UpdateHostPort", &C::FUpdateHostPort),
                    Prop("BackupEnabled", &C::FBackupEnabled),
                    Prop("BackupPath", &C::FBackupPath),
                    Prop("BackupPics", &C::FBackupPics),
                    Prop("BackupCount", &C::FBackupCount, &C::SetBackupCount),
                    EnumProp("ReportExport", &C::FReportExport, ReportExportOptionNames()),
                    Prop("ShowExportErrors", &C::FShowExportErrors),
                    Prop("WindowMaximized", &C::FWindowMaximized),
                    Prop("ExcelVersion", &C::FExcelVersion),
                    Prop("ExcelLCID", &C::FExcelLCID),
                    Prop("WindowX", &C::FWindowX),
                    Prop("WindowY", &C::FWindowY),
                    Prop("WindowWidth", &C::FWindowWidth),
                    Prop("WindowHeight", &C::FWindowHeight),
                    Prop("ExternalPictures", &C::FExternalPictures),
                    Prop("OpenRetailDlgSortMostRecent", &C::FOpenRetailDlgSortMostRecent),
                    Prop("PinSideBarOpen", &C::FPinSideBarOpen),
                    Prop("SideBarWidth", &C::FSideBarWidth),
                    Prop("ChangeReportLastQuery", &C::FChangeReportLastQuery),
                    Prop("SyncForms", &C::FSyncForms),
                });
  return props;
}

void TMGClientPrefs::SetBackupCount(std::int32_t value) {
  FBackupCount = value < 3 ? 3 : (value > 100 ? 100 : value);
}

const TPropList& TMGServerPrefs::PublishedProperties() const {
  using C = TMGServerPrefs;
  static const TPropList props =
      Published(TAutoRegRecord::PublishedProperties(),
                {
                    Prop("ServerEnabled", &C::FServerEnabled),
                    Prop("ServerPort", &C::FServerPort),
                    Prop("IncludeDebugInfoInLogs", &C::FIncludeDebugInfoInLogs),
                    Prop("UseCommonDefaults", &C::FUseCommonDefaults),
                    Prop("TrackHistory", &C::FTrackHistory),
                });
  return props;
}

TMGPrefs::TMGPrefs() {
  FRootKey = HKEY_LOCAL_MACHINE;
  FRegistryKey = EditionProductKey();
  FFolderKey = "Settings\\";
  FDirs = CreateChild<TMGDirs>("Directories", this);
  FClientPrefs = CreateChild<TMGClientPrefs>("ClientPrefs", this);
  FServerPrefs = CreateChild<TMGServerPrefs>("ServerPrefs", this);
}

TMGPrefs::~TMGPrefs() {
  // In the order the children were made.
  FDirs.reset();
  FClientPrefs.reset();
  FServerPrefs.reset();
}

const TPropList& TMGPrefs::PublishedProperties() const {
  static const TPropList props = Published(TAutoRegRecord::PublishedProperties(),
                                           {
                                               Prop("Dirs", &TMGPrefs::Dirs),
                                               Prop("ClientPrefs", &TMGPrefs::ClientPrefs),
                                               Prop("ServerPrefs", &TMGPrefs::ServerPrefs),
                                           });
  return props;
}

// --- The installation root.

namespace {

const std::string kRootDir = "RootDir";

// The name of the n-th installation-root value of a product key: "RootDir" for
// 1, otherwise "RootDir" followed by n in decimal. The editor's discovery keeps
// a copy of its own: the settings model and the editor share no code.
std::string RootDirValueName(int n) {
  return n == 1 ? kRootDir : kRootDir + std::to_string(n);
}

bool FolderExists(const std::string& path) {
  const std::uint32_t attributes = WinFile::GetFileAttributesA(path);
  return attributes != WinFile::INVALID_FILE_ATTRIBUTES && (attributes & WinFile::faDirectory) != 0;
}

// Several installations: the first candidate that is a prefix of the program's
// path. The scan stops at the first missing name; a blank candidate matches
// everything and so ends it with an empty result.
std::string MatchProgramPath(const TRegistry& registry) {
  const std::string programPath = Program::ProgramPath();
  for (int n = 1; registry.ValueExists(RootDirValueName(n)); ++n) {
    const std::string candidate = Text::Trim(registry.ReadString(RootDirValueName(n)));
    if (Text::StartsWithText(programPath, candidate)) return candidate;
  }
  return {};
}

// Copies a root found in the old layout into the edition's product key. The
// copy is a courtesy: nothing that goes wrong here may stop the lookup.
void ConvertOldLayout(const std::string& rootDir) {
  Program::OutputDebugStringA("Trying to convert Marrow-Gate Keys.");
  try {
    TRegistry registry(KEY_WRITE);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (registry.OpenKey(EditionProductKey())) {
      registry.WriteString(kRootDir, rootDir);
      registry.CloseKey();
    }
  } catch (...) {
    Program::OutputDebugStringA("Tried to convert Marrow-Gate Keys to new format but failed.");
  }
}

}  // namespace

std::string FindProductRootDir(const std::string& productKey) {
  std::string result;
  bool foundInOldLayout = false;
  {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(productKey)) return {};

    const bool severalInstalls =
        registry.ValueExists("MultipleInstalls") && registry.ReadBool("MultipleInstalls");
    if (severalInstalls) {
      result = MatchProgramPath(registry);
      if (!result.empty()) return result;
      if (registry.ValueExists(kRootDir)) {
        // No installation holds the program: settle for the first one, but
        // only when it really is there. The old layout is not consulted.
        const std::string rootDir = Text::Trim(registry.ReadString(kRootDir));
        return (!rootDir.empty() && FolderExists(rootDir)) ? rootDir : std::string();
      }
    } else if (registry.ValueExists(kRootDir)) {
      result = registry.ReadString(kRootDir);
    }
    registry.CloseKey();

    if (result.empty() && registry.OpenKey(productKey + "Directories\\")) {
      if (registry.ValueExists(kRootDir)) {
        result = registry.ReadString(kRootDir);
        foundInOldLayout = true;
      }
      registry.CloseKey();
    }
  }
  if (foundInOldLayout) ConvertOldLayout(result);
  return result;
}

// --- The global settings.

std::unique_ptr<TMGPrefs> GlobalPrefs;

void InitGlobalPrefs() {
  if (GlobalPrefs) return;
  // Assigned at once, so that whatever fails below leaves it for shut-down.
  GlobalPrefs = TAutoRegRecord::Create<TMGPrefs>();
  const std::string rootDir = FindProductRootDir(EditionProductKey());
  if (rootDir.empty()) {
    FreeGlobalPrefs();
    return;
  }
  // Installation roots end with a backslash: nothing goes between.
  GlobalPrefs->SetRootFolder(rootDir + "Admin\\");
  GlobalPrefs->SetUseRegistry(false);
  GlobalPrefs->Load();
}

void FreeGlobalPrefs() {
  GlobalPrefs.reset();
}

void MGRegInitialization() {
  Program::AddUnitFinalization(MGRegFinalization);
  try {
    InitGlobalPrefs();
  } catch (const std::exception& error) {
    // Settings that do not load must not keep the editor from starting. The
    // handler takes Exception and the standard library's errors alike: both
    // are errors of the run-time here.
    Program::ShowMessage("MGReg.initialization Error: " + std::string(error.what()));
  }
}

void MGRegFinalization() {
  FreeGlobalPrefs();
}
