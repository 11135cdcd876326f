/*
 * Reads and writes single Key=Value entries of an INI file. Each call loads the whole file and
 * splits it into lines that remember their byte offsets and line breaks, then Find locates the
 * section header and the key's line. ReadString takes the value from the key's line. WriteString
 * builds a new text around the key's line, the section's last non-blank line or the file's end, so
 * that every other byte is kept, and hands the whole text to FileReplace. Nothing is cached
 * between calls.
 */
#include "platform/IniFile.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileReplace.h"
#include "platform/Text.h"
#include "platform/WinFile.h"

namespace {

// One line of the file, with where it lies, so that a write can keep the rest.
struct Line {
  // begin and end are byte offsets into the content, so a write can copy the text before and after
  // the line unchanged. text and lineBreak are views into that same content and are valid only
  // while it lives.
  std::size_t begin;
  std::size_t end;  // past its line break
  std::string_view text;
  std::string_view lineBreak;  // "\r\n", "\n", or none on a last line
};

// Splits at each '\n', counting a '\r' just before it as part of the break; a lone '\r' stays in
// the text. Example "a\r\nb": {0, 3, "a", "\r\n"} and {3, 4, "b", ""}. Empty content gives no
// lines.
std::vector<Line> SplitLines(std::string_view content) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t newline = content.find('\n', pos);
    const std::size_t end = newline == std::string_view::npos ? content.size() : newline + 1;
    std::string_view text = content.substr(pos, end - pos);
    std::size_t breakSize = text.ends_with("\r\n") ? 2 : text.ends_with('\n') ? 1 : 0;
    text.remove_suffix(breakSize);
    lines.push_back({pos, end, text, content.substr(pos + text.size(), breakSize)});
    pos = end;
  }
  return lines;
}

// The section's name when the line is a section header.
std::optional<std::string_view> SectionName(std::string_view line) {
  // Anything after the first ']' is ignored and the name is trimmed, so "[ Main ] x" names "Main";
  // a '[' with no ']' after it is no header.
  line = Text::TrimView(line);
  if (!line.starts_with('[')) return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Text::TrimView(line.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
  line = Text::TrimView(line);
  return line.starts_with(';');
}

// Where a key's line and its section lie in the file.
struct Location {
  std::optional<std::size_t> section;  // the header line's index
  std::optional<std::size_t> key;      // the key's line
  std::size_t lastInSection = 0;       // the section's last line that is not blank
};

Location Find(const std::vector<Line>& lines, const std::string& section,
              const std::string& ident) {
  Location found;
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto name = SectionName(lines[i].text)) {
      // The first section of the name holds the values, as Windows reads them.
      if (found.section) break;
      inSection = Text::SameText(*name, Text::TrimView(section));
      // The header's own index starts lastInSection, so a key added to an empty section goes right
      // after its header.
      if (inSection) found.section = found.lastInSection = i;
      continue;
    }
    if (!inSection) continue;
    // Comments and lines without '=' also count as the section's content here, so an added key
    // goes after them.
    if (!Text::TrimView(lines[i].text).empty()) found.lastInSection = i;
    if (IsComment(lines[i].text)) continue;
    const std::size_t equals = lines[i].text.find('=');
    if (equals == std::string_view::npos) continue;
    // Only the first matching key line is taken; later duplicates in the section are never read or
    // written.
    if (!found.key &&
        Text::SameText(Text::TrimView(lines[i].text.substr(0, equals)), Text::TrimView(ident)))
      found.key = i;
  }
  return found;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) const {
  const auto file = WinFile::ToLinuxPath(fileName_);
  if (!file) return defaultValue;
  const auto content = ReadWholeFile(*file);
  if (!content) return defaultValue;
  const std::vector<Line> lines = SplitLines(*content);
  const Location found = Find(lines, section, ident);
  if (!found.key) return defaultValue;
  const std::string_view line = lines[*found.key].text;
  // The value is everything after the first '=', trimmed, so "A = x=y " reads "x=y".
  return std::string(Text::TrimView(line.substr(line.find('=') + 1)));
}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
  const auto file = WinFile::ToLinuxPath(fileName_);
  if (!file) throw EIniFileException("Unable to write to " + fileName_);
  const std::string content = ReadWholeFile(*file).value_or(std::string());
  const std::vector<Line> lines = SplitLines(content);
  // Lines take the break the file already uses; a new file gets Windows' own.
  const bool unixBreaks = !lines.empty() && content.find("\r\n") == std::string::npos;
  const std::string lineBreak = unixBreaks ? "\n" : "\r\n";
  const Location found = Find(lines, section, ident);

  std::string result;
  if (found.key) {
    const Line& line = lines[*found.key];
    const std::string_view name = Text::TrimView(line.text.substr(0, line.text.find('=')));
    // The name keeps its spelling from the file but loses its indentation and the blanks around
    // '='. The line keeps its own break, so a last line without one still has none.
    result = content.substr(0, line.begin) + std::string(name) + "=" + value +
             std::string(line.lineBreak) + content.substr(line.end);
  } else if (found.section) {
    const Line& last = lines[found.lastInSection];
    result = content.substr(0, last.end) + (last.lineBreak.empty() ? lineBreak : "") + ident + "=" +
             value + lineBreak + content.substr(last.end);
  } else {
    result = content;
    if (!result.empty() && result.back() != '\n') result += lineBreak;
    // A blank line separates the new section from existing content; an empty or missing file gets
    // none.
    if (!result.empty()) result += lineBreak;
    result += "[" + section + "]" + lineBreak + ident + "=" + value + lineBreak;
  }
  if (FileReplace::Replace(*file, result) != 0)
    throw EIniFileException("Unable to write to " + fileName_);
}
