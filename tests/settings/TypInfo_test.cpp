/*
 * Exercises the property-information layer: small TPersistent subclasses build their property
 * tables with Published and the Prop helpers, each test looks entries up by name through
 * GetPropList, drives the Set and Get functions with them, and then reads the backing fields
 * directly. The cases cover kind classification, ordinal narrowing, short-string cutting before a
 * write accessor, case-insensitive enumeration and set parsing, errors that leave the field
 * untouched, held objects, refusal of a mismatched object, and conversion of multi-byte UTF-8 text
 * to UTF-16 with replacement characters.
 */
#include "platform/TypInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/Exceptions.h"

namespace {

// Member order gives the ordinals 0, 1 and 2, and therefore the set bits 0b001, 0b010 and 0b100
// used in the set tests below.
enum TShade : std::uint8_t { shLight, shMedium, shDark };

// Has no properties of its own; it serves as the object held by the class properties and as the
// wrong-class object in PropertyOfAnotherClassIsRefused.
class TNote : public TPersistent {};

// Contributes "First" so the listing test can show that ancestor entries come before derived ones.
class TBaseSample : public TPersistent {
 public:
  const TPropList& PublishedProperties() const override {
    // A function-local static is built once on first call, so the returned reference stays valid
    // for the whole run and every caller sees the same entries.
    static const TPropList props =
        Published(TPersistent::PublishedProperties(), {
                                                          Prop("First", &TBaseSample::FFirst),
                                                      });
    return props;
  }
  std::int32_t FFirst = 0;
};

// One property of every kind, declared the way record classes declare theirs.
class TSample : public TBaseSample {
 public:
  // The order of these entries is exactly what ListsAncestorsFirstThenDeclarationOrder expects, so
  // adding or moving one means updating that test. Tag pairs a length limit with a setter, Clamped
  // and Upper write through accessors, ByGetter has only a getter, and OnChange is declared by
  // kind alone.
  const TPropList& PublishedProperties() const override {
    static const TPropList props =
        Published(TBaseSample::PublishedProperties(),
                  {
                      Prop("I8", &TSample::FI8),
                      Prop("U8", &TSample::FU8),
                      Prop("I16", &TSample::FI16),
                      Prop("U16", &TSample::FU16),
                      Prop("I32", &TSample::FI32),
                      Prop("U32", &TSample::FU32),
                      Prop("Ch", &TSample::FCh),
                      Prop("WCh", &TSample::FWCh),
                      Prop("I64", &TSample::FI64),
                      Prop("Flag", &TSample::FFlag),
                      EnumProp("Shade", &TSample::FShade, {"shLight", "shMedium", "shDark"}),
                      SetProp("Shades", &TSample::FShades, {"shLight", "shMedium", "shDark"}),
                      Prop("Single", &TSample::FSingle),
                      Prop("Double", &TSample::FDouble),
                      Prop("Extended", &TSample::FExtended),
                      DateTimeProp("When", &TSample::FWhen),
                      ShortStrProp<4>("Code", &TSample::FCode),
                      ShortStrProp<3>("Tag", &TSample::FTag, &TSample::SetTag),
                      Prop("Text", &TSample::FText),
                      Prop("Wide", &TSample::FWide),
                      Prop("Clamped", &TSample::FClamped, &TSample::SetClamped),
                      Prop("Upper", &TSample::GetUpper, &TSample::SetUpper),
                      Prop("Note", &TSample::FNote),
                      Prop("Raw", &TSample::FRaw),
                      Prop("ByGetter", &TSample::GetNote),
                      OtherProp("OnChange", tkMethod),
                  });
    return props;
  }

  std::int8_t FI8 = 0;
  std::uint8_t FU8 = 0;
  std::int16_t FI16 = 0;
  std::uint16_t FU16 = 0;
  std::int32_t FI32 = 0;
  std::uint32_t FU32 = 0;
  char FCh = 0;
  char16_t FWCh = 0;
  std::int64_t FI64 = 0;
  bool FFlag = false;
  TShade FShade = shLight;
  // Bit i stands for member i of TShade, so eight bits are enough for the three-member set.
  std::uint8_t FShades = 0;
  float FSingle = 0;
  double FDouble = 0;
  long double FExtended = 0;
  // A plain double, but it is declared with DateTimeProp, so its FloatType is ftDateTime rather
  // than ftDouble.
  double FWhen = 0;
  std::string FCode;
  std::string FTag;
  std::string FText;
  std::u16string FWide;
  std::int32_t FClamped = 0;
  // Reached only through GetUpper and SetUpper, which is why the Upper property has no field of
  // its own.
  std::string FUpperStore;
  // FNote owns the object it points to, while FRaw only points at an object kept alive elsewhere.
  std::unique_ptr<TNote> FNote;
  TObject* FRaw = nullptr;

