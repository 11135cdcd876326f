/*
 * Implements the loaders' property access. Each setter forwards the value to the std::function
 * stored in the TPropInfo, after the few conversions that depend on the property's kind: sign
 * handling for sets, truncation for short strings, and name lookup for enumerations and sets.
 */
#include "platform/TypInfo.h"

#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "platform/Unicode.h"

const TPropList& TPersistent::PublishedProperties() const {
  // One static empty list serves every call, so the returned reference stays valid for the
  // program's life.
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
  // Only the name and kind are set and every writer stays empty, so any Set...Prop call on this
  // property raises std::bad_function_call.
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
  // Example: -1 widens to 4294967295 for a set and stays -1 for any other kind; WriteOrdinal then
  // narrows the value to the field's type.
  prop.WriteOrdinal(object, widened);
}

void SetInt64Prop(TObject& object, const TPropInfo& prop, std::int64_t value) {
  prop.WriteOrdinal(object, value);
}

void SetFloatProp(TObject& object, const TPropInfo& prop, double value) {
  prop.WriteFloat(object, value);
}

void SetStrProp(TObject& object, const TPropInfo& prop, const std::string& value) {
  // Only tkString is cut, counting bytes; a tkLString property takes the whole text.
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
  // The first member that matches wins, so duplicate names resolve to the lower ordinal.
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
    // Shifting a 32-bit value by 32 or more is undefined, so higher ordinals are dropped without
    // an error.
    if (ordinal <= 31) result |= std::uint32_t{1} << ordinal;
    while (pos < end && (Text::IsBlank(text[pos]) || text[pos] == ',' || text[pos] == ']')) ++pos;
  }
  return result;
}

void SetSetProp(TObject& object, const TPropInfo& prop, const std::string& text) {
  prop.WriteOrdinal(object, std::int64_t{StringToSet(prop, text)});
}

std::u16string AnsiToWide(const std::string& text) {
  return Unicode::Utf8ToUtf16(text);
}
