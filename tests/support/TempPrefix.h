#pragma once

// A throw-away Wine prefix for tests: a temporary folder laid out as Wine lays
// one out (drive_c, dosdevices/c: -> ../drive_c, dosdevices/z: -> /), set as
// WINEPREFIX for the object's lifetime. Hives are written by hand:
//
//   testsupport::TempPrefix prefix;
//   prefix.WriteSystemReg(testsupport::HiveKey("Software\\Velmarine\\Marrowgate Enterprise",
//                                              {testsupport::HiveString("RootDir", "C:\\Inst\\"),
//                                               testsupport::HiveDword("MultipleInstalls", 0)}));

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/WineHive.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace testsupport {

enum class HiveArch { None, Win32, Win64 };

// The text Wine puts between quotes: backslashes and quotes escaped.
inline std::string HiveQuote(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// A value line: "name"=data, or @=data for the empty name (the default value).
inline std::string HiveValue(const std::string& name, const std::string& data) {
  return (name.empty() ? std::string("@") : HiveQuote(name)) + "=" + data;
}
inline std::string HiveString(const std::string& name, const std::string& text) {
  return HiveValue(name, HiveQuote(text));
}
inline std::string HiveExpandString(const std::string& name, const std::string& text) {
  return HiveValue(name, "str(2):" + HiveQuote(text));
}
inline std::string HiveDword(const std::string& name, std::uint32_t value) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value));
  return HiveValue(name, std::string("dword:") + digits);
}
// REG_BINARY ("hex:") or, with a type, "hex(type):".
inline std::string HiveHex(const std::string& name, const std::vector<std::uint8_t>& bytes,
                           std::optional<unsigned> type = std::nullopt) {
  std::string data = "hex";
  if (type) {
    data += '(';
    data += std::to_string(*type);
    data += ')';
  }
  data += ':';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(bytes[i]));
    if (i) data += ',';
    data += byte;
  }
  return HiveValue(name, data);
}
// A double as Wine stores it: 8 bytes of REG_BINARY, least significant first.
inline std::string HiveDouble(const std::string& name, double value) {
  std::vector<std::uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return HiveHex(name, bytes);
}

// One key's section: "[Key\\Path] <time>" with the path's backslashes escaped,
// then the value lines as given, then a blank line.
inline std::string HiveKey(const std::string& keyPath, const std::vector<std::string>& values) {
  std::string section = "[";
  for (const char c : keyPath) {
    if (c == '\\') section += '\\';
    section += c;
  }
  section += "] 1700000000\n#time=1da1234567890ab\n";
  for (const std::string& line : values) section += line + "\n";
  return section + "\n";
}

// The first lines of a hive as Wine writes them, with an arch line or none.
inline std::string HiveHeader(HiveArch arch, const std::string& relativeTo = "\\\\Machine") {
  std::string header = "WINE REGISTRY Version 2\n;; All keys relative to " + relativeTo + "\n\n";
  if (arch == HiveArch::Win32) header += "#arch=win32\n\n";
  if (arch == HiveArch::Win64) header += "#arch=win64\n\n";
  return header;
}

class TempPrefix {
 public:
  TempPrefix()
      : folder_("velm-prefix"), path_(folder_.Path()), winePrefix_("WINEPREFIX", path_.string()) {
    std::filesystem::create_directories(path_ / "drive_c");
    std::filesystem::create_directories(path_ / "dosdevices");
    std::filesystem::create_directory_symlink("../drive_c", path_ / "dosdevices" / "c:");
    std::filesystem::create_directory_symlink("/", path_ / "dosdevices" / "z:");
  }
  TempPrefix(const TempPrefix&) = delete;
  TempPrefix& operator=(const TempPrefix&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path DriveC() const { return path_ / "drive_c"; }
  std::filesystem::path SystemReg() const { return path_ / "system.reg"; }
  std::filesystem::path UserReg() const { return path_ / "user.reg"; }

  // HKEY_LOCAL_MACHINE: the header (win32 unless told) followed by the sections.
  void WriteSystemReg(const std::string& sections, HiveArch arch = HiveArch::Win32) const {
    WriteFile(SystemReg(), HiveHeader(arch) + sections);
  }
  // HKEY_CURRENT_USER.
  void WriteUserReg(const std::string& sections, HiveArch arch = HiveArch::Win32) const {
    WriteFile(UserReg(), HiveHeader(arch, "\\\\User\\\\S-1-5-21-0-0-0-1000") + sections);
  }

  // Writes a file byte for byte (a whole hive included) and makes the registry
  // read it again: a rewrite within the file system's time-stamp tick, at the
  // same size, could otherwise look unchanged.
  static void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
    WineHive::ClearCache();
  }

 private:
  TempFolder folder_;
  std::filesystem::path path_;
  ScopedEnv winePrefix_;
};

}  // namespace testsupport
