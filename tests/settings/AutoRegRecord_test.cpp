/*
 * Tests the public behaviour of TAutoRegRecord: the Create and CreateChild factories, how a child
 * builds its keys from its parent, how root folders are normalized, how tree-wide settings are
 * read from the root, and how SetRootFolder can be overridden. The helper subclasses expose
 * protected fields and set defaults in their constructors. That lets the tests check that
 * CreateChild runs a class's whole constructor chain before it sets the name and parent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/AutoReg.h"

namespace {

// A record that shows the base fields that only descendants see.
class TPlainRecord : public TAutoRegRecord {
 public:
  // Exposes FRootKey so the tests can read it; a plain record expects HKEY_LOCAL_MACHINE here.
  HKEY RootKey() const { return FRootKey; }
  // For a root, these fields are exactly what GetRegistryKey and GetFolderKey return; for a record
  // with a parent, they are ignored.
  void SetKeys(const std::string& registryKey, const std::string& folderKey) {
    FRegistryKey = registryKey;
    FFolderKey = folderKey;
  }
};

// A record class with defaults of its own, on top of a parent class's.
class TLevelOne : public TPlainRecord {
 public:
  // These defaults must still be in place after CreateChild, so they show that creation runs the
  // constructor rather than skipping it.
  TLevelOne() {
    FRegistryKey = "Software\\One\\";
    FFolderKey = "One\\";
    FRootKey = HKEY_CURRENT_USER;
    FColour = "red";
  }
  std::string FColour;
};

class TLevelTwo : public TLevelOne {
 public:
  // Runs after the TLevelOne constructor, so a TLevelTwo carries both levels of defaults.
  TLevelTwo() { FSize = 42; }
  int FSize = 0;
};

// Records whose root folder setter does more than the base's.
class TLoggingRecord : public TAutoRegRecord {
 public:
  // Logs the raw, untrimmed argument before delegating, so a test can tell that the base pointer
  // reached this override.
  void SetRootFolder(const std::string& rootFolder) override {
    calls.push_back(rootFolder);
    TAutoRegRecord::SetRootFolder(rootFolder);
  }
  std::vector<std::string> calls;
};

TEST(AutoRegRecordTest, CreateGivesTheDefaults) {
  const auto record = TAutoRegRecord::Create<TPlainRecord>();
  EXPECT_TRUE(record->GetUseRegistry());
  EXPECT_EQ(record->GetRootFolder(), "");
  EXPECT_EQ(record->GetRegistryKey(), "");
  EXPECT_EQ(record->GetFolderKey(), "");
  EXPECT_EQ(record->RootKey(), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(record->Name(), "");
  EXPECT_EQ(record->Parent(), nullptr);
  EXPECT_TRUE(record->PublishedProperties().empty());
}

// The name is stored verbatim, spaces included. The key is the parent's key, then the name, then a
// backslash, for example "Reg\\" + "  Odd Name " + "\\".
TEST(AutoRegRecordTest, CreateChildRunsTheWholeClassDefaultsThenSetsNameAndParent) {
  TPlainRecord root;
  root.SetKeys("Reg\\", "Folder\\");
  const auto child = TAutoRegRecord::CreateChild<TLevelTwo>("  Odd Name ", &root);
  EXPECT_EQ(child->FColour, "red");
  EXPECT_EQ(child->FSize, 42);
  EXPECT_EQ(child->RootKey(), HKEY_CURRENT_USER);  // its class's, not its root's
  EXPECT_EQ(child->Name(), "  Odd Name ");
  EXPECT_EQ(child->Parent(), &root);
  // Its own keys play no part while it has a parent.
  EXPECT_EQ(child->GetRegistryKey(), "Reg\\  Odd Name \\");
  EXPECT_EQ(child->GetFolderKey(), "Folder\\  Odd Name \\");

  // Made as a root, the same class has the same defaults.
  const auto root2 = TAutoRegRecord::Create<TLevelTwo>();
  EXPECT_EQ(root2->FColour, "red");
  EXPECT_EQ(root2->FSize, 42);
  EXPECT_EQ(root2->RootKey(), HKEY_CURRENT_USER);
}

// With a nullptr parent the record acts as a root: its keys come from its own fields, yet its name
// is still stored.
TEST(AutoRegRecordTest, ChildWithoutParentIsARoot) {
  const auto record = TAutoRegRecord::CreateChild<TLevelOne>("Ignored", nullptr);
  EXPECT_EQ(record->Name(), "Ignored");
  EXPECT_EQ(record->GetRegistryKey(), "Software\\One\\");
  EXPECT_EQ(record->GetFolderKey(), "One\\");
  record->SetUseRegistry(false);
  EXPECT_FALSE(record->GetUseRegistry());
}

TEST(AutoRegRecordTest, KeysAreTheParentsKeyTheNameAndABackslash) {
  struct Case {
    std::string rootKey;
    std::string childName;
    std::string grandchildName;
    std::string childKey;
    std::string grandchildKey;
  };
  // Each row gives the root key, two names and the expected keys. For example, "Root" + "C" + "\\"
  // gives "RootC\\". An empty name still adds its backslash, which doubles it.
  const std::vector<Case> cases = {
      {"", "C", "G", "C\\", "C\\G\\"},
      {"Root\\", "C", "G", "Root\\C\\", "Root\\C\\G\\"},
      {"Root", "C", "G", "RootC\\", "RootC\\G\\"},              // nothing put between
      {" Root\\ ", "C", "G", " Root\\ C\\", " Root\\ C\\G\\"},  // nothing trimmed
      {"Root\\", " C ", "", "Root\\ C \\", "Root\\ C \\\\"},
      {"Root\\\\", "", "", "Root\\\\\\", "Root\\\\\\\\"},
  };
  for (const Case& c : cases) {
    TPlainRecord root;
    // The folder key is the registry key with an "F:" prefix, so one set of expected strings
    // checks both getters.
    root.SetKeys(c.rootKey, "F:" + c.rootKey);
    const auto child = TAutoRegRecord::CreateChild<TPlainRecord>(c.childName, &root);
    const auto grandchild =
        TAutoRegRecord::CreateChild<TPlainRecord>(c.grandchildName, child.get());
    // A child's own key fields are never read.
    child->SetKeys("Ignored\\", "Ignored\\");
    grandchild->SetKeys("Ignored\\", "Ignored\\");
    EXPECT_EQ(root.GetRegistryKey(), c.rootKey);
    EXPECT_EQ(child->GetRegistryKey(), c.childKey) << c.rootKey;
    EXPECT_EQ(grandchild->GetRegistryKey(), c.grandchildKey) << c.rootKey;
    EXPECT_EQ(child->GetFolderKey(), "F:" + c.childKey) << c.rootKey;
    EXPECT_EQ(grandchild->GetFolderKey(), "F:" + c.grandchildKey) << c.rootKey;
  }
}

// Nothing is cached. With empty root keys the child's key is "C\\"; once the root's keys change,
// the child's keys follow.
TEST(AutoRegRecordTest, KeysAreDerivedAfreshOnEveryCall) {
  TPlainRecord root;
  const auto child = TAutoRegRecord::CreateChild<TPlainRecord>("C", &root);
  EXPECT_EQ(child->GetFolderKey(), "C\\");
  root.SetKeys("Later\\", "Later\\");
  EXPECT_EQ(child->GetFolderKey(), "Later\\C\\");
  EXPECT_EQ(child->GetRegistryKey(), "Later\\C\\");
}

TEST(AutoRegRecordTest, SetRootFolderTrimsAndEndsWithOneBackslash) {
  struct Case {
    std::string given;
    std::string stored;
  };
  // Spaces, tabs, CR and LF are trimmed. A backslash is added only when the value doesn't already
  // end in one, so a forward slash doesn't count. A trailing double backslash is kept as is.
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\r\n ", ""},
      {"C:\\Inst\\Admin", "C:\\Inst\\Admin\\"},
      {"  C:\\Inst\\Admin  ", "C:\\Inst\\Admin\\"},
      {"C:\\Inst\\Admin\\", "C:\\Inst\\Admin\\"},
      {" C:\\Inst\\Admin\\\\ ", "C:\\Inst\\Admin\\\\"},
      {"/tmp/reg/", "/tmp/reg/\\"},
      {"\\", "\\"},
  };
  for (const Case& c : cases) {
    TPlainRecord record;
    // A prior value is set first, so an empty input is shown to overwrite it rather than leave it.
    record.SetRootFolder("C:\\Before\\");
    record.SetRootFolder(c.given);
    EXPECT_EQ(record.GetRootFolder(), c.stored) << "[" << c.given << "]";
  }
}

// Children return the root's folder and registry flag; their own setters don't change what their
// getters report.
TEST(AutoRegRecordTest, TreeWideSettingsComeFromTheRoot) {
  TPlainRecord root;
  root.SetRootFolder("C:\\Root");
  root.SetUseRegistry(false);
  const auto child = TAutoRegRecord::CreateChild<TPlainRecord>("C", &root);
  const auto grandchild = TAutoRegRecord::CreateChild<TPlainRecord>("G", child.get());
  grandchild->SetRootFolder("D:\\Own");
  grandchild->SetUseRegistry(true);
  child->SetRootFolder("E:\\Own");
  for (const TAutoRegRecord* record : {static_cast<TAutoRegRecord*>(child.get()),
                                       static_cast<TAutoRegRecord*>(grandchild.get())}) {
    EXPECT_EQ(record->GetRootFolder(), "C:\\Root\\");
    EXPECT_FALSE(record->GetUseRegistry());
  }
  // Changing the root's flag changes the grandchild's result at once, so the flag is read live.
  root.SetUseRegistry(true);
  EXPECT_TRUE(grandchild->GetUseRegistry());
}

TEST(AutoRegRecordTest, SetRootFolderIsOverridable) {
  TLoggingRecord record;
  TAutoRegRecord& base = record;
  // The call goes through a base reference, so it reaches the override by virtual dispatch. The
  // log holds the raw string, while the stored value is trimmed and ends in a backslash.
  base.SetRootFolder(" X:\\A ");
  ASSERT_EQ(record.calls.size(), 1u);
  EXPECT_EQ(record.calls[0], " X:\\A ");
  EXPECT_EQ(record.GetRootFolder(), "X:\\A\\");
}

}  // namespace
