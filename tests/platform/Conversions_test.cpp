/*
 * Checks the text and number conversions: integer parsing and printing, float formatting,
 * narrowing a long double to a double, encoding dates and times as day counts, and turning a
 * date-time into text. The fixture fixes the decimal, date and time separators, so the expected
 * strings do not depend on the machine. Some tests change a separator for each case, which shows
 * that formatting reads the current setting at each call. Each case table runs in a loop under
 * SCOPED_TRACE, so a failure names the input that caused it.
 */
#include "platform/Conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"

namespace {

using namespace Conversions;

// Every test starts from ".", "/" and ":" and leaves the settings as it found them.
class ConversionsTest : public ::testing::Test {
 protected:
  // Fixed separators make every expected string independent of the machine's locale.
  void SetUp() override {
    FormatSettings::SetDecimalSeparator('.');
    FormatSettings::SetDateSeparator('/');
    FormatSettings::SetTimeSeparator(':');
  }
  void TearDown() override {
    FormatSettings::SetDecimalSeparator(decimal_);
    FormatSettings::SetDateSeparator(date_);
    FormatSettings::SetTimeSeparator(time_);
  }

 private:
  // These are read when gtest constructs the fixture, which happens before SetUp, so TearDown
  // restores the caller's settings and not the fixed ones.
  char decimal_ = FormatSettings::DecimalSeparator();
  char date_ = FormatSettings::DateSeparator();
  char time_ = FormatSettings::TimeSeparator();
};

TEST_F(ConversionsTest, IntToStrWritesPlainDecimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-5), "-5");
  EXPECT_EQ(IntToStr(1000000), "1000000");
  // The extremes show that no sign or digit is lost: the minimum prints all ten digits after its
  // minus sign.
  EXPECT_EQ(IntToStr(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(IntToStr(std::numeric_limits<std::int32_t>::max()), "2147483647");
}

TEST_F(ConversionsTest, StrToIntAcceptsDecimalAndHex) {
  struct Case {
    std::string text;
    std::int32_t expected;
  };
  // A sign may come before a hex prefix, and the prefix can be $, x or 0x in either case. Leading
  // spaces are skipped, but tabs are not, as the rejected "\t5" shows.
  const std::vector<Case> cases = {
      {"0", 0},
      {"42", 42},
      {"   -42", -42},
      {"+7", 7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"$FF", 255},
      {"$ff", 255},
      {"x1A", 26},
      {"X1a", 26},
      {"0x10", 16},
      {"0X10", 16},
      {"$000000001", 1},
      // Hex gives the 32-bit pattern; a sign negates the signed value.
      {"$7FFFFFFF", 2147483647},
      {"$80000000", std::numeric_limits<std::int32_t>::min()},
      {"0xFFFFFFFF", -1},
      {"-$1", -1},
      {"-$FFFFFFFF", 1},
      {"  +$10", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToInt(c.text), c.expected);
  }
}

TEST_F(ConversionsTest, StrToIntRejectsWithTheTextInTheMessage) {
  // Inputs with trailing spaces, tabs, doubled or detached signs, a prefix with no digits, nine
  // hex digits, or a decimal value outside the int32 range are each expected to be refused.
  const std::vector<std::string> texts = {"",
                                          " ",
                                          "-",
                                          "+",
                                          "2147483648",
                                          "-2147483649",
                                          "$",
                                          "0x",
                                          "x",
                                          "$100000000",
                                          "12 ",
                                          "1 2",
                                          "\t5",
                                          "5\t",
                                          "+-5",
                                          "--5",
                                          "- 5",
                                          "1.0",
                                          "abc",
                                          "$G",
                                          "0x-1",
                                          "1e3",
                                          "99999999999999999999"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Only EConvertError is caught, so any other exception type escapes and gtest reports the test
    // as failed.
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& error) {
      // The message quotes the input exactly as given, so an empty input gives '' inside the
      // message.
      EXPECT_EQ(error.Message(), "'" + text + "' is not a valid integer value");
    }
  }
}

