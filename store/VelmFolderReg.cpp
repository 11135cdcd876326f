#include "store/VelmFolderReg.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Conversions.h"
#include "platform/FileDescriptor.h"
#include "platform/FileReplace.h"
#include "platform/Text.h"
#include "platform/WinFile.h"
#include "store/VelmUtils.h"

namespace {

constexpr std::array<std::string_view, 6> kMemberNames = {"rsdUnknown", "rsdString", "rsdInteger",
                                                          "rsdFloat",   "rsdDate",   "rsdBinary"};
constexpr std::string_view kMemberPrefix = "rsd";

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

// Reads an open file whole; value files are small, so one read of the first
// block normally does it.
FileContent ReadWholeFile(const FileDescriptor& file) {
  FileContent content;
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

std::string JoinName(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// The folder of a Windows folder path on disk, without a trailing slash; empty
// when its drive does not exist.
std::optional<std::string> FolderOnDisk(const std::string& winFolder) {
  const auto path = WinFile::ToLinuxPath(winFolder);
  if (!path) return std::nullopt;
  std::string text = path->string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty()) return std::string(".");
  return text;
}

// A value name that reaches into another folder is resolved as a whole path.
bool NamesASubfolder(const std::string& name) {
  return name.find_first_of("\\/") != std::string::npos;
}

}  // namespace

// Where the current path's value files are on disk: the folder's Linux path,
// resolved once per key, and the names in it, kept current by inotify, so that
// finding the file a value name reaches ignoring case costs no folder scan per
// value: writing many new values into one key would otherwise scan it once for
// each of them.
class TFolderNameIndex {
 public:
  enum class Lookup { Found, Missing, Unknown };

  // The folder of a Windows folder path on disk, resolved once while the
  // store's current path stays the same: every value operation needs it.
  std::optional<std::string> FolderOf(const std::string& winFolder) {
    if (!resolvedFolder_ || resolvedFor_ != winFolder) {
      resolvedFolder_ = FolderOnDisk(winFolder);
      resolvedFor_ = winFolder;
    }
    return resolvedFolder_;
  }
  // Resolves again at the next use: the key changed, or the path led nowhere.
  void ForgetFolder() { resolvedFolder_.reset(); }

  // The entry of the folder whose name equals the given one ignoring ASCII
  // case: the exact spelling first, else the first in byte order. Unknown when
  // the folder cannot be watched or listed; the caller then scans for itself.
  Lookup Find(const std::string& folder, const std::string& name, std::string& entry) {
    if (watch_.IsOpen() && folder_ == folder) {
      if (StillTheWatchedFolder() && Drain()) return FromIndex(name, entry);
      Reset();
    }
    // Without a live index the exact spelling is one look, no scan.
    struct stat st;
    if (::lstat(JoinName(folder, name).c_str(), &st) == 0) {
      entry = name;
      return Lookup::Found;
    }
    const Lookup built = Build(folder);
    return built == Lookup::Found ? FromIndex(name, entry) : built;
  }

 private:
  static constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  static constexpr std::uint32_t kWatchEnds =
      IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

  // Found: the index is live. The watch starts before the listing, so no change
  // falls between the two.
  Lookup Build(const std::string& folder) {
    Reset();
    FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch.IsOpen()) return Lookup::Unknown;
    if (::inotify_add_watch(watch.Get(), folder.c_str(),
                            kChanges | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0)
      return errno == ENOENT || errno == ENOTDIR ? Lookup::Missing : Lookup::Unknown;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return Lookup::Unknown;
    struct stat st;
    if (::fstat(::dirfd(dir.get()), &st) != 0) return Lookup::Unknown;
    while (const dirent* item = ::readdir(dir.get())) Add(item->d_name);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    watch_ = std::move(watch);
    folder_ = folder;
    return Lookup::Found;
  }