  // The test shows the value is cut to the declared length of 3 before this runs, so "abcdef" ends
  // up as "<abc>", which is five characters.
  void SetTag(const std::string& value) { FTag = "<" + value + ">"; }
  // Anything below 3 becomes 3, so a write of -7 leaves 3.
  void SetClamped(std::int32_t value) { FClamped = value < 3 ? 3 : value; }
  std::string GetUpper() const { return FUpperStore; }
  void SetUpper(std::string value) {
    // The cast to unsigned char is needed because std::toupper has undefined behaviour for
    // negative char values other than EOF.
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FUpperStore = value;
  }
  TNote* GetNote() const { return FNote.get(); }
};

// Scans the list in order and returns a reference into the static table. A name that is not listed
// throws std::out_of_range carrying that name, so a misspelt case fails loudly instead of testing
// the wrong entry.
const TPropInfo& Find(const TPersistent& object, const std::string& name) {
  for (const TPropInfo& prop : GetPropList(object)) {
    if (prop.Name == name) return prop;
  }
  throw std::out_of_range(name);
}

TEST(TypInfoTest, ListsAncestorsFirstThenDeclarationOrder) {
  TSample sample;
  std::vector<std::string> names;
  for (const TPropInfo& prop : GetPropList(sample)) names.push_back(prop.Name);
  EXPECT_THAT(
      names, testing::ElementsAre("First", "I8", "U8", "I16", "U16", "I32", "U32", "Ch", "WCh",
                                  "I64", "Flag", "Shade", "Shades", "Single", "Double", "Extended",
                                  "When", "Code", "Tag", "Text", "Wide", "Clamped", "Upper", "Note",
                                  "Raw", "ByGetter", "OnChange"));
  // The root class publishes nothing, so its list is empty.
  EXPECT_TRUE(GetPropList(TPersistent()).empty());
}

TEST(TypInfoTest, KindFollowsTheFieldType) {
  struct Case {
    std::string name;
    TTypeKind kind;
    TOrdType ordType;
  };
  const std::vector<Case> ordinals = {
      {"First", tkInteger, otSLong},     {"I8", tkInteger, otSByte},
      {"U8", tkInteger, otUByte},        {"I16", tkInteger, otSWord},
      {"U16", tkInteger, otUWord},       {"I32", tkInteger, otSLong},
      {"U32", tkInteger, otULong},       {"Ch", tkChar, otUByte},
      {"WCh", tkWChar, otUWord},         {"Flag", tkEnumeration, otUByte},
      {"Shade", tkEnumeration, otUByte}, {"Shades", tkSet, otUByte},
      {"Clamped", tkInteger, otSLong},
  };
  TSample sample;
  for (const Case& c : ordinals) {
    const TPropInfo& prop = Find(sample, c.name);
    EXPECT_EQ(prop.Kind, c.kind) << c.name;
    if (c.name != "Ch") {  // char's signedness is the compiler's
      EXPECT_EQ(prop.OrdType, c.ordType) << c.name;
    }
    // Every ordinal, including the setter-backed Clamped, must expose an ordinal writer.
    EXPECT_TRUE(prop.WriteOrdinal) << c.name;
  }

  struct OtherCase {
    std::string name;
    TTypeKind kind;
  };
  const std::vector<OtherCase> others = {
      {"I64", tkInt64},      {"Single", tkFloat},    {"Double", tkFloat}, {"Extended", tkFloat},
      {"When", tkFloat},     {"Code", tkString},     {"Tag", tkString},   {"Text", tkLString},
      {"Upper", tkLString},  {"Wide", tkWString},    {"Note", tkClass},   {"Raw", tkClass},
      {"ByGetter", tkClass}, {"OnChange", tkMethod},
  };
  for (const OtherCase& c : others) EXPECT_EQ(Find(sample, c.name).Kind, c.kind) << c.name;

  EXPECT_EQ(Find(sample, "Single").FloatType, ftSingle);
  EXPECT_EQ(Find(sample, "Double").FloatType, ftDouble);
  EXPECT_EQ(Find(sample, "Extended").FloatType, ftExtended);
  EXPECT_EQ(Find(sample, "When").FloatType, ftDateTime);
  EXPECT_EQ(Find(sample, "Code").MaxLength, 4u);
  EXPECT_EQ(Find(sample, "Tag").MaxLength, 3u);
  // A bool is reported as an enumeration whose member names are False and True.
  EXPECT_THAT(Find(sample, "Flag").Names, testing::ElementsAre("False", "True"));
  EXPECT_THAT(Find(sample, "Shades").Names, testing::ElementsAre("shLight", "shMedium", "shDark"));
  const TPropInfo& other = Find(sample, "OnChange");
  // A property declared by kind alone gets no reader or writer of any sort.
  EXPECT_FALSE(other.WriteOrdinal || other.WriteFloat || other.WriteString ||
               other.WriteWideString || other.ReadObject);
}

TEST(TypInfoTest, OrdinalsAreNarrowedToTheFieldWidth) {
  struct Case {
    std::string name;
    std::int32_t value;
    std::int64_t expected;  // read back from the field
  };
  // Each expected value is two's-complement truncation to the field width. For example, 200 into
  // int8 gives 200 - 256 = -56, 263 into U8 keeps 7, and 0x1263A into char16_t keeps the low 16
  // bits, 0x263A.
  const std::vector<Case> cases = {
      {"I8", 200, -56},
      {"I8", -128, -128},
      {"U8", -1, 255},
      {"U8", 256 + 7, 7},
      {"I16", 70000, 70000 - 65536},
      {"U16", -2, 65534},
      {"I32", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()},
      {"U32", -1, 4294967295LL},
      {"Ch", 65, 'A'},
      {"Ch", 256 + 66, 'B'},
      {"WCh", 0x263A, 0x263A},
      {"WCh", 0x1263A, 0x263A},
      {"Shade", 2, shDark},
      {"Flag", 1, 1},
  };
  for (const Case& c : cases) {
    // A fresh object for each case keeps earlier writes from showing through.
    TSample sample;
    SetOrdProp(sample, Find(sample, c.name), c.value);
    // The field is chosen by name. The unsigned fields are widened explicitly so that a U32 write
    // of -1 reads back as 4294967295 rather than -1.
    const std::int64_t actual = c.name == "I8"      ? sample.FI8
                                : c.name == "U8"    ? sample.FU8
                                : c.name == "I16"   ? sample.FI16
                                : c.name == "U16"   ? sample.FU16
                                : c.name == "I32"   ? sample.FI32
                                : c.name == "U32"   ? std::int64_t{sample.FU32}
                                : c.name == "Ch"    ? sample.FCh
                                : c.name == "WCh"   ? std::int64_t{sample.FWCh}
                                : c.name == "Shade" ? std::int64_t{sample.FShade}
                                                    : std::int64_t{sample.FFlag};
    EXPECT_EQ(actual, c.expected) << c.name << " = " << c.value;
  }
}

TEST(TypInfoTest, AssignmentsReachFieldsAndWriteAccessors) {
  TSample sample;
  // The 64-bit field goes through SetInt64Prop, since the ordinal setter only takes a 32-bit
  // value.
  SetInt64Prop(sample, Find(sample, "I64"), -1);
  SetFloatProp(sample, Find(sample, "Single"), 2.5);
  SetFloatProp(sample, Find(sample, "Extended"), -0.125);
  SetFloatProp(sample, Find(sample, "When"), 45000.75);
  SetStrProp(sample, Find(sample, "Text"), "plain text");
  SetWideStrProp(sample, Find(sample, "Wide"), u"wide \u263A");
  SetOrdProp(sample, Find(sample, "Clamped"), -7);
  SetStrProp(sample, Find(sample, "Upper"), "mixed Case");
  EXPECT_EQ(sample.FI64, -1);
  // 2.5, -0.125 and 45000.75 are all exact in binary floating point, so exact equality holds after
  // narrowing or widening.
  EXPECT_EQ(sample.FSingle, 2.5f);
  EXPECT_EQ(sample.FExtended, -0.125L);
  EXPECT_EQ(sample.FWhen, 45000.75);
  EXPECT_EQ(sample.FText, "plain text");
  EXPECT_EQ(sample.FWide, u"wide \u263A");
  EXPECT_EQ(sample.FClamped, 3);  // through SetClamped
  EXPECT_EQ(sample.FUpperStore, "MIXED CASE");
}

TEST(TypInfoTest, ShortStringsTakeAtMostTheirDeclaredLength) {
  struct Case {
    std::string name;
    std::string value;
    std::string expected;
  };
  // Text longer than the limit keeps its leading characters: "abcdef" into the four-character Code
  // becomes "abcd". Empty text and text at or under the limit pass through unchanged.
  const std::vector<Case> cases = {
      {"Code", "", ""},           {"Code", "abc", "abc"},     {"Code", "abcd", "abcd"},
      {"Code", "abcdef", "abcd"}, {"Tag", "abcdef", "<abc>"},  // cut before the accessor
  };
  for (const Case& c : cases) {
    TSample sample;
    SetStrProp(sample, Find(sample, c.name), c.value);
    EXPECT_EQ(c.name == "Code" ? sample.FCode : sample.FTag, c.expected) << c.value;
  }
}

TEST(TypInfoTest, EnumerationLookupIgnoresAsciiCaseOnly) {
  struct Case {
    std::string text;
    int ordinal;
  };
  // Only a whole member name matches after case folding. Spaces are not trimmed, prefixes and
  // extended names are rejected, digits are not taken as ordinals, and -1 means no match.
  const std::vector<Case> cases = {
      {"shLight", 0}, {"SHMEDIUM", 1},  {"shdark", 2}, {"shDark ", -1}, {" shDark", -1},
      {"shDar", -1},  {"shDarker", -1}, {"", -1},      {"2", -1},
  };
  TSample sample;
  const TPropInfo& shade = Find(sample, "Shade");
  for (const Case& c : cases) EXPECT_EQ(GetEnumValue(shade, c.text), c.ordinal) << c.text;

  const TPropInfo& flag = Find(sample, "Flag");
  EXPECT_EQ(GetEnumValue(flag, "true"), 1);
  EXPECT_EQ(GetEnumValue(flag, "FALSE"), 0);
  // Only a to z fold: a dotted capital I is no "i".
  EXPECT_EQ(GetEnumValue(flag, "TRUE\xC4\xB0"), -1);
}

TEST(TypInfoTest, EnumerationTextThatNamesNoMemberRaises) {
  struct Case {
    std::string property;
    std::string text;
  };
  const std::vector<Case> cases = {{"Flag", "1"}, {"Flag", "yes"}, {"Shade", "shNone"}};
  for (const Case& c : cases) {
    TSample sample;
    // Presetting shMedium lets the checks below prove that a failed conversion writes nothing.
    sample.FShade = shMedium;
    try {
      SetEnumProp(sample, Find(sample, c.property), c.text);
      ADD_FAILURE() << c.text;
    } catch (const EPropertyConvertError& e) {
      // The message is the fixed prefix followed by the rejected text exactly as given.
      EXPECT_STREQ(e.what(), ("Invalid property element: " + c.text).c_str());
    }
    EXPECT_FALSE(sample.FFlag);
    EXPECT_EQ(sample.FShade, shMedium);
  }
  TSample sample;
  SetEnumProp(sample, Find(sample, "Shade"), "SHDARK");
  EXPECT_EQ(sample.FShade, shDark);
}

// A set over more than 32 members: bits above 31 cannot be carried.
class TWideSet : public TPersistent {
 public:
  // Builds the 34 names m0 through m33.
  static TTypeNames Members() {
    TTypeNames names;
    for (int i = 0; i < 34; ++i) names.push_back(std::string("m").append(std::to_string(i)));
    return names;
  }
  const TPropList& PublishedProperties() const override {
    static const TPropList props = Published(TPersistent::PublishedProperties(),
                                             {
                                                 SetProp("Bits", &TWideSet::FBits, Members()),
                                             });
    return props;
  }
  // A 64-bit field, yet the tests below show that only its low 32 bits are ever written.
  std::uint64_t FBits = 0;
};

TEST(TypInfoTest, SetTextNamesTheSet) {
  struct Case {
    std::string text;
    std::uint32_t expected;
  };
  // Bit values follow member order, so "[shLight,shDark]" is 0b001 | 0b100 = 0b101. Brackets,
  // spaces and commas act as separators, any letter case matches, and a repeated member sets its
  // bit once.
  const std::vector<Case> cases = {
      {"", 0},
      {"[]", 0},
      {"  [ ] ", 0},
      {"[shLight]", 0b001},
      {"[[ [shLight]", 0b001},
      {"[shLight,shDark]", 0b101},
      {"[shLight, shDark]", 0b101},
      {"shMedium shDark", 0b110},
      {"\t[SHDARK ,, ]  shlight]]", 0b101},
      {"shDark,shDark", 0b100},
      {"shMedium]shDark", 0b110},
      {"[,shDark]", 0},  // an empty first word ends the text
  };
  TSample sample;
  const TPropInfo& shades = Find(sample, "Shades");
  for (const Case& c : cases) {
    EXPECT_EQ(StringToSet(shades, c.text), c.expected) << c.text;
    // Presetting 0xF0 shows that the write replaces the whole field instead of adding bits,
    // because the high bits come back cleared.
    sample.FShades = 0xF0;
    SetSetProp(sample, shades, c.text);
    EXPECT_EQ(sample.FShades, c.expected) << c.text;
  }

  TWideSet wide;
  SetSetProp(wide, Find(wide, "Bits"), "[m0, m31, m32, m33]");
  // m32 and m33 are dropped, leaving only bit 31 and bit 0.
  EXPECT_EQ(wide.FBits, (std::uint64_t{1} << 31) | 1u);
  SetOrdProp(wide, Find(wide, "Bits"), std::int32_t{-1});  // a mask, not a number
  // The int32 value -1 is stored as the 32-bit mask 0xFFFFFFFF and is not sign-extended to 64
  // bits.
  EXPECT_EQ(wide.FBits, 0xFFFFFFFFu);
}

TEST(TypInfoTest, SetWordThatNamesNoMemberRaises) {
  struct Case {
    std::string text;
    std::string word;
  };
  // The reported word is the rejected token as it was split. A semicolon is not a separator, so
  // "shLight;shDark" stays one word, and a bracket after the first word stays attached, as in
  // "[shLight".
  const std::vector<Case> cases = {
      {"[shLight, shBlue]", "shBlue"},
      {"[shLight;shDark]", "shLight;shDark"},
      {"shDark, [shLight]", "[shLight"},
  };
  TSample sample;
  for (const Case& c : cases) {
    sample.FShades = 0b010;
    try {
      SetSetProp(sample, Find(sample, "Shades"), c.text);
      ADD_FAILURE() << c.text;
    } catch (const EPropertyConvertError& e) {
      EXPECT_STREQ(e.what(), ("Invalid property element: " + c.word).c_str());
    }
    // A rejected word leaves the earlier value in place, even when valid words came before it.
    EXPECT_EQ(sample.FShades, 0b010) << c.text;
  }
}

TEST(TypInfoTest, ClassPropertiesGiveTheHeldObject) {
  TSample sample;
  TNote other;
  // Each class property reports nullptr while nothing is held, including the getter-only one.
  EXPECT_EQ(GetObjectProp(sample, Find(sample, "Note")), nullptr);
  EXPECT_EQ(GetObjectProp(sample, Find(sample, "Raw")), nullptr);
  EXPECT_EQ(GetObjectProp(sample, Find(sample, "ByGetter")), nullptr);
  sample.FNote = std::make_unique<TNote>();
  sample.FRaw = &other;
  EXPECT_EQ(GetObjectProp(sample, Find(sample, "Note")), sample.FNote.get());
  EXPECT_EQ(GetObjectProp(sample, Find(sample, "Raw")), &other);
  EXPECT_EQ(GetObjectProp(sample, Find(sample, "ByGetter")), sample.FNote.get());
}

TEST(TypInfoTest, PropertyOfAnotherClassIsRefused) {
  TSample sample;
  TNote note;
  // Applying an entry from TSample's table to a TNote throws std::bad_cast instead of writing into
  // the unrelated object.
  EXPECT_THROW(SetOrdProp(note, Find(sample, "I32"), 1), std::bad_cast);
}

TEST(TypInfoTest, AnsiTextBecomesUtf16) {
  struct Case {
    std::string text;
    std::u16string expected;
  };
  // Each byte of a malformed sequence yields its own U+FFFD, so an overlong pair gives two, an
  // encoded surrogate three, and a sequence above U+10FFFF four. A code point above U+FFFF becomes
  // a surrogate pair, and an embedded NUL survives because the length is explicit.
  const std::vector<Case> cases = {
      {"", u""},
      {"plain", u"plain"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"gr\xC3\xBC\xC3\x9F", u"gr\u00FC\u00DF"},
      {"\xE2\x98\xBA", u"\u263A"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},  // cut short at the end
      {"\xE2\x98"
       "x",
       u"\uFFFD\uFFFDx"},                                 // cut short before a plain byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80x", u"\uFFFDx"},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiToWide(c.text), c.expected) << c.text;
}

}  // namespace
