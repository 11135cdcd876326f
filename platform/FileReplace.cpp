#include "platform/FileReplace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace FileReplace {

namespace {

// 0 or the reason of the failure.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing would take nothing forever.
    if (count == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

int TakePermissions(int fd, const std::string& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0) return errno;
  // Only a privileged user can hand the file back to its owner; others own it already.
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // The new file stays ours; its permissions are the old file's.
    }
  }
  return 0;
}

}  // namespace

int WriteAndRename(FileDescriptor temporary, const std::string& temporaryPath,
                   const std::string& target, std::string_view content, Options options) {
  int error = WriteAll(temporary.Get(), content);
  if (error == 0 && options.keepPermissions) error = TakePermissions(temporary.Get(), target);
  if (error == 0 && options.sync && ::fsync(temporary.Get()) != 0) error = errno;
  const int closeError = temporary.Close();
  if (error == 0) error = closeError;
  if (error == 0 && ::rename(temporaryPath.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporaryPath.c_str());
  return error;
}

int Replace(const std::filesystem::path& file, std::string_view content) {
  std::string temporaryName = ".";
  temporaryName += file.filename().string();
  temporaryName += ".XXXXXX";
  std::string temporary = (file.parent_path() / temporaryName).string();
  FileDescriptor fd(::mkstemp(temporary.data()));
  if (!fd.IsOpen()) return errno;
  return WriteAndRename(std::move(fd), temporary, file.string(), content,
                        {.keepPermissions = true, .sync = true});
}

}  // namespace FileReplace
