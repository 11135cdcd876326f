#include "platform/WineHive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/FileDescriptor.h"
#include "platform/Text.h"
#include "platform/Unicode.h"

namespace {

constexpr std::string_view kFirstLine = "WINE REGISTRY Version 2";
// 100-nanosecond steps between 1601-01-01 (Windows' epoch) and 1970-01-01.
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;

// Names order as Wine keeps sub-keys: ASCII letters lower-cased (so "_" comes
// before the letters), every other byte as it is; they are equal as
// Text::SameText has it. A NUL is an ordinary character of a name; it never
// stands for a separator.
unsigned char FoldCase(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

int CompareNames(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char fa = FoldCase(a[i]);
    const unsigned char fb = FoldCase(b[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// A hash that names equal by Text::SameText share (FNV-1a of the folded bytes).
std::size_t HashName(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) hash = (hash ^ FoldCase(c)) * 1099511628211ull;
  return static_cast<std::size_t>(hash);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Wine's quoted text from pos up to the unescaped terminator, decoded to UTF-8;
// pos ends past the terminator. False when the line ends first.
bool Unescape(std::string_view line, std::size_t& pos, char terminator, std::string& out) {
  Unicode::Utf16Collector sink(out);
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == terminator) {
      ++pos;
      return true;
    }
    if (c != '\\') {
      if (static_cast<unsigned char>(c) < 0x80) {
        // Most of a hive is plain text: take the whole run at once.
        std::size_t end = pos + 1;
        while (end < line.size() && static_cast<unsigned char>(line[end]) < 0x80 &&
               line[end] != '\\' && line[end] != terminator)
          ++end;
        sink.Ascii(line.substr(pos, end - pos));
        pos = end;
      } else {
        sink.CodePoint(Unicode::NextCodePoint(line, pos));
      }
      continue;
    }
    if (++pos == line.size()) return false;
    const char escaped = line[pos];
    switch (escaped) {
      case 'a':
        sink.Unit(7), ++pos;
        break;
      case 'b':
        sink.Unit(8), ++pos;
        break;
      case 't':
        sink.Unit(9), ++pos;
        break;
      case 'n':
        sink.Unit(10), ++pos;
        break;
      case 'v':
        sink.Unit(11), ++pos;
        break;
      case 'f':
        sink.Unit(12), ++pos;
        break;
      case 'r':
        sink.Unit(13), ++pos;
        break;
      case 'e':
        sink.Unit(27), ++pos;
        break;
      case 'x': {
        std::uint32_t unit = 0;
        std::size_t digits = 0;
        ++pos;
        while (digits < 4 && pos < line.size() && HexDigit(line[pos]) >= 0) {
          unit = unit * 16 + static_cast<std::uint32_t>(HexDigit(line[pos++]));
          ++digits;
        }
        sink.Unit(digits ? unit : 'x');
        break;
      }
      default:
        if (escaped >= '0' && escaped <= '7') {
          std::uint32_t unit = 0;
          for (std::size_t digits = 0;
               digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++digits)
            unit = unit * 8 + static_cast<std::uint32_t>(line[pos++] - '0');
          sink.Unit(unit);
        } else {
          // Any other escaped character stands for itself ("\\", "\"", "\[", "\]").
          sink.CodePoint(Unicode::NextCodePoint(line, pos));
        }
    }
  }
  return false;
}

// UTF-16LE bytes as UTF-8, stopping at the first zero unit when asked.
std::string Utf16BytesToUtf8(std::string_view bytes, bool stopAtZero) {
  std::string text;
  Unicode::Utf16Collector sink(text);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const std::uint32_t unit =
        static_cast<unsigned char>(bytes[i]) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    if (unit == 0 && stopAtZero) break;
    sink.Unit(unit);
  }
  sink.Finish();
  return text;
}

// The letter of a control character's C escape, or 0 when it has none.
char ControlEscape(char16_t unit) {
  switch (unit) {
    case 7:
      return 'a';
    case 8:
      return 'b';
    case 9:
      return 't';
    case 10:
      return 'n';
    case 11:
      return 'v';
    case 12:
      return 'f';
    case 13:
      return 'r';
    case 27:
      return 'e';
    default:
      return 0;
  }
}

// Text in Wine's escaped form: the backslash and the given characters behind a
// backslash, control characters as C or octal escapes, every code unit above
// 127 as \x (four digits when a hex digit follows, so it cannot run on).
std::string Escape(std::string_view text, std::string_view specials) {
  const std::u16string units = Unicode::Utf8ToUtf16(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const char16_t next = i + 1 < units.size() ? units[i + 1] : u'\0';
    char buffer[16];
    if (unit > 127) {
      const bool hexFollows = next < 128 && HexDigit(static_cast<char>(next)) >= 0;
      std::snprintf(buffer, sizeof buffer, hexFollows ? "\\x%04x" : "\\x%x",
                    static_cast<unsigned>(unit));
      out += buffer;
    } else if (unit < 32) {
      if (const char letter = ControlEscape(unit)) {
        out += '\\';
        out += letter;
      } else {
        const bool digitFollows = next >= u'0' && next <= u'7';
        std::snprintf(buffer, sizeof buffer, digitFollows ? "\\%03o" : "\\%o",
                      static_cast<unsigned>(unit));
        out += buffer;
      }
    } else {
      const char c = static_cast<char>(unit);
      if (c == '\\' || specials.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

// A REG_SZ value's line, without its line break.
std::string ValueLine(const std::string& name, const std::string& text) {
  // Appended piece by piece: prepending to a temporary ("\"" + ...) makes g++ 12
  // warn about an overlapping copy inside std::string (GCC bug 105329).
  std::string line;
  line.reserve(name.size() + text.size() + 8);
  if (name.empty()) {
    line += '@';
  } else {
    line += '"';
    line += Escape(name, "\"");
    line += '"';
  }
  line += "=\"";
  line += Escape(text, "\"");
  line += '"';
  return line;
}

std::string_view LineAt(std::string_view content, std::size_t begin, std::size_t limit,
                        std::size_t& next) {
  const auto newline = content.find('\n', begin);
  const std::size_t end = newline == std::string_view::npos || newline >= limit ? limit : newline;
  next = end < limit ? end + 1 : limit;
  std::string_view line = content.substr(begin, end - begin);
  // Wine reads a line as a C string: a NUL byte ends it, and the rest of the
  // line is lost.
  if (const auto nul = line.find('\0'); nul != std::string_view::npos) return line.substr(0, nul);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The end of a key line as Wine reads it: its line break, or a NUL byte.
bool IsLineEnd(char c) {
  return c == '\n' || c == '\0';
}

// Wine creates no key whose name, and no value whose name, is longer than
// these, in UTF-16 code units.
constexpr std::size_t kMaxKeyNameUnits = 256;
constexpr std::size_t kMaxValueNameUnits = 16383;

// Whether UTF-8 text is at most `units` UTF-16 code units long. No text has
// more units than bytes, so most need no count.
bool FitsUnits(std::string_view text, std::size_t units) {
  if (text.size() <= units) return true;
  std::size_t count = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 || byte >= 0xC0) ++count;  // a character begins here
    if (byte >= 0xF0) ++count;                 // beyond U+FFFF: a surrogate pair
  }
  return count <= units;
}

// Whether every name of a normalized key path is one that Wine creates.
bool KeyNamesFit(std::string_view path) {
  if (path.size() <= kMaxKeyNameUnits) return true;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const std::size_t end = std::min(path.find('\\', pos), path.size());
    if (!FitsUnits(path.substr(pos, end - pos), kMaxKeyNameUnits)) return false;
    pos = end + 1;
  }
  return true;
}

// Wine's reader skips what C's isspace() takes for space, before a line's
// first character and around a value's "=".
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t SkipSpaces(std::string_view line, std::size_t pos) {
  while (pos < line.size() && IsSpace(line[pos])) ++pos;
  return pos;
}

// Where the spaces that stand right before `at` on its line begin, not
// before `from`.
std::size_t BackOverSpaces(std::string_view text, std::size_t at, std::size_t from = 0) {
  while (at > from && text[at - 1] != '\n' && IsSpace(text[at - 1])) --at;
  return at;
}

// The first character of the line at lineBegin that is no space, or the
// line's end.
std::size_t LineStart(std::string_view text, std::size_t lineBegin) {
  while (lineBegin < text.size() && text[lineBegin] != '\n' && IsSpace(text[lineBegin]))
    ++lineBegin;
  return lineBegin;
}

// A hex number as Wine reads one with the C library's strtoul(), base 16, of a
// 64-bit server: spaces, a sign and "0x" are taken, a number beyond 64 bits
// gives the largest one. pos moves past the number; without digits it stays.
std::uint64_t HexNumber(std::string_view line, std::size_t& pos) {
  std::size_t at = SkipSpaces(line, pos);
  bool negative = false;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
  if (at + 2 < line.size() && line[at] == '0' && (line[at + 1] == 'x' || line[at + 1] == 'X') &&
      HexDigit(line[at + 2]) >= 0)
    at += 2;
  std::uint64_t number = 0;
  bool overflow = false;
  const std::size_t digitsBegin = at;
  for (; at < line.size() && HexDigit(line[at]) >= 0; ++at) {
    if (number > (UINT64_MAX >> 4)) overflow = true;
    number = number * 16 + static_cast<std::uint64_t>(HexDigit(line[at]));
  }
  if (at == digitsBegin) return 0;
  pos = at;
  if (overflow) return UINT64_MAX;
  return negative ? 0 - number : number;
}

// How a line of hex bytes ends.
enum class HexEnd { Done, GoesOn, Broken };

// Wine's list of hex bytes from pos: numbers up to ff, each followed by
// blanks, a comma or both. A backslash after the list carries it on to the
// next line, whatever follows the backslash; anything else breaks the value.
HexEnd ParseHexBytes(std::string_view line, std::size_t pos, std::string* bytes) {
  while (pos < line.size() && HexDigit(line[pos]) >= 0) {
    // Wine keeps the number in 32 bits before it checks that it is a byte.
    const auto byte = static_cast<std::uint32_t>(HexNumber(line, pos));
    if (byte > 0xff) return HexEnd::Broken;
    if (bytes) *bytes += static_cast<char>(byte);
    pos = SkipSpaces(line, pos);
    if (pos < line.size() && line[pos] == ',') ++pos;
    pos = SkipSpaces(line, pos);
  }
  pos = SkipSpaces(line, pos);
  if (pos == line.size()) return HexEnd::Done;
  return line[pos] == '\\' ? HexEnd::GoesOn : HexEnd::Broken;
}

// A value line's name and "=", as Wine reads them; pos ends at the data. False
// when the line names no value: Wine then leaves every value as it was.
bool ParseValueName(std::string_view line, std::size_t& pos, std::string& name) {
  pos = SkipSpaces(line, 0);
  if (pos == line.size()) return false;
  if (line[pos] == '@') {
    ++pos;
  } else if (line[pos] == '"') {
    ++pos;
    if (!Unescape(line, pos, '"', name) || !FitsUnits(name, kMaxValueNameUnits)) return false;
  } else {
    return false;
  }
  pos = SkipSpaces(line, pos);
  if (pos == line.size() || line[pos] != '=') return false;
  return (pos = SkipSpaces(line, pos + 1), true);
}

enum class DataForm { Text, Dword, Hex, Unknown };

// The data's tag, exactly as Wine knows them; pos moves past it (past the
// opening quote of text).
DataForm ParseDataTag(std::string_view line, std::size_t& pos, std::uint32_t& type) {
  struct Tag {
    std::string_view text;
    DataForm form;
    std::uint32_t type;
  };
  static constexpr Tag kTags[] = {
      {"\"", DataForm::Text, WineHive::REG_SZ},
      {"str:\"", DataForm::Text, WineHive::REG_SZ},
      {"str(2):\"", DataForm::Text, WineHive::REG_EXPAND_SZ},
      {"str(7):\"", DataForm::Text, WineHive::REG_MULTI_SZ},
      {"hex:", DataForm::Hex, WineHive::REG_BINARY},
      {"dword:", DataForm::Dword, WineHive::REG_DWORD},
  };
  const std::string_view data = line.substr(pos);
  for (const Tag& tag : kTags) {
    if (!data.starts_with(tag.text)) continue;
    pos += tag.text.size();
    type = tag.type;
    return tag.form;
  }
  if (data.starts_with("hex(")) {
    std::size_t at = pos + 4;
    // The type number is cut to 32 bits, as the registry keeps it.
    type = static_cast<std::uint32_t>(HexNumber(line, at));
    if (line.substr(at).starts_with("):")) {
      pos = at + 2;
      return DataForm::Hex;
    }
  }
  return DataForm::Unknown;
}

// Whether the value line `line` of a key goes on to the next line: a list of
// hex bytes that ends in a backslash.
bool ValueLineGoesOn(std::string_view line) {
  std::size_t pos = 0;
  std::string name;
  std::uint32_t type = 0;
  return ParseValueName(line, pos, name) && ParseDataTag(line, pos, type) == DataForm::Hex &&
         ParseHexBytes(line, pos, nullptr) == HexEnd::GoesOn;
}

// A continuation line of hex bytes that goes on again.
bool ContinuationGoesOn(std::string_view line) {
  return ParseHexBytes(line, SkipSpaces(line, 0), nullptr) == HexEnd::GoesOn;
}

struct ParsedValue {
  WineHive::Value value;
  // Its hex bytes went on past the last line: Wine found no line to go on with.
  bool runsOffTheEnd = false;
};

// Parses the value whose line begins at lineBegin, as Wine reads it: a line
// that names a value always gives it, holding its data, or when the data
// cannot be read, as REG_NONE without data. A hex list goes on over as many
// lines as its backslashes ask for. next is where the following line begins,
// also when the line names no value.
std::optional<ParsedValue> ParseValue(std::string_view content, std::size_t lineBegin,
                                      std::size_t limit, std::size_t& next) {
  std::string_view line = LineAt(content, lineBegin, limit, next);
  ParsedValue parsed;
  WineHive::Value& value = parsed.value;
  value.LineBegin = lineBegin;
  std::size_t pos = 0;
  if (!ParseValueName(line, pos, value.Name)) return std::nullopt;
  bool read = false;
  switch (ParseDataTag(line, pos, value.Type)) {
    case DataForm::Text:
      value.IsText = true;
      read = Unescape(line, pos, '"', value.Data);  // what follows the quote counts for nothing
      break;
    case DataForm::Dword: {
      const auto number = static_cast<std::uint32_t>(HexNumber(line, pos));
      for (int shift = 0; shift < 32; shift += 8)
        value.Data += static_cast<char>((number >> shift) & 0xFF);
      read = true;
      break;
    }
    case DataForm::Hex:
      for (;;) {
        const HexEnd end = ParseHexBytes(line, pos, &value.Data);
        if (end != HexEnd::GoesOn) {
          read = end == HexEnd::Done;
          break;
        }
        if (next >= limit) {
          parsed.runsOffTheEnd = true;
          break;
        }
        line = LineAt(content, next, limit, next);
        pos = SkipSpaces(line, 0);
      }
      break;
    case DataForm::Unknown:
      break;
  }
  if (!read) {
    value.Type = WineHive::REG_NONE;
    value.Data.clear();
    value.IsText = false;
  }
  value.LineEnd = next;
  return parsed;
}

// Calls onValue with every value of the section body [begin, end), in file
// order, and onOther with the begin and end of every other line.
template <typename OnValue, typename OnOther>
void ForEachLine(std::string_view content, std::size_t begin, std::size_t end, OnValue onValue,
                 OnOther onOther) {
  std::size_t pos = begin;
  while (pos < end) {
    std::size_t next = pos;
    const std::size_t first = LineStart(content.substr(0, end), pos);
    const char c = first < end ? content[first] : '\n';
    if (c == '"' || c == '@') {
      if (auto parsed = ParseValue(content, pos, end, next)) {
        onValue(std::move(*parsed));
        pos = next;
        continue;
      }
    }
    const std::string_view line = LineAt(content, pos, end, next);
    onOther(pos, next, line);
    pos = next;
  }
}

template <typename OnValue>
void ForEachValue(std::string_view content, std::size_t begin, std::size_t end, OnValue onValue) {
  ForEachLine(
      content, begin, end, [&](ParsedValue&& parsed) { onValue(std::move(parsed.value)); },
      [](std::size_t, std::size_t, std::string_view) {});
}

// How many bytes a and b have in common at their start, of the first n.
inline std::size_t CommonPrefix(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + static_cast<std::size_t>(__builtin_ctzll(x ^ y) >> 3);
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Eight bytes with their ASCII letters lower-cased, all at once.
inline std::uint64_t FoldWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t low7 = word & (0x7F * kOnes);
  const std::uint64_t fromA = low7 + (0x80 - 'A') * kOnes;        // top bit: at least "A"
  const std::uint64_t beyondZ = low7 + (0x80 - 'Z' - 1) * kOnes;  // top bit: above "Z"
  const std::uint64_t upper = fromA & ~beyondZ & ~word & (0x80 * kOnes);
  return word | (upper >> 2);
}

// The key path as Wine writes it in a key line ("A\\B"), when that is plain
// ASCII: names of printable characters other than the backslash and brackets.
std::optional<std::string> PlainKeyLine(std::string_view path) {
  std::string line;
  line.reserve(path.size() + 8);
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126 || c == '[' || c == ']') return std::nullopt;
    if (c == '\\') line += '\\';
    line += c;
  }
  return line;
}

// The key path of a key line, from the text after its "[": decoded up to the
// "]" and with its empty names dropped. None when the line has no "]".
std::optional<std::string> DecodeKeyLine(std::string_view afterBracket) {
  std::string path;
  std::size_t pos = 0;
  const auto end = std::find_if(afterBracket.begin(), afterBracket.end(), IsLineEnd);
  if (!Unescape(afterBracket.substr(0, static_cast<std::size_t>(end - afterBracket.begin())), pos,
                ']', path))
    return std::nullopt;
  // Wine takes a key whose path begins with a NUL for the root key itself.
  if (!path.empty() && path[0] == '\0') return std::string();
  std::string normal = WineHive::NormalizeKeyPath(path);
  if (!KeyNamesFit(normal)) return std::nullopt;
  return normal;
}

// Whether the line at lineBegin is a key line by its look: its first
// character other than spaces is "[".
bool IsKeyLine(std::string_view text, std::size_t lineBegin) {
  const std::size_t first = LineStart(text, lineBegin);
  return first < text.size() && text[first] == '[';
}

// Calls onKeyLine with the beginning and the "[" of every line, from `from`
// (itself the beginning of a line) on, whose first character other than
// spaces is "[".
template <typename OnKeyLine>
void ForEachKeyLine(std::string_view text, std::size_t from, OnKeyLine onKeyLine) {
  for (std::size_t pos = from; pos < text.size();) {
    const void* bracket = std::memchr(text.data() + pos, '[', text.size() - pos);
    if (!bracket) return;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(bracket) - text.data());
    pos = at + 1;
    if (at == from || text[at - 1] == '\n') {
      onKeyLine(at, at);  // as Wine writes them
      continue;
    }
    const std::size_t lineBegin = BackOverSpaces(text, at, from);
    if (lineBegin == from || text[lineBegin - 1] == '\n') onKeyLine(lineBegin, at);
  }
}

// Tells, for each line that looks like a key line, whether Wine reads it as
// one: a list of hex bytes that ends in a backslash takes the next line as
// its own, whatever that line holds. Lines are handed in in file order; only
// lines with a backslash can go on, so most questions need no parsing at all.
class ContinuationTracker {
 public:
  explicit ContinuationTracker(std::string_view text) : text_(text) {}

