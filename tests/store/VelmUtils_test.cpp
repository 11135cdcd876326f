/*
 * Checks the store's string helpers, its float parser and its file helpers against tables of
 * inputs and expected results. Each table test loops over its cases under SCOPED_TRACE, so a
 * failing case names its input. The float tests share a fixture that holds a FormatSettingsGuard
 * for each test. Each case sets the current and locale separators through FormatSettingsGuard::Use
 * before parsing. File tests make a TempFolder, name files to the helpers through folder.Win() and
 * check the result on disk through folder.Path().
 */
#include "store/VelmUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "tests/store/StoreTestSupport.h"

namespace {

using storetest::FormatSettingsGuard;
using storetest::TempFolder;

TEST(AddTrailingChar, TrimsAndAddsTheCharacterOnce) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"C:\\Data", "C:\\Data\\"},
      {"C:\\", "C:\\"},
      {" C:\\Data\\ ", "C:\\Data\\"},
      {"\t\r\nC:\\Data\x01", "C:\\Data\\"},
      {"", ""},
      {" \t ", ""},
      {"C:/Data/", "C:/Data/\\"},
      {"x\x7f", "x\x7f\\"},            // 127 is no blank
      {"x\xa0", "x\xa0\\"},            // nor is the no-break space
      {std::string("a\0", 2), "a\\"},  // byte 0 is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AddTrailingChar(c.text, '\\'), c.expected);
  }
  // The appended character is the argument, so with '/' the result is "key/".
  EXPECT_EQ(AddTrailingChar(" key", '/'), "key/");
}

TEST(StripTrailingSlashes, TrimsOnceThenDropsSlashes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Trimming happens once, before the slashes go: "x \\" keeps the blank that dropping the
  // backslash uncovers. Both slash kinds are dropped, so "C:\\Data\\\\/" becomes "C:\\Data".
  const std::vector<Case> cases = {
      {"C:\\Data\\\\/", "C:\\Data"},  {"C:\\", "C:"}, {"\\", ""},     {"x \\", "x "},
      {"  C:\\Data\\  ", "C:\\Data"}, {"", ""},       {"abc", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StripTrailingSlashes(c.text), c.expected);
  }
}

