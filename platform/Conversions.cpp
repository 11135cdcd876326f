/*
 * Converts between numbers, dates and text. Integers are parsed by hand so that the hex prefixes
 * and the exact signed 32-bit range can be checked. Floats get locale-independent digits from
 * std::to_chars and take their separator from FormatSettings. Date-times count days from
 * 1899-12-30 and are mapped through a day number that counts 0001-01-01 as day 1.
 */
#include "platform/Conversions.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"

namespace Conversions {
namespace {

constexpr std::int64_t kMSecsPerDay = 86'400'000;
// Day number (counting 0001-01-01 as day 1) of the date-time origin 1899-12-30.
constexpr std::int64_t kDateDelta = 693'594;
// Day numbers of 0001-01-01 and 9999-12-31, the dates that have a text.
constexpr std::int64_t kFirstDayNumber = 1;
// This is the day number of 9999-12-31: 9998*365 + 2499 - 99 + 24 = 3,652,694, plus 365 for the
// year itself.
constexpr std::int64_t kLastDayNumber = 3'652'059;

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, because it indexes kDays directly.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits of a number in the given base, accumulated while they fit below the
// limit; empty when there are none, a non-digit follows, or the limit is passed.
std::optional<std::uint64_t> ReadDigits(std::string_view digits, int base, std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // The check runs after every digit, and every limit is at most 0xFFFFFFFF, so value*base+digit
    // cannot overflow 64 bits.
    if (value > limit) return std::nullopt;
  }
  return value;
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view rest = text.substr(i);

  std::size_t prefix = 0;
  // "$" and "x" take one character and "0x" takes two. A lone "0" has no room for "0x" and is read
  // as decimal.
  if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X'))
    prefix = 1;
  else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
    prefix = 2;

  if (prefix != 0) {
    // Hex digits give the 32-bit pattern, so $FFFFFFFF reads as -1; a sign
    // negates that signed value.
    const auto bits = ReadDigits(rest.substr(prefix), 16, 0xFFFF'FFFFu);
    if (!bits) return std::nullopt;
    const auto pattern = static_cast<std::uint32_t>(*bits);
    // The negation is done in unsigned arithmetic. So "-$1" gives 0xFFFFFFFF, which is -1, and
    // "-$80000000" wraps to 0x80000000, which is INT32_MIN.
    return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
  }
  // The negative limit is one larger so that "-2147483648" parses. The magnitude is negated in 64
  // bits before it narrows.
  const std::uint64_t limit = negative ? 2'147'483'648u : 2'147'483'647u;
  const auto magnitude = ReadDigits(rest, 10, limit);
  if (!magnitude) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                            : static_cast<std::int64_t>(*magnitude));
}

std::string TwoDigits(int value) {
  // value must be 0 to 99.
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// Year, month and day of a day number counted from 0001-01-01 as day 1.
void DecodeDayNumber(std::int64_t dayNumber, int& year, int& month, int& day) {
  std::int64_t days = dayNumber - 1;  // days since 0001-01-01
  constexpr std::int64_t kDays400 = 146'097;
  constexpr std::int64_t kDays100 = 36'524;
  constexpr std::int64_t kDays4 = 1'461;
  // The cycles are 400 years (146,097 days), 100 years (36,524 days) and 4 years (1,461 days).
  // Each cap below handles the extra leap day that closes the longer cycle.
  std::int64_t y = 1 + 400 * (days / kDays400);
  days %= kDays400;
  std::int64_t centuries = days / kDays100;
  if (centuries == 4) centuries = 3;  // the last day of a leap 400-year cycle
  y += 100 * centuries;
  days -= centuries * kDays100;
  y += 4 * (days / kDays4);
  days %= kDays4;
  std::int64_t years = days / 365;
  if (years == 4) years = 3;  // the last day of a leap 4-year cycle
  y += years;
  days -= years * 365;
  year = static_cast<int>(y);
  month = 1;
  // Whole months are subtracted until fewer days than the current month remain. For example,
  // days=31 in January leaves February with days=0, which is the 1st.
  while (days >= DaysInMonth(year, month)) {
    days -= DaysInMonth(year, month);
    ++month;
  }
  day = static_cast<int>(days) + 1;
}

}  // namespace

std::string IntToStr(std::int32_t value) {
  return std::to_string(value);
}

std::int32_t StrToInt(const std::string& text) {
  const auto value = ParseInteger(text);
  if (!value) throw EConvertError("'" + text + "' is not a valid integer value");
  return *value;
}

std::string FloatToStr(double value) {
  const bool negative = std::signbit(value);
  if (std::isnan(value)) return negative ? "-NAN" : "NAN";
  if (std::isinf(value)) return negative ? "-INF" : "INF";
  // -0 also compares equal to 0, so it gives "0" with no sign.
  if (value == 0) return "0";

  // 15 significant digits, correctly rounded, independent of the C locale:
  // "d.dddddddddddddde[+-]x".
  char buffer[64];
  // Precision 14 after the point gives 15 significant digits.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, 14);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  // The leading digit and the 14 after "d." are joined, then trailing zeros are cut. For example,
  // 1234.5 gives "1.23450000000000e+03", so digits is "12345" and the exponent is 3.
  std::string digits = std::string(1, scientific[0]) + std::string(scientific.substr(2, e - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent10 = 0;
  // from_chars rejects a leading '+', so it is skipped. A '-' is kept.
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1),
                  scientific.data() + scientific.size(), exponent10);

  const char separator = FormatSettings::DecimalSeparator();
  const int n = static_cast<int>(digits.size());
  // Digits before the decimal point: exponent10 + 1.
  const int integerDigits = exponent10 + 1;
  std::string text = negative ? "-" : "";
  // For example, 1e20 has 21 integer digits and gives "1E20", while 1e-5 has exponent -5 and gives
  // "1E-5".
  if (integerDigits > 15 || exponent10 < -4) {
    text += digits[0];
    if (n > 1) text += separator + digits.substr(1);
    text += 'E';
    text += std::to_string(exponent10);
  } else if (integerDigits <= 0) {
    // For example, 0.00123 has digits "123" and integerDigits -2, which gives "0" + separator +
    // "00" + "123".
    text += '0';
    text += separator;
    text += std::string(static_cast<std::size_t>(-integerDigits), '0') + digits;
  } else if (integerDigits >= n) {
    // For example, 1e5 has digits "1" and integerDigits 6, which gives "100000".
    text += digits + std::string(static_cast<std::size_t>(integerDigits - n), '0');
  } else {
    // For example, 1234.5 gives "1234" + separator + "5".
    text += digits.substr(0, static_cast<std::size_t>(integerDigits)) + separator +
            digits.substr(static_cast<std::size_t>(integerDigits));
  }
  return text;
}

double ExtendedToDouble(long double value) {
  // Infinities and NaN are not finite, so they pass through unchanged.
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<double>::max())
    throw EConvertError("Floating point overflow");
  return static_cast<double>(value);
}

