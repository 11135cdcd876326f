#include "platform/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstring>
#include <string>

namespace FormatSettings {
namespace {

// The environment's locale, as the user set it through LANG and LC_*; the
// process itself keeps running in the C locale so that no library call changes
// behaviour with it.
class EnvironmentLocale {
 public:
  EnvironmentLocale() : locale_(newlocale(LC_ALL_MASK, "", nullptr)) {
    if (locale_ == nullptr) locale_ = newlocale(LC_ALL_MASK, "C", nullptr);
  }
  ~EnvironmentLocale() {
    if (locale_ != nullptr) freelocale(locale_);
  }
  EnvironmentLocale(const EnvironmentLocale&) = delete;
  EnvironmentLocale& operator=(const EnvironmentLocale&) = delete;

  std::string Item(nl_item item) const {
    if (locale_ == nullptr) return {};
    const char* text = nl_langinfo_l(item, locale_);
    return text != nullptr ? std::string(text) : std::string();
  }

 private:
  locale_t locale_;
};

// The separator between the fields of a strftime format: the first literal
// ASCII punctuation byte, or the one that a composite conversion implies. A
// format whose fields are joined by letters or multi-byte characters (as in
// Japanese) has no one-byte separator, so the fallback stands.
char SeparatorOf(const std::string& format, char fallback) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%') {
      ++i;
      while (i < format.size() && (format[i] == 'E' || format[i] == 'O' || format[i] == '-')) ++i;
      if (i >= format.size()) break;
      switch (format[i]) {
        case 'F':
          return '-';
        case 'D':
          return '/';
        case 'T':
        case 'R':
          return ':';
        default:
          continue;
      }
    }
    const unsigned char byte = static_cast<unsigned char>(format[i]);
    if (byte < 0x80 && std::ispunct(byte)) return format[i];
    if (byte >= 0x80) return fallback;
  }
  return fallback;
}

struct Settings {
  char decimal = '.';
  char date = '/';
  char time = ':';
  bool overridden = false;
  std::optional<char> localeDecimal;
};

Settings ReadLocale() {
  const EnvironmentLocale locale;
  Settings settings;
  const std::string radix = locale.Item(RADIXCHAR);
  if (radix.size() == 1) settings.decimal = radix[0];
  settings.date = SeparatorOf(locale.Item(D_FMT), '/');
  settings.time = SeparatorOf(locale.Item(T_FMT), ':');
  return settings;
}

Settings& Current() {
  static Settings settings = ReadLocale();
  return settings;
}

}  // namespace

char DecimalSeparator() {
  return Current().decimal;
}
void SetDecimalSeparator(char separator) {
  Current().decimal = separator;
}
char DateSeparator() {
  return Current().date;
}
void SetDateSeparator(char separator) {
  Current().date = separator;
}
char TimeSeparator() {
  return Current().time;
}
void SetTimeSeparator(char separator) {
  Current().time = separator;
}

void LoadFromLocale() {
  Settings& settings = Current();
  const Settings fresh = ReadLocale();
  settings.decimal = fresh.decimal;
  settings.date = fresh.date;
  settings.time = fresh.time;
}

std::optional<char> ThreadLocaleDecimalSeparator() {
  const Settings& settings = Current();
  if (settings.overridden) return settings.localeDecimal;
  const std::string radix = EnvironmentLocale().Item(RADIXCHAR);
  if (radix.size() != 1) return std::nullopt;
  return radix[0];
}

void OverrideThreadLocaleDecimalSeparator(std::optional<char> separator) {
  Current().overridden = true;
  Current().localeDecimal = separator;
}

void ClearThreadLocaleOverride() {
  Current().overridden = false;
  Current().localeDecimal.reset();
}

}  // namespace FormatSettings
