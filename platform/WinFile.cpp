#include "platform/WinFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/FileDescriptor.h"
#include "platform/Text.h"

namespace WinFile {
namespace {

// Where Wine and Samba keep the DOS attributes that Linux has no bit for.
constexpr const char* kDosAttribName = "user.DOSATTRIB";
constexpr std::uint32_t kDosAttribBits = faHidden | faSysFile;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// NTFS compares names upper-cased; only ASCII letters fold.
unsigned char FoldAscii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// Name order ignoring ASCII case, then by exact bytes, so the order is total.
bool NameLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Equal bytes fold alike: names mostly differ late and only there.
    if (a[i] == b[i]) continue;
    const unsigned char fa = FoldAscii(a[i]);
    const unsigned char fb = FoldAscii(b[i]);
    if (fa != fb) return fa < fb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool IsDotOrDotDot(std::string_view name) {
  return name == "." || name == "..";
}

// A "*" and "?" mask, ASCII case ignored. "*.*" matches every name, also one
// without a dot, as on Windows.
bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*" || mask == "*") return true;
  std::size_t n = 0;
  std::size_t m = 0;
  std::size_t starMask = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == '?' || FoldAscii(mask[m]) == FoldAscii(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string JoinName(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// The entry of the folder whose name equals the given one ignoring ASCII case;
// of several, the first in byte order so the choice does not depend on the
// folder's order.
std::optional<std::string> FindIgnoringCase(const std::string& folder, std::string_view name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view candidate(entry->d_name);
    if (Text::SameText(candidate, name) && (!best || candidate < *best))
      best = std::string(candidate);
  }
  return best;
}

// Appends a path element as std::filesystem::path's "/" does for a relative
// one: a separator only where the path does not end with one.
void AppendElement(std::string& path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

// Where the prefix is: $WINEPREFIX as it is, or a home folder that ".wine"
// (`inHome`) is to be appended to.
const char* PrefixBase(bool& inHome) {
  inHome = false;
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0')
    return prefix;
  inHome = true;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* user = ::getpwuid(::getuid());
    home = user != nullptr ? user->pw_dir : "/";
  }
  return home;
}

// WinePrefix() as text, with room for `room` more bytes. Every folder listing
// asks for it, and building it as a std::filesystem::path cost more than the
// rest of the path's parsing.
std::string WinePrefixText(std::size_t room = 0) {
  bool inHome = false;
  const char* base = PrefixBase(inHome);
  std::string prefix;
  prefix.reserve(std::strlen(base) + sizeof "/.wine" + room);
  prefix = base;
  if (inHome) AppendElement(prefix, ".wine");
  return prefix;
}

// A Windows path taken apart: where it starts on Linux and its elements.
struct WindowsPath {
  std::string start;      // a folder ending with "/"
  std::string driveLink;  // the dosdevices link, for a path with a drive
  std::vector<std::string> elements;
  bool trailingSeparator = false;
};

// Where a Windows path starts on Linux: a folder ending with "/", with room
// for `room` more bytes. `pos` is set past a drive, whose dosdevices link goes
// to `driveLink` when asked for.
std::optional<std::string> StartFolder(std::string_view winPath, std::size_t room, std::size_t& pos,
                                       std::string* driveLink) {
  pos = 0;
  std::string start;
  if (winPath.size() >= 2 && IsAsciiLetter(winPath[0]) && winPath[1] == ':') {
    // "C:name" has no current folder of its own per drive here: it starts at
    // the drive's root, like "C:\name".
    const char letter = static_cast<char>(FoldAscii(winPath[0]) - 'A' + 'a');
    const char drive[] = {letter, ':'};
    start = WinePrefixText(sizeof "/dosdevices/x:/" + room);
    AppendElement(start, "dosdevices");
    AppendElement(start, std::string_view(drive, sizeof drive));
    if (driveLink != nullptr) *driveLink = start;
    pos = 2;
  } else if (!winPath.empty() && IsSeparator(winPath[0])) {
    start.reserve(1 + room);
  } else {
    std::error_code error;
    start = std::filesystem::current_path(error).string();
    if (error) return std::nullopt;
    start.reserve(start.size() + 1 + room);
  }
  if (start.empty() || start.back() != '/') start += '/';
  return start;
}

// Calls `visit` with each element of a Windows path from `pos` on.
template <typename Visit>
void ForEachElement(std::string_view winPath, std::size_t pos, Visit visit) {
  while (pos < winPath.size()) {
    if (IsSeparator(winPath[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < winPath.size() && !IsSeparator(winPath[end])) ++end;
    visit(winPath.substr(pos, end - pos));
    pos = end;
  }
}

bool EndsWithSeparator(std::string_view winPath) {
  return !winPath.empty() && IsSeparator(winPath.back());
}

std::optional<WindowsPath> Parse(const std::string& winPath) {
  WindowsPath parsed;
  std::size_t pos = 0;
  auto start = StartFolder(winPath, 0, pos, &parsed.driveLink);
  if (!start) return std::nullopt;
  parsed.start = std::move(*start);
  ForEachElement(winPath, pos,
                 [&](std::string_view element) { parsed.elements.emplace_back(element); });
  parsed.trailingSeparator = !parsed.elements.empty() && EndsWithSeparator(winPath);
  return parsed;
}

// The Linux path of a Windows path with every element as written, a trailing
// separator kept: what Parse and JoinAsWritten give, built in one string
// because most paths exist as written.
std::optional<std::string> AsWrittenLinuxPath(std::string_view winPath) {
  std::size_t pos = 0;
  auto path = StartFolder(winPath, winPath.size(), pos, nullptr);
  if (!path) return std::nullopt;
  const std::size_t startSize = path->size();
  ForEachElement(winPath, pos, [&](std::string_view element) {
    if (path->size() > startSize) *path += '/';
    *path += element;
  });
  if (path->size() > startSize && EndsWithSeparator(winPath)) *path += '/';
  return path;
}

std::string JoinAsWritten(const WindowsPath& parsed, std::size_t count) {
  std::string joined = parsed.start;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined += '/';
    joined += parsed.elements[i];
  }
  return joined;
}

// The Linux path of the first `count` elements. The whole path as written is
// tried first; only an element missing as written costs a scan of its folder.
std::string Resolve(const WindowsPath& parsed, std::size_t count) {
  std::string asWritten = JoinAsWritten(parsed, count);
  if (count == 0 || EntryExists(asWritten)) return asWritten;
  const std::string folder = Resolve(parsed, count - 1);
  const std::string& name = parsed.elements[count - 1];
  std::string exact = JoinName(folder, name);
  if (IsDotOrDotDot(name) || EntryExists(exact)) return exact;
  if (const auto match = FindIgnoringCase(folder, name)) return JoinName(folder, *match);
  return exact;
}

// File systems (by device) that answered that they keep no extended
// attributes: asking them again would only cost a system call per file.
class XattrSupport {
 public:
  bool Supported(dev_t device) {
    const std::lock_guard lock(mutex_);
    return std::find(unsupported_.begin(), unsupported_.end(), device) == unsupported_.end();
  }
  void MarkUnsupported(dev_t device) {
    const std::lock_guard lock(mutex_);
    if (std::find(unsupported_.begin(), unsupported_.end(), device) == unsupported_.end())
      unsupported_.push_back(device);
  }

 private:
  std::mutex mutex_;
  std::vector<dev_t> unsupported_;
};

XattrSupport& Xattrs() {
  static XattrSupport support;
  return support;
}

std::uint32_t ParseDosAttrib(const char* text, std::size_t length) {
  if (length < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
  std::uint32_t value = 0;
  for (std::size_t i = 2; i < length && i < 10; ++i) {
    const char c = text[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else
      break;
    value = value * 16 + digit;
  }
  return value;
}

// The stored DOS attribute value of a file; nullopt when it has none.
std::optional<std::uint32_t> ReadDosAttrib(const std::string& path, dev_t device) {
  if (!Xattrs().Supported(device)) return std::nullopt;
  char buffer[256];
  const ssize_t length = ::getxattr(path.c_str(), kDosAttribName, buffer, sizeof buffer);
  if (length < 0) {
    if (errno == ENOTSUP) Xattrs().MarkUnsupported(device);
    return std::nullopt;
  }
  return ParseDosAttrib(buffer, static_cast<std::size_t>(length));
}

// getxattrat(2) (Linux 6.13) reads an extended attribute of a name relative to
// a folder, sparing the look-up of the folder's whole path for every entry.
// Where the system headers predate it, its number on x86-64 and AArch64.
#if defined(__NR_getxattrat)
constexpr long kGetxattratCall = __NR_getxattrat;
#elif (defined(__x86_64__) && !defined(__ILP32__)) || defined(__aarch64__)
constexpr long kGetxattratCall = 464;
#else
constexpr long kGetxattratCall = -1;
#endif

struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

// Cleared when the kernel lacks getxattrat or a filter forbids it.
std::atomic<bool> gGetxattratUsable{kGetxattratCall >= 0};

// getxattr of the entry `name` of an open folder, following links. Without
// getxattrat it asks for the entry's path: `folderPath` and the name, built in
// `pathBuffer`.
ssize_t GetXattrIn(int folderFd, const std::string& folderPath, const char* name,
                   std::string& pathBuffer, const char* attribute, char* value, std::size_t size) {
  int refusal = 0;
  if (gGetxattratUsable.load(std::memory_order_relaxed)) {
    XattrArgs args{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
    const long length =
        ::syscall(kGetxattratCall, folderFd, name, 0, attribute, &args, sizeof args);
    if (length >= 0 || (errno != ENOSYS && errno != EPERM)) return length;
    refusal = errno;
  }
  pathBuffer = folderPath;
  if (pathBuffer.empty() || pathBuffer.back() != '/') pathBuffer += '/';
  pathBuffer += name;
  const ssize_t length = ::getxattr(pathBuffer.c_str(), attribute, value, size);
  // A refusal that the path's own call does not repeat came from a filter.
  if (refusal == ENOSYS || (refusal == EPERM && (length >= 0 || errno != EPERM))) {
    const int error = errno;
    gGetxattratUsable.store(false, std::memory_order_relaxed);
    errno = error;
  }
  return length;
}

std::uint32_t AttributesOf(const struct stat& st, std::string_view name,
                           std::optional<std::uint32_t> dosAttrib) {
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= faReadOnly;
  if (!name.empty() && name[0] == '.' && !IsDotOrDotDot(name)) attributes |= faHidden;
  if (dosAttrib) attributes |= *dosAttrib & kDosAttribBits;
  return attributes;
}

// The last element of a Linux path, ignoring a trailing separator.
std::string_view LastName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The Linux path of a parsed Windows path whose elements are looked up one by
// one; nullopt when its drive has no dosdevices link.
std::optional<std::string> ResolveIgnoringCase(const WindowsPath& parsed) {
  if (!parsed.driveLink.empty() && !EntryExists(parsed.driveLink)) return std::nullopt;
  std::string resolved = Resolve(parsed, parsed.elements.size());
  if (parsed.trailingSeparator) resolved += '/';
  return resolved;
}

// The Linux path of a Windows path. `existsAsWritten` is asked first about the
// path as written, so that a caller's own stat settles the common case in one
// system call; only when it says no are the elements looked up one by one.
template <typename Probe>
std::optional<std::string> LinuxPathOf(const std::string& winPath, Probe existsAsWritten) {
  // The empty path names nothing; every operation on it fails, as on Windows.
  if (winPath.empty()) return std::string();
  auto whole = AsWrittenLinuxPath(winPath);
  if (!whole) return std::nullopt;
  if (existsAsWritten(*whole)) return whole;
  const auto parsed = Parse(winPath);
  if (!parsed) return std::nullopt;
  return ResolveIgnoringCase(*parsed);
}

std::optional<std::string> LinuxPathString(const std::string& winPath) {
  auto path = LinuxPathOf(winPath, EntryExists);
  if (!path || path->empty()) return std::nullopt;
  return path;
}

// Stats (following links) the entry that a Windows path names.
bool StatPath(const std::string& winPath, std::string& linuxPath, struct stat& st) {
  bool found = false;
  const auto path = LinuxPathOf(winPath, [&](const std::string& asWritten) {
    found = ::stat(asWritten.c_str(), &st) == 0;
    return found;
  });
  if (!path || path->empty()) return false;
  if (!found && ::stat(path->c_str(), &st) != 0) return false;
  linuxPath = *path;
  return true;
}

// Moves without ever replacing an existing target, also against a racing
// creator: the kernel's no-replace rename, or where a file system lacks it a
// hard link (which fails on an existing name) for a file, or a placeholder
// folder that only an empty folder may replace for a folder.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) != 0) {
      ::unlink(to.c_str());
      return false;
    }
    return true;
  }
  if (::mkdir(to.c_str(), 0700) != 0) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    ::rmdir(to.c_str());
    return false;
  }
  return true;
}

// The folder that holds the last element of a Windows path, with its trailing
// separator ("C:\\", "\\", "C:\\A\\"); "C:" for "C:name"; empty for a single
// relative element.
std::string ParentFolder(std::string_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return std::string(path.substr(0, separator + 1));
  if (path.size() > 2 && path[1] == ':' && IsAsciiLetter(path[0]))
    return std::string(path.substr(0, 2));
  return {};
}

struct OpenedFolder {
  FileDescriptor fd;
  std::string path;
};

// Opens a folder named by a Windows path for listing. The path as written is
// opened straight away, so the common case costs one system call; only when an
// element is missing as written are the elements looked up ignoring case.
std::optional<OpenedFolder> OpenFolder(const std::string& winFolder) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  auto path = AsWrittenLinuxPath(winFolder);
  if (!path) return std::nullopt;
  int fd = ::open(path->c_str(), kFlags);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    const auto parsed = Parse(winFolder);
    if (!parsed) return std::nullopt;
    path = ResolveIgnoringCase(*parsed);
    if (!path) return std::nullopt;
    fd = ::open(path->c_str(), kFlags);
    if (fd < 0) return std::nullopt;
  }
  return OpenedFolder{FileDescriptor(fd), std::move(*path)};
}

}  // namespace

