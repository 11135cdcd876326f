#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One of Wine's registry files ("system.reg", "user.reg") in Wine's own text
// format. Parsing never fails: every line is read as Wine's own reader reads
// it, a key line whose path Wine cannot read makes no key, a value line whose
// data it cannot read gives the value as REG_NONE without data, and a file
// without Wine's first line holds no keys. The text is kept as read, so that a
// write changes only the lines it must.
//
// Key paths are names joined by backslashes; empty names (a leading, trailing
// or doubled backslash) count for nothing. Names compare ignoring the case of
// ASCII letters. Text is UTF-8.
class WineHive {
 public:
  // Registry value types, as Windows numbers them.
  static constexpr std::uint32_t REG_NONE = 0;
  static constexpr std::uint32_t REG_SZ = 1;
  static constexpr std::uint32_t REG_EXPAND_SZ = 2;
  static constexpr std::uint32_t REG_BINARY = 3;
  static constexpr std::uint32_t REG_DWORD = 4;
  static constexpr std::uint32_t REG_MULTI_SZ = 7;

  struct Value {
    std::string Name;
    std::uint32_t Type = REG_NONE;
    // A quoted form ("text", str(n):"text") holds its decoded text here, without
    // the terminating zero; the dword and hex forms hold their bytes.
    std::string Data;
    bool IsText = false;
    // The value's line in the file, continuation lines included: [LineBegin, LineEnd).
    std::size_t LineBegin = 0;
    std::size_t LineEnd = 0;

    // The data as the registry keeps it (text as UTF-16LE with its terminating zero).
    std::string Bytes() const;
    // A string type's data as 8-bit text, up to its first zero character.
    std::string Text() const;
    // The data's size as an 8-bit reader sees it: for the string types the
    // 8-bit text with its terminating zero, otherwise the bytes.
    std::size_t DataSize() const;
  };

  explicit WineHive(std::string_view content);

  std::string_view Content() const { return content_; }
  // The file began with Wine's first line, "WINE REGISTRY Version 2".
  bool IsRegistryFile() const { return isRegistryFile_; }
  // "#arch=win64": the prefix is 64-bit.
  bool IsWin64() const { return isWin64_; }

  // A key exists when it has a section of its own or a sub-key has one. The
  // empty path (the root key) always exists.
  bool KeyExists(std::string_view keyPath) const;
  // Direct sub-key names, sorted ignoring case as Wine keeps them.
  std::vector<std::string> SubKeyNames(std::string_view keyPath) const;
  // The key's values; a later line of a name replaces the data of an earlier
  // one, in its place and with its spelling, within a section and across a
  // key's sections.
  std::vector<Value> Values(std::string_view keyPath) const;
  // KeyExists and Values in one look: the values, or none when the key does
  // not exist.
  std::optional<std::vector<Value>> KeyValues(std::string_view keyPath) const;

  // The file's text after storing a REG_SZ value in an existing key: only the
  // value's line changes, or a line is added at the end of the key's section,
  // or a section is added at the end of the file when the key has none. Empty
  // when the key does not exist or is the root key.
  std::optional<std::string> WithStringValue(std::string_view keyPath, const std::string& name,
                                             const std::string& text, std::timespec now) const;

  // The key path with its empty names dropped: "\A\\B\" gives "A\B".
  static std::string NormalizeKeyPath(std::string_view keyPath);

  // The hive in `file`, parsed once and kept until the file changes (its
  // path, size, modification and change times, and inode). Null when the file
  // cannot be read; a missing file included.
  static std::shared_ptr<const WineHive> Load(const std::filesystem::path& file);
  // Forgets every parsed hive: the next Load reads its file again.
  static void ClearCache();

 private:
  // One line that begins with "[" and what follows it up to the next such line.
  struct Section {
    std::uint32_t headerBegin;  // the "["
    std::uint32_t end;          // the next section's "[", or the end of the file
    // The key line's first 24 bytes ("\n" beyond its end), ASCII letters lower-cased.
    std::uint64_t head[3];
  };
  enum class Match { None, Equal, Below };
  // A key path looked for, prepared once for every section.
  struct Query {
    std::string path;      // normalized
    bool namesFit = true;  // no name is too long for a key of Wine's
    // The path as Wine writes a plain ASCII one in a key line, when it is one.
    std::optional<std::string> plainLine;
    std::uint64_t head[3] = {};  // its first bytes as Section::head holds them
    std::uint64_t mask[3] = {};  // which of them there are
  };
  static Query MakeQuery(std::string_view keyPath);

  WineHive(std::unique_ptr<char[]> storage, std::size_t size);
  void Index();
  std::string_view KeyLineOf(const Section& section) const;
  // Where the section's key line begins, blanks before its "[" included.
  std::size_t LineBeginOf(const Section& section) const;
  std::size_t BodyOf(const Section& section) const;
  // The section's key path, decoded; none when its key line is broken.
  std::optional<std::string> PathOf(const Section& section) const;
  // Whether the section is the key's own (Equal) or a sub-key's (Below).
  Match MatchSection(const Section& section, const Query& query) const;
  // Whether the section's copied start already shows it is no match: the
  // quick test that spares most sections a look at the file's text.
  static bool RuledOut(const Section& section, const Query& query);

  std::unique_ptr<char[]> storage_;
  std::string_view content_;  // the file's text, in storage_
  bool isRegistryFile_ = false;
  bool isWin64_ = false;
  std::vector<Section> sections_;  // in file order
};
