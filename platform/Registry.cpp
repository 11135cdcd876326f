/*
 * Maps TRegistry onto Wine's hive files. OpenKey picks the hive for the root key, checks file
 * access against the requested rights, loads and parses the hive, and keeps a RegistryKeyAccess
 * snapshot of the key's path and values. Reads answer from that snapshot only, so changes made to
 * the file after the open are not seen until a write refreshes it. WriteString reloads the file,
 * rewrites it through WineHive and FileReplace, and then refreshes the snapshot.
 */
#include "platform/Registry.h"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/FileReplace.h"
#include "platform/Text.h"
#include "platform/WinFile.h"
#include "platform/WineHive.h"

namespace {

// Access rights that need the hive read or written.
constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
// KEY_READ (0x20019) carries the query and enumerate bits, and KEY_WRITE (0x20006) carries the set
// and create bits; other bits ask for no file check.
constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;

// Only these two root keys have a file; any other root key makes OpenKey fail.
std::optional<std::filesystem::path> HiveFileOf(HKEY rootKey) {
  if (rootKey == HKEY_LOCAL_MACHINE) return WinFile::WinePrefix() / "system.reg";
  if (rootKey == HKEY_CURRENT_USER) return WinFile::WinePrefix() / "user.reg";
  return std::nullopt;
}

// The program is a 32-bit one: in a 64-bit prefix, the keys below
// HKEY_LOCAL_MACHINE\Software are those below Software\Wow6432Node.
std::string ThirtyTwoBitView(const std::string& path) {
  // Only the first level is tested: "Software\Foo" becomes "Software\Wow6432Node\Foo", while
  // "Software" alone and paths already below Wow6432Node stay as they are. The case of "Software"
  // does not matter.
  const std::size_t first = path.find('\\');
  if (first == std::string::npos || !Text::SameText(path.substr(0, first), "Software")) return path;
  const std::size_t second = std::min(path.find('\\', first + 1), path.size());
  if (Text::SameText(path.substr(first + 1, second - first - 1), "Wow6432Node")) return path;
  return path.substr(0, first) + "\\Wow6432Node" + path.substr(first);
}

std::string Quoted(const char* format, const std::string& name) {
  std::string message = format;
  // The name is inserted as plain text at the first "%s" and is never read as a format.
  message.replace(message.find("%s"), 2, name);
  return message;
}

[[noreturn]] void RaiseGetDataFailed(const std::string& name) {
  throw ERegistryException(Quoted("Failed to get data for '%s'", name));
}

[[noreturn]] void RaiseInvalidDataType(const std::string& name) {
  throw ERegistryException(Quoted("Invalid data type for '%s'", name));
}

[[noreturn]] void RaiseSetDataFailed(const std::string& name) {
  throw ERegistryException(Quoted("Failed to set data for '%s'", name));
}

}  // namespace

// The open key: the hive as it was read and the key's values at that moment.
class RegistryKeyAccess {
 public:
  RegistryKeyAccess(std::filesystem::path hiveFile, std::shared_ptr<const WineHive> hive,
                    std::string keyPath, std::vector<WineHive::Value> values)
      : hiveFile_(std::move(hiveFile)),
        keyPath_(std::move(keyPath)),
        hive_(std::move(hive)),
        values_(std::move(values)) {}

  const std::filesystem::path& HiveFile() const { return hiveFile_; }
  const std::string& KeyPath() const { return keyPath_; }
  const WineHive& Hive() const { return *hive_; }

  // Re-reads the values of the same key path from the given hive, so the snapshot matches the file
  // that was just written.
  void Refresh(std::shared_ptr<const WineHive> hive) {
    hive_ = std::move(hive);
    values_ = hive_->Values(keyPath_);
  }

  const WineHive::Value* Find(const std::string& name) const {
    for (const WineHive::Value& value : values_)
      if (Text::SameText(value.Name, name)) return &value;
    return nullptr;
  }

 private:
  std::filesystem::path hiveFile_;
  std::string keyPath_;
  std::shared_ptr<const WineHive> hive_;
  std::vector<WineHive::Value> values_;
};

TRegistry::TRegistry(std::uint32_t access) : access_(access) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY rootKey) {
  CloseKey();
  rootKey_ = rootKey;
}