std::filesystem::path WinePrefix() {
  return WinePrefixText();
}

std::optional<std::filesystem::path> ToLinuxPath(const std::string& winPath) {
  const auto linuxPath = LinuxPathOf(winPath, EntryExists);
  if (!linuxPath) return std::nullopt;
  return std::filesystem::path(*linuxPath);
}

std::string ToWindowsPath(const std::filesystem::path& linuxPath) {
  if (linuxPath.empty()) return {};
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(linuxPath, error);
  if (error) return {};
  const bool trailingSeparator = !absolute.has_filename() && absolute != absolute.root_path();
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  if (error) canonical = absolute.lexically_normal();
  std::vector<std::string> elements;
  for (const auto& element : canonical.relative_path())
    if (!element.empty()) elements.push_back(element.string());

  // The drive whose target holds the path with the most elements.
  char bestLetter = 0;
  std::size_t bestDepth = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(WinePrefix() / "dosdevices", error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != 2 || name[1] != ':' || name[0] < 'a' || name[0] > 'z') continue;
    std::error_code targetError;
    const std::filesystem::path target = std::filesystem::canonical(entry.path(), targetError);
    if (targetError) continue;
    std::vector<std::string> targetElements;
    for (const auto& element : target.relative_path())
      if (!element.empty()) targetElements.push_back(element.string());
    if (targetElements.size() > elements.size() ||
        !std::equal(targetElements.begin(), targetElements.end(), elements.begin()))
      continue;
    const std::size_t depth = targetElements.size() + 1;
    if (depth > bestDepth || (depth == bestDepth && name[0] < bestLetter)) {
      bestDepth = depth;
      bestLetter = name[0];
    }
  }

  std::string windowsPath;
  std::size_t first = 0;
  if (bestDepth > 0) {
    windowsPath = {static_cast<char>(bestLetter - 'a' + 'A'), ':', '\\'};
    first = bestDepth - 1;
  } else {
    windowsPath = "\\";
  }
  for (std::size_t i = first; i < elements.size(); ++i) {
    if (i > first) windowsPath += '\\';
    windowsPath += elements[i];
  }
  if (trailingSeparator && first < elements.size()) windowsPath += '\\';
  return windowsPath;
}

