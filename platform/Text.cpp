/*
 * Implements the byte-wise trimming and ASCII case folding declared in the header, with SameText
 * built as an equal-length StartsWithText.
 */
#include "platform/Text.h"

#include <algorithm>

namespace Text {

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Trim(std::string_view text) {
  return std::string(TrimView(text));
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
  return upper;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithText(a, b);
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  // The length test comes first so that std::equal never reads past the text; an empty prefix
  // matches any text.
  return prefix.size() <= text.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

}  // namespace Text
