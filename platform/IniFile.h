#pragma once

#include <string>

// A file in the Windows INI format: "[Section]" lines followed by "Key=Value"
// lines. Section and key names ignore case, values are trimmed. Writing keeps
// every other line as it was and replaces the file as a whole.
class TIniFile {
 public:
  // FileName is a Windows path (see WinFile).
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& defaultValue) const;
  // Raises EIniFileException "Unable to write to <file name>" when the file
  // cannot be written.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);

 private:
  std::string fileName_;
};