bool TRegistry::OpenKey(const std::string& key) {
  // A failed open leaves no key open, so that no value of an earlier key can be
  // read in its place.
  CloseKey();
  const auto hiveFile = HiveFileOf(rootKey_);
  if (!hiveFile) return false;
  const std::string hivePath = hiveFile->string();
  // ::access returns nonzero on refusal. When neither read nor write bits are asked for, no check
  // is made and the hive is still loaded.
  if ((access_ & (KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS)) && ::access(hivePath.c_str(), R_OK))
    return false;
  if (access_ & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) {
    // A write replaces the file, so its folder must take a new file too.
    const std::string folder = hiveFile->parent_path().string();
    if (::access(hivePath.c_str(), W_OK) || ::access(folder.c_str(), W_OK | X_OK)) return false;
  }
  auto hive = WineHive::Load(*hiveFile);
  if (!hive || !hive->IsRegistryFile()) return false;
  std::string path = WineHive::NormalizeKeyPath(key);
  // The redirected path is used for the lookup and kept as the key path, so later writes also go
  // to the Wow6432Node key.
  if (rootKey_ == HKEY_LOCAL_MACHINE && hive->IsWin64()) path = ThirtyTwoBitView(path);
  auto values = hive->KeyValues(path);
  if (!values) return false;
  key_ = std::make_unique<RegistryKeyAccess>(*hiveFile, std::move(hive), std::move(path),
                                             std::move(*values));
  return true;
}

void TRegistry::CloseKey() {
  key_.reset();
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  if (!key_) return {};
  return key_->Hive().SubKeyNames(key_->KeyPath());
}

bool TRegistry::ValueExists(const std::string& name) const {
  return key_ && key_->Find(name);
}

bool TRegistry::ReadBool(const std::string& name) const {
  return ReadInteger(name) != 0;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
  const WineHive::Value* value = key_ ? key_->Find(name) : nullptr;
  // The size check comes first, so an 8-byte value of any type reports "Failed to get data" rather
  // than a wrong type.
  if (!value || value->DataSize() > sizeof(std::int32_t)) RaiseGetDataFailed(name);
  if (value->Type != WineHive::REG_DWORD) RaiseInvalidDataType(name);
  const std::string bytes = value->Bytes();
  // number starts at zero, so when the value has fewer than 4 bytes they fill only its first bytes
  // in host order and the rest stay zero.
  std::uint32_t number = 0;
  std::memcpy(&number, bytes.data(), bytes.size());
  return static_cast<std::int32_t>(number);
}

std::string TRegistry::ReadString(const std::string& name) const {
  const WineHive::Value* value = key_ ? key_->Find(name) : nullptr;
  // Unlike the number reads, a missing value or no open key gives an empty text instead of an
  // exception.
  if (!value) return {};
  if (value->Type != WineHive::REG_SZ && value->Type != WineHive::REG_EXPAND_SZ)
    RaiseInvalidDataType(name);
  return value->Text();
}

double TRegistry::ReadFloat(const std::string& name) const {
  const WineHive::Value* value = key_ ? key_->Find(name) : nullptr;
  if (!value || value->DataSize() > sizeof(double)) RaiseGetDataFailed(name);
  if (value->Type != WineHive::REG_BINARY || value->DataSize() != sizeof(double))
    RaiseInvalidDataType(name);
  double number = 0;
  std::memcpy(&number, value->Data.data(), sizeof number);
  return number;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (!key_ || !(access_ & KEY_SET_VALUE)) RaiseSetDataFailed(name);
  // Write into the file as it is now, not as it was when the key was opened.
  auto hive = WineHive::Load(key_->HiveFile());
  if (!hive) RaiseSetDataFailed(name);
  // The current UTC time is handed to WithStringValue along with the new value.
  std::timespec now{};
  std::timespec_get(&now, TIME_UTC);
  const auto content = hive->WithStringValue(key_->KeyPath(), name, value, now);
  if (!content || FileReplace::Replace(key_->HiveFile(), *content) != 0) RaiseSetDataFailed(name);
  // A reload that fails leaves the old snapshot in place without raising, so reads may then show
  // the value as it was before the write.
  hive = WineHive::Load(key_->HiveFile());
  if (hive) key_->Refresh(std::move(hive));
}
