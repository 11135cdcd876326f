#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Published properties: the run-time description of a settings class's
// settings, from which the loader reads and assigns them by name.
//
// A class declares its published properties once, by overriding
// PublishedProperties() with a list built from its parent's list and one line
// a property, in declaration order:
//
//   class TMGDirs : public TAutoRegRecord {
//    public:
//     const TPropList& PublishedProperties() const override {
//       static const TPropList props = Published(TAutoRegRecord::PublishedProperties(), {
//           Prop("RootDir", &TMGDirs::FRootDir, &TMGDirs::SetRootDir),
//           Prop("SystemDir", &TMGDirs::GetSystemDir, &TMGDirs::SetSystemDir),
//       });
//       return props;
//     }
//     ...
//   };
//
// The qualified call TAutoRegRecord::PublishedProperties() is not virtual, so
// it yields the parent class's own list and the ancestors' properties come
// first. The kind of a property follows from its field's (or its setter's)
// type: integers of 8, 16 and 32 bits, char, char16_t, 64-bit integers, bool,
// float/double/long double, std::string, std::u16string, and pointers or
// std::unique_ptr to TObject descendants. Kinds that the type does not tell
// have helpers of their own:
//
//   EnumProp("CommunicationMode", &TMGClientPrefs::FCommunicationMode, CommunicationModeNames)
//   SetProp("Days", &TTest::FDays, {"dySun", "dyMon", ...})   // bit n = member n
//   ShortStrProp<10>("Code", &TTest::FCode)                   // string[10]
//   DateTimeProp("LastUpdate", &TMGClientPrefs::FLastUpdate)  // a double
//   OtherProp("OnChange", tkMethod)                           // listed, never loaded
//
// Each helper takes an optional write accessor after the field,
// Prop("BackupCount", &TMGClientPrefs::FBackupCount, &TMGClientPrefs::SetBackupCount):
// an assignment then goes through it, so the accessor's normalising acts on
// loaded values too. Without one the value goes into the field, converted to
// the field's own type (integers narrowed to its width).
//
// Wide strings are std::u16string (UTF-16, as the platform's wide strings
// are); AnsiToWide converts the system's 8-bit text, which is UTF-8 on Linux.

// The common root of the class hierarchy.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
};

enum TTypeKind : std::uint8_t {
  tkUnknown,
  tkInteger,      // 8, 16 or 32 bits, signed or unsigned (OrdType tells which)
  tkChar,         // an 8-bit character
  tkEnumeration,  // Boolean included
  tkFloat,        // any precision, date-time included (FloatType tells which)
  tkString,       // short string with a declared length (MaxLength)
  tkSet,          // bit n of the value stands for member n
  tkClass,
  tkMethod,
  tkWChar,  // a 16-bit character
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray
};

// Width and signedness of an ordinal property's field.
enum TOrdType : std::uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };

enum TFloatType : std::uint8_t { ftSingle, ftDouble, ftExtended, ftDateTime };

using TTypeNames = std::vector<std::string>;

struct TPropInfo {
  std::string Name;
  TTypeKind Kind = tkUnknown;
  TOrdType OrdType = otSLong;       // integer, characters, enumeration, set
  TFloatType FloatType = ftDouble;  // float
  std::size_t MaxLength = 255;      // short string
  TTypeNames Names;                 // enumeration members; a set's element members

  // The assignments that the property's kind takes; the others are empty.
  std::function<void(TObject&, std::int64_t)> WriteOrdinal;  // ordinals, sets, Int64
  std::function<void(TObject&, double)> WriteFloat;
  std::function<void(TObject&, const std::string&)> WriteString;
  std::function<void(TObject&, const std::u16string&)> WriteWideString;
  std::function<TObject*(const TObject&)> ReadObject;  // class
};

using TPropList = std::vector<TPropInfo>;

// Objects whose class describes its published properties.
class TPersistent : public TObject {
 public:
  // The class's published properties, its ancestors' first. TPersistent
  // publishes none.
  virtual const TPropList& PublishedProperties() const;
};

// The parent's list followed by the class's own properties.
TPropList Published(const TPropList& inherited, std::initializer_list<TPropInfo> own);

