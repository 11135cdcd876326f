#include "store/VelmFolderReg.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/Conversions.h"
#include "platform/WinFile.h"
#include "store/VelmUtils.h"

namespace {

constexpr std::array<std::string_view, 6> kMemberNames = {"rsdUnknown", "rsdString", "rsdInteger",
                                                          "rsdFloat",   "rsdDate",   "rsdBinary"};
constexpr std::string_view kMemberPrefix = "rsd";

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// An open file descriptor, closed with the object.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Closes now, so that a failing close can be reported; returns its errno or 0.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// The messages the platform's I/O error gives for the reasons it knows.
std::string InOutMessage(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "File not found";
    case EACCES:
    case EPERM:
    case EISDIR:
      return "File access denied";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    default:
      return std::string("I/O error: ") + std::strerror(error);
  }
}

// A whole value file, or the reason it could not be read.
struct FileContent {
  int error = 0;
  std::string bytes;
};

// Opens the file once and reads it whole; value files are small, so one read
// of the first block normally does it.
FileContent ReadWholeFile(const std::string& winFileName) {
  FileContent content;
  const auto path = WinFile::ToLinuxPath(winFileName);
  if (!path) {
    content.error = ENOENT;
    return content;
  }
  const FileDescriptor file(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) {
    content.error = errno;
    return content;
  }
  std::size_t used = 0;
  content.bytes.resize(4096);
  for (;;) {
    const ssize_t count =
        ::read(file.Get(), content.bytes.data() + used, content.bytes.size() - used);
    if (count < 0) {
      if (errno == EINTR) continue;
      content.error = errno;
      content.bytes.clear();
      return content;
    }
    const auto wanted = content.bytes.size() - used;
    used += static_cast<std::size_t>(count);
    // A regular file gives less than asked only at its end.
    if (static_cast<std::size_t>(count) < wanted) break;
    content.bytes.resize(content.bytes.size() * 2);
  }
  content.bytes.resize(used);
  return content;
}

// One line from the position on: LF ends it, every CR is dropped (CR LF ends a
// line too), and a byte 26 ends its text with the rest of the line skipped. A
// line past the end of the file is empty.
std::string ReadLine(std::string_view bytes, std::size_t& position) {
  std::string line;
  bool textEnded = false;
  while (position < bytes.size()) {
    const char c = bytes[position++];
    if (c == '\n') break;
    if (c == '\r' || textEnded) continue;
    if (c == '\x1a') {
      textEnded = true;
      continue;
    }
    line += c;
  }
  return line;
}

struct ValueLines {
  std::string typeLine;
  std::string data;
};

ValueLines ParseValueFile(std::string_view bytes) {
  std::size_t position = 0;
  ValueLines lines;
  lines.typeLine = ReadLine(bytes, position);
  ReadLine(bytes, position);  // the size: written for other readers, never needed here
  lines.data = ReadLine(bytes, position);
  return lines;
}

EFCreateError CreateError(const std::string& winFileName, int error) {
  return EFCreateError("Cannot create file \"" + winFileName + "\". " + std::strerror(error));
}

