#pragma once

#include <QString>
#include <string>

// Names, key folders and value data are bytes, which need not be UTF-8 (a
// folder registry copied from Windows holds its code page's bytes). Whatever
// the window shows and lets the user edit goes through these two, so that text
// which comes back unedited is the same bytes:
//   FromQString(ToQString(bytes)) == bytes, for any bytes.
// UTF-8 is decoded; each byte that is not part of a valid UTF-8 sequence is
// carried as the lone low surrogate U+DC00 + byte, which Qt shows as a
// replacement character and no typed text holds.

QString ToQString(const std::string& bytes);

// The UTF-8 of the text, each carried byte given back as it was.
std::string FromQString(const QString& text);
