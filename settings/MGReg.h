#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/TypInfo.h"
#include "settings/AutoReg.h"
#include "settings/MGConstants.h"

enum TMGResizePicOption : std::uint8_t { rsAskResize, rsNeverResize, rsAlwaysResize };
enum TMGReportExportOption : std::uint8_t { rePreview, reExcel, rePDF };

// Member names in ordinal order, as the settings stores hold them.
const TTypeNames& ResizePicOptionNames();
const TTypeNames& ReportExportOptionNames();

// The product's folders. Each folder is kept empty or trimmed with a trailing
// backslash; a folder that was never set follows RootDir.
class TMGDirs : public TAutoRegRecord {
 public:
  TMGDirs();

  const TPropList& PublishedProperties() const override;

  const std::string& RootDir() const { return FRootDir; }
  std::string GetSystemDir() const;
  std::string GetPictureDir() const;
  std::string GetDatabaseDir() const;

  void SetRootDir(const std::string& value);
  void SetSystemDir(const std::string& value);
  void SetPictureDir(const std::string& value);
  void SetDatabaseDir(const std::string& value);

 private:
  std::string FRootDir;
  std::string FSystemDir;
  std::string FPictureDir;
  std::string FDatabaseDir;
};

// The SideBarWidth default of an edition: the Tolvex edition has a wider bar.
std::int32_t DefaultSideBarWidth(std::string_view editionId);

// Client preferences, loaded in declaration order.
class TMGClientPrefs : public TAutoRegRecord {
 public:
  TMGClientPrefs() = default;

  const TPropList& PublishedProperties() const override;

  const std::string& HostName() const { return FHostName; }
  std::int32_t HostPort() const { return FHostPort; }
  TMGCommunicationMode CommunicationMode() const { return FCommunicationMode; }
  const std::string& UserName() const { return FUserName; }
  bool DebugFlag() const { return FDebugFlag; }
  const std::string& LastDatabase() const { return FLastDatabase; }
  bool ConfirmConnectionMode() const { return FConfirmConnectionMode; }
  bool CachePictures() const { return FCachePictures; }
  TMGResizePicOption ResizePictures() const { return FResizePictures; }
  std::int32_t MaximumPictureResolution() const { return FMaximumPictureResolution; }
  std::int32_t MaxRowsPerChunk() const { return FMaxRowsPerChunk; }
  bool UseRegionalDateSettings() const { return FUseRegionalDateSettings; }
  bool AllowMultipleInstances() const { return FAllowMultipleInstances; }
  const std::string& VersionYearInfo() const { return FVersionYearInfo; }
  double UpdateReminder() const { return FUpdateReminder; }
  std::int32_t UpdateReminderInterval() const { return FUpdateReminderInterval; }
  double LastUpdate() const { return FLastUpdate; }
  bool TraceConnection() const { return FTraceConnection; }
  const std::string& UpdateHostName() const { return FUpdateHostName; }
  std::int32_t UpdateHostPort() const { return FUpdateHostPort; }
  bool BackupEnabled() const { return FBackupEnabled; }
  const std::string& BackupPath() const { return FBackupPath; }
  bool BackupPics() const { return FBackupPics; }
  std::int32_t BackupCount() const { return FBackupCount; }
  TMGReportExportOption ReportExport() const { return FReportExport; }
  bool ShowExportErrors() const { return FShowExportErrors; }
  bool WindowMaximized() const { return FWindowMaximized; }
  const std::string& ExcelVersion() const { return FExcelVersion; }
  std::int32_t ExcelLCID() const { return FExcelLCID; }
  std::int32_t WindowX() const { return FWindowX; }
  std::int32_t WindowY() const { return FWindowY; }
  std::int32_t WindowWidth() const { return FWindowWidth; }
  std::int32_t WindowHeight() const { return FWindowHeight; }
  const std::string& ExternalPictures() const { return FExternalPictures; }
  bool OpenRetailDlgSortMostRecent() const { return FOpenRetailDlgSortMostRecent; }
  bool PinSideBarOpen() const { return FPinSideBarOpen; }
  std::int32_t SideBarWidth() const { return FSideBarWidth; }
  const std::string& ChangeReportLastQuery() const { return FChangeReportLastQuery; }
  bool SyncForms() const { return FSyncForms; }

  // Kept within 3..100.
  void SetBackupCount(std::int32_t value);