// --- Property access used by the loaders. Each raises std::bad_cast when the
// object is not of the property's class, and std::bad_function_call when the
// property's kind has no such assignment.

const TPropList& GetPropList(const TPersistent& object);

// Integers, characters, enumerations and sets: the value narrowed to the field.
void SetOrdProp(TObject& object, const TPropInfo& prop, std::int32_t value);
void SetInt64Prop(TObject& object, const TPropInfo& prop, std::int64_t value);
void SetFloatProp(TObject& object, const TPropInfo& prop, double value);
// Short strings take at most their declared length.
void SetStrProp(TObject& object, const TPropInfo& prop, const std::string& value);
void SetWideStrProp(TObject& object, const TPropInfo& prop, const std::u16string& value);
// The member that the text names, letter case ignored; raises
// EPropertyConvertError "Invalid property element: <text>" when none does.
void SetEnumProp(TObject& object, const TPropInfo& prop, const std::string& name);
// The set that a text such as "[dyMon, dyTue]" names (see StringToSet).
void SetSetProp(TObject& object, const TPropInfo& prop, const std::string& text);
// The object that a class-typed property holds; nullptr when none.
TObject* GetObjectProp(const TObject& object, const TPropInfo& prop);

// The ordinal of the member that the name names (same length, ASCII letter
// case ignored), or -1.
int GetEnumValue(const TPropInfo& prop, const std::string& name);
// Words separated by blanks, "," and "]", with blanks and "[" skipped at the
// start; each must name a member (else EPropertyConvertError). Members above
// bit 31 are left out. An empty text is the empty set, and so is a text whose
// first word is empty ("[]", "[,x]").
std::uint32_t StringToSet(const TPropInfo& prop, const std::string& text);

// The system's 8-bit text (UTF-8) as UTF-16; a byte that is not part of a
// well-formed sequence becomes U+FFFD.
std::u16string AnsiToWide(const std::string& text);

// --- Declaring properties.

