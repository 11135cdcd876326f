/*
 * Finds the settings folder of each installation recorded under a base key of HKEY_LOCAL_MACHINE.
 * InstallationSubKeys lists the sub-keys whose names start with the product prefix.
 * AddInstallations then opens each of them in the same TRegistry and reads either the numbered
 * root values or the single root value, keeping a root only when its settings folder exists on
 * disk. The string overload runs the same discovery and turns each entry into a "Name=Folder"
 * line.
 */
#include "editor/FindSettingsFolders.h"

#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/WinFile.h"

namespace {

const std::string kVelmarineKey = "Software\\Velmarine\\";
const std::string kSettingsFolder = "Admin\\Settings\\";
const std::string kProductPrefix = "Marrowgate";

bool NamesAnInstallation(const std::string& subKey) {
  return Text::StartsWithText(subKey, kProductPrefix);
}

std::vector<std::string> InstallationSubKeys(TRegistry& registry) {
  std::vector<std::string> names;
  if (!registry.OpenKey(kVelmarineKey)) return names;
  try {
    names = registry.GetKeyNames();
  } catch (...) {
    registry.CloseKey();
    throw;
  }
  registry.CloseKey();
  // The filter runs after the key is closed, and a base key that does not open gives an empty
  // list.
  std::erase_if(names, [](const std::string& name) { return !NamesAnInstallation(name); });
  return names;
}

// The entries of one product sub-key, appended as found.
void AddInstallations(TRegistry& registry, const std::string& subKey,
                      std::vector<TSettingsFolder>& folders) {
  // A sub-key that does not open has no values that apply.
  if (!registry.OpenKey(kVelmarineKey + subKey)) return;
  const bool multipleInstalls =
      registry.ValueExists("MultipleInstalls") && registry.ReadInteger("MultipleInstalls") != 0;
  if (multipleInstalls) {
    // The scan stops at the first missing number: with RootDir, RootDir2 and RootDir4 present,
    // RootDir4 is never read.
    for (int n = 1; registry.ValueExists(RootDirValueName(n)); ++n) {
      const std::string root = Text::Trim(registry.ReadString(RootDirValueName(n)));
      if (WinFile::DirectoryExists(root + kSettingsFolder)) {
        // The root joins the caption so that installations under one sub-key get distinct names.
        folders.push_back({subKey + " (" + root + ")", root + kSettingsFolder});
      }
    }
  } else if (registry.ValueExists("RootDir")) {
    // A single installation's root is taken as stored, blanks and all.
    const std::string root = registry.ReadString("RootDir");
    if (WinFile::DirectoryExists(root + kSettingsFolder)) {
      folders.push_back({subKey, root + kSettingsFolder});
    }
  }
}

}  // namespace

std::string RootDirValueName(int n) {
  return n == 1 ? "RootDir" : "RootDir" + std::to_string(n);
}

int FindSettingsFolders(std::vector<TSettingsFolder>& Folders) {
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  for (const std::string& subKey : InstallationSubKeys(registry)) {
    // The registry object closes the key also when a read raises.
    AddInstallations(registry, subKey, Folders);
    registry.CloseKey();
  }
  return static_cast<int>(Folders.size());
}

int FindSettingsFolders(std::vector<std::string>& List) {
  std::vector<TSettingsFolder> found;
  try {
    FindSettingsFolders(found);
  } catch (...) {
    // Entries found before the failure still reach List, the same as the other overload keeps them
    // in Folders.
    for (const TSettingsFolder& folder : found) List.push_back(folder.Line());
    throw;
  }
  for (const TSettingsFolder& folder : found) List.push_back(folder.Line());
  return static_cast<int>(List.size());
}
