/*
 * Checks the process-wide decimal, date and time separators. It covers the setters and getters, a
 * per-thread decimal separator that can be overridden with either a value or a failure, and
 * loading all the separators from the locale named by LC_ALL. The fixture saves the separators
 * when it is constructed and restores them, with the override cleared, in its destructor.
 */
#include "platform/FormatSettings.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ScopedEnv.h"

namespace {

// Keeps the process-wide settings and the locale environment as they were
// before the test.
class FormatSettingsTest : public ::testing::Test {
 protected:
  FormatSettingsTest()
      : decimal_(FormatSettings::DecimalSeparator()),
        date_(FormatSettings::DateSeparator()),
        time_(FormatSettings::TimeSeparator()) {}
  ~FormatSettingsTest() override {
    FormatSettings::ClearThreadLocaleOverride();
    FormatSettings::SetDecimalSeparator(decimal_);
    FormatSettings::SetDateSeparator(date_);
    FormatSettings::SetTimeSeparator(time_);
  }

  // A locale counts as installed when newlocale can build it. The handle is freed at once, because
  // only the yes-or-no answer is needed.
  static bool LocaleInstalled(const std::string& name) {
    const locale_t locale = ::newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (locale == nullptr) return false;
    ::freelocale(locale);
    return true;
  }

  char decimal_;
  char date_;
  char time_;
  // As the last member it is destroyed first among the members, but only after the destructor body
  // has run.
  testsupport::ScopedEnv lcAll_{"LC_ALL"};
};

TEST_F(FormatSettingsTest, SetValuesAreReadBack) {
  // The apostrophe shows that any character is accepted, not only the usual separators.
  for (const char separator : {',', '.', '\''}) {
    FormatSettings::SetDecimalSeparator(separator);
    FormatSettings::SetDateSeparator(separator);
    FormatSettings::SetTimeSeparator(separator);
    EXPECT_EQ(FormatSettings::DecimalSeparator(), separator);
    EXPECT_EQ(FormatSettings::DateSeparator(), separator);
    EXPECT_EQ(FormatSettings::TimeSeparator(), separator);
  }
  // Each setting is its own.
  FormatSettings::SetDecimalSeparator(',');
  FormatSettings::SetDateSeparator('-');
  FormatSettings::SetTimeSeparator('.');
  EXPECT_EQ(FormatSettings::DecimalSeparator(), ',');
  EXPECT_EQ(FormatSettings::DateSeparator(), '-');
  EXPECT_EQ(FormatSettings::TimeSeparator(), '.');
}

TEST_F(FormatSettingsTest, ThreadLocaleOverrideGivesAValueOrAFailure) {
  // Read before any override, so the end of the test can show that clearing the override returns
  // the locale's own answer.
  const std::optional<char> fromLocale = FormatSettings::ThreadLocaleDecimalSeparator();

  FormatSettings::OverrideThreadLocaleDecimalSeparator(',');
  EXPECT_EQ(FormatSettings::ThreadLocaleDecimalSeparator(), std::optional<char>(','));
  // Overriding with nullopt makes the query fail, and the getter passes that failure on.
  FormatSettings::OverrideThreadLocaleDecimalSeparator(std::nullopt);
  EXPECT_EQ(FormatSettings::ThreadLocaleDecimalSeparator(), std::nullopt);
  // The query's answer is not the current separator, and does not change it.
  FormatSettings::SetDecimalSeparator('.');
  FormatSettings::OverrideThreadLocaleDecimalSeparator(',');
  EXPECT_EQ(FormatSettings::DecimalSeparator(), '.');

  FormatSettings::ClearThreadLocaleOverride();
  EXPECT_EQ(FormatSettings::ThreadLocaleDecimalSeparator(), fromLocale);
}

TEST_F(FormatSettingsTest, LoadFromLocaleReadsTheEnvironment) {
  struct Case {
    std::string locale;
    char decimal;
    char date;
    char time;
    std::optional<char> threadDecimal;
  };
  const std::vector<Case> cases = {
      {"C", '.', '/', ':', '.'},           {"POSIX", '.', '/', ':', '.'},
      {"de_DE.UTF-8", ',', '.', ':', ','}, {"en_US.UTF-8", '.', '/', ':', '.'},
      {"fi_FI.UTF-8", ',', '.', '.', ','}, {"ja_JP.UTF-8", '.', '/', ':', '.'},
  };
  int tested = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // Locales not installed on this machine are skipped rather than failed, and the count of those
    // that ran feeds the note below.
    if (!LocaleInstalled(c.locale)) continue;
    ++tested;
    ::setenv("LC_ALL", c.locale.c_str(), 1);
    // '#' matches none of the expected separators, so each check proves that LoadFromLocale wrote
    // that setting.
    FormatSettings::SetDecimalSeparator('#');
    FormatSettings::SetDateSeparator('#');
    FormatSettings::SetTimeSeparator('#');
    FormatSettings::LoadFromLocale();
    EXPECT_EQ(FormatSettings::DecimalSeparator(), c.decimal);
    EXPECT_EQ(FormatSettings::DateSeparator(), c.date);
    EXPECT_EQ(FormatSettings::TimeSeparator(), c.time);
    // The thread query is expected to agree with the locale's decimal separator.
    EXPECT_EQ(FormatSettings::ThreadLocaleDecimalSeparator(), c.threadDecimal);
  }
  if (tested < static_cast<int>(cases.size()))
    std::cout << "[ NOTE     ] " << cases.size() - static_cast<std::size_t>(tested)
              << " locales of this test are not installed here; only the installed ones ran\n";
}

}  // namespace