std::uint32_t GetFileAttributesA(const std::string& path) {
  std::string linuxPath;
  struct stat st;
  if (!StatPath(path, linuxPath, st)) return INVALID_FILE_ATTRIBUTES;
  return AttributesOf(st, LastName(linuxPath), ReadDosAttrib(linuxPath, st.st_dev));
}

bool SetFileAttributesA(const std::string& path, std::uint32_t attributes) {
  std::string linuxPath;
  struct stat st;
  if (!StatPath(path, linuxPath, st)) return false;
  const std::string_view name = LastName(linuxPath);
  const bool hiddenByName = !name.empty() && name[0] == '.' && !IsDotOrDotDot(name);

  // The hidden and system bits live in the DOS attribute value; its other bits
  // stay as they are. A name with a leading dot is hidden whatever it says.
  const std::optional<std::uint32_t> stored = ReadDosAttrib(linuxPath, st.st_dev);
  const std::uint32_t oldValue = stored.value_or(0);
  std::uint32_t keep = ~kDosAttribBits;
  if (hiddenByName) keep |= faHidden;
  const std::uint32_t newValue = (oldValue & keep) | (attributes & kDosAttribBits & ~keep);
  const bool writeDosAttrib = newValue != oldValue;

  // Read-only is the owner's write permission. Folders keep theirs: on Windows
  // a read-only folder still takes new files.
  mode_t mode = st.st_mode & 07777;
  if (!S_ISDIR(st.st_mode)) {
    if ((attributes & faReadOnly) != 0)
      mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
      mode |= S_IWUSR;
  }

  const mode_t oldMode = st.st_mode & 07777;
  mode_t currentMode = oldMode;
  if (writeDosAttrib) {
    // Writing an extended attribute needs write permission on the file.
    if ((currentMode & S_IWUSR) == 0 && ::chmod(linuxPath.c_str(), currentMode | S_IWUSR) == 0)
      currentMode |= S_IWUSR;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "0x%x", newValue);
    if (::setxattr(linuxPath.c_str(), kDosAttribName, text, static_cast<std::size_t>(length), 0) !=
        0) {
      if (errno == ENOTSUP) Xattrs().MarkUnsupported(st.st_dev);
      if (currentMode != oldMode) ::chmod(linuxPath.c_str(), oldMode);
      return false;
    }
  }
  if (mode != currentMode && ::chmod(linuxPath.c_str(), mode) != 0) return false;
  return true;
}

