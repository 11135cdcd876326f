#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Registry.h"
#include "platform/TypInfo.h"

// The base of every settings record: an object whose published properties are
// settings, loaded by name from one key of either the Windows registry or a
// folder registry. Records form a tree: the root record says where the tree
// lives; a child knows its name and parent and derives its keys from them.
//
// Construction. A record class sets its defaults in its default constructor,
// so C++'s constructor chain runs the base defaults first and the class's own
// after them, for a root and for a child alike. Children are made with
//   FDirs = CreateChild<TMGDirs>("Directories", this);
// which constructs the whole class with its defaults and only then sets the
// name and the parent; the parent never changes afterwards. A root record is
// any record constructed directly (on the stack, with std::make_unique, or with
// Create<T>()). The base keeps no list of children: the record that makes a
// child owns it (a std::unique_ptr field behind a published class property).
//
// Descendant constructors set FRootKey, FRegistryKey and FFolderKey directly.
// Records are neither copied nor moved: children point at their parent.
class TAutoRegRecord : public TPersistent {
 public:
  TAutoRegRecord() = default;
  TAutoRegRecord(const TAutoRegRecord&) = delete;
  TAutoRegRecord& operator=(const TAutoRegRecord&) = delete;
  ~TAutoRegRecord() override = default;

  // A root record of class T with its defaults.
  template <class T>
  requires std::derived_from<T, TAutoRegRecord>
  static std::unique_ptr<T> Create() { return std::make_unique<T>(); }

  // A record of class T with all of its class's defaults, then the name (kept
  // as given) and the parent (not told of it; nullptr makes a root record).
  template <class T>
  requires std::derived_from<T, TAutoRegRecord>
  static std::unique_ptr<T> CreateChild(const std::string& name, TAutoRegRecord* parent) {
    auto record = std::make_unique<T>();
    TAutoRegRecord& base = *record;
    base.FName = name;
    base.FParent = parent;
    return record;
  }

  // Keys relative to the registry root key and to the root folder: a root
  // record's own key field; a child's is its parent's derived key, its name and
  // a backslash, with nothing put between or trimmed.
  std::string GetRegistryKey() const;
  std::string GetFolderKey() const;

  // The tree-wide settings: the root record's root folder and store switch.
  std::string GetRootFolder() const;
  bool GetUseRegistry() const;

  // Sets this record's own root folder: trimmed, with a backslash appended
  // unless it is empty or ends with one.
  virtual void SetRootFolder(const std::string& rootFolder);
  // Sets this record's own store switch: true the registry, false a folder registry.
  void SetUseRegistry(bool useRegistry);

  const std::string& Name() const { return FName; }
  TAutoRegRecord* Parent() const { return FParent; }

  // Loading: 0 when the key opened and the class publishes at least one
  // property, -1 when nothing was read (empty key, key that does not open, no
  // published property). Store and conversion errors leave as exceptions;
  // what was assigned before them stays.

  // From the store that GetUseRegistry names.
  int Load();
  // Under this record's own FRootKey and GetRegistryKey().
  int LoadFromRegistry();
  // Under GetRootFolder() and GetFolderKey().
  int LoadFromFolder();
  // The property walk over a registry key opened for reading.
  static int LoadPropsFromRegistry(TAutoRegRecord& record, HKEY rootKey, const std::string& key);
  // The property walk over a folder registry key; rooting creates a missing
  // root folder.
  static int LoadPropsFromFolder(TAutoRegRecord& record, const std::string& rootFolder,
                                 const std::string& key);

 protected:
  HKEY FRootKey = HKEY_LOCAL_MACHINE;
  std::string FFolderKey;
  std::string FRegistryKey;

 private:
  const TAutoRegRecord& Root() const;

  bool FUseRegistry = true;
  std::string FRootFolder;
  std::string FName;
  TAutoRegRecord* FParent = nullptr;  // not owned
};
