/*
 * Converts between UTF-8 and UTF-16 without stopping on malformed input. DecodeUtf8 checks one
 * sequence, and NextCodePoint turns a rejected byte into U+FFFD and steps past it. Utf8ToUtf16
 * splits code points above U+FFFF into surrogate pairs. Utf16ToUtf8 feeds units to a
 * Utf16Collector, which holds a high surrogate in high_ until its partner arrives or a later call
 * or Finish flushes it.
 */
#include "platform/Unicode.h"

namespace Unicode {

namespace {

constexpr std::uint32_t kHighSurrogates = 0xD800;
constexpr std::uint32_t kLowSurrogates = 0xDC00;
constexpr std::uint32_t kAfterSurrogates = 0xE000;

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

// Requires at < bytes.size(), since bytes[at] is read before any length check.
std::size_t DecodeUtf8(std::string_view bytes, std::size_t at, char32_t& code) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Safe from underflow because at < size; a sequence cut short by the end is rejected.
  if (bytes.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if (!IsContinuation(next)) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // C0 80 decodes to 0, below the minimum 0x80, so the overlong form is refused; ED A0 80 gives
  // 0xD800, an encoded surrogate.
  if (code < minimum || code > 0x10FFFF || (code >= kHighSurrogates && code < kAfterSurrogates))
    return 0;
  return length;
}

char32_t NextCodePoint(std::string_view bytes, std::size_t& pos) {
  char32_t code = 0;
  const std::size_t length = DecodeUtf8(bytes, pos, code);
  // A rejected byte still advances pos by one, so callers' loops always progress.
  pos += length == 0 ? 1 : length;
  return length == 0 ? kReplacement : code;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // U+00E9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t code = NextCodePoint(text, pos);
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, giving high D83D (0x3D) and low DE00 (0x200).
      units += static_cast<char16_t>(kHighSurrogates + ((code - 0x10000) >> 10));
      units += static_cast<char16_t>(kLowSurrogates + ((code - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
  }
  return units;
}

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  Utf16Collector collector(text);
  for (const char16_t unit : units) collector.Unit(unit);
  collector.Finish();
  return text;
}

void Utf16Collector::Unit(std::uint32_t unit) {
  // A second high surrogate flushes the pending one as U+FFFD.
  if (unit >= kHighSurrogates && unit < kLowSurrogates) {
    Finish();
    high_ = unit;
    return;
  }
  if (unit >= kLowSurrogates && unit < kAfterSurrogates) {
    // Zero means none pending, because every stored high unit is at least 0xD800.
    if (high_) {
      AppendUtf8(out_, 0x10000 + ((high_ - kHighSurrogates) << 10) + (unit - kLowSurrogates));
      high_ = 0;
    } else {
      AppendUtf8(out_, kReplacement);
    }
    return;
  }
  CodePoint(unit);
}

void Utf16Collector::CodePoint(char32_t code) {
  Finish();
  AppendUtf8(out_, code);
}

void Utf16Collector::Ascii(std::string_view text) {
  Finish();
  out_ += text;
}

void Utf16Collector::Finish() {
  // A high surrogate still pending at the end has no partner, so it becomes U+FFFD.
  if (high_) AppendUtf8(out_, kReplacement);
  high_ = 0;
}

}  // namespace Unicode
