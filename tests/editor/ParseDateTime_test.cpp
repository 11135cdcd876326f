/*
 * Checks TfmMain::ParseDateTime, which turns text of the form month/day/year hour:minute:second
 * into a day count from 1899-12-30, with the time of day as the fraction. The first test traces
 * accepted texts to their numbers. The ParseDateTimeErrors fixture feeds refused texts and
 * compares each EConvertError message word for word. One error test changes the process-wide
 * separators, so TearDown sets them back for the tests after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/MainForm.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"

namespace {

// Days since 1899-12-30 of 2020-12-31.
constexpr double kLastDayOf2020 = 44196.0;
// One second as a fraction of a day, so 86399 * kSecond is 23:59:59.
constexpr double kSecond = 1.0 / 86400.0;

struct TParsed {
  const char* Text;
  double Expected;
};

TEST(ParseDateTime, ReadsTheFieldsAtTheirPositions) {
  // Worked numbers: 01/05/2020 is 361 days before 2020-12-31, so 44196 - 361 = 43835. 02/29/2024
  // is day 45351, and 06:00 adds 0.25. 12/29/1899 is day -1, and the quarter day makes it -1.25,
  // not -0.75.
  const std::vector<TParsed> cases = {
      {"12/31/2020 23:59:59", kLastDayOf2020 + 86399 * kSecond},
      {"12/31/2020", kLastDayOf2020},
      {"12.31.2020 23-59-59", kLastDayOf2020 + 86399 * kSecond},
      // Nothing after the seconds is looked at.
      {"12/31/2020 23:59:59.999 PM", kLastDayOf2020 + 86399 * kSecond},
      // A time field that is no integer counts as 0.
      {"12/31/2020 ab:30:00", kLastDayOf2020 + 1800 * kSecond},
      {"12/31/2020 12:xx:30", kLastDayOf2020 + (12 * 3600 + 30) * kSecond},
      {"12/31/2020 12:00", kLastDayOf2020 + 0.5},
      {"12/31/2020 1", kLastDayOf2020 + 3600 * kSecond},
      // The fields are the platform's integers: leading blanks and a sign pass.
      {" 1/ 5/2020", 43835.0},
      {"+1/+5/2020", 43835.0},
      {"02/29/2024 06:00:00", 45351.25},
      {"12/30/1899", 0.0},
      {"01/01/0001", -693593.0},
      {"12/31/9999 23:59:59", 2958465.0 + 86399 * kSecond},
      // Before the origin the time of day still counts forward from midnight.
      {"12/29/1899 06:00:00", -1.25},
  };
  for (const TParsed& c : cases) {
    SCOPED_TRACE(c.Text);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, since sums of kSecond are not exact.
    EXPECT_DOUBLE_EQ(TfmMain::ParseDateTime(c.Text), c.Expected);
  }
}

struct TRefused {
  const char* Text;
  const char* Message;
};

// TearDown puts back '/', ':' and '.', the separators that the messages of the other error tests
// are written with.
class ParseDateTimeErrors : public ::testing::Test {
 protected:
  void TearDown() override {
    FormatSettings::SetDateSeparator('/');
    FormatSettings::SetTimeSeparator(':');
    FormatSettings::SetDecimalSeparator('.');
  }

  // Each text must throw EConvertError with exactly the given message; a text that parses adds a
  // failure, and the loop goes on to the next case.
  static void ExpectRefused(const std::vector<TRefused>& cases) {
    for (const TRefused& c : cases) {
      SCOPED_TRACE(c.Text);
      try {
        TfmMain::ParseDateTime(c.Text);
        ADD_FAILURE() << "no error";
      } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), c.Message);
      }
    }
  }
};

// The month is cut from the first two characters and the day from the next field position, so
// "1/5/2020" names '1/'. A text too short to reach a field gives the empty piece ''.
TEST_F(ParseDateTimeErrors, DateFieldThatIsNoIntegerNamesItsPiece) {
  ExpectRefused({
      {"1/5/2020", "'1/' is not a valid integer value"},
      {"12/3/2020", "'3/' is not a valid integer value"},
      {"12/31/20x0", "'20x0' is not a valid integer value"},
      {"12/31", "'' is not a valid integer value"},
      {"", "'' is not a valid integer value"},
  });
}

// 02/29/2021 fails because 2021 is no leap year; the message lists year/month/day
// hour:minute:second with a fraction of 0.
TEST_F(ParseDateTimeErrors, FieldsThatMakeNoDateTimeAreShownAsTheyWereHeld) {
  ExpectRefused({
      {"02/30/2020", "''2020/2/30 0:0:0.0'' is not a valid date and time"},
      {"02/29/2021", "''2021/2/29 0:0:0.0'' is not a valid date and time"},
      {"13/01/2020", "''2020/13/1 0:0:0.0'' is not a valid date and time"},
      {"00/10/2020", "''2020/0/10 0:0:0.0'' is not a valid date and time"},
      {"01/01/0000", "''0/1/1 0:0:0.0'' is not a valid date and time"},
      {"12/31/2020 24:00:00", "''2020/12/31 24:0:0.0'' is not a valid date and time"},
      {"12/31/2020 23:60:00", "''2020/12/31 23:60:0.0'' is not a valid date and time"},
      {"12/31/2020 23:00:60", "''2020/12/31 23:0:60.0'' is not a valid date and time"},
      // A field is held in 16 bits, so -1 becomes 65535, shown as "?".
      {"-1/01/2020", "''2020/?/1 0:0:0.0'' is not a valid date and time"},
      {"12/31/2020 -1:00:00", "''2020/12/31 ?:0:0.0'' is not a valid date and time"},
      {"01/01/-001", "''?/1/1 0:0:0.0'' is not a valid date and time"},
  });
}

TEST_F(ParseDateTimeErrors, MessageUsesTheCurrentSeparators) {
  FormatSettings::SetDateSeparator('.');
  FormatSettings::SetTimeSeparator('-');
  FormatSettings::SetDecimalSeparator(',');
  ExpectRefused({{"02.30.2020 10.20.30", "''2020.2.30 10-20-30,0'' is not a valid date and time"}});
}

}  // namespace
