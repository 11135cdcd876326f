#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The Windows registry of the Wine prefix: HKEY_LOCAL_MACHINE is
// <prefix>/system.reg, HKEY_CURRENT_USER <prefix>/user.reg, both in Wine's
// text format. Other root keys hold no keys. The program is a 32-bit one: in a
// 64-bit prefix, HKEY_LOCAL_MACHINE\Software\X is Software\Wow6432Node\X.
using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;

class RegistryKeyAccess;  // the open key; defined with the hive files

class TRegistry {
 public:
  explicit TRegistry(std::uint32_t access);
  ~TRegistry();  // closes the open key
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return rootKey_; }
  void SetRootKey(HKEY rootKey);  // closes the open key

  // Opens an existing key below the root key, never creating one. A leading
  // backslash changes nothing, a trailing one adds no level. False when the
  // key is missing or the access asked for is refused (reading: the hive
  // cannot be read; writing: the hive or its folder cannot be written); a
  // failed open leaves no key open.
  bool OpenKey(const std::string& key);
  void CloseKey();

  // The open key's sub-key names, in the registry's order (sorted ignoring
  // case, as Wine keeps them); none when no key is open.
  std::vector<std::string> GetKeyNames() const;
  bool ValueExists(const std::string& name) const;

  // A REG_DWORD value. ERegistryException "Failed to get data for '%s'" when
  // the value is missing or holds more than 4 bytes, else "Invalid data type
  // for '%s'" when it is no REG_DWORD.
  bool ReadBool(const std::string& name) const;
  std::int32_t ReadInteger(const std::string& name) const;
  // A REG_SZ or REG_EXPAND_SZ value up to its first zero character, nothing
  // expanded; a missing value gives "". "Invalid data type for '%s'" for a
  // value of another type.
  std::string ReadString(const std::string& name) const;
  // 8 bytes of REG_BINARY data as a double. "Failed to get data for '%s'" when
  // the value is missing or longer, else "Invalid data type for '%s'" when it
  // is no REG_BINARY or shorter.
  double ReadFloat(const std::string& name) const;
  // Stores a REG_SZ value in the open key, changing only its line of the hive
  // file; raises ERegistryException "Failed to set data for '%s'" when no key
  // is open, the access was not for writing, or the file cannot be replaced.
  void WriteString(const std::string& name, const std::string& value);

 private:
  std::uint32_t access_;
  HKEY rootKey_ = HKEY_CURRENT_USER;
  std::unique_ptr<RegistryKeyAccess> key_;
};