// A name in the value file's own folder that no value and no other writer uses;
// the leading dot keeps it out of listings should it ever be left behind.
std::string TemporaryName(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  return folder + "/.~rgf-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// Replaces the file by a complete new one: written beside it, then renamed
// over it. Until the rename the old file is untouched; on failure the
// temporary file goes again.
void ReplaceFile(const std::string& winFileName, std::string_view content) {
  const auto target = WinFile::ToLinuxPath(winFileName);
  if (!target) throw CreateError(winFileName, ENOENT);
  std::string folder = target->parent_path().string();
  if (folder.empty()) folder = ".";

  std::string temporary;
  int fd = -1;
  do {
    temporary = TemporaryName(folder);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) throw CreateError(winFileName, errno);

  FileDescriptor file(fd);
  int error = WriteAll(file.Get(), content) ? 0 : errno;
  const int closeError = file.Close();
  if (error == 0) error = closeError;
  if (error == 0 && ::rename(temporary.c_str(), target->c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw CreateError(winFileName, error);
  }
}

}  // namespace

std::string DataTypeMemberName(TVelmRegFolderDataType dataType) {
  return std::string(kMemberNames.at(dataType));
}

std::string DataTypeName(TVelmRegFolderDataType dataType) {
  return std::string(kMemberNames.at(dataType).substr(kMemberPrefix.size()));
}

std::optional<TVelmRegFolderDataType> DataTypeOfName(const std::string& typeName) {
  for (std::size_t i = 0; i < kMemberNames.size(); ++i)
    if (EqualIgnoringAsciiCase(kMemberNames[i].substr(kMemberPrefix.size()), typeName))
      return static_cast<TVelmRegFolderDataType>(i);
  return std::nullopt;
}

void TVelmRegFolder::SetRootFolder(const std::string& folder) {
  FCurrentKey.clear();
  FRootFolder = AddTrailingChar(folder, '\\');
  if (FRootFolder.empty()) return;
  try {
    if (!WinFile::DirectoryExists(FRootFolder)) WinFile::ForceDirectories(FRootFolder);
  } catch (...) {
    // A root folder that cannot be made stays set; the next operation meets it.
  }
}

bool TVelmRegFolder::OpenKey(const std::string& key) {
  CheckRootFolder("OpenKey");
  std::string k = AddTrailingChar(key, '\\');
  if (!k.empty() && k.front() == '\\') k.erase(0, 1);
  if (!WinFile::DirectoryExists(FRootFolder + k)) return false;
  FCurrentKey = std::move(k);
  return true;
}

void TVelmRegFolder::CloseKey() {
  FCurrentKey.clear();
}

std::string TVelmRegFolder::GetCurrentPath() const {
  return FRootFolder + FCurrentKey;
}

std::string TVelmRegFolder::GetValueFileName(const std::string& name) const {
  return GetCurrentPath() + name + ".rgf";
}

bool TVelmRegFolder::ValueExists(const std::string& name) const {
  CheckRootFolder("ValueExists");
  return WinFile::FileExists(GetValueFileName(name));
}

void TVelmRegFolder::RenameValue(const std::string& oldName, const std::string& newName) const {
  CheckRootFolder("RenameValue");
  if (ValueExists(oldName))
    WinFile::MoveFileA(GetValueFileName(oldName), GetValueFileName(newName));
}

bool TVelmRegFolder::DeleteValue(const std::string& name) const {
  CheckRootFolder("DeleteValue");
  ForceDeleteFile(GetValueFileName(name));
  return true;
}

void TVelmRegFolder::CheckRootFolder(const std::string& operation) const {
  if (FRootFolder.empty())
    throw EVelmRegFolderException("TVelmRegFolder." + operation + ": No Root Folder Set.");
}

void TVelmRegFolder::WriteData(const std::string& name, const std::string& data, std::int32_t size,
                               TVelmRegFolderDataType dataType) const {
  CheckRootFolder("WriteData");
  ForceFolder(GetCurrentPath());
  const std::string content =
      DataTypeName(dataType) + "\r\n" + Conversions::IntToStr(size) + "\r\n" + data + "\r\n";
  ReplaceFile(GetValueFileName(name), content);
}

void TVelmRegFolder::WriteString(const std::string& name, const std::string& value) const {
  WriteData(name, value, static_cast<std::int32_t>(value.size()), rsdString);
}

void TVelmRegFolder::WriteInteger(const std::string& name, std::int32_t value) const {
  WriteData(name, Conversions::IntToStr(value), 4, rsdInteger);
}

void TVelmRegFolder::WriteFloat(const std::string& name, double value) const {
  WriteData(name, Conversions::FloatToStr(value), 8, rsdFloat);
}

void TVelmRegFolder::WriteDate(const std::string& name, double value) const {
  WriteData(name, Conversions::DateTimeToValueText(value), 8, rsdDate);
}

bool TVelmRegFolder::TryGetDataType(const std::string& name, TVelmRegFolderDataType& dataType,
                                    std::string& typeLine) const {
  CheckRootFolder("GetDataType");
  const FileContent content = ReadWholeFile(GetValueFileName(name));
  if (content.error != 0) throw EInOutError(InOutMessage(content.error));
  typeLine = ParseValueFile(content.bytes).typeLine;
  const auto member = DataTypeOfName(typeLine);
  dataType = member.value_or(rsdUnknown);
  return member.has_value();
}

TVelmRegFolderDataType TVelmRegFolder::GetDataType(const std::string& name) const {
  TVelmRegFolderDataType dataType = rsdUnknown;
  std::string typeLine;
  if (!TryGetDataType(name, dataType, typeLine))
    throw EVelmRegFolderException("TVelmRegFolder.GetDataType: Type line \"" + typeLine +
                                  "\" names no DataType");
  return dataType;
}

std::string TVelmRegFolder::ReadData(const std::string& name,
                                     TVelmRegFolderDataType expectedType) const {
  CheckRootFolder("ReadData");
  const FileContent content = ReadWholeFile(GetValueFileName(name));
  // No file of that name, or a folder: a missing value, which is no error.
  if (content.error == ENOENT || content.error == ENOTDIR || content.error == EISDIR) return {};
  if (content.error != 0) throw EInOutError(InOutMessage(content.error));
  ValueLines lines = ParseValueFile(content.bytes);
  if (expectedType != rsdUnknown && DataTypeOfName(lines.typeLine) != expectedType)
    throw EVelmRegFolderException("TVelmRegFolder.ReadData: Expected DataType of" +
                                  DataTypeMemberName(expectedType) + " found DataType of rsd" +
                                  lines.typeLine);
  return std::move(lines.data);
}

std::string TVelmRegFolder::ReadString(const std::string& name) const {
  return ReadData(name, rsdString);
}

std::int32_t TVelmRegFolder::ReadInteger(const std::string& name) const {
  return Conversions::StrToInt(ReadData(name, rsdInteger));
}

double TVelmRegFolder::ReadFloat(const std::string& name) const {
  return static_cast<double>(StrToFloatAnyLocale(ReadData(name, rsdFloat)));
}

std::string TVelmRegFolder::ReadDataAsString(const std::string& name) const {
  return ReadData(name, rsdUnknown);
}
