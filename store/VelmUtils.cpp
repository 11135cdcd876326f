#include "store/VelmUtils.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"
#include "platform/WinFile.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number taken apart: all its mantissa digits as one whole number,
// and the power of ten to scale it by.
struct DecimalNumber {
  bool negative = false;
  std::string digits;
  long long exponent = 0;
};

// The nearest extended value; empty when it lies beyond the extended range.
// A value too small for the range becomes zero or subnormal, which is no error.
std::optional<long double> ValueOf(const DecimalNumber& number) {
  // No radix character goes into the text, so the C library's locale plays no part.
  std::string text = number.negative ? "-" : "";
  text += number.digits.empty() ? std::string("0") : number.digits;
  text += 'e';
  text += std::to_string(number.exponent);
  errno = 0;
  const long double value = std::strtold(text.c_str(), nullptr);
  if (std::isinf(value)) return std::nullopt;
  return value;
}

// Exponents beyond this cannot change the outcome (the value has overflowed or
// vanished long before), and stopping here keeps the arithmetic in range.
constexpr long long kExponentCap = 1'000'000'000;

std::size_t SkipSpaces(const std::string& text, std::size_t i) {
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

std::size_t ReadSign(const std::string& text, std::size_t i, bool& negative) {
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return i;
}

// Form A: spaces, sign, digits, the given separator and digits, an exponent
// whose digits may be missing, trailing spaces.
std::optional<long double> ParseFormA(const std::string& text, char separator) {
  DecimalNumber number;
  std::size_t i = ReadSign(text, SkipSpaces(text, 0), number.negative);
  bool hasMantissa = false;
  while (i < text.size() && IsDigit(text[i])) {
    number.digits += text[i++];
    hasMantissa = true;
  }
  long long fractionDigits = 0;
  if (i < text.size() && text[i] == separator) {
    ++i;
    hasMantissa = true;
    while (i < text.size() && IsDigit(text[i])) {
      number.digits += text[i++];
      ++fractionDigits;
    }
  }
  if (!hasMantissa) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    bool negativeExponent = false;
    i = ReadSign(text, i + 1, negativeExponent);
    while (i < text.size() && IsDigit(text[i])) {
      if (exponent >= 500) return std::nullopt;
      exponent = exponent * 10 + (text[i++] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (SkipSpaces(text, i) != text.size()) return std::nullopt;
  number.exponent = exponent - fractionDigits;
  return ValueOf(number);
}

// Form B: spaces, sign, digits, "." and digits, an exponent with at least one
// digit, and nothing after it.
std::optional<long double> ParseFormB(const std::string& text) {
  DecimalNumber number;
  std::size_t i = ReadSign(text, SkipSpaces(text, 0), number.negative);
  if (i == text.size()) return std::nullopt;
  while (i < text.size() && IsDigit(text[i])) number.digits += text[i++];
  long long fractionDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      number.digits += text[i++];
      ++fractionDigits;
    }
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    bool negativeExponent = false;
    i = ReadSign(text, i + 1, negativeExponent);
    if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
    while (i < text.size() && IsDigit(text[i])) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  number.exponent = exponent - fractionDigits;
  return ValueOf(number);
}

// Puts the current decimal separator back however the conversion ends.
class DecimalSeparatorScope {
 public:
  explicit DecimalSeparatorScope(char temporary) : saved_(FormatSettings::DecimalSeparator()) {
    FormatSettings::SetDecimalSeparator(temporary);
  }
  ~DecimalSeparatorScope() { FormatSettings::SetDecimalSeparator(saved_); }
  DecimalSeparatorScope(const DecimalSeparatorScope&) = delete;
  DecimalSeparatorScope& operator=(const DecimalSeparatorScope&) = delete;

 private:
  char saved_;
};

}  // namespace

std::string AddTrailingChar(const std::string& text, char trailing) {
  std::string result = Text::Trim(text);
  if (!result.empty() && result.back() != trailing) result += trailing;
  return result;
}

std::string StripTrailingSlashes(const std::string& text) {
  std::string result = Text::Trim(text);
  while (!result.empty() && (result.back() == '\\' || result.back() == '/')) result.pop_back();
  return result;
}

void SplitAtFirst(const std::string& text, const std::string& separator, std::string& left,
                  std::string& right) {
  const std::size_t position = separator.empty() ? std::string::npos : text.find(separator);
  // Computed before assigning: the outputs may be the very text being split.
  std::string before = position == std::string::npos ? text : text.substr(0, position);
  std::string after =
      position == std::string::npos ? std::string() : text.substr(position + separator.size());
  left = std::move(before);
  right = std::move(after);
}

long double StrToFloatAnyLocale(const std::string& text) {
  if (const auto value = ParseFormA(text, FormatSettings::DecimalSeparator())) return *value;
  std::optional<long double> value;
  {
    const DecimalSeparatorScope localeSeparator(
        FormatSettings::ThreadLocaleDecimalSeparator().value_or('.'));
    value = ParseFormA(text, FormatSettings::DecimalSeparator());
    if (!value) value = ParseFormA(text, ',');
    if (!value) value = ParseFormB(text);
  }
  if (!value) throw EConvertError(text + " is not a valid floating point Value.");
  return *value;
}

void ForceDeleteFile(const std::string& fileName) {
  const std::uint32_t attributes = WinFile::GetFileAttributesA(fileName);
  if (attributes == WinFile::INVALID_FILE_ATTRIBUTES || (attributes & WinFile::faDirectory) != 0)
    return;
  WinFile::SetFileAttributesA(fileName, attributes & ~WinFile::faReadOnly);
  WinFile::DeleteFileA(fileName);
}

void ForceFolder(const std::string& folder) {
  const std::string trimmed = Text::Trim(folder);
  if (trimmed.empty()) return;
  WinFile::ForceDirectories(trimmed);
}
