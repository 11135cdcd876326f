#pragma once

#include <optional>

// The process-wide format settings that number and date conversions use.
// They are taken from the environment's POSIX locale at start-up (the C locale
// gives ".", "/" and ":"); code and tests may set them directly.
namespace FormatSettings {

char DecimalSeparator();
void SetDecimalSeparator(char separator);

char DateSeparator();
void SetDateSeparator(char separator);

char TimeSeparator();
void SetTimeSeparator(char separator);

// Reads all three from the environment's locale (LC_NUMERIC, LC_TIME).
void LoadFromLocale();

// The thread locale's decimal separator: the LC_NUMERIC radix character of the
// environment's locale when it is one byte long; empty when the query fails.
std::optional<char> ThreadLocaleDecimalSeparator();

// Lets a test stand in for the locale query: a value replaces what the locale
// says, std::nullopt makes the query fail. ClearThreadLocaleOverride goes back
// to the real locale.
void OverrideThreadLocaleDecimalSeparator(std::optional<char> separator);
void ClearThreadLocaleOverride();

}  // namespace FormatSettings