bool DeleteFileA(const std::string& path) {
  const auto linuxPath = LinuxPathString(path);
  if (!linuxPath) return false;
  struct stat st;
  if (::lstat(linuxPath->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // Windows refuses to delete a read-only file; callers clear the attribute.
  struct stat target;
  if (::stat(linuxPath->c_str(), &target) == 0 && (target.st_mode & S_IWUSR) == 0) return false;
  return ::unlink(linuxPath->c_str()) == 0;
}

bool MoveFileA(const std::string& from, const std::string& to) {
  const auto source = LinuxPathString(from);
  const auto target = LinuxPathString(to);
  if (!source || !target) return false;
  struct stat sourceStat;
  if (::lstat(source->c_str(), &sourceStat) != 0) return false;

  // A target that only differs in case from the source is the same file on
  // Windows: the move changes the case of its name.
  struct stat targetStat;
  if (::lstat(target->c_str(), &targetStat) == 0) {
    if (targetStat.st_dev != sourceStat.st_dev || targetStat.st_ino != sourceStat.st_ino)
      return false;
    std::string_view written(to);
    while (!written.empty() && IsSeparator(written.back())) written.remove_suffix(1);
    const std::size_t separator = written.find_last_of("\\/:");
    const std::string_view newName =
        separator == std::string_view::npos ? written : written.substr(separator + 1);
    const std::string_view targetName = LastName(*target);
    if (newName == targetName || !Text::SameText(newName, targetName)) return false;
    const std::string folder(
        std::string_view(*target).substr(0, target->size() - targetName.size()));
    return RenameNoReplace(*source, folder + std::string(newName));
  }
  return RenameNoReplace(*source, *target);
}

bool CreateDirectoryA(const std::string& path) {
  const auto linuxPath = LinuxPathString(path);
  return linuxPath && ::mkdir(linuxPath->c_str(), 0777) == 0;
}

bool ForceDirectories(const std::string& path) {
  if (DirectoryExists(path)) return true;
  std::string folder = path;
  if (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  if (folder.empty()) return false;
  const std::string parent = ParentFolder(folder);
  if (!parent.empty() && !ForceDirectories(parent)) return false;
  // Another process may have made it meanwhile: that is success too.
  return CreateDirectoryA(folder) || DirectoryExists(folder);
}

bool FileExists(const std::string& path) {
  std::string linuxPath;
  struct stat st;
  return StatPath(path, linuxPath, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  std::string linuxPath;
  struct stat st;
  return StatPath(path, linuxPath, st) && S_ISDIR(st.st_mode);
}

bool TFileSearch::FindFirst(const std::string& pattern, std::uint32_t attributes,
                            TSearchRec& found) {
  return Find(pattern, attributes, Wanted::Everything, found);
}

bool TFileSearch::FindFirstFolder(const std::string& pattern, std::uint32_t attributes,
                                  TSearchRec& found) {
  return Find(pattern, attributes, Wanted::FoldersOnly, found);
}

bool TFileSearch::Find(const std::string& pattern, std::uint32_t attributes, Wanted wanted,
                       TSearchRec& found) {
  FindClose();
  const bool foldersOnly = wanted == Wanted::FoldersOnly;
  const std::size_t separator = pattern.find_last_of("\\/");
  std::string folder;
  std::string_view mask;
  if (separator != std::string::npos) {
    folder = pattern.substr(0, separator + 1);
    mask = std::string_view(pattern).substr(separator + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':' && IsAsciiLetter(pattern[0])) {
    folder = pattern.substr(0, 2);
    mask = std::string_view(pattern).substr(2);
  } else {
    folder = ".";
    mask = pattern;
  }
  if (mask.empty()) return false;
  const std::optional<OpenedFolder> opened = OpenFolder(folder);
  if (!opened) return false;
  const int folderFd = opened->fd.Get();
  struct stat folderStat;
  if (::fstat(folderFd, &folderStat) != 0) return false;
  bool xattrs = Xattrs().Supported(folderStat.st_dev);
  // "." and ".." both take the listed folder's attributes: a stat of the parent
  // for every listing would cost a system call for an entry callers skip.
  const std::uint32_t folderAttributes = AttributesOf(folderStat, ".", std::nullopt);
  std::string entryPath;

  const std::uint32_t excluded = kDosAttribBits & ~attributes;
  std::size_t dotEntries = 0;
  // Most folders hold a few entries: one allocation for them.
  entries_.reserve(16);
  // Read straight into a buffer of our own: no DIR, and no stat or fcntl
  // that fdopendir would make.
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t filled = ::getdents64(folderFd, buffer, sizeof buffer);
    if (filled <= 0) break;
    for (ssize_t offset = 0; offset < filled;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (!MatchesMask(name, mask)) continue;
      if (IsDotOrDotDot(name)) {
        entries_.push_back({std::string(name), folderAttributes, 0});
        std::swap(entries_[dotEntries++], entries_.back());
        continue;
      }
      // Hidden by its name and not asked for: no need to look at it.
      if (name[0] == '.' && (excluded & faHidden) != 0) continue;
      // A link or an unknown type may still turn out to be a folder.
      if (foldersOnly && entry->d_type != DT_DIR && entry->d_type != DT_LNK &&
          entry->d_type != DT_UNKNOWN)
        continue;
      struct stat st;
      if (::fstatat(folderFd, entry->d_name, &st, 0) != 0 &&
          ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        continue;
      if (foldersOnly && !S_ISDIR(st.st_mode)) continue;
      std::optional<std::uint32_t> dosAttrib;
      if (xattrs) {
        char value[256];
        const ssize_t length = GetXattrIn(folderFd, opened->path, entry->d_name, entryPath,
                                          kDosAttribName, value, sizeof value);
        if (length >= 0) {
          dosAttrib = ParseDosAttrib(value, static_cast<std::size_t>(length));
        } else if (errno == ENOTSUP && st.st_dev == folderStat.st_dev) {
          Xattrs().MarkUnsupported(folderStat.st_dev);
          xattrs = false;
        }
      }
      const std::uint32_t entryAttributes = AttributesOf(st, name, dosAttrib);
      if ((entryAttributes & excluded) != 0) continue;
      entries_.push_back({std::string(name), entryAttributes,
                          S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size)});
    }
  }

  // "." and ".." are at the front already: "." first, then the rest in name order.
  if (dotEntries == 2 && entries_[0].Name == "..") std::swap(entries_[0], entries_[1]);
  const auto rest = entries_.begin() + static_cast<std::ptrdiff_t>(dotEntries);
  std::sort(rest, entries_.end(),
            [](const TSearchRec& a, const TSearchRec& b) { return NameLess(a.Name, b.Name); });
  return FindNext(found);
}

bool TFileSearch::FindNext(TSearchRec& found) {
  if (next_ >= entries_.size()) return false;
  found = std::move(entries_[next_++]);
  return true;
}

void TFileSearch::FindClose() {
  entries_.clear();
  next_ = 0;
}

}  // namespace WinFile