TEST_F(ConversionsTest, FloatToStrUsesTheGeneralFormat) {
  struct Case {
    double value;
    char separator;
    std::string expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // At most 15 significant digits are printed. Scientific form starts when the exponent is below
  // -4 or reaches 15: 0.0001 stays fixed, 0.00001 becomes 1E-5, and 1e15 needs 16 digits before
  // the point, so it becomes 1E15. Negative zero prints without its sign, while -NAN keeps it.
  const std::vector<Case> cases = {
      {0.5, '.', "0.5"},
      {0.5, ',', "0,5"},
      {-0.5, '.', "-0.5"},
      {0.0, '.', "0"},
      {-0.0, '.', "0"},
      {100.0, '.', "100"},
      {2.25, ',', "2,25"},
      {1.0 / 3.0, '.', "0.333333333333333"},
      {1.0 / 3.0, ',', "0,333333333333333"},
      {2.0 / 3.0, '.', "0.666666666666667"},
      {0.0001, '.', "0.0001"},
      {0.00001, '.', "1E-5"},
      {0.000099999999999999999, '.', "0.0001"},  // rounds up into fixed notation
      {0.00012345, ',', "0,00012345"},
      {1.5e-7, ',', "1,5E-7"},
      {1e20, '.', "1E20"},
      {-1.5e300, '.', "-1.5E300"},
      {123456789012345.0, '.', "123456789012345"},
      {1e15, '.', "1E15"},
      {999999999999999.9, '.', "1E15"},  // 15 digits round to 16 before the point
      {1234.5678, '.', "1234.5678"},
      {1.23456789012345678, '.', "1.23456789012346"},
      {std::numeric_limits<double>::max(), '.', "1.79769313486232E308"},
      {std::numeric_limits<double>::denorm_min(), '.', "4.94065645841247E-324"},
      {inf, '.', "INF"},
      {-inf, '.', "-INF"},
      {nan, '.', "NAN"},
      {-nan, '.', "-NAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The separator is changed inside the loop, so each case also checks that FloatToStr reads the
    // setting at call time.
    FormatSettings::SetDecimalSeparator(c.separator);
    EXPECT_EQ(FloatToStr(c.value), c.expected);
  }
}

// The double range ends at the largest double itself: the next extended value
// above it overflows, although rounding to the nearest double would take it back.
TEST_F(ConversionsTest, ExtendedToDoubleRaisesBeyondTheDoubleRange) {
  // kMax is exactly the largest double, held in the wider type. justAbove is the next long double
  // toward infinity.
  constexpr long double kMax = std::numeric_limits<double>::max();
  const long double justAbove = std::nextafter(kMax, std::numeric_limits<long double>::infinity());
  struct Case {
    long double value;
    std::optional<double> expected;  // empty: "Floating point overflow"
  };
  const std::vector<Case> cases = {
      {0.5L, 0.5},
      {kMax, std::numeric_limits<double>::max()},
      {-kMax, -std::numeric_limits<double>::max()},
      {1e-400L, 0.0},  // too small for a double is no error
      {-1e-400L, -0.0},
      {justAbove, std::nullopt},
      {-justAbove, std::nullopt},
      {1e400L, std::nullopt},
      {-1e400L, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value);
    if (c.expected) {
      const double result = ExtendedToDouble(c.value);
      EXPECT_EQ(result, *c.expected);
      // EXPECT_EQ treats -0.0 as equal to 0.0, so the sign bit is checked separately to show that
      // -1e-400L underflows to negative zero.
      EXPECT_EQ(std::signbit(result), std::signbit(*c.expected));
      continue;
    }
    // Cases with no expected value must throw; if the call returns, the case records a failure.
    try {
      ExtendedToDouble(c.value);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), "Floating point overflow");
    }
  }
}

// Day 0 is 1899-12-30, so 1900-01-01 is day 2 and earlier dates are negative, down to -693593 for
// 0001-01-01.
TEST_F(ConversionsTest, EncodeDateCountsDaysFromTheOrigin) {
  struct Case {
    std::uint16_t year, month, day;
    double expected;
  };
  const std::vector<Case> cases = {
      {1899, 12, 30, 0},    {1899, 12, 29, -1}, {1900, 1, 1, 2},         {2024, 3, 2, 45353},
      {2000, 2, 29, 36585}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.expected);
  }
}

