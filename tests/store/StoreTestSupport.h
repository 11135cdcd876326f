#pragma once

// Helpers for the store's tests: a temporary folder reached by its Windows path
// (root-relative, "\tmp\velm-store-XXXXXX\"), byte-exact file access, and a
// guard for the process-wide format settings.

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FormatSettings.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace storetest {

// A Windows path for a Linux path: each slash a backslash.
inline std::string WindowsPathOf(const std::filesystem::path& linuxPath) {
  std::string text = linuxPath.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// A temporary folder that the store's tests reach by its Windows path.
class TempFolder : public testsupport::TempFolder {
 public:
  TempFolder() : testsupport::TempFolder("velm-store") {}
  // The folder's Windows path, ending with a backslash.
  std::string Win() const { return WindowsPathOf(Path()) + "\\"; }
};

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

inline void MakeReadOnly(const std::filesystem::path& file) {
  ::chmod(file.c_str(), 0444);
}

// The names in a folder, sorted.
// Puts the format settings and the locale query back as they were.
class FormatSettingsGuard {
 public:
  FormatSettingsGuard()
      : decimal_(FormatSettings::DecimalSeparator()),
        date_(FormatSettings::DateSeparator()),
        time_(FormatSettings::TimeSeparator()) {}
  ~FormatSettingsGuard() {
    FormatSettings::SetDecimalSeparator(decimal_);
    FormatSettings::SetDateSeparator(date_);
    FormatSettings::SetTimeSeparator(time_);
    FormatSettings::ClearThreadLocaleOverride();
  }
  FormatSettingsGuard(const FormatSettingsGuard&) = delete;
  FormatSettingsGuard& operator=(const FormatSettingsGuard&) = delete;

  // The current separator and what the thread locale's query gives.
  static void Use(char current, std::optional<char> locale) {
    FormatSettings::SetDecimalSeparator(current);
    FormatSettings::OverrideThreadLocaleDecimalSeparator(locale);
  }

 private:
  char decimal_;
  char date_;
  char time_;
};

}  // namespace storetest
