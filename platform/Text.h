#pragma once

#include <string>
#include <string_view>

// 8-bit text helpers. Text is compared as Windows compares names: only the
// ASCII letters fold, every other byte (UTF-8 included) stands for itself.
// "Blank" means the bytes 0 to 32, nothing else.
namespace Text {

constexpr bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// a-z become A-Z; every other byte is returned as it is.
constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text without its leading and trailing blanks; the view points into the
// text it was given.
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);

// The text with a-z upper-cased.
std::string UpperCase(std::string_view text);

// Equal length and equal bytes once a-z are upper-cased.
bool SameText(std::string_view a, std::string_view b);

// The text begins with the prefix, compared as SameText compares.
bool StartsWithText(std::string_view text, std::string_view prefix);

}  // namespace Text