  // The path may have come to name another folder (a parent renamed and
  // replaced), which the watch, following its folder, would not report.
  bool StillTheWatchedFolder() const {
    struct stat st;
    return ::stat(folder_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
  }

  void Reset() {
    watch_ = FileDescriptor(-1);
    folder_.clear();
    names_.clear();
  }

  // Applies the changes reported since the last look; false when the index can
  // no longer be trusted (events lost, folder gone or moved).
  bool Drain() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t length = ::read(watch_.Get(), buffer, sizeof buffer);
      if (length < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      for (ssize_t offset = 0; offset < length;) {
        inotify_event event;
        std::memcpy(&event, buffer + offset, sizeof event);
        const std::string_view name =
            event.len != 0 ? std::string_view(buffer + offset + sizeof event) : std::string_view();
        if ((event.mask & kWatchEnds) != 0) return false;
        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) Add(name);
        if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) Remove(name);
        offset += static_cast<ssize_t>(sizeof event + event.len);
      }
      // Room left for one more event: the queue was empty, no need to ask again.
      if (sizeof buffer - static_cast<std::size_t>(length) >= sizeof(inotify_event) + NAME_MAX + 1)
        return true;
    }
  }

  Lookup FromIndex(const std::string& name, std::string& entry) const {
    const auto spellings = names_.find(Text::UpperCase(name));
    if (spellings == names_.end() || spellings->second.empty()) return Lookup::Missing;
    const auto& all = spellings->second;
    entry = std::find(all.begin(), all.end(), name) != all.end()
                ? name
                : *std::min_element(all.begin(), all.end());
    return Lookup::Found;
  }

  // Only value files are ever looked up; the rest of the folder (temporary
  // files above all, two events for every write) needs no place here.
  static bool IsValueFileName(std::string_view name) {
    constexpr std::string_view kExtension = ".RGF";
    return name.size() >= kExtension.size() &&
           Text::SameText(name.substr(name.size() - kExtension.size()), kExtension);
  }

  void Add(std::string_view name) {
    if (!IsValueFileName(name)) return;
    auto& spellings = names_[Text::UpperCase(name)];
    if (std::find(spellings.begin(), spellings.end(), name) == spellings.end())
      spellings.emplace_back(name);
  }

  void Remove(std::string_view name) {
    if (!IsValueFileName(name)) return;
    const auto spellings = names_.find(Text::UpperCase(name));
    if (spellings == names_.end()) return;
    std::erase(spellings->second, name);
    if (spellings->second.empty()) names_.erase(spellings);
  }

  std::string resolvedFor_;
  std::optional<std::string> resolvedFolder_;

  FileDescriptor watch_{-1};
  std::string folder_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // Upper-case name to the spellings on disk (Linux allows several).
  std::unordered_map<std::string, std::vector<std::string>> names_;
};

