#pragma once

#include <cstdint>
#include <string>

// The platform's conversions between numbers, dates and text. They use the
// process-wide format settings (FormatSettings) and raise EConvertError.
namespace Conversions {

// Decimal, with a minus sign for negative values.
std::string IntToStr(std::int32_t value);

// Leading spaces, one sign, then decimal digits, or hex digits after "$", "x"
// or "0x" in either case; nothing after the digits; the signed 32-bit range.
// Raises EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

// The general format with 15 significant digits and the current decimal
// separator: fixed notation for magnitudes from 0.0001 up to 15 integer digits,
// scientific ("1E20", "1E-5") otherwise; "INF" and "NAN" with their sign.
std::string FloatToStr(double value);

// An extended-precision value as a double. A finite value beyond the double
// range raises EConvertError "Floating point overflow" rather than becoming
// infinity, which no float text reads back as; one too small for the range
// becomes zero or subnormal, which is no error.
double ExtendedToDouble(long double value);

// A date-time (days since 1899-12-30) as "MM/DD/YYYY hh:nn:ss" with the
// current date and time separators, taken to the nearest millisecond with the
// seconds cut.
std::string DateTimeToValueText(double dateTime);

// Raise EConvertError for a date or time that does not exist.
double EncodeDate(std::uint16_t year, std::uint16_t month, std::uint16_t day);
double EncodeTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                  std::uint16_t millisecond);

}  // namespace Conversions