  // Whether the line at lineBegin continues a hex list; it becomes the line
  // that later questions start from, a key line when the answer is no.
  bool IsContinuation(std::size_t lineBegin) {
    // Wine writes a blank line before each key line: nothing goes on from it.
    const bool afterBlankLine = lineBegin >= 2 && text_[lineBegin - 2] == '\n';
    const bool continuation = !afterBlankLine && keyLine_ != kNone && PreviousLineGoesOn(lineBegin);
    anchor_ = lineBegin;
    if (!continuation) keyLine_ = lineBegin;
    return continuation;
  }

 private:
  enum class Role { Key, Continuation, Other };

  std::size_t LineBeginBefore(std::size_t lineBegin) const {
    const auto newline = text_.substr(0, lineBegin - 1).rfind('\n');
    return newline == std::string_view::npos ? 0 : newline + 1;
  }

  bool HasBackslash(std::size_t begin, std::size_t end) const {
    return std::memchr(text_.data() + begin, '\\', end - begin) != nullptr;
  }

  bool PreviousLineGoesOn(std::size_t lineBegin) {
    const std::size_t previous = LineBeginBefore(lineBegin);
    if (!HasBackslash(previous, lineBegin)) return false;
    // Back to a line whose role is known: the last key line or continuation,
    // or a line after one that cannot go on.
    std::size_t start = previous;
    while (start > anchor_) {
      const std::size_t before = LineBeginBefore(start);
      if (!HasBackslash(before, start)) break;
      start = before;
    }
    Role role = start != anchor_      ? Role::Other
                : anchor_ == keyLine_ ? Role::Key
                                      : Role::Continuation;
    bool goesOn = false;
    for (std::size_t pos = start; pos <= previous;) {
      std::size_t next = pos;
      const std::string_view line = LineAt(text_, pos, text_.size(), next);
      goesOn = LineGoesOn(line, role);
      role = goesOn ? Role::Continuation : Role::Other;
      pos = next;
    }
    return goesOn;
  }

