#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The Windows registry of the Wine prefix: HKEY_LOCAL_MACHINE is
// <prefix>/system.reg, HKEY_CURRENT_USER <prefix>/user.reg, both in Wine's
// text format. Other root keys hold no keys.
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
  // key is missing or the access asked for is refused.
  bool OpenKey(const std::string& key);
  void CloseKey();

  // The open key's sub-key names, in the registry's order.
  std::vector<std::string> GetKeyNames() const;
  bool ValueExists(const std::string& name) const;

  bool ReadBool(const std::string& name) const;
  std::int32_t ReadInteger(const std::string& name) const;
  std::string ReadString(const std::string& name) const;
  // 8 bytes of REG_BINARY data as a double.
  double ReadFloat(const std::string& name) const;
  // Stores a REG_SZ value in the open key; raises ERegistryException on failure.
  void WriteString(const std::string& name, const std::string& value);

 private:
  std::uint32_t access_;
  HKEY rootKey_ = HKEY_CURRENT_USER;
  std::unique_ptr<RegistryKeyAccess> key_;
};
