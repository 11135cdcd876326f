/*
 * Converts between byte strings and QString so that any bytes survive the round trip. ToQString
 * walks the bytes with Unicode::DecodeUtf8 and stores each byte that fails to decode as one UTF-16
 * unit at kCarriedByteBase plus the byte. FromQString walks the units and turns just that unit
 * range back into single bytes, encoding everything else as UTF-8.
 */
#include "editor/QtText.h"

#include <algorithm>
#include <cstddef>

#include "platform/Unicode.h"

namespace {

constexpr char16_t kCarriedByteBase = 0xDC00;

}  // namespace

QString ToQString(const std::string& bytes) {
  const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Bytes below 0x80 mean the same in Latin-1 and UTF-8, so this path copies them without
  // decoding.
  if (ascii) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));

  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    char32_t code = 0;
    const std::size_t length = Unicode::DecodeUtf8(bytes, at, code);
    // A length of 0 means no valid sequence starts here, so one byte is carried and decoding
    // resumes at the next byte. A lone 0xE9, for example, becomes U+DCE9.
    if (length == 0) {
      text.append(QChar(static_cast<char16_t>(kCarriedByteBase + lead)));
      ++at;
      continue;
    }
    // Code points above U+FFFF need a surrogate pair in UTF-16.
    if (QChar::requiresSurrogates(code)) {
      text.append(QChar(QChar::highSurrogate(code)));
      text.append(QChar(QChar::lowSurrogate(code)));
    } else {
      text.append(QChar(static_cast<char16_t>(code)));
    }
    at += length;
  }
  return text;
}

std::string FromQString(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      Unicode::AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
      ++i;
    } else if (unit >= kCarriedByteBase + 0x80 && unit <= kCarriedByteBase + 0xFF) {
      bytes.push_back(static_cast<char>(unit - kCarriedByteBase));
    } else {
      // Any other unpaired surrogate has no UTF-8 form, so it becomes the replacement character
      // instead.
      Unicode::AppendUtf8(bytes, QChar::isSurrogate(unit) ? Unicode::kReplacement : char32_t{unit});
    }
  }
  return bytes;
}