  bool LineGoesOn(std::string_view line, Role role) {
    if (role == Role::Key) return false;
    if (role == Role::Continuation) return ContinuationGoesOn(line);
    const std::size_t first = SkipSpaces(line, 0);
    if (first == line.size() || (line[first] != '"' && line[first] != '@')) return false;
    // Values of a key line that Wine cannot read are not loaded at all.
    return KeyIsValid() && ValueLineGoesOn(line);
  }

  bool KeyIsValid() {
    if (validityOf_ != keyLine_) {
      const std::size_t bracket = LineStart(text_, keyLine_);
      keyIsValid_ = DecodeKeyLine(text_.substr(bracket + 1)).has_value();
      validityOf_ = keyLine_;
    }
    return keyIsValid_;
  }

  static constexpr std::size_t kNone = std::string_view::npos;
  std::string_view text_;
  std::size_t anchor_ = kNone;   // the last line handed in
  std::size_t keyLine_ = kNone;  // the last key line
  std::size_t validityOf_ = kNone;
  bool keyIsValid_ = false;  // whether Wine reads the key line at validityOf_
};

}  // namespace

// ---- Value ----

std::string WineHive::Value::Bytes() const {
  if (!IsText) return Data;
  std::string bytes;
  for (const char16_t unit : Unicode::Utf8ToUtf16(Data)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  bytes.append(2, '\0');
  return bytes;
}

std::string WineHive::Value::Text() const {
  if (IsText) return Data.substr(0, Data.find('\0'));
  return Utf16BytesToUtf8(Data, true);
}

std::size_t WineHive::Value::DataSize() const {
  const bool isString = Type == REG_SZ || Type == REG_EXPAND_SZ || Type == REG_MULTI_SZ;
  if (!isString) return Bytes().size();
  if (IsText) return Data.size() + 1;
  const std::string text = Utf16BytesToUtf8(Data, false);
  const bool endsWithZero = !text.empty() && text.back() == '\0';
  return text.size() + (endsWithZero ? 0 : 1);
}

// ---- Parsing ----

WineHive::WineHive(std::string_view content)
    : storage_(std::make_unique_for_overwrite<char[]>(content.size())),
      content_(storage_.get(), content.size()) {
  std::memcpy(storage_.get(), content.data(), content.size());
  Index();
}

WineHive::WineHive(std::unique_ptr<char[]> storage, std::size_t size)
    : storage_(std::move(storage)), content_(storage_.get(), size) {
  Index();
}

void WineHive::Index() {
  // Offsets are kept in 32 bits; a real hive is a few megabytes.
  if (content_.size() >= 0xFFFFFFFFu) return;
  const std::string_view text = content_;
  std::size_t pos = 0;
  if (LineAt(text, 0, text.size(), pos) != kFirstLine) return;
  isRegistryFile_ = true;

  // Before the first key: options of the whole file. Wine stops reading a
  // file at an arch line that names no arch it knows, or another than before.
  std::optional<std::string_view> arch;
  while (pos < text.size() && !IsKeyLine(text, pos)) {
    std::size_t next = pos;
    const std::string_view line = LineAt(text, pos, text.size(), next);
    const std::string_view option = line.substr(SkipSpaces(line, 0));
    if (option.starts_with("#arch=")) {
      const std::string_view named = option.substr(6);
      if ((named != "win32" && named != "win64") || (arch && *arch != named)) return;
      arch = named;
      isWin64_ = named == "win64";
    }
    pos = next;
  }
  // Every key line starts a section. Only the positions are kept: a key line
  // is read when a look-up gets to it, so that opening one key of a large hive
  // costs little more than reading the file.
  sections_.reserve(text.size() / 128);
  ContinuationTracker continuations(text);
  ForEachKeyLine(text, pos, [&](std::size_t lineBegin, std::size_t at) {
    if (continuations.IsContinuation(lineBegin)) return;
    if (!sections_.empty()) sections_.back().end = static_cast<std::uint32_t>(lineBegin);
    Section section{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(text.size()), {}};
    // The start of the key line, copied while it is at hand: most look-ups
    // tell a section apart by it without going back to the file's text.
    if (text.size() - at > sizeof section.head) {
      std::memcpy(section.head, text.data() + at + 1, sizeof section.head);
    } else {
      char head[sizeof section.head];
      const std::size_t copied = text.size() - at - 1;
      std::memcpy(head, text.data() + at + 1, copied);
      std::memset(head + copied, '\n', sizeof head - copied);
      std::memcpy(section.head, head, sizeof head);
    }
    for (std::uint64_t& word : section.head) word = FoldWord(word);
    sections_.push_back(section);
  });
}

std::string_view WineHive::KeyLineOf(const Section& section) const {
  // The text after "[", up to the next section; the key path ends at its "]".
  return content_.substr(section.headerBegin + 1, section.end - section.headerBegin - 1);
}

std::size_t WineHive::LineBeginOf(const Section& section) const {
  return BackOverSpaces(content_, section.headerBegin);
}

std::size_t WineHive::BodyOf(const Section& section) const {
  const auto newline = content_.find('\n', section.headerBegin);
  return newline == std::string_view::npos || newline >= section.end ? section.end : newline + 1;
}

std::optional<std::string> WineHive::PathOf(const Section& section) const {
  return DecodeKeyLine(KeyLineOf(section));
}

WineHive::Query WineHive::MakeQuery(std::string_view keyPath) {
  Query query;
  query.path = NormalizeKeyPath(keyPath);
  query.namesFit = KeyNamesFit(query.path);
  query.plainLine = PlainKeyLine(query.path);
  if (query.plainLine) {
    char head[sizeof query.head] = {};
    const std::size_t size = std::min(sizeof head, query.plainLine->size());
    std::memcpy(head, query.plainLine->data(), size);
    std::memcpy(query.head, head, sizeof head);
    char mask[sizeof query.mask] = {};
    std::memset(mask, 0xFF, size);
    std::memcpy(query.mask, mask, sizeof mask);
    for (std::uint64_t& word : query.head) word = FoldWord(word);
  }
  return query;
}

bool WineHive::RuledOut(const Section& section, const Query& query) {
  // Most sections differ from the path within the copied start of their line:
  // where the first byte that differs, letter case aside, is no backslash or
  // non-ASCII byte (which may need decoding), and no backslash of the path
  // (which the line may spell with an escape begun a byte earlier), it is no
  // match.
  for (std::size_t word = 0; word < std::size(section.head); ++word) {
    const std::uint64_t diff = (section.head[word] ^ query.head[word]) & query.mask[word];
    if (!diff) continue;
    const auto bit = static_cast<unsigned>(__builtin_ctzll(diff)) & ~7u;
    const auto here = static_cast<unsigned char>(section.head[word] >> bit);
    const auto wanted = static_cast<unsigned char>(query.head[word] >> bit);
    return here != '\\' && here < 0x80 && wanted != '\\';
  }
  return false;
}

WineHive::Match WineHive::MatchSection(const Section& section, const Query& query) const {
  if (!query.namesFit) return Match::None;
  const std::string_view path = query.path;
  const std::string* plainLine = query.plainLine ? &*query.plainLine : nullptr;
  // Fast path: Wine writes a plain key path exactly as plainLine, bar letter
  // case. Where the line differs in another way, the general comparison below
  // settles it.
  auto differs = [](char here, char wanted) {
    return here == ']' || IsLineEnd(here) || FoldCase(here) != FoldCase(wanted);
  };
  auto needsDecoding = [](char here) {
    return here == '\\' || static_cast<unsigned char>(here) >= 0x80;
  };
  const bool plain = plainLine && !plainLine->empty();
  if (plain && RuledOut(section, query)) return Match::None;
  const std::string_view line = KeyLineOf(section);
  if (plain) {
    std::size_t at = 0;
    std::size_t matched = 0;
    bool settled = false;
    while (!settled) {
      const std::size_t common =
          CommonPrefix(line.data() + at, plainLine->data() + matched,
                       std::min(line.size() - at, plainLine->size() - matched));
      at += common;
      matched += common;
      if (matched == plainLine->size()) break;
      if (at == line.size()) return Match::None;
      const char here = line[at];
      const char wanted = (*plainLine)[matched];
      if (needsDecoding(here) || wanted == '\\') {
        // An escape, a non-ASCII byte, or a separator that the line may spell
        // with an escape: the comparison below settles it.
        settled = true;
      } else if (differs(here, wanted)) {
        return Match::None;
      } else {
        ++at;
        ++matched;
      }
    }
    if (!settled && at < line.size()) {
      if (line[at] == ']') return Match::Equal;
      if (line[at] != '\\') return Match::None;  // a longer name
    }
  }

  // Key lines compare as they stand, plain characters ignoring ASCII case and
  // "\\" between the names; a line with any other escape (which may stand
  // for a backslash, or a NUL that makes it the root key) is decoded first.
  std::size_t pos = 0;
  auto atSeparator = [&] {
    return pos + 1 < line.size() && line[pos] == '\\' && line[pos + 1] == '\\';
  };
  auto skipSeparators = [&] {
    while (atSeparator()) pos += 2;
  };
  auto decoded = [&]() -> Match {
    const auto full = PathOf(section);
    if (!full) return Match::None;
    if (Text::SameText(*full, path)) return Match::Equal;
    if (full->empty()) return Match::None;
    if (path.empty()) return Match::Below;
    return full->size() > path.size() && (*full)[path.size()] == '\\' &&
                   Text::StartsWithText(*full, path)
               ? Match::Below
               : Match::None;
  };
  skipSeparators();
  for (const char c : path) {
    if (pos >= line.size() || IsLineEnd(line[pos])) return Match::None;
    if (c == '\\') {
      if (!atSeparator()) return line[pos] == '\\' ? decoded() : Match::None;
      skipSeparators();
      continue;
    }
    const char here = line[pos];
    if (here == '\\') return atSeparator() ? Match::None : decoded();
    // Text beyond ASCII (which Wine writes as escapes) compares once decoded.
    if (static_cast<unsigned char>(here) >= 0x80) return decoded();
    if (here == ']' || FoldCase(here) != FoldCase(c)) return Match::None;
    ++pos;
  }
  skipSeparators();
  if (pos >= line.size() || IsLineEnd(line[pos])) return Match::None;
  if (line[pos] == ']') return Match::Equal;
  if (line[pos] == '\\') return decoded();                         // an escape where a name begins
  if (!path.empty() && line[pos - 1] != '\\') return Match::None;  // "Soft" against "Software"
  // Below the path, when the rest of the key line is whole: its first name is
  // not empty, as it begins with a plain character. A rest long enough to
  // hold a name too long for Wine is decoded to tell.
  const std::size_t rest = pos;
  for (; pos < line.size() && !IsLineEnd(line[pos]); ++pos) {
    if (line[pos] == ']') return pos - rest > kMaxKeyNameUnits ? decoded() : Match::Below;
    if (line[pos] == '\\' && (++pos == line.size() || IsLineEnd(line[pos]))) return Match::None;
  }
  return Match::None;
}

std::string WineHive::NormalizeKeyPath(std::string_view keyPath) {
  std::string normal;
  normal.reserve(keyPath.size());
  std::size_t pos = 0;
  while (pos < keyPath.size()) {
    const std::size_t separator = std::min(keyPath.find('\\', pos), keyPath.size());
    if (separator > pos) {
      if (!normal.empty()) normal += '\\';
      normal += keyPath.substr(pos, separator - pos);
    }
    pos = separator + 1;
  }
  return normal;
}

bool WineHive::KeyExists(std::string_view keyPath) const {
  const Query query = MakeQuery(keyPath);
  if (query.path.empty()) return true;
  // A key without a section of its own exists through its sub-keys' sections.
  return std::any_of(sections_.begin(), sections_.end(), [&](const Section& section) {
    return !RuledOut(section, query) && MatchSection(section, query) != Match::None;
  });
}

std::vector<std::string> WineHive::SubKeyNames(std::string_view keyPath) const {
  const std::string path = NormalizeKeyPath(keyPath);
  const std::size_t nameBegin = path.empty() ? 0 : path.size() + 1;
  std::vector<std::string> names;  // in file order
  const Query query = MakeQuery(path);
  for (const Section& section : sections_) {
    if (RuledOut(section, query) || MatchSection(section, query) != Match::Below) continue;
    const auto full = PathOf(section);
    // A sub-key's path always reaches past the key's; the check keeps a
    // section that does not from cutting a name out of nothing.
    if (!full || full->size() <= nameBegin) continue;
    const std::size_t nameEnd = std::min(full->find('\\', nameBegin), full->size());
    names.push_back(full->substr(nameBegin, nameEnd - nameBegin));
  }
  // Sorted as Wine keeps sub-keys; a key spelled in several ways takes the
  // spelling that comes first in the file, as Wine creates it from that line.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return CompareNames(a, b) < 0;
  });
  names.erase(std::unique(names.begin(), names.end(), Text::SameText), names.end());
  return names;
}

