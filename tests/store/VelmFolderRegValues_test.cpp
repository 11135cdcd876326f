/*
 * Tests how TVelmRegFolder writes, reads and types value files, each holding a type line, a size
 * line and a data line ended by CR LF. The fixture opens Key under a fresh temporary root and pins
 * the decimal, date and time separators. FormatSettingsGuard is declared before the other members,
 * so it saves the process-wide settings before anything runs and puts them back last. The tests
 * check the exact bytes on disk, how reads split lines and parse numbers, and the text of each
 * error. They also check how a value name is matched to a file spelled differently in case,
 * including after other programs change the folder between calls.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/Conversions.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "store/VelmFolderReg.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TiedFork.h"

namespace {

using storetest::FormatSettingsGuard;
using storetest::TempFolder;
using storetest::WriteBytes;
using testsupport::NamesIn;
using testsupport::ReadWholeFile;

class VelmRegFolderValues : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(root_.Path() / "Key");
    registry_.SetRootFolder(root_.Win());
    ASSERT_TRUE(registry_.OpenKey("Key"));
    // The guard has already saved the original separators, so these can be overwritten freely;
    // every test starts from a point, a slash and a colon whatever the process had before.
    FormatSettings::SetDecimalSeparator('.');
    FormatSettings::SetDateSeparator('/');
    FormatSettings::SetTimeSeparator(':');
  }

  // The Linux path of a value's file inside Key.
  std::filesystem::path ValueFile(const std::string& name) const {
    return root_.Path() / "Key" / (name + ".rgf");
  }

  // Overflow arrives as EConvertError with this fixed message rather than as an infinite double.
  void ExpectFloatOverflow(const std::string& name) const {
    try {
      registry_.ReadFloat(name);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), "Floating point overflow");
    }
  }

  FormatSettingsGuard settings_;
  TempFolder root_;
  TVelmRegFolder registry_;
};

TEST_F(VelmRegFolderValues, WritersProduceTheExactBytes) {
  struct Case {
    std::string what;
    std::function<void(TVelmRegFolder&)> write;
    char decimalSeparator;
    std::string bytes;
  };
  // The time includes 700 milliseconds, which the written text drops because it stops at whole
  // seconds.
  const double march2 =
      Conversions::EncodeDate(2024, 3, 2) + Conversions::EncodeTime(14, 5, 9, 700);
  // Floats use at most 15 significant digits and the current decimal separator: 0.0001 is still
  // written plainly, but 0.00001 becomes 1E-5, and 1e20 is written as 1E20.
  const std::vector<Case> cases = {
      {"integer", [](TVelmRegFolder& r) { r.WriteInteger("v", -5); }, '.',
       "Integer\r\n4\r\n-5\r\n"},
      {"empty string", [](TVelmRegFolder& r) { r.WriteString("v", ""); }, '.',
       "String\r\n0\r\n\r\n"},
      {"string bytes",
       [](TVelmRegFolder& r) {
         // The size line counts bytes: 7 for this string and 4 for "a\r\nb". Integers always give
         // 4, floats and dates give 8, and raw data keeps the size it was given, here -1.
         r.WriteString("v",
                       "Gr\xc3\xbc\xc3\x9f"
                       "e");
       },
       '.',
       "String\r\n7\r\nGr\xc3\xbc\xc3\x9f"
       "e\r\n"},
      {"string with a line break", [](TVelmRegFolder& r) { r.WriteString("v", "a\r\nb"); }, '.',
       "String\r\n4\r\na\r\nb\r\n"},
      {"half, comma", [](TVelmRegFolder& r) { r.WriteFloat("v", 0.5); }, ',',
       "Float\r\n8\r\n0,5\r\n"},
      {"half, point", [](TVelmRegFolder& r) { r.WriteFloat("v", 0.5); }, '.',
       "Float\r\n8\r\n0.5\r\n"},
      {"0.0001", [](TVelmRegFolder& r) { r.WriteFloat("v", 0.0001); }, ',',
       "Float\r\n8\r\n0,0001\r\n"},
      {"0.00001", [](TVelmRegFolder& r) { r.WriteFloat("v", 0.00001); }, ',',
       "Float\r\n8\r\n1E-5\r\n"},
      {"1E20", [](TVelmRegFolder& r) { r.WriteFloat("v", 1e20); }, '.', "Float\r\n8\r\n1E20\r\n"},
      {"a third", [](TVelmRegFolder& r) { r.WriteFloat("v", 1.0 / 3.0); }, '.',
       "Float\r\n8\r\n0.333333333333333\r\n"},
      {"a third, comma", [](TVelmRegFolder& r) { r.WriteFloat("v", 1.0 / 3.0); }, ',',
       "Float\r\n8\r\n0,333333333333333\r\n"},
      {"date", [march2](TVelmRegFolder& r) { r.WriteDate("v", march2); }, '.',
       "Date\r\n8\r\n03.02.2024 14:05:09\r\n"},
      {"raw", [](TVelmRegFolder& r) { r.WriteData("v", "01ab", -1, rsdBinary); }, '.',
       "Binary\r\n-1\r\n01ab\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets its own decimal separator, and the date separator becomes a point so the date
    // text shows it; the time separator stays the colon from SetUp.
    FormatSettings::SetDecimalSeparator(c.decimalSeparator);
    FormatSettings::SetDateSeparator('.');
    c.write(registry_);
    EXPECT_EQ(ReadWholeFile(ValueFile("v")), c.bytes);
  }
  // Every case wrote the same name, so a single file remains; each write replaced the one before.
  EXPECT_EQ(NamesIn(root_.Path() / "Key"), std::vector<std::string>{"v.rgf"});
}

TEST_F(VelmRegFolderValues, WritingRecreatesARemovedKeyFolder) {
  // Removing the temporary root also removes Key, so the write must recreate both folders before
  // it creates the file.
  std::filesystem::remove_all(root_.Path());
  registry_.WriteInteger("v", -5);
  EXPECT_EQ(ReadWholeFile(ValueFile("v")), "Integer\r\n4\r\n-5\r\n");
}

TEST_F(VelmRegFolderValues, WritingReplacesAReadOnlyValueFile) {
  WriteBytes(ValueFile("v"), "String\r\n3\r\nold\r\n");
  storetest::MakeReadOnly(ValueFile("v"));
  // The read-only file is replaced: the new file is writable by its owner and nothing else is left
  // beside it.
  registry_.WriteString("v", "new");
  EXPECT_EQ(ReadWholeFile(ValueFile("v")), "String\r\n3\r\nnew\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(ValueFile("v").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);  // no longer read-only
  EXPECT_EQ(NamesIn(root_.Path() / "Key"), std::vector<std::string>{"v.rgf"});
}

TEST_F(VelmRegFolderValues, WriteThatCannotCreateTheFileNamesItAndItsReason) {
  WriteBytes(root_.Path() / "file", "x");
  // Under this root a file stands where a folder is needed, so creating the value file fails; the
  // message names the full Windows path and the system's reason text.
  registry_.SetRootFolder(root_.Win() + "file\\sub\\");
  try {
    registry_.WriteInteger("v", 1);
    FAIL() << "no exception";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.Message(),
              "Cannot create file \"" + root_.Win() + "file\\sub\\v.rgf\". Not a directory");
  }
  // A folder in the value file's place cannot be replaced either.
  registry_.SetRootFolder(root_.Win());
  std::filesystem::create_directory(root_.Path() / "dir.rgf");
  // A folder in the value file's place makes the write throw, and the folder is left as it was.
  EXPECT_THROW(registry_.WriteInteger("dir", 1), EFCreateError);
  EXPECT_TRUE(std::filesystem::is_directory(root_.Path() / "dir.rgf"));
  EXPECT_EQ(NamesIn(root_.Path()), (std::vector<std::string>{"Key", "dir.rgf", "file"}));
}

// The write runs in a child process whose file size limit stops it half-way;
// the old value file must come through unchanged, with no temporary file left.
TEST_F(VelmRegFolderValues, FailedWriteLeavesTheOldFileByteForByte) {
  const std::string old = "String\r\n3\r\nold\r\n";
  WriteBytes(ValueFile("v"), old);
  // The lambda runs in a child process and its exit code comes back, or nothing if the child did
  // not end normally; each return value in the lambda tells the parent which check went wrong.
  const std::optional<int> code = testsupport::ExitCodeInChild([&] {
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of ending the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // An 8-byte size limit is far below the 1016 bytes the new file needs: 8 for the type line, 6
    // for the size line and 1002 for the data line.
    const rlimit limit{8, 8};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    try {
      registry_.WriteString("v", std::string(1000, 'n'));
    } catch (const EFCreateError& error) {
      const bool namesFileAndReason = error.Message() == "Cannot create file \"" +
                                                             registry_.GetValueFileName("v") +
                                                             "\". File too large";
      return namesFileAndReason ? 0 : 2;
    } catch (...) {
      return 4;
    }
    return 1;
  });
  ASSERT_TRUE(code.has_value()) << "the child did not end normally";
  EXPECT_EQ(*code, 0) << "1: no error, 2: wrong message, 3: setrlimit, 4: other";
  // In the parent, the old file is byte-for-byte unchanged and nothing else is left in Key.
  EXPECT_EQ(ReadWholeFile(ValueFile("v")), old);
  EXPECT_EQ(NamesIn(root_.Path() / "Key"), std::vector<std::string>{"v.rgf"});
}

TEST_F(VelmRegFolderValues, ValuesReadBackThroughTheirReaders) {
  registry_.WriteString("s", "text with = and \\");
  // Writing -2147483647 - 1 gives the smallest 32-bit integer without a literal that does not fit
  // in int.
  registry_.WriteInteger("i", -2147483647 - 1);
  registry_.WriteFloat("f", -1234.5678);
  EXPECT_EQ(registry_.ReadString("s"), "text with = and \\");
  EXPECT_EQ(registry_.ReadInteger("i"), -2147483647 - 1);
  EXPECT_EQ(registry_.ReadFloat("f"), -1234.5678);
  EXPECT_EQ(registry_.GetDataType("s"), rsdString);
  EXPECT_EQ(registry_.GetDataType("i"), rsdInteger);
  EXPECT_EQ(registry_.GetDataType("f"), rsdFloat);
  // ReadDataAsString returns the data line as stored, here the float's text with the point set in
  // SetUp.
  EXPECT_EQ(registry_.ReadDataAsString("f"), "-1234.5678");

  // A float written under a comma reads back under a point, and the other way round.
  FormatSettings::SetDecimalSeparator(',');
  registry_.WriteFloat("comma", 2.75);
  FormatSettings::SetDecimalSeparator('.');
  // The float reader accepts either separator, whatever the current setting is.
  EXPECT_EQ(registry_.ReadFloat("comma"), 2.75);
  FormatSettings::SetDecimalSeparator(',');
  EXPECT_EQ(registry_.ReadFloat("f"), -1234.5678);
}

TEST_F(VelmRegFolderValues, FloatTextBeyondTheDoubleRangeRaisesOverflow) {
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    std::string data;
    std::optional<double> value;  // empty: "Floating point overflow"
  };
  // 1E400 is beyond the double range and overflows, while 1E-400 underflows to zero without an
  // error.
  const std::vector<Case> cases = {
      {"1E400", std::nullopt},
      {"-1E400", std::nullopt},
      {"1E-400", 0.0},  // too small for a double reads as zero
      {"-1E-400", -0.0},
      {"1.7976931348623157E308", kMax},  // the largest double to 17 digits
      {"-1.7976931348623157E308", -kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    WriteBytes(ValueFile("v"), "Float\r\n8\r\n" + c.data + "\r\n");
    if (c.value)
      EXPECT_EQ(registry_.ReadFloat("v"), *c.value);
    else
      ExpectFloatOverflow("v");
  }
}

// Fifteen digits round the largest double up past itself, so its written text
// does not read back: the reader refuses it rather than give infinity.
TEST_F(VelmRegFolderValues, LargestDoubleDoesNotReadBack) {
  constexpr double kMax = std::numeric_limits<double>::max();
  for (const double value : {kMax, -kMax}) {
    SCOPED_TRACE(value);
    registry_.WriteFloat("max", value);
    // Fifteen significant digits round 1.7976931348623157E308 up to 1.79769313486232E308, which is
    // above the largest double.
    EXPECT_EQ(ReadWholeFile(ValueFile("max")),
              std::string("Float\r\n8\r\n") + (value < 0 ? "-" : "") + "1.79769313486232E308\r\n");
    ExpectFloatOverflow("max");
  }
}

TEST_F(VelmRegFolderValues, MissingValues) {
  // A missing value reads as an empty string, so the integer and float readers fail while parsing
  // that empty text, while GetDataType reports the missing file itself.
  EXPECT_EQ(registry_.ReadString("missing"), "");
  EXPECT_EQ(registry_.ReadDataAsString("missing"), "");
  try {
    registry_.ReadInteger("missing");
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), "'' is not a valid integer value");
  }
  EXPECT_THROW(registry_.ReadFloat("missing"), EConvertError);
  try {
    registry_.GetDataType("missing");
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Message(), "File not found");
  }
  // A folder with the value file's name is no value either.
  std::filesystem::create_directory(ValueFile("dir"));
  EXPECT_EQ(registry_.ReadString("dir"), "");
  EXPECT_THROW(registry_.GetDataType("dir"), EInOutError);
}

TEST_F(VelmRegFolderValues, TypedReadersCheckTheStoredType) {
  registry_.WriteInteger("number", 7);
  try {
    // Typed readers compare the stored type with the one they expect and throw a store exception
    // naming both. ReadDataAsString, and ReadData given rsdUnknown, accept any type.
    registry_.ReadString("number");
    ADD_FAILURE() << "no exception";
  } catch (const EVelmRegFolderException& error) {
    EXPECT_EQ(
        error.Message(),
        "TVelmRegFolder.ReadData: Expected DataType ofrsdString found DataType of rsdInteger");
  }
  EXPECT_EQ(registry_.ReadDataAsString("number"), "7");
  EXPECT_EQ(registry_.ReadData("number", rsdUnknown), "7");

  registry_.WriteString("text", "7");
  // The stored text would parse as a number, but the type check comes first.
  EXPECT_THROW(registry_.ReadInteger("text"), EVelmRegFolderException);
  EXPECT_THROW(registry_.ReadFloat("text"), EVelmRegFolderException);
  EXPECT_THROW(registry_.ReadData("text", rsdDate), EVelmRegFolderException);
}

TEST_F(VelmRegFolderValues, TypeLinesMatchMemberNamesIgnoringCaseOnly) {
  struct Case {
    std::string typeLine;
    std::optional<TVelmRegFolderDataType> member;
  };
  // Only member names without the rsd prefix match, in any letter case; blanks, the prefix, a
  // shortened name or non-ASCII bytes make a line name no type.
  const std::vector<Case> cases = {
      {"String", rsdString},     {"STRING", rsdString},
      {"string", rsdString},     {"Integer", rsdInteger},
      {"float", rsdFloat},       {"DATE", rsdDate},
      {"Binary", rsdBinary},     {"unknown", rsdUnknown},
      {"String ", std::nullopt}, {" String", std::nullopt},
      {"", std::nullopt},        {"rsdString", std::nullopt},
      {"Str", std::nullopt},     {"Stri\xc3\xb1g", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.typeLine + "'");
    WriteBytes(ValueFile("v"), c.typeLine + "\r\n1\r\nx\r\n");
    // Both outputs start with values no case expects, which shows TryGetDataType sets them every
    // time: the raw line always, and rsdUnknown as the type when no name matches.
    TVelmRegFolderDataType type = rsdBinary;
    std::string line = "stale";
    EXPECT_EQ(registry_.TryGetDataType("v", type, line), c.member.has_value());
    EXPECT_EQ(type, c.member.value_or(rsdUnknown));
    EXPECT_EQ(line, c.typeLine);
    if (c.member) {
      EXPECT_EQ(registry_.GetDataType("v"), *c.member);
    } else {
      try {
        registry_.GetDataType("v");
        ADD_FAILURE() << "no exception";
      } catch (const EVelmRegFolderException& error) {
        EXPECT_EQ(error.Message(),
                  "TVelmRegFolder.GetDataType: Type line \"" + c.typeLine + "\" names no DataType");
      }
      // No expected type can match it; with none expected the data is still there.
      for (const auto expected : {rsdString, rsdInteger, rsdFloat, rsdDate, rsdBinary}) {
        try {
          registry_.ReadData("v", expected);
          ADD_FAILURE() << "no exception";
        } catch (const EVelmRegFolderException& error) {
          // The message builds the found type by putting rsd in front of the raw type line, so a
          // line that names no type appears as written.
          EXPECT_EQ(error.Message(), "TVelmRegFolder.ReadData: Expected DataType of" +
                                         DataTypeMemberName(expected) + " found DataType of rsd" +
                                         c.typeLine);
        }
      }
      EXPECT_EQ(registry_.ReadDataAsString("v"), "x");
    }
  }
}

TEST_F(VelmRegFolderValues, LinesAreReadByTheLineRules) {
  struct Case {
    std::string what;
    std::string bytes;
    std::string typeLine;
    std::string data;
  };
  const std::string longText(100000, 'L');
  // Lines end at LF, at CR LF or at the end of the file; a CR not followed by LF is dropped, and a
  // Ctrl-Z byte ends the line it is in. The size line is ignored and the data is the third line
  // only, so a stored line break cuts the value short, while a line of 100000 bytes and bytes such
  // as NUL, 0xff, tab and blank are kept whole.
  const std::vector<Case> cases = {
      {"LF only", "String\n3\nabc\n", "String", "abc"},
      {"no final line end", "String\r\n3\r\nabc", "String", "abc"},
      {"lone CR dropped", "Str\ring\r\n3\r\na\rb\r\r\n", "String", "ab"},
      {"CR at the end", "String\r\n3\r\nab\r", "String", "ab"},
      {"Ctrl-Z ends the text",
       "String\r\n3\r\nab\x1a"
       "cd\r\nmore\r\n",
       "String", "ab"},
      {"Ctrl-Z in the type line", "String\x1a junk\r\n3\r\nv\r\n", "String", "v"},
      {"only the type line", "Integer\r\n", "Integer", ""},
      {"type line without end", "Float", "Float", ""},
      {"empty file", "", "", ""},
      {"size line ignored", "String\r\nnot a number\r\nv\r\n", "String", "v"},
      {"empty size line", "String\r\n\r\nv\r\n", "String", "v"},
      {"line break in the data", "String\r\n4\r\na\r\nb\r\n", "String", "a"},
      {"long line", "String\r\n100000\r\n" + longText + "\r\n", "String", longText},
      {"bytes kept", std::string("String\r\n3\r\n\0\xff\t \r\n", 16), "String",
       std::string("\0\xff\t ", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(ValueFile("v"), c.bytes);
    TVelmRegFolderDataType type;
    std::string line;
    // The return value is not checked here; only the raw type line is compared.
    registry_.TryGetDataType("v", type, line);
    EXPECT_EQ(line, c.typeLine);
    EXPECT_EQ(registry_.ReadDataAsString("v"), c.data);
  }
  // A string written with a line break reads back up to it.
  registry_.WriteString("broken", "first\r\nsecond");
  EXPECT_EQ(registry_.ReadString("broken"), "first");
}

TEST_F(VelmRegFolderValues, ReadIntegerAcceptsThePlatformsIntegerForms) {
  struct Case {
    std::string data;
    std::int32_t value;
  };
  // Leading blanks, a plus sign, and both the $ and 0x hexadecimal prefixes are accepted: $FF
  // gives 255 and 0x10 gives 16.
  const std::vector<Case> cases = {{"  42", 42}, {"+7", 7}, {"$FF", 255}, {"0x10", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    WriteBytes(ValueFile("v"), "Integer\r\n4\r\n" + c.data + "\r\n");
    EXPECT_EQ(registry_.ReadInteger("v"), c.value);
  }
  // A trailing blank, unlike a leading one, makes the text invalid.
  WriteBytes(ValueFile("v"), "Integer\r\n4\r\n42 \r\n");
  EXPECT_THROW(registry_.ReadInteger("v"), EConvertError);
}

// Value names ignore case; what other programs do to the folder between two
// writes must count, also after the store has looked at the folder before.
TEST_F(VelmRegFolderValues, WritesFindTheSpellingOnDiskWhateverHappenedBefore) {
  const auto key = root_.Path() / "Key";
  registry_.WriteInteger("First", 1);  // the store has now looked at the folder
  WriteBytes(key / "other.rgf", "Integer\r\n4\r\n0\r\n");
  // A file added after the store has looked at the folder is still found: OTHER writes into
  // other.rgf instead of creating OTHER.rgf.
  registry_.WriteInteger("OTHER", 2);
  EXPECT_EQ(ReadWholeFile(key / "other.rgf"), "Integer\r\n4\r\n2\r\n");
  EXPECT_EQ(registry_.ReadInteger("Other"), 2);

  std::filesystem::rename(key / "other.rgf", key / "Renamed.rgf");
  // After the rename, renamed matches Renamed.rgf, while Other now matches nothing and so creates
  // Other.rgf in its own spelling. Likewise FIRST creates FIRST.rgf once First.rgf has been
  // removed.
  registry_.WriteInteger("renamed", 3);
  registry_.WriteInteger("Other", 4);
  std::filesystem::remove(key / "First.rgf");
  registry_.WriteInteger("FIRST", 5);
  EXPECT_EQ(NamesIn(key), (std::vector<std::string>{"FIRST.rgf", "Other.rgf", "Renamed.rgf"}));
  EXPECT_EQ(ReadWholeFile(key / "Renamed.rgf"), "Integer\r\n4\r\n3\r\n");

  // The key's folder replaced, once itself and once through its parent.
  std::filesystem::remove_all(key);
  WriteBytes(key / "first.rgf", "Integer\r\n4\r\n0\r\n");
  // The new folder holds first.rgf, and the write must find that file rather than rely on a
  // spelling seen in the old folder.
  registry_.WriteInteger("First", 6);
  EXPECT_EQ(NamesIn(key), std::vector<std::string>{"first.rgf"});

  // Moving the root away and making a new folder at the same path replaces the key through its
  // parent, and the write must still find FIRST.rgf in the new folder.
  std::filesystem::rename(root_.Path(), root_.Path().string() + ".old");
  WriteBytes(key / "FIRST.rgf", "Integer\r\n4\r\n0\r\n");
  registry_.WriteInteger("first", 7);
  std::filesystem::remove_all(root_.Path().string() + ".old");
  EXPECT_EQ(NamesIn(key), std::vector<std::string>{"FIRST.rgf"});
  EXPECT_EQ(registry_.ReadInteger("First"), 7);

  // Two spellings on disk: the exact one wins, else the first in byte order.
  WriteBytes(key / "first.rgf", "Integer\r\n4\r\n0\r\n");
  // With first.rgf and FIRST.rgf both present, first matches exactly. First matches neither
  // exactly, so it takes FIRST.rgf, which sorts first in byte order.
  registry_.WriteInteger("first", 8);
  registry_.WriteInteger("First", 9);
  EXPECT_EQ(ReadWholeFile(key / "first.rgf"), "Integer\r\n4\r\n8\r\n");
  EXPECT_EQ(ReadWholeFile(key / "FIRST.rgf"), "Integer\r\n4\r\n9\r\n");
}

// Many stores at once (the settings loader keeps one per record) each find
// their values; none runs out of what the system gives a process.
TEST_F(VelmRegFolderValues, ManyStoresFindValuesIgnoringCase) {
  // Each of the 300 stores has its own subfolder. Writing a name that is not on disk makes each
  // store look at its folder, and the later read must still find v.rgf when asked for V.
  std::vector<TVelmRegFolder> stores(300);
  for (std::size_t i = 0; i < stores.size(); ++i) {
    const std::string folder = "K" + std::to_string(i);
    stores[i].SetRootFolder(root_.Win() + folder);
    WriteBytes(root_.Path() / folder / "v.rgf", "Integer\r\n4\r\n" + std::to_string(i) + "\r\n");
    stores[i].WriteInteger("new", 1);  // a name not on disk: the folder is looked at
  }
  for (std::size_t i = 0; i < stores.size(); ++i)
    EXPECT_EQ(stores[i].ReadInteger("V"), static_cast<std::int32_t>(i));
}

// The key's folder gets another spelling while the key is open: reads and
// writes follow it, and no second folder appears.
TEST_F(VelmRegFolderValues, KeyFolderRenamedWhileOpen) {
  registry_.WriteInteger("v", 1);
  EXPECT_EQ(registry_.ReadInteger("v"), 1);
  // Each rename changes only letter case, so the open key still resolves, and both reads and
  // writes follow the new spelling.
  std::filesystem::rename(root_.Path() / "Key", root_.Path() / "KEY");
  EXPECT_EQ(registry_.ReadInteger("v"), 1);
  EXPECT_EQ(registry_.GetDataType("v"), rsdInteger);
  registry_.WriteInteger("w", 2);
  std::filesystem::rename(root_.Path() / "KEY", root_.Path() / "key");
  registry_.WriteInteger("v", 3);
  // Only the renamed folder key remains; it holds both values, and v has been overwritten with 3.
  EXPECT_EQ(NamesIn(root_.Path()), std::vector<std::string>{"key"});
  EXPECT_EQ(NamesIn(root_.Path() / "key"), (std::vector<std::string>{"v.rgf", "w.rgf"}));
  EXPECT_EQ(ReadWholeFile(root_.Path() / "key" / "v.rgf"), "Integer\r\n4\r\n3\r\n");
}

}  // namespace