namespace {

EFCreateError CreateError(const std::string& winFileName, int error) {
  return EFCreateError("Cannot create file \"" + winFileName + "\". " + std::strerror(error));
}

// A name in the value file's own folder that no value and no other process
// uses; the leading dot keeps it out of listings should it ever be left behind.
// The first try is the same name for every write of the process: a folder
// that sees a fresh name for each write grows and slows down, while this one
// is gone again when the write ends. Taken already (a leftover, another
// thread), a numbered name follows.
std::string TemporaryName(const std::string& folder, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  // Taken once: a forked child that keeps the parent's number still meets any
  // clash through O_EXCL and moves on to a numbered name.
  static const std::string process = std::to_string(::getpid());
  std::string name = JoinName(folder, ".~rgf-" + process);
  if (attempt > 0) {
    name += '-';
    name += std::to_string(++counter);
  }
  return name;
}

// Replaces the file by a complete new one: written beside it, then renamed
// over it. Until the rename the old file is untouched; on failure the
// temporary file goes again. The new file has a new file's permissions.
// Returns 0 or the reason of the failure.
int ReplaceFile(const std::string& folder, const std::string& target, std::string_view content) {
  std::string temporary;
  int fd = -1;
  unsigned attempt = 0;
  do {
    temporary = TemporaryName(folder, attempt++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) return errno;
  return FileReplace::WriteAndRename(FileDescriptor(fd), temporary, target, content, {});
}

// Opens a file for reading; the reason of a failure goes to error.
FileDescriptor OpenForReading(const std::string& path, int& error) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  error = file.IsOpen() ? 0 : errno;
  return file;
}

bool IsMissing(int error) {
  return error == ENOENT || error == ENOTDIR;
}

// Opens a value file for reading and reads it whole: the name as written
// first, then any other spelling of it in the folder.
FileContent ReadValueFile(TFolderNameIndex& index, const std::string& winFolder,
                          const std::string& name) {
  const std::string fileName = name + ".rgf";
  FileContent failed;
  failed.error = ENOENT;
  int error = 0;
  if (NamesASubfolder(name)) {
    const auto path = WinFile::ToLinuxPath(winFolder + fileName);
    if (!path) return failed;
    const FileDescriptor file = OpenForReading(path->string(), error);
    failed.error = error;
    return file.IsOpen() ? ReadWholeFile(file) : failed;
  }
  auto folder = index.FolderOf(winFolder);
  if (!folder) return failed;
  FileDescriptor file = OpenForReading(JoinName(*folder, fileName), error);
  if (IsMissing(error)) {
    // The folder may have moved since its path was resolved.
    index.ForgetFolder();
    const auto fresh = index.FolderOf(winFolder);
    if (!fresh) return failed;
    if (*fresh != *folder) {
      folder = fresh;
      file = OpenForReading(JoinName(*folder, fileName), error);
    }
  }
  if (IsMissing(error)) {
    std::string entry;
    switch (index.Find(*folder, fileName, entry)) {
      case TFolderNameIndex::Lookup::Found:
        file = OpenForReading(JoinName(*folder, entry), error);
        break;
      case TFolderNameIndex::Lookup::Missing:
        error = ENOENT;
        break;
      case TFolderNameIndex::Lookup::Unknown: {
        const auto path = WinFile::ToLinuxPath(winFolder + fileName);
        if (path) file = OpenForReading(path->string(), error);
        break;
      }
    }
  }
  if (!file.IsOpen()) {
    failed.error = error;
    return failed;
  }
  return ReadWholeFile(file);
}

// Writes the value file over the spelling of its name that exists, or under
// the name as given when none does; 0 or the reason of the failure.
int WriteValueFile(TFolderNameIndex& index, const std::string& winFolder, const std::string& name,
                   std::string_view content) {
  const std::string fileName = name + ".rgf";
  const auto folder = index.FolderOf(winFolder);
  if (folder && !NamesASubfolder(name)) {
    std::string entry;
    switch (index.Find(*folder, fileName, entry)) {
      case TFolderNameIndex::Lookup::Found:
        return ReplaceFile(*folder, JoinName(*folder, entry), content);
      case TFolderNameIndex::Lookup::Missing:
        return ReplaceFile(*folder, JoinName(*folder, fileName), content);
      case TFolderNameIndex::Lookup::Unknown:
        break;
    }
  }
  const auto path = WinFile::ToLinuxPath(winFolder + fileName);
  if (!path) return ENOENT;
  const std::string parent = path->parent_path().string();
  return ReplaceFile(parent.empty() ? "." : parent, path->string(), content);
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
    if (Text::SameText(kMemberNames[i].substr(kMemberPrefix.size()), typeName))
      return static_cast<TVelmRegFolderDataType>(i);
  return std::nullopt;
}

TVelmRegFolder::TVelmRegFolder() = default;
TVelmRegFolder::~TVelmRegFolder() = default;
TVelmRegFolder::TVelmRegFolder(TVelmRegFolder&&) noexcept = default;
TVelmRegFolder& TVelmRegFolder::operator=(TVelmRegFolder&&) noexcept = default;

TFolderNameIndex& TVelmRegFolder::NameIndex() const {
  if (!FNameIndex) FNameIndex = std::make_unique<TFolderNameIndex>();
  return *FNameIndex;
}

void TVelmRegFolder::SetRootFolder(const std::string& folder) {
  if (FNameIndex) FNameIndex->ForgetFolder();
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
  if (FNameIndex) FNameIndex->ForgetFolder();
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
  const std::string winFolder = GetCurrentPath();
  const std::string content =
      DataTypeName(dataType) + "\r\n" + Conversions::IntToStr(size) + "\r\n" + data + "\r\n";
  // The key's folder (with its parents) is made when the write finds it
  // missing, which costs a folder that exists no extra look.
  int error = WriteValueFile(NameIndex(), winFolder, name, content);
  if (IsMissing(error)) {
    NameIndex().ForgetFolder();
    ForceFolder(winFolder);
    error = WriteValueFile(NameIndex(), winFolder, name, content);
  }
  if (error != 0) throw CreateError(GetValueFileName(name), error);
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
  const FileContent content = ReadValueFile(NameIndex(), GetCurrentPath(), name);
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
  const FileContent content = ReadValueFile(NameIndex(), GetCurrentPath(), name);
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
  return Conversions::ExtendedToDouble(StrToFloatAnyLocale(ReadData(name, rsdFloat)));
}

std::string TVelmRegFolder::ReadDataAsString(const std::string& name) const {
  return ReadData(name, rsdUnknown);
}