std::vector<WineHive::Value> WineHive::Values(std::string_view keyPath) const {
  return KeyValues(keyPath).value_or(std::vector<Value>());
}

std::optional<std::vector<WineHive::Value>> WineHive::KeyValues(std::string_view keyPath) const {
  const std::string path = NormalizeKeyPath(keyPath);
  std::vector<Value> values;
  const Query query = MakeQuery(path);
  // Each name's place in `values`, by the name's hash: a key may hold tens of
  // thousands of values, too many to compare each name with all before it.
  std::unordered_multimap<std::size_t, std::size_t> placeOf;
  bool exists = path.empty();  // the root key, whose values a "[]" section holds
  for (const Section& section : sections_) {
    if (RuledOut(section, query)) continue;
    const Match match = MatchSection(section, query);
    exists = exists || match != Match::None;
    if (match != Match::Equal) continue;
    ForEachValue(content_, BodyOf(section), section.end, [&](Value&& value) {
      const std::size_t hash = HashName(value.Name);
      const auto [first, end] = placeOf.equal_range(hash);
      for (auto place = first; place != end; ++place) {
        Value& known = values[place->second];
        if (Text::SameText(known.Name, value.Name)) {
          // Wine keeps the name as first spelled and takes the later data.
          value.Name = std::move(known.Name);
          known = std::move(value);
          return;
        }
      }
      placeOf.emplace(hash, values.size());
      values.push_back(std::move(value));
    });
  }
  if (!exists) return std::nullopt;
  return values;
}