namespace typinfo_detail {

template <class T>
struct ClassTarget {
  static constexpr bool value = false;
};
template <class T>
requires std::derived_from<T, TObject>
struct ClassTarget<T*> {
  static constexpr bool value = true;
  using type = T;
};
template <class T>
requires std::derived_from<T, TObject>
struct ClassTarget<std::unique_ptr<T>> {
  static constexpr bool value = true;
  using type = T;
};

template <class M>
constexpr TOrdType OrdTypeOf() {
  constexpr bool isSigned = std::is_signed_v<M>;
  if constexpr (sizeof(M) == 1) return isSigned ? otSByte : otUByte;
  if constexpr (sizeof(M) == 2) return isSigned ? otSWord : otUWord;
  return isSigned ? otSLong : otULong;
}

template <class M>
constexpr bool IsPlainInteger =
    std::is_integral_v<M> && !std::is_same_v<M, bool> && !std::is_same_v<M, char> &&
    !std::is_same_v<M, char16_t> && !std::is_same_v<M, char32_t> && !std::is_same_v<M, wchar_t> &&
    !std::is_same_v<M, char8_t> && sizeof(M) <= 4;

template <class M>
constexpr bool IsInt64 = std::is_integral_v<M> && sizeof(M) == 8;

template <class M>
constexpr bool IsDeducible =
    IsPlainInteger<M> || IsInt64<M> || std::is_same_v<M, bool> || std::is_same_v<M, char> ||
    std::is_same_v<M, char16_t> || std::is_floating_point_v<M> || std::is_same_v<M, std::string> ||
    std::is_same_v<M, std::u16string>;

// Stores a value of the property's type into an object, through the field or
// the write accessor.
template <class M>
using Assigner = std::function<void(TObject&, M)>;

template <class C, class M>
Assigner<M> FieldAssigner(M C::*field) {
  return [field](TObject& object, M value) { dynamic_cast<C&>(object).*field = std::move(value); };
}

template <class M, class S, class P>
Assigner<M> SetterAssigner(void (S::*setter)(P)) {
  return
      [setter](TObject& object, M value) { (dynamic_cast<S&>(object).*setter)(std::move(value)); };
}

template <class M>
TPropInfo Ordinal(std::string name, TTypeKind kind, Assigner<M> assign) {
  TPropInfo prop;
  prop.Name = std::move(name);
  prop.Kind = kind;
  if constexpr (std::is_enum_v<M>) {
    prop.OrdType = OrdTypeOf<std::underlying_type_t<M>>();
  } else if constexpr (sizeof(M) <= 4) {
    prop.OrdType = OrdTypeOf<M>();
  }
  prop.WriteOrdinal = [assign = std::move(assign)](TObject& object, std::int64_t value) {
    assign(object, static_cast<M>(value));
  };
  return prop;
}

// A property whose kind its type tells.
template <class M>
TPropInfo Deduced(std::string name, Assigner<M> assign) {
  static_assert(IsDeducible<M>,
                "this type tells no property kind: use EnumProp, SetProp, ShortStrProp, "
                "DateTimeProp or OtherProp");
  if constexpr (std::is_same_v<M, bool>) {
    TPropInfo prop = Ordinal<M>(std::move(name), tkEnumeration, std::move(assign));
    prop.Names = {"False", "True"};
    return prop;
  } else if constexpr (std::is_same_v<M, char>) {
    return Ordinal<M>(std::move(name), tkChar, std::move(assign));
  } else if constexpr (std::is_same_v<M, char16_t>) {
    return Ordinal<M>(std::move(name), tkWChar, std::move(assign));
  } else if constexpr (IsPlainInteger<M>) {
    return Ordinal<M>(std::move(name), tkInteger, std::move(assign));
  } else if constexpr (IsInt64<M>) {
    return Ordinal<M>(std::move(name), tkInt64, std::move(assign));
  } else if constexpr (std::is_floating_point_v<M>) {
    TPropInfo prop;
    prop.Name = std::move(name);
    prop.Kind = tkFloat;
    prop.FloatType = std::is_same_v<M, float>    ? ftSingle
                     : std::is_same_v<M, double> ? ftDouble
                                                 : ftExtended;
    prop.WriteFloat = [assign = std::move(assign)](TObject& object, double value) {
      assign(object, static_cast<M>(value));
    };
    return prop;
  } else if constexpr (std::is_same_v<M, std::string>) {
    TPropInfo prop;
    prop.Name = std::move(name);
    prop.Kind = tkLString;
    prop.WriteString = [assign = std::move(assign)](TObject& object, const std::string& value) {
      assign(object, value);
    };
    return prop;
  } else {
    TPropInfo prop;
    prop.Name = std::move(name);
    prop.Kind = tkWString;
    prop.WriteWideString = [assign = std::move(assign)](TObject& object,
                                                        const std::u16string& value) {
      assign(object, value);
    };
    return prop;
  }
}

template <class C, class M>
TPropInfo ClassField(std::string name, M C::*field) {
  TPropInfo prop;
  prop.Name = std::move(name);
  prop.Kind = tkClass;
  prop.ReadObject = [field](const TObject& object) -> TObject* {
    const M& held = dynamic_cast<const C&>(object).*field;
    if constexpr (std::is_pointer_v<M>) {
      return held;
    } else {
      return held.get();
    }
  };
  return prop;
}

}  // namespace typinfo_detail

// A property read and written through its field.
template <class C, class M>
requires std::is_member_object_pointer_v<M C::*> TPropInfo Prop(std::string name, M C::*field) {
  if constexpr (typinfo_detail::ClassTarget<M>::value) {
    return typinfo_detail::ClassField(std::move(name), field);
  } else {
    return typinfo_detail::Deduced<M>(std::move(name), typinfo_detail::FieldAssigner(field));
  }
}

// A property read from its field and written through its write accessor.
template <class C, class M, class S, class P>
requires std::is_member_object_pointer_v<M C::*> TPropInfo Prop(std::string name, M C::* /*field*/,
                                                                void (S::*setter)(P)) {
  static_assert(std::is_convertible_v<M, std::remove_cvref_t<P>>,
                "the write accessor takes another type than the field holds");
  return typinfo_detail::Deduced<M>(std::move(name), typinfo_detail::SetterAssigner<M>(setter));
}

