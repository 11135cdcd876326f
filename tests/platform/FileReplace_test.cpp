/*
 * Checks that a file's content is replaced through a temporary file that is then renamed over the
 * target. Replace writes a whole file by name. WriteAndRename takes an already open temporary
 * descriptor, its name, the target, and options to keep the old file's permissions and to sync.
 * The tests check the resulting content and permissions, and that no temporary is left behind
 * after either a successful or a failed rename.
 */
#include "platform/FileReplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
using testsupport::NamesIn;
using testsupport::ReadWholeFile;

fs::perms CreatedFilePermissions() {
  // The umask can only be read by setting it, so the old mask is put back at once. With a mask of
  // 022 the result is 0644, which is what a new file opened with 0666 gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return fs::perms(0666 & ~mask);
}

class FileReplaceTest : public ::testing::Test {
 protected:
  testsupport::TempPrefix prefix_;
  // Declared after prefix_, so the prefix exists by the time this path is built.
  fs::path file_ = prefix_.Path() / "system.reg";
};

TEST_F(FileReplaceTest, ReplaceKeepsPermissionsAndLeavesNothingBeside) {
  prefix_.WriteSystemReg("[A]\n");
  fs::permissions(file_, fs::perms(0640));
  ASSERT_EQ(FileReplace::Replace(file_, "new content"), 0);
  EXPECT_EQ(fs::status(file_).permissions(), fs::perms(0640));
  EXPECT_EQ(ReadWholeFile(file_), "new content");
  // The folder listing shows that the temporary was renamed away, leaving only what the prefix
  // already held.
  EXPECT_EQ(NamesIn(prefix_.Path()),
            (std::vector<std::string>{"dosdevices", "drive_c", "system.reg"}));

  EXPECT_NE(FileReplace::Replace(prefix_.Path() / "missing" / "system.reg", "x"), 0);
}

// A temporary file made as a caller makes it (here with 0600), written and
// renamed over a target that has 0640 or does not exist yet.
TEST_F(FileReplaceTest, PermissionsAreTheOldFilesOnlyWhenAsked) {
  struct Case {
    bool keepPermissions;
    bool sync;
    bool targetExists;
    fs::perms expected;
  };
  const std::vector<Case> cases = {
      {false, false, true, fs::perms(0600)},          {false, false, false, fs::perms(0600)},
      {true, false, true, fs::perms(0640)},           {true, true, true, fs::perms(0640)},
      {true, false, false, CreatedFilePermissions()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "keep " << c.keepPermissions << ", sync " << c.sync
                                    << ", exists " << c.targetExists);
    // Removed each round, so a target left by the previous case does not count as existing.
    fs::remove(file_);
    if (c.targetExists) {
      testsupport::TempPrefix::WriteFile(file_, "old");
      fs::permissions(file_, fs::perms(0640));
    }
    const std::string temporary = (prefix_.Path() / ".new").string();
    // O_EXCL fails if .new still exists, so each round also depends on the previous round having
    // renamed it away.
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.IsOpen());
    ASSERT_EQ(FileReplace::WriteAndRename(std::move(fd), temporary, file_.string(), "new",
                                          {.keepPermissions = c.keepPermissions, .sync = c.sync}),
              0);
    EXPECT_EQ(ReadWholeFile(file_), "new");
    EXPECT_EQ(fs::status(file_).permissions(), c.expected);
    EXPECT_FALSE(fs::exists(temporary));
  }
}

TEST_F(FileReplaceTest, AFailedRenameRemovesTheTemporaryAndLeavesTheTargetAlone) {
  const fs::path folder = prefix_.Path() / "folder";
  testsupport::TempPrefix::WriteFile(folder / "inside", "kept");
  const std::string temporary = (prefix_.Path() / ".new").string();
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd.IsOpen());
  // A regular file can't be renamed onto a folder, so the rename fails here.
  EXPECT_NE(FileReplace::WriteAndRename(std::move(fd), temporary, folder.string(), "new", {}), 0);
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(ReadWholeFile(folder / "inside"), "kept");
}

}  // namespace