// ---- Writing ----

std::optional<std::string> WineHive::WithStringValue(std::string_view keyPath,
                                                     const std::string& name,
                                                     const std::string& text,
                                                     std::timespec now) const {
  const std::string path = NormalizeKeyPath(keyPath);
  if (path.empty() || !isRegistryFile_) return std::nullopt;
  const Section* last = nullptr;      // the key's last section
  const Section* firstSub = nullptr;  // the first section of a sub-key
  // The value of that name as the key's values hold it: the last one, when the
  // key's sections spell it several times.
  std::optional<Value> existing;
  // Where a new value goes in the key's last section: after its last line that
  // is not blank, and after the lines that a hex list there takes on; before a
  // list that takes on every line to the end, which would take it too.
  std::size_t insertAt = 0;
  const Query query = MakeQuery(path);
  for (const Section& section : sections_) {
    if (RuledOut(section, query)) continue;
    const Match match = MatchSection(section, query);
    if (match == Match::Equal) {
      last = &section;
      insertAt = BodyOf(section);
      ForEachLine(
          content_, insertAt, section.end,
          [&](ParsedValue&& parsed) {
            insertAt = parsed.runsOffTheEnd ? parsed.value.LineBegin : parsed.value.LineEnd;
            if (Text::SameText(parsed.value.Name, name)) existing = std::move(parsed.value);
          },
          [&](std::size_t, std::size_t next, std::string_view line) {
            if (SkipSpaces(line, 0) < line.size()) insertAt = next;
          });
    }
    if (match == Match::Below && !firstSub) firstSub = &section;
  }
  if (!last && !firstSub) return std::nullopt;
  // An existing value keeps its name as spelled, as Windows keeps it.
  const std::string valueLine = ValueLine(existing ? existing->Name : name, text);

  std::string result;
  if (existing) {
    const Value& value = *existing;
    // Replace its line(s), keeping the line ending the file uses there.
    const bool crlf = value.LineEnd >= 2 && content_[value.LineEnd - 1] == '\n' &&
                      content_[value.LineEnd - 2] == '\r';
    const bool newline = value.LineEnd > 0 && content_[value.LineEnd - 1] == '\n';
    result.reserve(content_.size() + valueLine.size());
    result.append(content_, 0, value.LineBegin);
    result += valueLine;
    result += crlf ? "\r\n" : newline ? "\n" : "";
    result.append(content_, value.LineEnd, std::string::npos);
    return result;
  }
  if (last) {
    result.reserve(content_.size() + valueLine.size() + 2);
    result.append(content_, 0, insertAt);
    if (insertAt > 0 && content_[insertAt - 1] != '\n') result += '\n';
    result += valueLine + "\n";
    result.append(content_, insertAt, std::string::npos);
    return result;
  }

  // The key exists through its sub-keys only: give it a section at the end, with
  // Wine's time stamps, spelled as its first sub-key spells it.
  const std::string spelled = PathOf(*firstSub).value_or(path).substr(0, path.size());
  // Wine reads a key line whose path begins with a NUL as the root key: a
  // leading separator, which counts for nothing, keeps the line the key's.
  std::string header = spelled.starts_with('\0') ? "\\\\" : "";
  std::size_t pos = 0;
  while (pos <= spelled.size()) {
    const std::size_t separator = std::min(spelled.find('\\', pos), spelled.size());
    if (pos) header += "\\\\";
    header += Escape(spelled.substr(pos, separator - pos), "[]");
    pos = separator + 1;
  }
  const std::uint64_t fileTime = kFileTimeOf1970 +
                                 static_cast<std::uint64_t>(now.tv_sec) * 10000000ull +
                                 static_cast<std::uint64_t>(now.tv_nsec) / 100;
  char stamps[64];
  std::snprintf(stamps, sizeof stamps, "] %lld\n#time=%llx\n", static_cast<long long>(now.tv_sec),
                static_cast<unsigned long long>(fileTime));
  const std::string section = "[" + header + stamps + valueLine + "\n";
  // A hex list that runs on to the end of the file would take a section added
  // after it as its own: the section goes before the list's key line then.
  const Section& lastSection = sections_.back();
  bool runsOn = false;
  if (PathOf(lastSection)) {  // Wine loads no values of a key line it cannot read
    ForEachLine(
        content_, BodyOf(lastSection), lastSection.end,
        [&](const ParsedValue& parsed) { runsOn = parsed.runsOffTheEnd; },
        [](std::size_t, std::size_t, std::string_view) {});
  }
  if (runsOn) {
    const std::size_t keyLine = LineBeginOf(lastSection);
    result.reserve(content_.size() + section.size() + 1);
    result.append(content_, 0, keyLine);
    result += section + "\n";
    result.append(content_, keyLine, std::string::npos);
    return result;
  }
  result = content_;
  if (!result.empty() && result.back() != '\n') result += '\n';
  result += "\n" + section;
  return result;
}

