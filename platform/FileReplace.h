#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/FileDescriptor.h"

// Replacing a file whole: the new content is written completely beside the
// old file and then renamed over it, so that a reader sees either the old file
// or the new one, never a part. Until the rename the old file is untouched.
namespace FileReplace {

struct Options {
  // The new file takes the old one's permissions, and its owner where the
  // process may give it away; without an old file it gets what a newly
  // created file gets. Otherwise the temporary file's own permissions stay.
  bool keepPermissions = false;
  // The data reaches the disk before the rename.
  bool sync = false;
};

// Writes the content into `temporary`, a file just created for it at
// temporaryPath in the target's folder, and renames it over the target. On
// failure the temporary file goes again. Returns 0 or the reason (an errno).
int WriteAndRename(FileDescriptor temporary, const std::string& temporaryPath,
                   const std::string& target, std::string_view content, Options options);

// Replaces the file by way of a temporary ".<name>.XXXXXX" beside it, keeping
// its permissions, with the data on disk before the rename. Returns 0 or the
// reason of the failure (an errno).
int Replace(const std::filesystem::path& file, std::string_view content);

}  // namespace FileReplace
