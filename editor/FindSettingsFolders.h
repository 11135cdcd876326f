#pragma once

#include <string>
#include <vector>

// One installation's settings folder as discovery finds it: Name is what the
// key tree shows for it, Folder ends with "Admin\Settings\". The settings-folder
// line is Name, "=", Folder.
struct TSettingsFolder {
  std::string Name;
  std::string Folder;

  std::string Line() const { return Name + "=" + Folder; }
  bool operator==(const TSettingsFolder&) const = default;
};

// The name of the n-th installation-root value: "RootDir", "RootDir2", ...
std::string RootDirValueName(int n);

// Appends one entry per installation below the registry key
// "Software\Velmarine\" of HKEY_LOCAL_MACHINE whose settings folder exists, in the order found, and
// returns the number of entries in Folders afterwards. A registry value of the wrong type raises
// the registry's error; the entries appended until then stay.
int FindSettingsFolders(std::vector<TSettingsFolder>& Folders);

// The same discovery as settings-folder lines ("Name=Folder"). A name may hold
// "=" itself, so readers that need the folder take it from the entries above.
int FindSettingsFolders(std::vector<std::string>& List);
