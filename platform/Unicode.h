#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 and UTF-16, as the registry files, wide-string properties and the
// window need them. Text that is not well formed never stops a conversion:
// each byte that starts no well-formed UTF-8 sequence, and each surrogate
// without its partner, stands for U+FFFD.
namespace Unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

// The length of the well-formed UTF-8 sequence at `at` (1 for ASCII), with its
// code point in `code`; 0 when the bytes there are none (a stray or cut-short
// sequence, an overlong form, an encoded surrogate, beyond U+10FFFF).
std::size_t DecodeUtf8(std::string_view bytes, std::size_t at, char32_t& code);

// The code point at pos, which moves past it; a byte that starts no
// well-formed sequence gives U+FFFD and moves pos by one.
char32_t NextCodePoint(std::string_view bytes, std::size_t& pos);

void AppendUtf8(std::string& out, char32_t code);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view units);

// Collects UTF-16 code units, code points and plain ASCII runs as UTF-8,
// joining surrogate pairs; a surrogate without its partner becomes U+FFFD.
class Utf16Collector {
 public:
  explicit Utf16Collector(std::string& out) : out_(out) {}
  ~Utf16Collector() { Finish(); }
  Utf16Collector(const Utf16Collector&) = delete;
  Utf16Collector& operator=(const Utf16Collector&) = delete;

  void Unit(std::uint32_t unit);
  void CodePoint(char32_t code);
  void Ascii(std::string_view text);
  // Ends a pending high surrogate; the destructor does it too.
  void Finish();

 private:
  std::string& out_;
  std::uint32_t high_ = 0;
};

}  // namespace Unicode