std::string DateTimeToValueText(double dateTime) {
  // Far outside the years 1 to 9999; also keeps the conversion to milliseconds in range.
  if (!(std::fabs(dateTime) < 1e8)) throw EConvertError("Invalid argument to date encode");
  // To the nearest millisecond. For a negative value the whole days count back
  // from the origin while the fraction, taken without its sign, is still the
  // time of day: -1.25 is 1899-12-29 06:00.
  const auto milliseconds =
      static_cast<std::int64_t>(std::nearbyint(static_cast<long double>(dateTime) * kMSecsPerDay));
  // For -1.25 the milliseconds are -108,000,000. That is 1 whole day back (day number 693,593,
  // 1899-12-29) plus 21,600,000 ms, which is 06:00.
  const std::int64_t magnitude = milliseconds < 0 ? -milliseconds : milliseconds;
  const std::int64_t wholeDays = magnitude / kMSecsPerDay;
  const std::int64_t timeOfDay = magnitude % kMSecsPerDay;
  const std::int64_t dayNumber = kDateDelta + (milliseconds < 0 ? -wholeDays : wholeDays);
  // This range limits the day number to dates whose year fits four digits.
  if (dayNumber < kFirstDayNumber || dayNumber > kLastDayNumber)
    throw EConvertError("Invalid argument to date encode");

  int year = 0;
  int month = 0;
  int day = 0;
  DecodeDayNumber(dayNumber, year, month, day);
  const int seconds = static_cast<int>(timeOfDay / 1000);  // the milliseconds are cut
  const int hour = seconds / 3600;
  const int minute = seconds / 60 % 60;
  const int second = seconds % 60;

  const char dateSeparator = FormatSettings::DateSeparator();
  const char timeSeparator = FormatSettings::TimeSeparator();
  std::string yearText = std::to_string(year);
  // The year is at most 9999, so the padding count is never negative. Year 5 becomes "0005".
  yearText.insert(0, 4 - yearText.size(), '0');
  return TwoDigits(month) + dateSeparator + TwoDigits(day) + dateSeparator + yearText + ' ' +
         TwoDigits(hour) + timeSeparator + TwoDigits(minute) + timeSeparator + TwoDigits(second);
}

double EncodeDate(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    throw EConvertError("Invalid argument to date encode");
  // For example, 1899-12-30 is 30 + 334 (January to November) + 1898*365 + 474 - 18 + 4 = 693,594,
  // which gives 0.0.
  std::int64_t dayNumber = day;
  for (int m = 1; m < month; ++m) dayNumber += DaysInMonth(year, m);
  const std::int64_t previousYears = year - 1;
  dayNumber += previousYears * 365 + previousYears / 4 - previousYears / 100 + previousYears / 400;
  return static_cast<double>(dayNumber - kDateDelta);
}

double EncodeTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                  std::uint16_t millisecond) {
  if (hour >= 24 || minute >= 60 || second >= 60 || millisecond >= 1000)
    throw EConvertError("Invalid argument to time encode");
  const std::int64_t milliseconds =
      ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
  // This is the time as a fraction of a day. For example, 12:00:00.000 is 43,200,000 / 86,400,000
  // = 0.5.
  return static_cast<double>(milliseconds) / static_cast<double>(kMSecsPerDay);
}

}  // namespace Conversions
