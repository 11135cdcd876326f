#pragma once

#include <string>

// Path, text-split, float and file helpers shared by the store, the editor and
// the settings records. Texts are 8-bit; "blank" means the bytes 0 to 32.

// The text trimmed of blanks, with the character appended unless the trimmed
// text is empty or already ends with it.
std::string AddTrailingChar(const std::string& text, char trailing);

// The text trimmed once, then every trailing backslash and slash removed (the
// blanks in front of them stay).
std::string StripTrailingSlashes(const std::string& text);

// Splits at the first exact occurrence of the separator; when there is none,
// left is the whole text and right is empty. Both outputs are always assigned.
void SplitAtFirst(const std::string& text, const std::string& separator, std::string& left,
                  std::string& right);

// Reads a float written with either decimal separator: the current one, the
// thread locale's, the comma, and finally a locale-free form with the full
// stop. Raises EConvertError "<text> is not a valid floating point Value." when
// none accepts the text. The current decimal separator is replaced while the
// locale attempts run and is always back when the call ends.
long double StrToFloatAnyLocale(const std::string& text);

// Deletes a file, read-only or not; a missing file or a folder of that name is
// left alone, and nothing is reported.
void ForceDeleteFile(const std::string& fileName);

// Creates a folder with its missing parents, the outermost first; a blank path
// does nothing and a failure is left for the next write to meet.
void ForceFolder(const std::string& folder);