TEST(SplitAtFirst, SplitsAtTheFirstExactMatch) {
  struct Case {
    std::string text;
    std::string separator;
    std::string left;
    std::string right;
  };
  // Matching is exact and case-sensitive, so "x" is not found in "aXb". When there is no match,
  // including an empty or longer separator, the whole text goes left and the right is empty. Only
  // the first of several matches splits.
  const std::vector<Case> cases = {
      {"Name=C:\\A=B", "=", "Name", "C:\\A=B"},
      {"=abc", "=", "", "abc"},
      {"abc=", "=", "abc", ""},
      {"abc", "=", "abc", ""},
      {"", "=", "", ""},
      {"aXb", "x", "aXb", ""},
      {"a=b", "", "a=b", ""},
      {"ab", "abc", "ab", ""},
      {"a::b::c", "::", "a", "b::c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + c.separator);
    // Prefilled so that each case proves both outputs are overwritten, even with empty strings.
    std::string left = "stale";
    std::string right = "stale";
    SplitAtFirst(c.text, c.separator, left, right);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
}

TEST(SplitAtFirst, OutputMayBeTheInput) {
  std::string text = "key=value";
  std::string right;
  // The text is also the left output; right must still come out as "value" once left is
  // overwritten.
  SplitAtFirst(text, "=", text, right);
  EXPECT_EQ(text, "key");
  EXPECT_EQ(right, "value");
}

// current is the separator set as current; locale is what the locale query reports.
struct FloatCase {
  std::string text;
  char current;
  std::optional<char> locale;           // std::nullopt: the locale query fails
  std::optional<long double> expected;  // std::nullopt: EConvertError
};

class StrToFloatAnyLocaleTest : public ::testing::Test {
 protected:
  // The case's value or error, and the current separator as it was.
  static void ExpectParsed(const FloatCase& c) {
    FormatSettingsGuard::Use(c.current, c.locale);
    if (c.expected) {
      EXPECT_EQ(StrToFloatAnyLocale(c.text), *c.expected);
    } else {
      EXPECT_THROW(StrToFloatAnyLocale(c.text), EConvertError);
    }
    // The current separator must be as set after every case, whether it parsed or threw.
    EXPECT_EQ(FormatSettings::DecimalSeparator(), c.current);
  }

  FormatSettingsGuard guard_;
};

TEST_F(StrToFloatAnyLocaleTest, ReadsEitherSeparator) {
  // "3.5 " shows that a trailing blank passes only through the locale's separator. It reads 3.5
  // with locale '.' but fails when both separators are ','.
  const std::vector<FloatCase> cases = {
      // Both separators a point.
      {"3.5", '.', '.', 3.5L},
      {"3,5", '.', '.', 3.5L},
      {"-1.25E+3", '.', '.', -1250.0L},
      {"1.5 ", '.', '.', 1.5L},
      {"   1.5   ", '.', '.', 1.5L},
      {"1,234.5", '.', '.', std::nullopt},
      // Both a comma.
      {"3,5", ',', ',', 3.5L},
      {"3.5", ',', ',', 3.5L},  // by the locale-free form
      {"3.5 ", ',', ',', std::nullopt},
      {"1,234.5", ',', ',', std::nullopt},
      // One of each: the locale's separator is tried second, with trailing spaces allowed.
      {"3.5 ", ',', '.', 3.5L},
      {"3,5 ", '.', ',', 3.5L},
      // A failing locale query stands for the point.
      {"3.5 ", ',', std::nullopt, 3.5L},
      // A separator that is neither point nor comma.
      {"2;5", ';', '.', 2.5L},
      {"2;5", '.', ';', 2.5L},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE("'" + c.text + "' current " + c.current + " locale " +
                 (c.locale ? std::string(1, *c.locale) : std::string("failing")));
    ExpectParsed(c);
  }
}

// These cases show that a tab is no blank, an empty exponent counts as 0 and a mantissa may be
// missing. Underflow gives 0, while a value beyond the extended range is an error.
TEST_F(StrToFloatAnyLocaleTest, FollowsTheGrammarOfBothForms) {
  const std::vector<FloatCase> cases = {
      {".", '.', '.', 0.0L},
      {"5.", '.', '.', 5.0L},
      {"-.5", '.', '.', -0.5L},
      {"+2", '.', '.', 2.0L},
      {"1E", '.', '.', 1.0L},  // an exponent without digits is 0
      {"1e+ ", '.', '.', 1.0L},
      {"E5", '.', '.', 0.0L},  // the locale-free form allows a missing mantissa
      {"+E5", '.', '.', 0.0L},
      {"1E0000000000002", '.', '.', 100.0L},
      {"12.5e-1", '.', '.', 1.25L},
      {"1E500", '.', '.', 1e500L},
      {"1E4932", '.', '.', 1e4932L},
      {"1E-5000", '.', '.', 0.0L},  // too small is no error
      {"1E400", '.', '.', 1e400L},  // beyond double, within extended
      {"", '.', '.', std::nullopt},
      {"   ", '.', '.', std::nullopt},
      {"-", '.', '.', std::nullopt},
      {"+ 1", '.', '.', std::nullopt},
      {"\t1", '.', '.', std::nullopt},
      {"1\t", '.', '.', std::nullopt},
      {"1.2.3", '.', '.', std::nullopt},
      {"1E5000", '.', '.', std::nullopt},  // beyond the extended range
      {"1E99999", '.', '.', std::nullopt},
      {"1E+-2", '.', '.', std::nullopt},
      {"0x10", '.', '.', std::nullopt},
      {"INF", '.', '.', std::nullopt},
      {"1 000", '.', '.', std::nullopt},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    ExpectParsed(c);
  }
}

TEST_F(StrToFloatAnyLocaleTest, ComputesInExtendedPrecision) {
  FormatSettingsGuard::Use('.', '.');
  EXPECT_EQ(StrToFloatAnyLocale("0.1"), 0.1L);
  EXPECT_EQ(StrToFloatAnyLocale("3.14159265358979323846"), 3.14159265358979323846L);
  // 0.1 widened from double differs from 0.1 read as long double, so the parse does not go through
  // double.
  EXPECT_NE(StrToFloatAnyLocale("0.1"), static_cast<long double>(0.1));
}

TEST_F(StrToFloatAnyLocaleTest, ErrorQuotesTheTextAsPassedAndRestoresTheSeparator) {
  const std::vector<std::string> texts = {"", "abc", " 1,2,3 "};
  for (const char current : {'.', ','}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE("'" + text + "'");
      // The locale is set to the other separator so that both forms are tried before the error.
      FormatSettingsGuard::Use(current, current == '.' ? ',' : '.');
      try {
        StrToFloatAnyLocale(text);
        ADD_FAILURE() << "accepted";
      } catch (const EConvertError& error) {
        // The message quotes the text unchanged, blanks included: " 1,2,3 " appears as given.
        EXPECT_EQ(error.Message(), text + " is not a valid floating point Value.");
      }
      EXPECT_EQ(FormatSettings::DecimalSeparator(), current);
    }
  }
}

TEST(ForceDeleteFile, DeletesReadOnlyFilesAndIgnoresTheRest) {
  const TempFolder folder;
  const auto file = folder.Path() / "locked.rgf";
  storetest::WriteBytes(file, "x");
  storetest::MakeReadOnly(file);
  // The file is read-only, yet the Windows-style name still deletes it.
  ForceDeleteFile(folder.Win() + "locked.rgf");
  EXPECT_FALSE(std::filesystem::exists(file));

  std::filesystem::create_directory(folder.Path() / "sub.rgf");
  // A folder is left in place, and neither it nor a missing name raises.
  EXPECT_NO_THROW(ForceDeleteFile(folder.Win() + "sub.rgf"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "sub.rgf"));
  EXPECT_NO_THROW(ForceDeleteFile(folder.Win() + "missing.rgf"));
  // The name is used as given: with blanks around it, it names no file.
  storetest::WriteBytes(file, "x");
  ForceDeleteFile(" " + folder.Win() + "locked.rgf");
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(ForceFolder, CreatesMissingParentsAndIgnoresBlankPaths) {
  const TempFolder folder;
  // Blanks at both ends and the trailing backslash are trimmed, and each missing level is made.
  ForceFolder("  " + folder.Win() + "One\\Two\\Three\\ \t");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "One" / "Two" / "Three"));
  ForceFolder(folder.Win() + "One\\Two\\Four");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "One" / "Two" / "Four"));
  EXPECT_NO_THROW(ForceFolder(" \t "));
  EXPECT_NO_THROW(ForceFolder(""));
  // Below a file nothing can be made; that is left for the next write to meet.
  storetest::WriteBytes(folder.Path() / "file", "x");
  // The parent is a file, so nothing is made, and still no exception reaches the caller.
  EXPECT_NO_THROW(ForceFolder(folder.Win() + "file\\sub\\"));
}

}  // namespace
