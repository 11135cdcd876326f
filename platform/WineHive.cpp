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

namespace {

constexpr std::string_view kFirstLine = "WINE REGISTRY Version 2";
// 100-nanosecond steps between 1601-01-01 (Windows' epoch) and 1970-01-01.
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;

// Key paths order as Wine keeps sub-keys: ASCII letters upper-cased, and the
// separator below every other character, so that a key's sub-tree follows it
// directly.
unsigned char FoldForOrder(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte == '\\') return 0;
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

int ComparePaths(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char fa = FoldForOrder(a[i]);
    const unsigned char fb = FoldForOrder(b[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool StartsWithPath(std::string_view path, std::string_view prefix) {
  return path.size() >= prefix.size() && ComparePaths(path.substr(0, prefix.size()), prefix) == 0;
}

bool EqualNames(std::string_view a, std::string_view b) {
  return ComparePaths(a, b) == 0;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// One code point of UTF-8 text at pos (advanced past it); a byte that starts
// no valid sequence gives U+FFFD and advances by one.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  std::uint32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + length > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return codePoint;
}

// Collects UTF-16 code units as UTF-8, joining surrogate pairs; a surrogate
// without its partner becomes U+FFFD.
class Utf16ToUtf8 {
 public:
  explicit Utf16ToUtf8(std::string& out) : out_(out) {}
  ~Utf16ToUtf8() { Finish(); }
  Utf16ToUtf8(const Utf16ToUtf8&) = delete;
  Utf16ToUtf8& operator=(const Utf16ToUtf8&) = delete;

  void Unit(std::uint32_t unit) {
    if (unit >= 0xD800 && unit < 0xDC00) {
      Finish();
      high_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
      if (high_) {
        AppendUtf8(out_, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
        high_ = 0;
      } else {
        AppendUtf8(out_, kReplacement);
      }
      return;
    }
    CodePoint(unit);
  }
  void CodePoint(std::uint32_t codePoint) {
    Finish();
    AppendUtf8(out_, codePoint);
  }
  void Finish() {
    if (high_) AppendUtf8(out_, kReplacement);
    high_ = 0;
  }

 private:
  std::string& out_;
  std::uint32_t high_ = 0;
};

// Wine's quoted text from pos up to the unescaped terminator, decoded to UTF-8;
// pos ends past the terminator. False when the line ends first.
bool Unescape(std::string_view line, std::size_t& pos, char terminator, std::string& out) {
  Utf16ToUtf8 sink(out);
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == terminator) {
      ++pos;
      return true;
    }
    if (c != '\\') {
      if (static_cast<unsigned char>(c) < 0x80) {
        sink.CodePoint(static_cast<unsigned char>(c));
        ++pos;
      } else {
        sink.CodePoint(NextCodePoint(line, pos));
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
          sink.CodePoint(NextCodePoint(line, pos));
        }
    }
  }
  return false;
}

// UTF-8 text as UTF-16 code units.
std::u16string ToUtf16(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::uint32_t codePoint = NextCodePoint(text, pos);
    if (codePoint >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(codePoint);
    }
  }
  return units;
}

// UTF-16LE bytes as UTF-8, stopping at the first zero unit when asked.
std::string Utf16BytesToUtf8(std::string_view bytes, bool stopAtZero) {
  std::string text;
  Utf16ToUtf8 sink(text);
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

// Text in Wine's escaped form: the backslash and the given characters behind a
// backslash, control characters as C or octal escapes, every code unit above
// 127 as \x (four digits when a hex digit follows, so it cannot run on).
std::string Escape(std::string_view text, std::string_view specials) {
  static constexpr char kControlEscapes[] = "\0\0\0\0\0\0\0abtnvfr\0\0\0\0\0\0\0\0\0\0\0\0\0e";
  const std::u16string units = ToUtf16(text);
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
      if (kControlEscapes[unit]) {
        out += '\\';
        out += kControlEscapes[unit];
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
  return (name.empty() ? std::string("@") : "\"" + Escape(name, "\"") + "\"") + "=\"" +
         Escape(text, "\"") + "\"";
}

std::string_view LineAt(std::string_view content, std::size_t begin, std::size_t limit,
                        std::size_t& next) {
  const auto newline = content.find('\n', begin);
  const std::size_t end = newline == std::string_view::npos || newline >= limit ? limit : newline;
  next = end < limit ? end + 1 : limit;
  std::string_view line = content.substr(begin, end - begin);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool RestIsBlank(std::string_view line, std::size_t pos) {
  for (; pos < line.size(); ++pos)
    if (!IsBlank(line[pos])) return false;
  return true;
}

// A type number in hex, up to ")"; pos ends past it.
bool ParseType(std::string_view line, std::size_t& pos, std::uint32_t& type) {
  type = 0;
  std::size_t digits = 0;
  while (pos < line.size() && HexDigit(line[pos]) >= 0 && digits < 8) {
    type = type * 16 + static_cast<std::uint32_t>(HexDigit(line[pos++]));
    ++digits;
  }
  if (!digits || pos >= line.size() || line[pos] != ')') return false;
  ++pos;
  return true;
}

// Parses the value whose line begins at lineBegin; it may go on over
// continuation lines. next is where the following line begins, also when the
// value cannot be parsed.
std::optional<WineHive::Value> ParseValue(std::string_view content, std::size_t lineBegin,
                                          std::size_t limit, std::size_t& next) {
  std::string_view line = LineAt(content, lineBegin, limit, next);
  WineHive::Value value;
  value.LineBegin = lineBegin;
  std::size_t pos = 0;
  if (line[0] == '@') {
    pos = 1;
  } else {
    pos = 1;
    if (!Unescape(line, pos, '"', value.Name)) return std::nullopt;
  }
  if (pos >= line.size() || line[pos] != '=') return std::nullopt;
  ++pos;
  const std::string_view data = line.substr(pos);

  auto parseText = [&](std::uint32_t type) -> bool {
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    if (!Unescape(line, pos, '"', value.Data) || !RestIsBlank(line, pos)) return false;
    value.Type = type;
    value.IsText = true;
    return true;
  };

  bool parsed = false;
  if (data.starts_with('"')) {
    parsed = parseText(WineHive::REG_SZ);
  } else if (data.starts_with("str(")) {
    pos += 4;
    std::uint32_t type = 0;
    parsed =
        ParseType(line, pos, type) && pos < line.size() && line[pos++] == ':' && parseText(type);
  } else if (data.starts_with("dword:")) {
    pos += 6;
    std::uint32_t number = 0;
    std::size_t digits = 0;
    while (pos < line.size() && HexDigit(line[pos]) >= 0 && digits < 8) {
      number = number * 16 + static_cast<std::uint32_t>(HexDigit(line[pos++]));
      ++digits;
    }
    if (digits && RestIsBlank(line, pos)) {
      value.Type = WineHive::REG_DWORD;
      for (int shift = 0; shift < 32; shift += 8)
        value.Data += static_cast<char>((number >> shift) & 0xFF);
      parsed = true;
    }
  } else if (data.starts_with("hex:") || data.starts_with("hex(")) {
    value.Type = WineHive::REG_BINARY;
    pos += 3;
    bool ok = true;
    if (line[pos] == '(') {
      ++pos;
      ok = ParseType(line, pos, value.Type);
    }
    ok = ok && pos < line.size() && line[pos++] == ':';
    // Bytes separated by commas; a backslash at the end of a line goes on with
    // the next line, which Wine indents.
    while (ok) {
      while (pos < line.size() && IsBlank(line[pos])) ++pos;
      if (pos == line.size()) break;
      if (line[pos] == '\\' && RestIsBlank(line, pos + 1)) {
        if (next >= limit || !IsBlank(content[next])) {
          ok = false;
          break;
        }
        line = LineAt(content, next, limit, next);
        pos = 0;
        continue;
      }
      int byte = HexDigit(line[pos]);
      if (byte < 0) {
        ok = false;
        break;
      }
      ++pos;
      if (pos < line.size() && HexDigit(line[pos]) >= 0) byte = byte * 16 + HexDigit(line[pos++]);
      value.Data += static_cast<char>(byte);
      while (pos < line.size() && IsBlank(line[pos])) ++pos;
      if (pos < line.size() && line[pos] == ',') ++pos;
    }
    parsed = ok;
  }
  if (!parsed) return std::nullopt;
  value.LineEnd = next;
  return value;
}

// Calls onValue for every value of the section body [begin, end), in file order.
template <typename OnValue>
void ForEachValue(std::string_view content, std::size_t begin, std::size_t end, OnValue onValue) {
  std::size_t pos = begin;
  while (pos < end) {
    std::size_t next = pos;
    if (content[pos] == '"' || content[pos] == '@') {
      if (auto value = ParseValue(content, pos, end, next)) onValue(std::move(*value));
    } else {
      LineAt(content, pos, end, next);
    }
    pos = next;
  }
}

}  // namespace

// ---- Value ----

std::string WineHive::Value::Bytes() const {
  if (!IsText) return Data;
  std::string bytes;
  for (const char16_t unit : ToUtf16(Data)) {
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

WineHive::WineHive(std::string content) : content_(std::move(content)) {
  Index();
}

void WineHive::Index() {
  // Offsets are kept in 32 bits; a real hive is a few megabytes.
  if (content_.size() >= 0xFFFFFFFFu) return;
  const std::string_view text = content_;
  std::size_t pos = 0;
  if (LineAt(text, 0, text.size(), pos) != kFirstLine) return;
  isRegistryFile_ = true;

  std::size_t open = SIZE_MAX;  // the section whose body is being read
  auto closeOpen = [&](std::size_t at) {
    if (open != SIZE_MAX) sections_[open].end = static_cast<std::uint32_t>(at);
    open = SIZE_MAX;
  };
  while (pos < text.size()) {
    const std::size_t lineBegin = pos;
    const char first = text[pos];
    if (first == '[') {
      closeOpen(lineBegin);
      std::size_t next = 0;
      const std::string_view line = LineAt(text, lineBegin, text.size(), next);
      const std::size_t pathBegin = paths_.size();
      std::size_t linePos = 1;
      if (Unescape(line, linePos, ']', paths_)) {
        std::string_view path = std::string_view(paths_).substr(pathBegin);
        if (path.starts_with('\\') || path.ends_with('\\') ||
            path.find("\\\\") != std::string_view::npos) {
          const std::string normal = NormalizeKeyPath(path);
          paths_.resize(pathBegin);
          paths_ += normal;
        }
        if (paths_.size() > pathBegin) {
          sections_.push_back({static_cast<std::uint32_t>(pathBegin),
                               static_cast<std::uint32_t>(paths_.size() - pathBegin),
                               static_cast<std::uint32_t>(lineBegin),
                               static_cast<std::uint32_t>(next), static_cast<std::uint32_t>(next)});
          open = sections_.size() - 1;
        }
      } else {
        paths_.resize(pathBegin);
      }
      pos = next;
      continue;
    }
    const void* newline = std::memchr(text.data() + pos, '\n', text.size() - pos);
    const std::size_t next =
        newline ? static_cast<const char*>(newline) - text.data() + 1 : text.size();
    if (sections_.empty() && first == '#') {
      std::string_view line = text.substr(pos, next - pos);
      while (!line.empty() && (line.back() == '\n' || IsBlank(line.back()))) line.remove_suffix(1);
      if (line.starts_with("#arch=")) isWin64_ = line == "#arch=win64";
    }
    pos = next;
  }
  closeOpen(text.size());

  // Wine writes keys in this order already; hand-written files may not be.
  auto less = [this](const Section& a, const Section& b) {
    return ComparePaths(PathOf(a), PathOf(b)) < 0;
  };
  if (!std::is_sorted(sections_.begin(), sections_.end(), less))
    std::stable_sort(sections_.begin(), sections_.end(), less);
}

std::string_view WineHive::PathOf(const Section& section) const {
  return std::string_view(paths_).substr(section.pathBegin, section.pathSize);
}

std::pair<std::size_t, std::size_t> WineHive::EqualRange(std::string_view keyPath) const {
  const auto first = std::partition_point(
      sections_.begin(), sections_.end(),
      [&](const Section& section) { return ComparePaths(PathOf(section), keyPath) < 0; });
  const auto last = std::partition_point(first, sections_.end(), [&](const Section& section) {
    return ComparePaths(PathOf(section), keyPath) == 0;
  });
  return {static_cast<std::size_t>(first - sections_.begin()),
          static_cast<std::size_t>(last - sections_.begin())};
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
  const std::string path = NormalizeKeyPath(keyPath);
  if (path.empty()) return true;
  const auto [first, last] = EqualRange(path);
  if (first != last) return true;
  // No section of its own: it exists when a sub-key's section follows it.
  const std::string prefix = path + '\\';
  return last < sections_.size() && StartsWithPath(PathOf(sections_[last]), prefix);
}

std::vector<std::string> WineHive::SubKeyNames(std::string_view keyPath) const {
  const std::string path = NormalizeKeyPath(keyPath);
  const std::string prefix = path.empty() ? std::string() : path + '\\';
  std::vector<std::string> names;
  std::uint32_t spelledAt = 0;  // where the last name's spelling comes from
  auto it = std::partition_point(sections_.begin(), sections_.end(), [&](const Section& section) {
    return ComparePaths(PathOf(section), prefix) < 0;
  });
  for (; it != sections_.end(); ++it) {
    const std::string_view sectionPath = PathOf(*it);
    if (!StartsWithPath(sectionPath, prefix)) break;
    std::string_view name = sectionPath.substr(prefix.size());
    name = name.substr(0, name.find('\\'));
    if (name.empty()) continue;  // the key's own section, when the prefix is empty
    // A key spelled in several ways takes the spelling that comes first in the
    // file, as Wine creates it from that line.
    if (!names.empty() && EqualNames(names.back(), name)) {
      if (it->headerBegin < spelledAt) {
        names.back() = name;
        spelledAt = it->headerBegin;
      }
      continue;
    }
    names.emplace_back(name);
    spelledAt = it->headerBegin;
  }
  return names;
}

std::vector<WineHive::Value> WineHive::Values(std::string_view keyPath) const {
  const std::string path = NormalizeKeyPath(keyPath);
  std::vector<Value> values;
  if (path.empty()) return values;
  const auto [first, last] = EqualRange(path);
  for (std::size_t i = first; i < last; ++i) {
    ForEachValue(content_, sections_[i].bodyBegin, sections_[i].end, [&](Value value) {
      const auto same = std::find_if(values.begin(), values.end(), [&](const Value& known) {
        return EqualNames(known.Name, value.Name);
      });
      if (same != values.end())
        *same = std::move(value);
      else
        values.push_back(std::move(value));
    });
  }
  return values;
}

// ---- Writing ----

std::optional<std::string> WineHive::WithStringValue(std::string_view keyPath,
                                                     const std::string& name,
                                                     const std::string& text,
                                                     std::timespec now) const {
  const std::string path = NormalizeKeyPath(keyPath);
  if (path.empty() || !isRegistryFile_ || !KeyExists(path)) return std::nullopt;
  const std::string valueLine = ValueLine(name, text);

  std::string result;
  const auto [first, last] = EqualRange(path);
  if (first != last) {
    for (const Value& value : Values(path)) {
      if (!EqualNames(value.Name, name)) continue;
      // Replace its line(s), keeping the line ending the file uses there.
      const bool crlf = value.LineEnd >= 2 && content_[value.LineEnd - 1] == '\n' &&
                        content_[value.LineEnd - 2] == '\r';
      const bool newline = value.LineEnd > 0 && content_[value.LineEnd - 1] == '\n';
      result.reserve(content_.size() + valueLine.size());
      result.append(content_, 0, value.LineBegin);
      // The value keeps its name as spelled, as Windows keeps it.
      result += ValueLine(value.Name, text);
      result += crlf ? "\r\n" : newline ? "\n" : "";
      result.append(content_, value.LineEnd, std::string::npos);
      return result;
    }
    // A new value goes after the last line of the key's last section that is not blank.
    const Section* section = &sections_[first];
    for (std::size_t i = first; i < last; ++i)
      if (sections_[i].headerBegin > section->headerBegin) section = &sections_[i];
    std::size_t insertAt = section->bodyBegin;
    for (std::size_t pos = section->bodyBegin; pos < section->end;) {
      std::size_t next = pos;
      const std::string_view line = LineAt(content_, pos, section->end, next);
      if (!RestIsBlank(line, 0)) insertAt = next;
      pos = next;
    }
    result.reserve(content_.size() + valueLine.size() + 2);
    result.append(content_, 0, insertAt);
    if (insertAt > 0 && content_[insertAt - 1] != '\n') result += '\n';
    result += valueLine + "\n";
    result.append(content_, insertAt, std::string::npos);
    return result;
  }

  // The key exists through its sub-keys only: give it a section at the end, with
  // Wine's time stamps, spelled as its sub-keys spell it.
  const std::string prefix = path + '\\';
  const auto sub = std::partition_point(sections_.begin(), sections_.end(), [&](const Section& s) {
    return ComparePaths(PathOf(s), prefix) < 0;
  });
  const std::string spelled(PathOf(*sub).substr(0, path.size()));
  std::string header;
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
  result = content_;
  if (!result.empty() && result.back() != '\n') result += '\n';
  result += "\n[" + header + stamps + valueLine + "\n";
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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now, reporting whether the data reached the file.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool ReadAll(int fd, std::size_t sizeHint, std::string& content) {
  content.resize(sizeHint + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) content.resize(content.size() * 2 + 4096);
    const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  return true;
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
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0) return nullptr;
  std::string content;
  if (!ReadAll(fd.Get(), static_cast<std::size_t>(info.st_size), content)) return nullptr;
  auto hive = std::make_shared<const WineHive>(std::move(content));
  const std::lock_guard lock(CacheMutex());
  Cache()[key] = {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, hive};
  return hive;
}

void WineHive::ClearCache() {
  const std::lock_guard lock(CacheMutex());
  Cache().clear();
}

bool WineHive::ReplaceFile(const std::filesystem::path& file, const std::string& content) {
  struct stat old {};
  const bool exists = ::stat(file.c_str(), &old) == 0;
  std::string temporary =
      (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  FileDescriptor fd(::mkstemp(temporary.data()));
  if (fd.Get() < 0) return false;
  bool ok = true;
  for (std::size_t written = 0; ok && written < content.size();) {
    const ssize_t put = ::write(fd.Get(), content.data() + written, content.size() - written);
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) written += static_cast<std::size_t>(put);
  }
  if (exists) {
    ok = ok && ::fchmod(fd.Get(), old.st_mode & 07777) == 0;
    // Only a privileged user can hand the file back to its owner; others own it already.
    if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
      if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
        // The new file stays ours; its permissions are the old file's.
      }
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ok = ok && ::fchmod(fd.Get(), 0666 & ~mask) == 0;
  }
  ok = ok && ::fsync(fd.Get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && ::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}