// A property read through its read accessor and written through its write
// accessor.
template <class G, class R, class S, class P>
TPropInfo Prop(std::string name, R (G::* /*getter*/)() const, void (S::*setter)(P)) {
  using M = std::remove_cvref_t<P>;
  static_assert(std::is_same_v<std::remove_cvref_t<R>, M>,
                "the read and write accessors disagree on the property's type");
  return typinfo_detail::Deduced<M>(std::move(name), typinfo_detail::SetterAssigner<M>(setter));
}

// A class-typed property read through its read accessor (read-only).
template <class G, class T>
requires std::derived_from<T, TObject> TPropInfo Prop(std::string name, T* (G::*getter)() const) {
  TPropInfo prop;
  prop.Name = std::move(name);
  prop.Kind = tkClass;
  prop.ReadObject = [getter](const TObject& object) -> TObject* {
    return (dynamic_cast<const G&>(object).*getter)();
  };
  return prop;
}

// An enumeration; names lists its members in ordinal order.
template <class C, class M>
requires std::is_enum_v<M> TPropInfo EnumProp(std::string name, M C::*field, TTypeNames names) {
  TPropInfo prop = typinfo_detail::Ordinal<M>(std::move(name), tkEnumeration,
                                              typinfo_detail::FieldAssigner(field));
  prop.Names = std::move(names);
  return prop;
}

template <class C, class M, class S, class P>
requires std::is_enum_v<M> TPropInfo EnumProp(std::string name, M C::* /*field*/,
                                              void (S::*setter)(P), TTypeNames names) {
  static_assert(std::is_same_v<std::remove_cvref_t<P>, M>, "the write accessor takes another type");
  TPropInfo prop = typinfo_detail::Ordinal<M>(std::move(name), tkEnumeration,
                                              typinfo_detail::SetterAssigner<M>(setter));
  prop.Names = std::move(names);
  return prop;
}

// A set held in an unsigned integer, bit n standing for member n of names.
template <class C, class M>
requires std::is_unsigned_v<M> && std::is_integral_v<M> TPropInfo SetProp(std::string name,
                                                                          M C::*field,
                                                                          TTypeNames names) {
  TPropInfo prop =
      typinfo_detail::Ordinal<M>(std::move(name), tkSet, typinfo_detail::FieldAssigner(field));
  prop.Names = std::move(names);
  return prop;
}

template <class C, class M, class S, class P>
requires std::is_unsigned_v<M> && std::is_integral_v<M> TPropInfo SetProp(std::string name,
                                                                          M C::* /*field*/,
                                                                          void (S::*setter)(P),
                                                                          TTypeNames names) {
  TPropInfo prop =
      typinfo_detail::Ordinal<M>(std::move(name), tkSet, typinfo_detail::SetterAssigner<M>(setter));
  prop.Names = std::move(names);
  return prop;
}

// A short string of at most MaxLength bytes (1 to 255).
template <std::size_t MaxLength, class C>
TPropInfo ShortStrProp(std::string name, std::string C::*field) {
  static_assert(MaxLength >= 1 && MaxLength <= 255, "a short string holds 1 to 255 bytes");
  TPropInfo prop = Prop(std::move(name), field);
  prop.Kind = tkString;
  prop.MaxLength = MaxLength;
  return prop;
}

template <std::size_t MaxLength, class C, class S, class P>
TPropInfo ShortStrProp(std::string name, std::string C::*field, void (S::*setter)(P)) {
  static_assert(MaxLength >= 1 && MaxLength <= 255, "a short string holds 1 to 255 bytes");
  TPropInfo prop = Prop(std::move(name), field, setter);
  prop.Kind = tkString;
  prop.MaxLength = MaxLength;
  return prop;
}

// A date-time: days since 1899-12-30 in a double.
template <class C>
TPropInfo DateTimeProp(std::string name, double C::*field) {
  TPropInfo prop = Prop(std::move(name), field);
  prop.FloatType = ftDateTime;
  return prop;
}

template <class C, class S, class P>
TPropInfo DateTimeProp(std::string name, double C::*field, void (S::*setter)(P)) {
  TPropInfo prop = Prop(std::move(name), field, setter);
  prop.FloatType = ftDateTime;
  return prop;
}

// A property of a kind that is listed but never loaded (method, variant,
// array, record, interface, dynamic array).
TPropInfo OtherProp(std::string name, TTypeKind kind);
