#include "platform/TypInfo.h"

#include "platform/Exceptions.h"
#include "platform/Text.h"

const TPropList& TPersistent::PublishedProperties() const {
  static const TPropList none;
  return none;
}

TPropList Published(const TPropList& inherited, std::initializer_list<TPropInfo> own) {
  TPropList props;
  props.reserve(inherited.size() + own.size());
  props.insert(props.end(), inherited.begin(), inherited.end());
  props.insert(props.end(), own.begin(), own.end());
  return props;
}

TPropInfo OtherProp(std::string name, TTypeKind kind) {
  TPropInfo prop;
  prop.Name = std::move(name);
  prop.Kind = kind;
  return prop;
}

const TPropList& GetPropList(const TPersistent& object) {
  return object.PublishedProperties();
}

void SetOrdProp(TObject& object, const TPropInfo& prop, std::int32_t value) {
  // A set's value is a bit mask: widening it must not copy bit 31 upwards.
  const std::int64_t widened =
      prop.Kind == tkSet ? std::int64_t{static_cast<std::uint32_t>(value)} : std::int64_t{value};
  prop.WriteOrdinal(object, widened);
}

void SetInt64Prop(TObject& object, const TPropInfo& prop, std::int64_t value) {
  prop.WriteOrdinal(object, value);
}

void SetFloatProp(TObject& object, const TPropInfo& prop, double value) {
  prop.WriteFloat(object, value);
}

void SetStrProp(TObject& object, const TPropInfo& prop, const std::string& value) {
  if (prop.Kind == tkString && value.size() > prop.MaxLength) {
    prop.WriteString(object, value.substr(0, prop.MaxLength));
  } else {
    prop.WriteString(object, value);
  }
}

void SetWideStrProp(TObject& object, const TPropInfo& prop, const std::u16string& value) {
  prop.WriteWideString(object, value);
}

TObject* GetObjectProp(const TObject& object, const TPropInfo& prop) {
  return prop.ReadObject(object);
}

namespace {

[[noreturn]] void InvalidElement(const std::string& text) {
  throw EPropertyConvertError("Invalid property element: " + text);
}

}  // namespace

int GetEnumValue(const TPropInfo& prop, const std::string& name) {
  for (std::size_t i = 0; i < prop.Names.size(); ++i) {
    if (Text::SameText(prop.Names[i], name)) return static_cast<int>(i);
  }
  return -1;
}

void SetEnumProp(TObject& object, const TPropInfo& prop, const std::string& name) {
  const int ordinal = GetEnumValue(prop, name);
  if (ordinal < 0) InvalidElement(name);
  prop.WriteOrdinal(object, ordinal);
}

std::uint32_t StringToSet(const TPropInfo& prop, const std::string& text) {
  std::uint32_t result = 0;
  std::size_t pos = 0;
  const std::size_t end = text.size();
  while (pos < end && (Text::IsBlank(text[pos]) || text[pos] == '[')) ++pos;
  while (pos < end) {
    const std::size_t start = pos;
    while (pos < end && !Text::IsBlank(text[pos]) && text[pos] != ',' && text[pos] != ']') ++pos;
    const std::string word = text.substr(start, pos - start);
    // Only a "," or "]" right after the opening can make an empty word, as in
    // "[]": the set ends there.
    if (word.empty()) break;
    const int ordinal = GetEnumValue(prop, word);
    if (ordinal < 0) InvalidElement(word);
    if (ordinal <= 31) result |= std::uint32_t{1} << ordinal;
    while (pos < end && (Text::IsBlank(text[pos]) || text[pos] == ',' || text[pos] == ']')) ++pos;
  }
  return result;
}

void SetSetProp(TObject& object, const TPropInfo& prop, const std::string& text) {
  prop.WriteOrdinal(object, std::int64_t{StringToSet(prop, text)});
}

std::u16string AnsiToWide(const std::string& text) {
  constexpr char16_t replacement = 0xFFFD;
  std::u16string wide;
  wide.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto byteAt = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n) {
    const unsigned char lead = byteAt(i);
    if (lead < 0x80) {
      wide.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
      minimum = 0x10000;
    }
    bool wellFormed = length != 0 && i + length <= n;
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      const unsigned char next = byteAt(i + k);
      if ((next & 0xC0) != 0x80) {
        wellFormed = false;
      } else {
        code = (code << 6) | (next & 0x3F);
      }
    }
    if (wellFormed && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) {
      wellFormed = false;
    }
    if (!wellFormed) {
      wide.push_back(replacement);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return wide;
}