 private:
  std::string FHostName;
  std::int32_t FHostPort = 0;
  TMGCommunicationMode FCommunicationMode = cmStandAlone;
  std::string FUserName;
  bool FDebugFlag = false;
  std::string FLastDatabase;
  bool FConfirmConnectionMode = false;
  bool FCachePictures = true;
  TMGResizePicOption FResizePictures = rsAskResize;
  std::int32_t FMaximumPictureResolution = 1200;
  std::int32_t FMaxRowsPerChunk = 500;
  bool FUseRegionalDateSettings = false;
  bool FAllowMultipleInstances = false;
  std::string FVersionYearInfo;
  double FUpdateReminder = 0;
  std::int32_t FUpdateReminderInterval = 7;
  double FLastUpdate = 0;
  bool FTraceConnection = false;
  std::string FUpdateHostName;
  std::int32_t FUpdateHostPort = 0;
  bool FBackupEnabled = true;
  std::string FBackupPath;
  bool FBackupPics = false;
  std::int32_t FBackupCount = 3;
  TMGReportExportOption FReportExport = rePreview;
  bool FShowExportErrors = true;
  bool FWindowMaximized = true;
  std::string FExcelVersion;
  std::int32_t FExcelLCID = -1;
  std::int32_t FWindowX = 0;
  std::int32_t FWindowY = 0;
  std::int32_t FWindowWidth = 800;
  std::int32_t FWindowHeight = 600;
  std::string FExternalPictures;
  bool FOpenRetailDlgSortMostRecent = false;
  bool FPinSideBarOpen = false;
  std::int32_t FSideBarWidth = DefaultSideBarWidth(MGVersionInfo.EditionId);
  std::string FChangeReportLastQuery;
  bool FSyncForms = false;
};

// Server preferences.
class TMGServerPrefs : public TAutoRegRecord {
 public:
  TMGServerPrefs() = default;

  const TPropList& PublishedProperties() const override;

  bool ServerEnabled() const { return FServerEnabled; }
  std::int32_t ServerPort() const { return FServerPort; }
  bool IncludeDebugInfoInLogs() const { return FIncludeDebugInfoInLogs; }
  bool UseCommonDefaults() const { return FUseCommonDefaults; }
  bool TrackHistory() const { return FTrackHistory; }

 private:
  bool FServerEnabled = false;
  std::int32_t FServerPort = 11000;
  bool FIncludeDebugInfoInLogs = false;
  bool FUseCommonDefaults = false;
  bool FTrackHistory = false;
};

// The root of the product's settings: the product key in the registry,
// "Settings\" in a folder registry, and the three child records below it.
class TMGPrefs : public TAutoRegRecord {
 public:
  TMGPrefs();
  ~TMGPrefs() override;

  const TPropList& PublishedProperties() const override;

  TMGDirs* Dirs() const { return FDirs.get(); }
  TMGClientPrefs* ClientPrefs() const { return FClientPrefs.get(); }
  TMGServerPrefs* ServerPrefs() const { return FServerPrefs.get(); }

 private:
  std::unique_ptr<TMGDirs> FDirs;
  std::unique_ptr<TMGClientPrefs> FClientPrefs;
  std::unique_ptr<TMGServerPrefs> FServerPrefs;
};

// The installation root of this program's edition, registered below
// HKEY_LOCAL_MACHINE\<productKey>, or an empty text when none is found. With
// several installations registered, the one whose root holds the running
// program wins. A root kept only in the old layout ("Directories\RootDir") is
// returned and copied into the edition's key. Errors of the registry reads
// reach the caller; a failed copy is reported to the debugger output only.
std::string FindProductRootDir(const std::string& productKey);

// The program's settings, loaded at start-up from the folder registry below
// its installation root; null when no installation was found.
extern std::unique_ptr<TMGPrefs> GlobalPrefs;

// Creates GlobalPrefs, finds the installation root and loads the settings from
// "<root>Admin\". Does nothing when GlobalPrefs exists already. Errors reach
// the caller, GlobalPrefs staying as far as it got.
void InitGlobalPrefs();
void FreeGlobalPrefs();

// The unit's start-up code: InitGlobalPrefs, its errors shown in the plain
// message box, after which start-up goes on. Registers MGRegFinalization with
// the program's unit finalizations.
void MGRegInitialization();
// The unit's shut-down code: FreeGlobalPrefs.
void MGRegFinalization();