// ---- Files ----

namespace {

struct CachedHive {
  dev_t device;
  ino_t inode;
  off_t size;
  std::timespec modified;
  std::timespec changed;
  std::shared_ptr<const WineHive> hive;

  bool Matches(const struct stat& info) const {
    return device == info.st_dev && inode == info.st_ino && size == info.st_size &&
           modified.tv_sec == info.st_mtim.tv_sec && modified.tv_nsec == info.st_mtim.tv_nsec &&
           changed.tv_sec == info.st_ctim.tv_sec && changed.tv_nsec == info.st_ctim.tv_nsec;
  }
};

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_map<std::string, CachedHive>& Cache() {
  static std::unordered_map<std::string, CachedHive> cache;
  return cache;
}

// The whole file, into storage that is not cleared first: the read fills it.
bool ReadAll(int fd, std::size_t sizeHint, std::unique_ptr<char[]>& storage, std::size_t& size) {
  std::size_t capacity = sizeHint + 1;  // one more, to see the end of the file at once
  storage = std::make_unique_for_overwrite<char[]>(capacity);
  size = 0;
  for (;;) {
    if (size == capacity) {
      // The file grew while it was read.
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), storage.get(), size);
      storage = std::move(larger);
      capacity *= 2;
    }
    const ssize_t got = ::read(fd, storage.get() + size, capacity - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    size += static_cast<std::size_t>(got);
  }
}

}  // namespace

std::shared_ptr<const WineHive> WineHive::Load(const std::filesystem::path& file) {
  const std::string key = file.string();
  struct stat info {};
  if (::stat(key.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  {
    const std::lock_guard lock(CacheMutex());
    const auto cached = Cache().find(key);
    if (cached != Cache().end() && cached->second.Matches(info)) return cached->second.hive;
  }
  FileDescriptor fd(::open(key.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0) return nullptr;
  std::unique_ptr<char[]> storage;
  std::size_t size = 0;
  if (!ReadAll(fd.Get(), static_cast<std::size_t>(info.st_size), storage, size)) return nullptr;
  std::shared_ptr<const WineHive> hive(new WineHive(std::move(storage), size));
  const std::lock_guard lock(CacheMutex());
  Cache()[key] = {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, hive};
  return hive;
}

void WineHive::ClearCache() {
  const std::lock_guard lock(CacheMutex());
  Cache().clear();
}
