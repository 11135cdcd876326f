/*
 * Loads TAutoRegRecord trees from either of two stores and checks what each load assigns, returns
 * or raises. The stores are a folder of .rgf value files under a root folder inside a throw-away
 * Wine prefix, or hand-built system.reg and user.reg hives. TestStore takes values per key through
 * Put, PutFile, PutUser and AddKey. Point writes the buffered hives and aims the record at the
 * store, and Load then calls the record's own Load. TKinds publishes every property kind plus a
 * TLeaf child, so tests can follow the load in list order: which fields change, which stay at
 * their defaults, and where an error stops it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/Exceptions.h"
#include "settings/AutoReg.h"
#include "store/VelmFolderReg.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HiveDouble;
using testsupport::HiveDword;
using testsupport::HiveExpandString;
using testsupport::HiveHex;
using testsupport::HiveString;

// --- Test records: every property kind, a child record, and class-typed
// properties that hold no record.

enum TLevel : std::uint8_t { lvLow, lvMid, lvHigh };

// A name's place in this list is its bit in the set: "[dySun, dyTue]" loads as 0b101, so dySun is
// bit 0 and dyTue bit 2.
TTypeNames DayNames() {
  return {"dySun", "dyMon", "dyTue", "dyWed", "dyThu", "dyFri", "dySat"};
}

// Gives 34 names, bg0 to bg33, more than 32, for a set wider than 32 bits. For
// "[bg0,bg31,bg32,bg33]" the test expects only bits 0 and 31.
TTypeNames BigNames() {
  TTypeNames names;
  for (int i = 0; i < 34; ++i) names.push_back("bg" + std::to_string(i));
  return names;
}

// A class-typed property of this type holds an object that is no record, and a load must pass over
// it.
class TNote : public TPersistent {};

// The child record of TKinds, with three published fields whose defaults (11, false, "leaf") show
// whether a load reached them.
class TLeaf : public TAutoRegRecord {
 public:
  // Its own root key is never used when it loads as a child.
  TLeaf() { FRootKey = HKEY_CURRENT_USER; }
  // Adds this class's entries to the inherited list; the static builds the list once, on the first
  // call.
  const TPropList& PublishedProperties() const override {
    static const TPropList props =
        Published(TAutoRegRecord::PublishedProperties(), {
                                                             Prop("LeafInt", &TLeaf::FLeafInt),
                                                             Prop("LeafFlag", &TLeaf::FLeafFlag),
                                                             Prop("LeafText", &TLeaf::FLeafText),
                                                         });
    return props;
  }
  std::int32_t FLeafInt = 11;
  bool FLeafFlag = false;
  std::string FLeafText = "leaf";
};

class TKindsBase : public TAutoRegRecord {
 public:
  // Both keys end in a backslash, and TestStore's kKindsRegistryKey and kKindsFolderKey must match
  // them.
  TKindsBase() {
    FRegistryKey = "Software\\VelmTest\\Kinds\\";
    FFolderKey = "Settings\\Kinds\\";
  }
  const TPropList& PublishedProperties() const override {
    static const TPropList props =
        Published(TAutoRegRecord::PublishedProperties(), {
                                                             Prop("BaseInt", &TKindsBase::FBaseInt),
                                                         });
    return props;
  }
  // Lets a test replace both keys before loading, for example with empty or blank-padded keys.
  void SetKeys(const std::string& registryKey, const std::string& folderKey) {
    FRegistryKey = registryKey;
    FFolderKey = folderKey;
  }
  std::int32_t FBaseInt = 1;
};

class TKinds : public TKindsBase {
 public:
  // The child is named "Leaf", so its key is the parent's key plus "Leaf". FNote holds an object
  // while FNoObject stays empty, so both cases of a non-record class property are present.
  TKinds() {
    FLeaf = CreateChild<TLeaf>("Leaf", this);
    FNote = std::make_unique<TNote>();
  }
  const TPropList& PublishedProperties() const override {
    // The load follows this order, and the error tests depend on it: BaseInt and U8 come before
    // every property that is made to fail, while Wide, Leaf and After come after them. After is
    // last, so an FAfter still at 1 shows that the load stopped earlier.
    static const TPropList props =
        Published(TKindsBase::PublishedProperties(),
                  {
                      Prop("I8", &TKinds::FI8),
                      Prop("U8", &TKinds::FU8),
                      Prop("I16", &TKinds::FI16),
                      Prop("U16", &TKinds::FU16),
                      Prop("I32", &TKinds::FI32),
                      Prop("U32", &TKinds::FU32),
                      Prop("Ch", &TKinds::FCh),
                      Prop("WCh", &TKinds::FWCh),
                      Prop("I64", &TKinds::FI64),
                      Prop("Flag", &TKinds::FFlag),
                      EnumProp("Level", &TKinds::FLevel, {"lvLow", "lvMid", "lvHigh"}),
                      SetProp("Days", &TKinds::FDays, DayNames()),
                      SetProp("Big", &TKinds::FBig, BigNames()),
                      Prop("Single", &TKinds::FSingle),
                      Prop("Double", &TKinds::FDouble),
                      Prop("Extended", &TKinds::FExtended),
                      DateTimeProp("When", &TKinds::FWhen),
                      ShortStrProp<5>("Code", &TKinds::FCode),
                      Prop("Text", &TKinds::FText),
                      Prop("Wide", &TKinds::FWide),
                      Prop("Clamped", &TKinds::FClamped, &TKinds::SetClamped),
                      Prop("Dir", &TKinds::GetDir, &TKinds::SetDir),
                      Prop("NoObject", &TKinds::FNoObject),
                      Prop("Note", &TKinds::FNote),
                      Prop("Raw", &TKinds::FRaw),
                      OtherProp("Other", tkMethod),
                      Prop("Leaf", &TKinds::FLeaf),
                      Prop("After", &TKinds::FAfter),
                  });
    return props;
  }

  // Every default differs from the stored test values, so a field that was not loaded keeps a
  // known value.
  std::int8_t FI8 = 1;
  std::uint8_t FU8 = 1;
  std::int16_t FI16 = 1;
  std::uint16_t FU16 = 1;
  std::int32_t FI32 = 1;
  std::uint32_t FU32 = 1;
  char FCh = 'x';
  char16_t FWCh = u'y';
  std::int64_t FI64 = 1;
  bool FFlag = true;
  TLevel FLevel = lvMid;
  // Bit 6, dySat, is the only one set.
  std::uint8_t FDays = 0b1000000;
  // Bit 1, bg1.
  std::uint64_t FBig = 0b10;
  float FSingle = 1;
  double FDouble = 1;
  long double FExtended = 1;
  double FWhen = 1;
  std::string FCode = "code";
  std::string FText = "text";
  std::u16string FWide = u"wide";
  std::int32_t FClamped = 10;
  std::string FDir = "C:\\Dir\\";
  // Stays empty; the NoObject property has no object behind it.
  std::unique_ptr<TNote> FNoObject;
  std::unique_ptr<TNote> FNote;
  // A raw record pointer that stays null.
  TAutoRegRecord* FRaw = nullptr;
  std::unique_ptr<TLeaf> FLeaf;
  std::int32_t FAfter = 1;

  // Loads of Clamped go through this setter and are held within 3 to 100: a stored 0 becomes 3 and
  // a stored 500 becomes 100.
  void SetClamped(std::int32_t value) { FClamped = std::min(std::max(value, 3), 100); }
  std::string GetDir() const { return FDir; }
  // Loads of Dir go through this setter: "  D:\Data  " becomes "D:\Data\".
  void SetDir(const std::string& value) { FDir = AddTrailingCharForTest(value); }

 private:
  // Trims spaces only, not tabs, then adds a backslash unless the text already ends with one.
  // Empty or all-space input returns "" with no backslash.
  static std::string AddTrailingCharForTest(const std::string& value) {
    const auto first = value.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    std::string trimmed = value.substr(first, value.find_last_not_of(' ') - first + 1);
    return trimmed.back() == '\\' ? trimmed : trimmed + '\\';
  }
};

// Every field as text, to see what a load changed.
std::string Describe(const TKinds& r) {
  // Chars and the enum are printed as numbers, and FWide only as its length, since a u16string
  // cannot go to an ostream. The child's fields are included, so a before-and-after comparison
  // also covers the Leaf record.
  std::ostringstream out;
  out << r.FBaseInt << '|' << int{r.FI8} << '|' << int{r.FU8} << '|' << r.FI16 << '|' << r.FU16
      << '|' << r.FI32 << '|' << r.FU32 << '|' << int{r.FCh} << '|' << int{r.FWCh} << '|' << r.FI64
      << '|' << r.FFlag << '|' << int{r.FLevel} << '|' << int{r.FDays} << '|' << r.FBig << '|'
      << r.FSingle << '|' << r.FDouble << '|' << r.FExtended << '|' << r.FWhen << '|' << r.FCode
      << '|' << r.FText << '|' << r.FWide.size() << '|' << r.FClamped << '|' << r.FDir << '|'
      << r.FAfter << '|' << r.FLeaf->FLeafInt << '|' << r.FLeaf->FLeafFlag << '|'
      << r.FLeaf->FLeafText;
  return out.str();
}

// A record class that publishes nothing.
class TBare : public TKindsBase {
 public:
  // Returns only the base class's list, so this class publishes nothing of its own. Loading it
  // gives -1 even when BaseInt is stored.
  const TPropList& PublishedProperties() const override {
    return TAutoRegRecord::PublishedProperties();
  }
};

// --- The two stores, filled by hand.

enum class StoreKind { Folder, Registry };

// gtest calls this to print the parameter in failure messages.
void PrintTo(StoreKind kind, std::ostream* out) {
  *out << (kind == StoreKind::Folder ? "folder registry" : "Windows registry");
}

// Gives the suffix of each instantiated test's name.
std::string StoreName(const testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::Folder ? "Folder" : "Registry";
}

// One value as each store holds it.
struct Stored {
  // An empty rgfType means the value has no value-file form, and an empty hiveLine means it has no
  // registry form. Put asserts on whichever form its store needs.
  std::string rgfType;  // the value file's type line and data text
  std::string rgfData;
  std::function<std::string(const std::string& name)> hiveLine;
};

Stored Int(std::int32_t value) {
  // The hive holds the int's bits as a DWORD, so -1 is stored as 0xFFFFFFFF.
  return {"Integer", std::to_string(value),
          [value](const std::string& name) { return HiveDword(name, std::uint32_t(value)); }};
}
Stored Str(const std::string& text) {
  return {"String", text, [text](const std::string& name) { return HiveString(name, text); }};
}
Stored Flt(double value, const std::string& text) {
  // The file text is given apart from the number, so a case can choose the exact spelling, such as
  // "1E20".
  return {"Float", text, [value](const std::string& name) { return HiveDouble(name, value); }};
}
// The same text in a value file and as REG_EXPAND_SZ.
Stored ExpandStr(const std::string& text) {
  return {"String", text, [text](const std::string& name) { return HiveExpandString(name, text); }};
}
// A value file only.
Stored File(const std::string& type, const std::string& data) {
  return {type, data, nullptr};
}
// A registry value only.
Stored Hive(std::function<std::string(const std::string&)> line) {
  return {"", "", std::move(line)};
}

// The root folder "C:\VelmTest\Admin\" of a throw-away Wine prefix, or its
// system.reg and user.reg.
class TestStore {
 public:
  static constexpr const char* kRootFolder = "C:\\VelmTest\\Admin\\";
  static constexpr const char* kKindsRegistryKey = "Software\\VelmTest\\Kinds\\";
  static constexpr const char* kKindsFolderKey = "Settings\\Kinds\\";

  explicit TestStore(StoreKind kind) : kind_(kind) {}

  StoreKind Kind() const { return kind_; }
  fs::path RootPath() const { return prefix_.DriveC() / "VelmTest" / "Admin"; }

  // A key of the record TKinds (or of a record below it) by its folder-key
  // tail: "" is TKinds's own key, "Leaf\\" its child's.
  void Put(const std::string& tail, const std::string& name, const Stored& value) {
    // The folder store writes the .rgf file at once. The registry store only buffers the hive line
    // under its HKLM key until Point writes it.
    if (kind_ == StoreKind::Folder) {
      ASSERT_FALSE(value.rgfType.empty()) << "no value file form for " << name;
      PutFile(std::string(kKindsFolderKey) + tail, name, value.rgfType, value.rgfData);
    } else {
      ASSERT_TRUE(value.hiveLine) << "no registry form for " << name;
      machine_[std::string(kKindsRegistryKey) + tail].push_back(value.hiveLine(name));
    }
  }
  void PutFile(const std::string& folderKey, const std::string& name, const std::string& type,
               const std::string& data) {
    // Writes the type line, the data's length in bytes, then the data, each ending in CRLF:
    // Integer with "5" gives "Integer\r\n1\r\n5\r\n". The length is the UTF-8 byte count.
    const fs::path folder = FolderOf(folderKey);
    fs::create_directories(folder);
    testsupport::TempPrefix::WriteFile(
        folder / (name + ".rgf"),
        type + "\r\n" + std::to_string(data.size()) + "\r\n" + data + "\r\n");
  }
  void PutUser(const std::string& tail, const std::string& name, const Stored& value) {
    // Calls hiveLine without a check, so the value needs a registry form. This store has no folder
    // counterpart.
    user_[std::string(kKindsRegistryKey) + tail].push_back(value.hiveLine(name));
  }
  // The key exists, with no values.
  void AddKey(const std::string& tail) {
    if (kind_ == StoreKind::Folder) {
      // operator[] makes an empty entry, and Sections writes a header for it with no values.
      fs::create_directories(FolderOf(std::string(kKindsFolderKey) + tail));
    } else {
      machine_[std::string(kKindsRegistryKey) + tail];
    }
  }

  // Points the root record at this store and loads it.
  int Load(TAutoRegRecord& root) {
    // Every Put must come before this call, because the hives are written at this point.
    Point(root);
    return root.Load();
  }
  void Point(TAutoRegRecord& root) {
    // For the registry store Point sets only UseRegistry. The root key stays the record's own,
    // which is why children show their own root key when loaded alone.
    WriteHives();
    if (kind_ == StoreKind::Folder) {
      root.SetRootFolder(kRootFolder);
      root.SetUseRegistry(false);
    } else {
      root.SetUseRegistry(true);
    }
  }

 private:
  fs::path FolderOf(const std::string& folderKey) const {
    // Splits on backslashes and drops empty elements, so leading, trailing or doubled backslashes
    // add no path parts. "Settings\Kinds\Leaf\" becomes Root/Settings/Kinds/Leaf. The appended
    // backslash flushes the last element, and a blank element such as " Leaf" is kept as it is.
    fs::path folder = RootPath();
    std::string element;
    for (const char c : folderKey + "\\") {
      if (c == '\\') {
        if (!element.empty()) folder /= element;
        element.clear();
      } else {
        element += c;
      }
    }
    return folder;
  }
  static std::string Sections(const std::map<std::string, std::vector<std::string>>& keys) {
    // std::map writes the sections sorted by key text. Each key ends in a backslash, which is cut
    // off before HiveKey builds the header.
    std::string sections;
    for (const auto& [key, lines] : keys) {
      std::string section = testsupport::HiveKey(key.substr(0, key.size() - 1), {});
      section.pop_back();  // the blank line that ends it
      for (const std::string& line : lines) section += line + "\n";
      sections += section + "\n";
    }
    return sections;
  }
  void WriteHives() {
    // The folder store keeps no hives, so nothing is written for it.
    if (kind_ != StoreKind::Registry) return;
    prefix_.WriteSystemReg(Sections(machine_));
    prefix_.WriteUserReg(Sections(user_));
  }

  StoreKind kind_;
  testsupport::TempPrefix prefix_;
  // Hive lines per key for system.reg (HKEY_LOCAL_MACHINE); user_ feeds user.reg.
  std::map<std::string, std::vector<std::string>> machine_;
  std::map<std::string, std::vector<std::string>> user_;
};

class AutoRegLoadTest : public testing::TestWithParam<StoreKind> {};

// Runs each TEST_P once per store.
INSTANTIATE_TEST_SUITE_P(Stores, AutoRegLoadTest,
                         testing::Values(StoreKind::Folder, StoreKind::Registry), StoreName);

// --- Each kind loads from its stored form.

struct KindCase {
  std::string name;
  Stored value;
  std::function<void(const TKinds&)> check;
};

std::vector<KindCase> KindCases() {
  // Integers wrap to the field's width: 200 in an int8 is -56, and 70000 in an int16 is 70000 -
  // 65536 = 4464. Empty text leaves Flag and Level at their defaults but clears Days. Enum names
  // match without regard to case. Days accepts missing brackets and spaces, and Code keeps only
  // its first 5 characters.
  return {
      {"I8", Int(200), [](const TKinds& r) { EXPECT_EQ(r.FI8, -56); }},
      {"I8", Int(-128), [](const TKinds& r) { EXPECT_EQ(r.FI8, -128); }},
      {"U8", Int(-1), [](const TKinds& r) { EXPECT_EQ(r.FU8, 255); }},
      {"I16", Int(70000), [](const TKinds& r) { EXPECT_EQ(r.FI16, 70000 - 65536); }},
      {"U16", Int(-2), [](const TKinds& r) { EXPECT_EQ(r.FU16, 65534); }},
      {"I32", Int(std::numeric_limits<std::int32_t>::min()),
       [](const TKinds& r) { EXPECT_EQ(r.FI32, std::numeric_limits<std::int32_t>::min()); }},
      {"U32", Int(-1), [](const TKinds& r) { EXPECT_EQ(r.FU32, 4294967295u); }},
      {"Ch", Int(65), [](const TKinds& r) { EXPECT_EQ(r.FCh, 'A'); }},
      {"WCh", Int(0x263A), [](const TKinds& r) { EXPECT_EQ(r.FWCh, u'\u263A'); }},
      {"I64", Int(-1), [](const TKinds& r) { EXPECT_EQ(r.FI64, -1); }},
      {"I64", Int(std::numeric_limits<std::int32_t>::max()),
       [](const TKinds& r) { EXPECT_EQ(r.FI64, 2147483647); }},
      {"Flag", Str("false"), [](const TKinds& r) { EXPECT_FALSE(r.FFlag); }},
      {"Flag", Str("FALSE"), [](const TKinds& r) { EXPECT_FALSE(r.FFlag); }},
      {"Flag", Str(""), [](const TKinds& r) { EXPECT_TRUE(r.FFlag); }},
      {"Level", Str("LVHIGH"), [](const TKinds& r) { EXPECT_EQ(r.FLevel, lvHigh); }},
      {"Level", Str("lvLow"), [](const TKinds& r) { EXPECT_EQ(r.FLevel, lvLow); }},
      {"Level", Str(""), [](const TKinds& r) { EXPECT_EQ(r.FLevel, lvMid); }},
      {"Days", Str("[dySun, dyTue]"), [](const TKinds& r) { EXPECT_EQ(r.FDays, 0b101); }},
      {"Days", Str(" dyMon ,dySat]"), [](const TKinds& r) { EXPECT_EQ(r.FDays, 0b1000010); }},
      {"Days", Str(""), [](const TKinds& r) { EXPECT_EQ(r.FDays, 0); }},
      {"Days", Str("[]"), [](const TKinds& r) { EXPECT_EQ(r.FDays, 0); }},
      {"Big", Str("[bg0,bg31,bg32,bg33]"),
       [](const TKinds& r) { EXPECT_EQ(r.FBig, (std::uint64_t{1} << 31) | 1u); }},
      {"Single", Flt(2.5, "2.5"), [](const TKinds& r) { EXPECT_EQ(r.FSingle, 2.5f); }},
      {"Double", Flt(-0.1, "-0.1"), [](const TKinds& r) { EXPECT_EQ(r.FDouble, -0.1); }},
      {"Extended", Flt(1e20, "1E20"), [](const TKinds& r) { EXPECT_EQ(r.FExtended, 1e20L); }},
      {"When", Flt(45000.75, "45000.75"), [](const TKinds& r) { EXPECT_EQ(r.FWhen, 45000.75); }},
      {"Code", Str("ABCDEFGH"), [](const TKinds& r) { EXPECT_EQ(r.FCode, "ABCDE"); }},
      {"Code", Str(""), [](const TKinds& r) { EXPECT_EQ(r.FCode, ""); }},
      {"Text", Str("gr\xC3\xBC\xC3\x9F Gott"),
       [](const TKinds& r) { EXPECT_EQ(r.FText, "gr\xC3\xBC\xC3\x9F Gott"); }},
      {"Text", ExpandStr("%TEMP%\\x"), [](const TKinds& r) { EXPECT_EQ(r.FText, "%TEMP%\\x"); }},
      {"Wide", Str("h\xC3\xA9llo \xE2\x98\xBA"),
       [](const TKinds& r) { EXPECT_EQ(r.FWide, u"h\u00E9llo \u263A"); }},
      {"Clamped", Int(0), [](const TKinds& r) { EXPECT_EQ(r.FClamped, 3); }},
      {"Clamped", Int(500), [](const TKinds& r) { EXPECT_EQ(r.FClamped, 100); }},
      {"Dir", Str("  D:\\Data  "), [](const TKinds& r) { EXPECT_EQ(r.FDir, "D:\\Data\\"); }},
  };
}

TEST_P(AutoRegLoadTest, EachKindLoadsFromItsStoredForm) {
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(c.name + " = [" + c.value.rgfData + "]");
    // A fresh store and record for each case, so no value from an earlier case is read.
    TestStore store(GetParam());
    store.Put("", c.name, c.value);
    TKinds record;
    EXPECT_EQ(store.Load(record), 0);
    c.check(record);
    // Nothing is stored for After, so it must keep its default.
    EXPECT_EQ(record.FAfter, 1);
  }
}

TEST_P(AutoRegLoadTest, WholeTreeLoadsInOneCall) {
  // A single Load reaches both the parent's key and the child's key "Leaf\".
  TestStore store(GetParam());
  store.Put("", "BaseInt", Int(7));
  store.Put("", "Flag", Str("False"));
  store.Put("", "When", Flt(44000.5, "44000.5"));
  store.Put("", "After", Int(9));
  store.Put("Leaf\\", "LeafInt", Int(-3));
  store.Put("Leaf\\", "LeafFlag", Str("True"));
  store.Put("Leaf\\", "LeafText", Str("loaded"));
  TKinds record;
  ASSERT_EQ(store.Load(record), 0);
  EXPECT_EQ(record.FBaseInt, 7);
  EXPECT_FALSE(record.FFlag);
  EXPECT_EQ(record.FWhen, 44000.5);
  EXPECT_EQ(record.FAfter, 9);
  EXPECT_EQ(record.FLeaf->FLeafInt, -3);
  EXPECT_TRUE(record.FLeaf->FLeafFlag);
  EXPECT_EQ(record.FLeaf->FLeafText, "loaded");
}

TEST_P(AutoRegLoadTest, ObjectsThatAreNoRecordsAndOtherKindsArePassedOver) {
  TestStore store(GetParam());
  // Anything read here would raise: none of it may be read.
  const Stored unreadable = GetParam() == StoreKind::Folder ? File("Integer", "not a number")
                                                            : Hive([](const std::string& n) {
                                                                return HiveHex(n, {1, 2, 3});
                                                              });
  for (const char* name : {"NoObject", "Note", "Raw", "Other"}) {
    store.Put("", name, unreadable);
    store.Put(std::string(name) + "\\", "LeafInt", unreadable);
  }
  store.Put("", "After", Int(5));
  TKinds record;
  EXPECT_EQ(store.Load(record), 0);
  EXPECT_EQ(record.FAfter, 5);
}

// --- Results.

TEST_P(AutoRegLoadTest, KeyWithoutAnyOfTheValuesGivesZeroAndChangesNothing) {
  TestStore store(GetParam());
  // Both keys exist, but the only value there is one the record does not publish.
  store.AddKey("");
  store.AddKey("Leaf\\");
  store.Put("", "Unrelated", Int(1));
  TKinds record;
  const std::string before = Describe(record);
  EXPECT_EQ(store.Load(record), 0);
  EXPECT_EQ(Describe(record), before);
}

TEST_P(AutoRegLoadTest, MissingKeyGivesMinusOneAndChangesNothing) {
  TestStore store(GetParam());
  // Only Settings\Other exists, so the record's own key Settings\Kinds is missing.
  store.PutFile("Settings\\Other\\", "BaseInt", "Integer", "5");
  TKinds record;
  const std::string before = Describe(record);
  EXPECT_EQ(store.Load(record), -1);
  EXPECT_EQ(Describe(record), before);
}

TEST_P(AutoRegLoadTest, EmptyKeyGivesMinusOne) {
  TestStore store(GetParam());
  TKinds record;
  // Both keys are empty. In the folder store the root folder is created before the key is looked
  // at.
  record.SetKeys("", "");
  const std::string before = Describe(record);
  EXPECT_EQ(store.Load(record), -1);
  EXPECT_EQ(Describe(record), before);
  // Rooting comes first: the missing root folder is there now.
  if (GetParam() == StoreKind::Folder) {
    EXPECT_TRUE(fs::is_directory(store.RootPath()));
  }
}

TEST_P(AutoRegLoadTest, ClassWithoutPublishedPropertiesGivesMinusOne) {
  TestStore store(GetParam());
  // BaseInt is stored, but TBare publishes nothing, so it is not read.
  store.Put("", "BaseInt", Int(5));
  TBare record;
  EXPECT_EQ(store.Load(record), -1);
  EXPECT_EQ(record.FBaseInt, 1);
}

TEST_P(AutoRegLoadTest, LaterLoadChangesOnlyWhatTheStoreHolds) {
  TestStore store(GetParam());
  store.Put("", "I32", Int(5));
  TKinds record;
  // A field with nothing stored keeps what it held before the load.
  record.FAfter = 77;
  ASSERT_EQ(store.Load(record), 0);
  EXPECT_EQ(record.FI32, 5);
  EXPECT_EQ(record.FAfter, 77);  // not reset to a default
}

TEST(AutoRegLoadFolderTest, BlankKeyOpensTheRootFolderItself) {
  TestStore store(StoreKind::Folder);
  store.PutFile("", "BaseInt", "Integer", "42");
  TKinds record;
  // A folder key of only blanks opens the root folder itself, where BaseInt was written directly.
  record.SetKeys("", "   ");
  EXPECT_EQ(store.Load(record), 0);
  EXPECT_EQ(record.FBaseInt, 42);
}

TEST(AutoRegLoadFolderTest, RootFolderIsCreatedEvenWhenTheKeyIsMissing) {
  TestStore store(StoreKind::Folder);
  TKinds record;
  EXPECT_EQ(store.Load(record), -1);
  EXPECT_TRUE(fs::is_directory(store.RootPath()));
  // The root folder is created, but no part of the missing key's path.
  EXPECT_FALSE(fs::exists(store.RootPath() / "Settings"));
}

TEST(AutoRegLoadFolderTest, EmptyRootFolderRaisesTheStoresError) {
  // No root folder was ever set on this record.
  TKinds record;
  record.SetUseRegistry(false);
  EXPECT_THROW(record.Load(), EVelmRegFolderException);
}

// --- Child records.

TEST_P(AutoRegLoadTest, ChildKeyIsTheTrimmedParentKeyWithOneBackslashThenItsName) {
  struct Case {
    std::string registryKey;
    std::string folderKey;
    bool folderOnly;  // the registry opens no key with blanks around it
  };
  // Keys with a trailing backslash, no trailing backslash or a leading backslash must all lead to
  // the same child key. Blank-padded folder keys are trimmed first.
  const std::vector<Case> cases = {
      {"Software\\VelmTest\\Kinds\\", "Settings\\Kinds\\", false},
      {"Software\\VelmTest\\Kinds", "Settings\\Kinds", false},
      {"\\Software\\VelmTest\\Kinds", "Settings\\Kinds", false},
      {"", "  Settings\\Kinds\\  ", true},
      {"", "\tSettings\\Kinds ", true},
  };
  for (const Case& c : cases) {
    // Blank-padded keys are tried against the folder store only.
    if (c.folderOnly && GetParam() == StoreKind::Registry) continue;
    SCOPED_TRACE("[" + (GetParam() == StoreKind::Folder ? c.folderKey : c.registryKey) + "]");
    TestStore store(GetParam());
    store.Put("", "BaseInt", Int(2));
    store.Put("Leaf\\", "LeafInt", Int(5));
    TKinds record;
    record.SetKeys(c.registryKey, c.folderKey);
    EXPECT_EQ(store.Load(record), 0);
    EXPECT_EQ(record.FBaseInt, 2);
    EXPECT_EQ(record.FLeaf->FLeafInt, 5);
  }
}

// A record whose child's name is given by the test.
class TNamedChild : public TKindsBase {
 public:
  // With the name " Leaf" the child's key keeps the space. An empty name leads back to the
  // parent's own key.
  explicit TNamedChild(const std::string& childName) {
    FLeaf = CreateChild<TLeaf>(childName, this);
  }
  const TPropList& PublishedProperties() const override {
    static const TPropList props =
        Published(TKindsBase::PublishedProperties(), {
                                                         Prop("Leaf", &TNamedChild::FLeaf),
                                                     });
    return props;
  }
  std::unique_ptr<TLeaf> FLeaf;
};

TEST_P(AutoRegLoadTest, ChildNameIsUsedUnchanged) {
  TestStore store(GetParam());
  store.Put("", "LeafInt", Int(1));
  // Three LeafInt values (1 in the parent's key, 2 under " Leaf", 3 under "Leaf") show which key a
  // given name opened.
  store.Put(" Leaf\\", "LeafInt", Int(2));
  store.Put("Leaf\\", "LeafInt", Int(3));
  // An empty name forms the parent's key with a doubled backslash, which both
  // stores read as the parent's key itself.
  const std::vector<std::pair<std::string, std::int32_t>> cases = {{" Leaf", 2}, {"", 1}};
  for (const auto& [name, expected] : cases) {
    TNamedChild record(name);
    EXPECT_EQ(store.Load(record), 0);
    EXPECT_EQ(record.FLeaf->FLeafInt, expected) << "[" << name << "]";
  }
}

TEST_P(AutoRegLoadTest, MissingChildKeyIsQuietAndTheParentGoesOn) {
  TestStore store(GetParam());
  // No "Leaf\" key is written, so the child keeps 11 while the parent still loads After.
  store.Put("", "BaseInt", Int(2));
  store.Put("", "After", Int(3));
  TKinds record;
  EXPECT_EQ(store.Load(record), 0);
  EXPECT_EQ(record.FBaseInt, 2);
  EXPECT_EQ(record.FAfter, 3);
  EXPECT_EQ(record.FLeaf->FLeafInt, 11);
}

TEST_P(AutoRegLoadTest, ChildLoadedAloneUsesItsDerivedKeyAndTheTreeSettings) {
  TestStore store(GetParam());
  store.Put("", "BaseInt", Int(2));
  store.Put("Leaf\\", "LeafInt", Int(5));
  TKinds record;
  store.Point(record);
  // Loaded alone, the child in the registry store opens its key under HKEY_CURRENT_USER, where
  // nothing was written, and gets -1. In the folder store it uses the tree's root folder and loads
  // 5. In both cases the parent's BaseInt stays 1.
  if (GetParam() == StoreKind::Registry) {
    // On its own the child opens its key under its own root key: HKEY_CURRENT_USER.
    EXPECT_EQ(record.FLeaf->Load(), -1);
    EXPECT_EQ(record.FLeaf->FLeafInt, 11);
  } else {
    EXPECT_EQ(record.FLeaf->Load(), 0);
    EXPECT_EQ(record.FLeaf->FLeafInt, 5);
  }
  EXPECT_EQ(record.FBaseInt, 1);
}

TEST(AutoRegLoadRegistryTest, RootKeyIsTheRecordsOwnAndHandedDownToChildren) {
  TestStore store(StoreKind::Registry);
  // 5 under HKLM and 6 under HKCU show which root key each call used.
  store.Put("Leaf\\", "LeafInt", Int(5));
  store.PutUser("Leaf\\", "LeafInt", Int(6));
  TKinds record;
  store.Point(record);
  // Through its parent the child reads under the parent's root key.
  EXPECT_EQ(record.Load(), 0);
  EXPECT_EQ(record.FLeaf->FLeafInt, 5);
  // On its own, under HKEY_CURRENT_USER, as its class says.
  EXPECT_EQ(record.FLeaf->LoadFromRegistry(), 0);
  EXPECT_EQ(record.FLeaf->FLeafInt, 6);
  // The static form takes the root key and the key (here without a trailing backslash) as
  // arguments and reads the HKLM value.
  EXPECT_EQ(TAutoRegRecord::LoadPropsFromRegistry(*record.FLeaf, HKEY_LOCAL_MACHINE,
                                                  "Software\\VelmTest\\Kinds\\Leaf"),
            0);
  EXPECT_EQ(record.FLeaf->FLeafInt, 5);
}

// --- Errors part-way through: what was assigned before stays, nothing after
// is read.

struct ErrorCase {
  std::string name;
  Stored value;
  std::function<void(const std::exception&)> check;
};

// Checks the exception's dynamic type and its exact message.
template <class E>
std::function<void(const std::exception&)> Raises(const std::string& message) {
  return [message](const std::exception& e) {
    EXPECT_NE(dynamic_cast<const E*>(&e), nullptr) << typeid(e).name() << ": " << e.what();
    EXPECT_EQ(std::string(e.what()), message);
  };
}

// Checks the type and only the start of the message. An empty prefix checks the type alone.
template <class E>
std::function<void(const std::exception&)> RaisesStartingWith(const std::string& prefix) {
  return [prefix](const std::exception& e) {
    EXPECT_NE(dynamic_cast<const E*>(&e), nullptr) << typeid(e).name() << ": " << e.what();
    EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
  };
}

std::vector<ErrorCase> ErrorCases(StoreKind kind) {
  // Bool, enum and set texts that name no element raise in both stores. Folder cases add a wrong
  // type line, a number that does not parse, and an overflow. Registry cases add a wrong value
  // type and values whose byte count does not fit the field: 8 bytes for I32, and 4 or 9 bytes for
  // When.
  std::vector<ErrorCase> cases = {
      {"Flag", Str("1"), Raises<EPropertyConvertError>("Invalid property element: 1")},
      {"Level", Str("lvNone"), Raises<EPropertyConvertError>("Invalid property element: lvNone")},
      {"Days", Str("[dySun, dyFoo]"),
       Raises<EPropertyConvertError>("Invalid property element: dyFoo")},
  };
  if (kind == StoreKind::Folder) {
    cases.push_back({"I32", File("String", "5"),
                     RaisesStartingWith<EVelmRegFolderException>("TVelmRegFolder.ReadData")});
    cases.push_back({"Flag", File("Integer", "1"),
                     RaisesStartingWith<EVelmRegFolderException>("TVelmRegFolder.ReadData")});
    cases.push_back({"When", File("Date", "01/02/2020 10:11:12"),
                     RaisesStartingWith<EVelmRegFolderException>("TVelmRegFolder.ReadData")});
    cases.push_back({"I32", File("Integer", "12abc"), RaisesStartingWith<EConvertError>("")});
    cases.push_back({"Double", File("Float", "x1"), RaisesStartingWith<EConvertError>("")});
    // Beyond the double range, the largest double's own 15-digit text included.
    cases.push_back(
        {"Double", File("Float", "1E400"), Raises<EConvertError>("Floating point overflow")});
    cases.push_back({"When", File("Float", "-1.79769313486232E308"),
                     Raises<EConvertError>("Floating point overflow")});
  } else {
    auto hex = [](std::vector<std::uint8_t> bytes) {
      return Hive([bytes](const std::string& n) { return HiveHex(n, bytes); });
    };
    cases.push_back({"I32", Str("5"), Raises<ERegistryException>("Invalid data type for 'I32'")});
    cases.push_back({"I32", hex({1, 0, 0, 0, 0, 0, 0, 0}),
                     Raises<ERegistryException>("Failed to get data for 'I32'")});
    cases.push_back(
        {"When", Str("45000"), Raises<ERegistryException>("Invalid data type for 'When'")});
    cases.push_back({"When", hex({0, 0, 0x80, 0x3f}),
                     Raises<ERegistryException>("Invalid data type for 'When'")});
    cases.push_back({"When", hex({0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 0}),
                     Raises<ERegistryException>("Failed to get data for 'When'")});
    cases.push_back({"Text", Int(5), Raises<ERegistryException>("Invalid data type for 'Text'")});
  }
  return cases;
}

TEST_P(AutoRegLoadTest, ErrorEndsTheLoadKeepingWhatWasAssignedBefore) {
  for (const ErrorCase& c : ErrorCases(GetParam())) {
    SCOPED_TRACE(c.name + " = [" + c.value.rgfData + "]");
    TestStore store(GetParam());
    // BaseInt and U8 come before the failing property in the published list, and Wide, Leaf and
    // After come after it. Each is stored with a non-default value, so the checks show where the
    // load stopped.
    store.Put("", "BaseInt", Int(7));
    store.Put("", "U8", Int(8));
    store.Put("", c.name, c.value);
    store.Put("", "Wide", Str("later"));
    store.Put("", "After", Int(9));
    store.Put("Leaf\\", "LeafInt", Int(10));
    TKinds record;
    try {
      store.Load(record);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      c.check(e);
    }
    EXPECT_EQ(record.FBaseInt, 7);
    EXPECT_EQ(record.FU8, 8);
    EXPECT_EQ(record.FWide, u"wide");
    EXPECT_EQ(record.FAfter, 1);
    EXPECT_EQ(record.FLeaf->FLeafInt, 11);
  }
}

TEST_P(AutoRegLoadTest, ErrorInAChildEndsTheWholeLoad) {
  TestStore store(GetParam());
  store.Put("", "BaseInt", Int(7));
  store.Put("", "After", Int(9));
  store.Put("Leaf\\", "LeafInt", Int(10));
  // "maybe" is no boolean, so the error comes inside the child. LeafInt, which comes earlier, is
  // assigned; LeafText and the parent's After, which come later, keep their defaults.
  store.Put("Leaf\\", "LeafFlag", Str("maybe"));
  store.Put("Leaf\\", "LeafText", Str("never"));
  TKinds record;
  EXPECT_THROW(store.Load(record), EPropertyConvertError);
  EXPECT_EQ(record.FBaseInt, 7);
  EXPECT_EQ(record.FLeaf->FLeafInt, 10);
  EXPECT_EQ(record.FLeaf->FLeafText, "leaf");
  EXPECT_EQ(record.FAfter, 1);
}

}  // namespace
