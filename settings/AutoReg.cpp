/*
 * Builds a settings record's keys by recursion up its parent chain and takes the root folder and
 * store switch from the root record alone. Load chooses the registry or a folder registry, and
 * both routes run one templated walk that reads each published property present in the store and
 * descends into child records under a key extended by the child's name.
 */
#include "settings/AutoReg.h"

#include "store/VelmFolderReg.h"
#include "store/VelmUtils.h"

const TAutoRegRecord& TAutoRegRecord::Root() const {
  const TAutoRegRecord* record = this;
  while (record->FParent != nullptr) record = record->FParent;
  return *record;
}

std::string TAutoRegRecord::GetRegistryKey() const {
  if (FParent == nullptr) return FRegistryKey;
  // A root key "Software\V\" with a child named "Dirs" gives "Software\V\Dirs\"; a grandchild
  // appends its own name in the same way.
  return FParent->GetRegistryKey() + FName + '\\';
}

std::string TAutoRegRecord::GetFolderKey() const {
  if (FParent == nullptr) return FFolderKey;
  return FParent->GetFolderKey() + FName + '\\';
}

std::string TAutoRegRecord::GetRootFolder() const {
  return Root().FRootFolder;
}

bool TAutoRegRecord::GetUseRegistry() const {
  return Root().FUseRegistry;
}

void TAutoRegRecord::SetUseRegistry(bool useRegistry) {
  // GetUseRegistry reads only the root's switch, so setting it on a child has no visible effect;
  // SetRootFolder behaves the same way.
  FUseRegistry = useRegistry;
}

int TAutoRegRecord::Load() {
  return GetUseRegistry() ? LoadFromRegistry() : LoadFromFolder();
}

int TAutoRegRecord::LoadFromRegistry() {
  // FRootKey is this record's own field, not the root's, unlike the folder, which always comes
  // from the root.
  return LoadPropsFromRegistry(*this, FRootKey, GetRegistryKey());
}

int TAutoRegRecord::LoadFromFolder() {
  return LoadPropsFromFolder(*this, GetRootFolder(), GetFolderKey());
}

void TAutoRegRecord::SetRootFolder(const std::string& rootFolder) {
  FRootFolder = AddTrailingChar(rootFolder, '\\');
}

namespace {

// The walk reads through one of these: each is the store object for one level
// of the walk, rooted on construction and released (closing its key) on
// destruction, however the walk ends.
class RegistryStore : public TRegistry {
 public:
  using Root = HKEY;
  explicit RegistryStore(HKEY rootKey) : TRegistry(KEY_READ) { SetRootKey(rootKey); }
};

class FolderStore : public TVelmRegFolder {
 public:
  using Root = std::string;
  explicit FolderStore(const std::string& rootFolder) { SetRootFolder(rootFolder); }
};

template <class Store>
int LoadProps(TAutoRegRecord& record, const typename Store::Root& root, const std::string& key) {
  Store store(root);
  // An empty key gives -1 without trying to open anything.
  if (key.empty() || !store.OpenKey(key)) return -1;
  const TPropList& props = record.PublishedProperties();
  if (props.empty()) return -1;
  for (const TPropInfo& prop : props) {
    const std::string& name = prop.Name;
    switch (prop.Kind) {
      case tkInteger:
      case tkChar:
      case tkWChar:
        // Absent values leave the constructor's defaults; characters are stored as integers.
        if (store.ValueExists(name)) SetOrdProp(record, prop, store.ReadInteger(name));
        break;
      case tkInt64:
        if (store.ValueExists(name)) SetInt64Prop(record, prop, store.ReadInteger(name));
        break;
      case tkEnumeration:
        if (store.ValueExists(name)) {
          const std::string text = store.ReadString(name);
          // An empty stored name keeps the current member, whereas an empty string property is
          // assigned as read.
          if (!text.empty()) SetEnumProp(record, prop, text);
        }
        break;
      case tkSet:
        if (store.ValueExists(name)) SetSetProp(record, prop, store.ReadString(name));
        break;
      case tkFloat:
        if (store.ValueExists(name)) SetFloatProp(record, prop, store.ReadFloat(name));
        break;
      case tkString:
      case tkLString:
        if (store.ValueExists(name)) SetStrProp(record, prop, store.ReadString(name));
        break;
      case tkWString:
        if (store.ValueExists(name)) {
          SetWideStrProp(record, prop, AnsiToWide(store.ReadString(name)));
        }
        break;
      case tkClass:
        // Class properties that are null or not records are skipped. The child's key extends the
        // walk's key rather than calling GetRegistryKey, so a walk started at "A" reads the child
        // "B" at "A\B\".
        if (auto* child = dynamic_cast<TAutoRegRecord*>(GetObjectProp(record, prop))) {
          // The child's result does not matter to its parent.
          LoadProps<Store>(*child, root, AddTrailingChar(key, '\\') + child->Name() + '\\');
        }
        break;
      default:
        break;
    }
  }
  // 0 even when no value existed under the key.
  return 0;
}

}  // namespace

int TAutoRegRecord::LoadPropsFromRegistry(TAutoRegRecord& record, HKEY rootKey,
                                          const std::string& key) {
  return LoadProps<RegistryStore>(record, rootKey, key);
}

int TAutoRegRecord::LoadPropsFromFolder(TAutoRegRecord& record, const std::string& rootFolder,
                                        const std::string& key) {
  return LoadProps<FolderStore>(record, rootFolder, key);
}
