#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Exceptions.h"

// A folder registry: every key is a folder below a root folder, every value a
// three-line value file "<name>.rgf" in its key's folder:
//
//   <type name>  CR LF     "String", "Integer", "Float", "Date" ("Unknown", "Binary" are read too)
//   <size>       CR LF     written, never read back
//   <data text>  CR LF
//
// Paths are Windows paths (see platform/WinFile.h). Nothing is kept in memory
// and no file stays open between calls.

// The value types, in this order; held in one byte.
enum TVelmRegFolderDataType : std::uint8_t {
  rsdUnknown,
  rsdString,
  rsdInteger,
  rsdFloat,
  rsdDate,
  rsdBinary
};

// The member's name: "rsdString".
std::string DataTypeMemberName(TVelmRegFolderDataType dataType);
// The type name of value files, the member's name without "rsd": "String".
std::string DataTypeName(TVelmRegFolderDataType dataType);
// The member whose type name equals the text ignoring ASCII case, nothing
// trimmed; empty when the text names no member ("String " and "" name none).
std::optional<TVelmRegFolderDataType> DataTypeOfName(const std::string& typeName);

// Raised when an operation runs without a root folder, when a typed read finds
// another type than it expects, and by GetDataType for a type line that names
// no member. Messages begin with "TVelmRegFolder." and the operation's name.
class EVelmRegFolderException : public Exception {
  using Exception::Exception;
};

class TFolderNameIndex;

class TVelmRegFolder {
 public:
  TVelmRegFolder();
  ~TVelmRegFolder();
  TVelmRegFolder(TVelmRegFolder&&) noexcept;
  TVelmRegFolder& operator=(TVelmRegFolder&&) noexcept;

  // Trimmed, with a trailing backslash; created with its parents when missing
  // (a failure is ignored). Closes the open key. A blank folder unsets the root.
  void SetRootFolder(const std::string& folder);

  // Opens a key relative to the root folder: blanks trimmed, one leading
  // backslash dropped, a trailing one added; the empty key is the root folder.
  // False, with the open key unchanged, when the key's folder does not exist.
  bool OpenKey(const std::string& key);
  void CloseKey();

  // Root folder followed by the open key.
  std::string GetCurrentPath() const;
  // The current path, the name unchanged, ".rgf".
  std::string GetValueFileName(const std::string& name) const;

  bool ValueExists(const std::string& name) const;
  // Moves the value file without replacing an existing one; a failure is not reported.
  void RenameValue(const std::string& oldName, const std::string& newName) const;
  // Deletes the value file, read-only or not. Always true.
  bool DeleteValue(const std::string& name) const;

  // Raises EVelmRegFolderException "TVelmRegFolder.<operation>: No Root Folder
  // Set." when no root folder is set.
  void CheckRootFolder(const std::string& operation) const;

  // Creates the open key's folder when missing, then replaces the value file:
  // the new file is written completely under a temporary name in the same
  // folder and renamed over the old one, so a write that fails leaves the old
  // file as it was. A read-only value file is replaced all the same. Raises
  // EFCreateError naming the file and the reason.
  void WriteData(const std::string& name, const std::string& data, std::int32_t size,
                 TVelmRegFolderDataType dataType) const;
  void WriteString(const std::string& name, const std::string& value) const;
  void WriteInteger(const std::string& name, std::int32_t value) const;
  // The general format, 15 significant digits, the current decimal separator.
  void WriteFloat(const std::string& name, double value) const;
  // "MM/DD/YYYY hh:nn:ss" with the current date and time separators.
  void WriteDate(const std::string& name, double value) const;

  // The type of a value, for values whose type line names a member.
  //
  // A type line that names no member (a blank, a typo, another program's type)
  // is not rsdUnknown, which is a member of its own: TryGetDataType returns
  // false for it, sets dataType to rsdUnknown and gives the line as stored in
  // typeLine, so that a caller can show it and refuse to write such a value.
  // typeLine is set in both cases. GetDataType raises EVelmRegFolderException
  // 'TVelmRegFolder.GetDataType: Type line "<line>" names no DataType' for it.
  //
  // Both raise EInOutError when the file cannot be opened or read ("File not
  // found" for a missing file) and run the root-folder check as "GetDataType".
  bool TryGetDataType(const std::string& name, TVelmRegFolderDataType& dataType,
                      std::string& typeLine) const;
  TVelmRegFolderDataType GetDataType(const std::string& name) const;

  // The data text (line 3); empty for a missing value. With an expected type
  // other than rsdUnknown, a type line that names another member or none
  // raises EVelmRegFolderException. EInOutError for a file that exists but
  // cannot be read.
  std::string ReadData(const std::string& name, TVelmRegFolderDataType expectedType) const;
  std::string ReadString(const std::string& name) const;
  // EConvertError for text that is no 32-bit integer, a missing value included.
  std::int32_t ReadInteger(const std::string& name) const;
  // Either decimal separator (StrToFloatAnyLocale); EConvertError otherwise,
  // and "Floating point overflow" for text beyond the double range. The
  // largest double's own 15-digit text is such a text: it rounds up past it.
  double ReadFloat(const std::string& name) const;
  // The data text of a value of any type.
  std::string ReadDataAsString(const std::string& name) const;

 private:
  TFolderNameIndex& NameIndex() const;

  std::string FRootFolder;
  std::string FCurrentKey;
  // The open key's folder on disk and the spellings of the names in it, so
  // that finding a value file ignoring case does not scan the folder for
  // every value.
  mutable std::unique_ptr<TFolderNameIndex> FNameIndex;
};