TEST_F(ConversionsTest, EncodeDateAndTimeRejectWhatDoesNotExist) {
  struct Case {
    std::uint16_t a, b, c;
  };
  // The rejected dates are: 30 February, 29 February in 2019 and in 1900 (a century year not
  // divisible by 400), 31 April, months 0 and 13, day 0, and years 0 and 10000, which lie outside
  // 1..9999.
  const std::vector<Case> dates = {{2020, 2, 30}, {2019, 2, 29}, {1900, 2, 29},
                                   {2021, 4, 31}, {2021, 0, 1},  {2021, 13, 1},
                                   {2021, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
  for (const Case& d : dates) {
    SCOPED_TRACE(std::to_string(d.a) + "-" + std::to_string(d.b) + "-" + std::to_string(d.c));
    EXPECT_THROW(EncodeDate(d.a, d.b, d.c), EConvertError);
  }
  // Each time field has its own upper bound: hours below 24, minutes and seconds below 60,
  // milliseconds below 1000.
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  // A time is a fraction of a day: 6 hours is 6/24 = 0.25, and the last millisecond of a day is
  // 86399999 of 86400000.
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
}

TEST_F(ConversionsTest, DateTimeToValueTextCutsTheSeconds) {
  struct Case {
    double dateTime;
    char dateSeparator, timeSeparator;
    std::string expected;
  };
  const double march2 = EncodeDate(2024, 3, 2);
  // The text is month/day/year, then hours, minutes and seconds, each zero-padded, with
  // milliseconds dropped. In the rounding cases, 86399999.7 ms rounds to a full day and moves the
  // date to 03/03. EncodeDate(1,1,1) - 0.5 is -693593.5, which keeps day -693593, and its 0.5
  // reads as 12:00:00.
  const std::vector<Case> cases = {
      {march2 + EncodeTime(14, 5, 9, 700), '/', ':', "03/02/2024 14:05:09"},
      {march2 + EncodeTime(14, 5, 9, 700), '.', ':', "03.02.2024 14:05:09"},
      {march2 + EncodeTime(14, 5, 9, 700), '-', '.', "03-02-2024 14.05.09"},
      {0.0, '/', ':', "12/30/1899 00:00:00"},
      // Before the origin the whole days count back, the fraction stays the time of day.
      {-1.25, '/', ':', "12/29/1899 06:00:00"},
      {-0.25, '/', ':', "12/30/1899 06:00:00"},
      // Taken to the nearest millisecond first: 09.9996 s is 10.000 s.
      {march2 + (50709999.6 / 86400000.0), '/', ':', "03/02/2024 14:05:10"},
      {march2 + (86399999.7 / 86400000.0), '/', ':', "03/03/2024 00:00:00"},
      {march2 + EncodeTime(23, 59, 59, 999), '/', ':', "03/02/2024 23:59:59"},
      {EncodeDate(2000, 2, 29), '/', ':', "02/29/2000 00:00:00"},
      {EncodeDate(1, 1, 1), '/', ':', "01/01/0001 00:00:00"},
      {EncodeDate(1, 1, 1) - 0.5, '/', ':', "01/01/0001 12:00:00"},
      {EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999), '/', ':', "12/31/9999 23:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    FormatSettings::SetDateSeparator(c.dateSeparator);
    FormatSettings::SetTimeSeparator(c.timeSeparator);
    EXPECT_EQ(DateTimeToValueText(c.dateTime), c.expected);
  }
}

// The rejected values lie one day outside 0001-01-01..9999-12-31, far beyond that range, or are
// not finite.
TEST_F(ConversionsTest, DateTimeToValueTextRejectsDatesOutsideTheCalendar) {
  const std::vector<double> values = {EncodeDate(1, 1, 1) - 1.0, EncodeDate(9999, 12, 31) + 1.0,
                                      1e300, std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN()};
  for (const double value : values) {
    SCOPED_TRACE(value);
    EXPECT_THROW(DateTimeToValueText(value), EConvertError);
  }
}

}  // namespace
