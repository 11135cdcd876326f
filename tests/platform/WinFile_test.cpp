/*
 * Exercises WinFile's mapping between Windows-style paths and a Wine prefix built in a temporary
 * folder, and the file operations layered on it. Each test gets a fresh prefix from the fixture,
 * with WINEPREFIX naming it and dosdevices/c: linking to drive_c. Tests call the Windows-style API
 * with drive, root-relative or relative paths and check the outcome on the Linux side through
 * std::filesystem. Names are matched to existing entries ignoring case. Attributes come from the
 * entry type, a leading dot, owner write permission and the user.DOSATTRIB extended attribute, and
 * tests that need that attribute probe the temporary file system and skip when it keeps none.
 */
#include "platform/WinFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace WinFile;
using testsupport::ReadWholeFile;
using testsupport::ScopedEnv;

namespace {

// Changes the current folder for the object's lifetime.
class ScopedCurrentPath {
 public:
  // Saves the current folder before switching so the destructor can go back to it; if the switch
  // throws, no object exists and nothing is restored.
  explicit ScopedCurrentPath(const fs::path& path) : old_(fs::current_path()) {
    fs::current_path(path);
  }
  ~ScopedCurrentPath() { fs::current_path(old_); }
  // Copying is deleted so only one object restores a given saved folder.
  ScopedCurrentPath(const ScopedCurrentPath&) = delete;
  ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

 private:
  fs::path old_;
};

// The Windows spelling of a Linux path written from the root: "\tmp\x".
std::string RootRelative(const fs::path& linuxPath) {
  // Only separators change and no drive letter is added; tests prefix "Z:" themselves when a z:
  // drive maps the Linux root.
  std::string text = linuxPath.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

void WriteFile(const fs::path& path, const std::string& content = "x") {
  // The temporary stream is closed at the end of the statement, so the file holds its content
  // before the next line runs; the default content is one byte, which the size checks rely on.
  std::ofstream(path, std::ios::binary) << content;
}

bool SetDosAttrib(const fs::path& path, const std::string& value) {
  // Passes the byte count, so values with embedded NUL bytes reach the file whole; false means the
  // file system refused the user attribute.
  return ::setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

// Reads at most 64 bytes; nullopt covers an absent attribute, which tests use to show nothing was
// recorded.
std::optional<std::string> DosAttrib(const fs::path& path) {
  char buffer[64];
  const ssize_t length = ::getxattr(path.c_str(), "user.DOSATTRIB", buffer, sizeof buffer);
  if (length < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

// A temporary Wine prefix: dosdevices/c: links to ../drive_c; WINEPREFIX names
// it while the test runs.
class WinFileTest : public ::testing::Test {
 protected:
  // root_ is canonicalised so every fixture path is free of links and compares byte for byte with
  // paths the library builds; members initialise in declaration order, so folder_ exists before
  // root_ reads it and WINEPREFIX is set last.
  WinFileTest()
      : root_(fs::canonical(folder_.Path())),
        prefix_(root_ / "prefix"),
        driveC_(prefix_ / "drive_c"),
        dosdevices_(prefix_ / "dosdevices"),
        winePrefix_("WINEPREFIX", prefix_.string()) {
    fs::create_directories(driveC_);
    fs::create_directories(dosdevices_);
    // The link is relative, so it stays valid wherever the temporary folder lives; ToLinuxPath
    // results pass through it, which is why expectations are built on dosdevices_/c:.
    fs::create_directory_symlink("../drive_c", dosdevices_ / "c:");
  }
  // The path through the drive link, as ToLinuxPath gives it.
  fs::path OnC(const std::string& relative) const { return dosdevices_ / "c:" / relative; }

  // Tries to set user.DOSATTRIB on a throwaway file; tests that read or write stored attributes
  // skip when this fails.
  bool XattrsSupported() const {
    const fs::path probe = root_ / "xattr-probe";
    WriteFile(probe);
    const bool supported = SetDosAttrib(probe, "0x0");
    fs::remove(probe);
    return supported;
  }

  // Runs one search to its end and keeps names in the order FindFirst and FindNext return them, so
  // the tables check order as well as content.
  std::vector<std::string> Search(const std::string& pattern, std::uint32_t attributes) {
    std::vector<std::string> names;
    TFileSearch search;
    TSearchRec found;
    for (bool more = search.FindFirst(pattern, attributes, found); more;
         more = search.FindNext(found))
      names.push_back(found.Name);
    return names;
  }

  // Declared first, so it is built before the paths taken from it and destroyed after the
  // environment variable is put back.
  testsupport::TempFolder folder_{"winfile"};
  fs::path root_;
  fs::path prefix_;
  fs::path driveC_;
  fs::path dosdevices_;
  ScopedEnv winePrefix_;
};

// ---- Windows paths to Linux paths ----

TEST_F(WinFileTest, WinePrefixFollowsTheEnvironment) {
  EXPECT_EQ(WinePrefix(), prefix_);
  // HOME is fixed so the fallback prefix has a known value.
  ScopedEnv home("HOME", "/home/someone");
  {
    // An empty WINEPREFIX counts as unset, making WinePrefix fall back to .wine under HOME.
    ScopedEnv unset("WINEPREFIX", "");
    EXPECT_EQ(WinePrefix(), fs::path("/home/someone/.wine"));
  }
}

TEST_F(WinFileTest, ResolvesDrivePathsIgnoringCase) {
  fs::create_directories(driveC_ / "Apps" / "Data");
  WriteFile(driveC_ / "Apps" / "Data" / "B.rgf");
  fs::create_directory(driveC_ / "Apps" / "Exact");
  // Exact and EXACT both exist, which only a case-sensitive file system allows, so the table can
  // show which variant a case-insensitive lookup picks.
  fs::create_directory(driveC_ / "Apps" / "EXACT");

  struct Case {
    std::string winPath;
    std::string expected;  // below the drive link
  };
  // For "C:\apps\exact" neither folder matches exactly, and "EXACT" sorts before "Exact" in byte
  // order because "X" is below "x", so EXACT is chosen; doubled separators collapse to one.
  const std::vector<Case> cases = {
      {"C:\\Apps\\Data\\B.rgf", "Apps/Data/B.rgf"},
      {"c:\\apps\\data\\b.rgf", "Apps/Data/B.rgf"},
      {"C:/APPS/DATA/B.RGF", "Apps/Data/B.rgf"},
      {"C:\\\\Apps\\\\data", "Apps/Data"},
      // The exact name wins over a case variant; of two variants, byte order.
      {"C:\\Apps\\Exact", "Apps/Exact"},
      {"C:\\Apps\\EXACT", "Apps/EXACT"},
      {"C:\\apps\\exact", "Apps/EXACT"},
      // Missing elements keep the case as written, below the existing ones.
      {"C:\\apps\\New Folder\\New.rgf", "Apps/New Folder/New.rgf"},
      {"C:\\apps\\data\\New.rgf", "Apps/Data/New.rgf"},
      // A trailing separator still names the folder.
      {"C:\\apps\\data\\", "Apps/Data/"},
      // "." and ".." stay for the kernel to resolve.
      {"C:\\apps\\.\\data\\..\\DATA\\b.rgf", "Apps/./Data/../Data/B.rgf"},
      {"C:\\", ""},
      {"C:", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.winPath);
    const auto linuxPath = ToLinuxPath(c.winPath);
    ASSERT_TRUE(linuxPath.has_value());
    // ToLinuxPath joins the rest onto the drive link rather than its target, and "C:" or "C:\"
    // alone give the link with a trailing slash.
    EXPECT_EQ(linuxPath->string(), (dosdevices_ / "c:/").string() + c.expected);
  }
  // FileExists uses the same lookup, so an all-caps path finds B.rgf.
  EXPECT_TRUE(FileExists("C:\\APPS\\DATA\\B.RGF"));
}

TEST_F(WinFileTest, MissingDriveIsAMissingPath) {
  // No q: link exists under dosdevices, so every call fails instead of falling back to another
  // drive.
  for (const std::string winPath : {"Q:\\", "q:", "Q:\\Apps\\b.rgf"}) {
    SCOPED_TRACE(winPath);
    EXPECT_FALSE(ToLinuxPath(winPath).has_value());
    EXPECT_FALSE(DirectoryExists(winPath));
    EXPECT_FALSE(FileExists(winPath));
    EXPECT_EQ(GetFileAttributesA(winPath), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(ForceDirectories(winPath));
  }
}

TEST_F(WinFileTest, RootRelativeAndRelativePaths) {
  fs::create_directories(driveC_ / "Apps" / "Data");
  // Relative Windows paths resolve against the process's current folder, so the test moves into
  // drive_c for its duration.
  const ScopedCurrentPath inDriveC(driveC_);
  struct Case {
    std::string winPath;
    fs::path expected;
  };
  // A path starting with "\" or "/" and no drive is read from the Linux root with either
  // separator; ".." is kept as written, and only names after it are matched by case.
  const std::vector<Case> cases = {
      {RootRelative(driveC_) + "\\APPS\\data", driveC_ / "Apps" / "Data"},
      {"/" + driveC_.relative_path().string() + "/apps", driveC_ / "Apps"},
      {"apps\\data", driveC_ / "Apps" / "Data"},
      {"..\\drive_c\\apps", driveC_ / ".." / "drive_c" / "Apps"},
      {"\\", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.winPath);
    const auto linuxPath = ToLinuxPath(c.winPath);
    ASSERT_TRUE(linuxPath.has_value());
    EXPECT_EQ(*linuxPath, c.expected);
  }
  // The empty path names nothing.
  EXPECT_EQ(ToLinuxPath(""), fs::path());
  // ToLinuxPath("") gave an engaged empty path rather than nullopt, so these checks show the
  // existence tests reject that path themselves.
  EXPECT_FALSE(DirectoryExists(""));
  EXPECT_FALSE(FileExists(""));
}

// ---- Linux paths to Windows paths ----

TEST_F(WinFileTest, WindowsPathTakesTheDriveWithTheLongestTarget) {
  fs::create_directories(driveC_ / "Apps" / "Deep");
  fs::create_directory(root_ / "outside");
  // z: targets the Linux root, so it matches every path and is what remains for paths outside
  // drive_c.
  fs::create_directory_symlink("/", dosdevices_ / "z:");
  // d: points inside c:'s target, so a file below Apps/Deep matches both drives; the longer target
  // wins and gives D:.
  fs::create_directory_symlink(driveC_ / "Apps" / "Deep", dosdevices_ / "d:");
  fs::create_directory_symlink(root_ / "nowhere", dosdevices_ / "e:");  // dangling: ignored
  WriteFile(dosdevices_ / "c::");                                       // a raw device: ignored
  const ScopedCurrentPath inDriveC(driveC_);

  struct Case {
    fs::path linuxPath;
    std::string expected;
  };
  // "Apps/../Apps" is normalised before matching, and the relative "Apps" is taken from the
  // current folder, drive_c, giving C:\Apps.
  const std::vector<Case> cases = {
      {driveC_ / "Apps", "C:\\Apps"},
      {driveC_ / "Apps" / "", "C:\\Apps\\"},
      {driveC_, "C:\\"},
      {dosdevices_ / "c:" / "Apps", "C:\\Apps"},
      {driveC_ / "Apps" / "Deep" / "x.rgf", "D:\\x.rgf"},
      {driveC_ / "Apps" / ".." / "Apps", "C:\\Apps"},
      {"Apps", "C:\\Apps"},
      {root_ / "outside", "Z:" + RootRelative(root_ / "outside")},
      {"/", "Z:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linuxPath);
    EXPECT_EQ(ToWindowsPath(c.linuxPath), c.expected);
  }

  // Without z:, a path under no drive keeps its Linux spelling with backslashes and no drive
  // letter, while c: paths are unaffected.
  fs::remove(dosdevices_ / "z:");
  EXPECT_EQ(ToWindowsPath(root_ / "outside"), RootRelative(root_ / "outside"));
  EXPECT_EQ(ToWindowsPath(driveC_ / "Apps"), "C:\\Apps");
}

TEST_F(WinFileTest, WindowsPathLeadsBackToTheSameFile) {
  fs::create_directories(driveC_ / "Apps");
  WriteFile(driveC_ / "Apps" / "v.rgf", "value");
  // The round trip goes back through the c: link, so the test checks equivalence rather than equal
  // strings.
  const auto back = ToLinuxPath(ToWindowsPath(driveC_ / "Apps" / "v.rgf"));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(fs::equivalent(*back, driveC_ / "Apps" / "v.rgf"));
}

// ---- Folders, existence, deletion, moves ----

TEST_F(WinFileTest, ForceDirectoriesCreatesEveryMissingLevel) {
  fs::create_directory(driveC_ / "Apps");
  WriteFile(driveC_ / "Apps" / "file");

  // A trailing separator is accepted and both missing levels are created in one call.
  EXPECT_TRUE(ForceDirectories("C:\\New\\Deeper\\"));
  EXPECT_TRUE(fs::is_directory(driveC_ / "New" / "Deeper"));
  EXPECT_TRUE(ForceDirectories("C:\\New\\Deeper"));  // existing: success, nothing made

  // Existing folders are reused whatever their case.
  EXPECT_TRUE(ForceDirectories("c:\\APPS\\Sub\\Leaf"));
  // Apps is found ignoring case, so Sub and Leaf go inside it and no second APPS folder appears.
  EXPECT_TRUE(fs::is_directory(driveC_ / "Apps" / "Sub" / "Leaf"));
  EXPECT_FALSE(fs::exists(driveC_ / "APPS"));

  // A regular file in the middle of the path makes the call fail.
  EXPECT_FALSE(ForceDirectories("C:\\Apps\\file\\Below"));
  EXPECT_FALSE(ForceDirectories(""));
  // The drive root already exists, so this succeeds without creating anything.
  EXPECT_TRUE(ForceDirectories("C:\\"));

  // The final listing shows the failing calls left no partial folders behind.
  std::vector<std::string> created;
  for (const auto& entry : fs::recursive_directory_iterator(driveC_))
    created.push_back(fs::relative(entry.path(), driveC_).string());
  std::sort(created.begin(), created.end());
  EXPECT_EQ(created, (std::vector<std::string>{"Apps", "Apps/Sub", "Apps/Sub/Leaf", "Apps/file",
                                               "New", "New/Deeper"}));
}

TEST_F(WinFileTest, CreateDirectoryMakesOneLevel) {
  // Only the last level is made: an existing name in any case fails, and so does a missing parent,
  // which is not created.
  EXPECT_TRUE(CreateDirectoryA("C:\\One"));
  EXPECT_FALSE(CreateDirectoryA("C:\\one"));  // exists, in another case
  EXPECT_FALSE(CreateDirectoryA("C:\\Two\\Three"));
  EXPECT_FALSE(fs::exists(driveC_ / "Two"));
}

TEST_F(WinFileTest, ExistenceTellsFilesFromFolders) {
  fs::create_directory(driveC_ / "Folder");
  WriteFile(driveC_ / "Folder" / "File.rgf");
  fs::create_symlink("File.rgf", driveC_ / "Folder" / "Link.rgf");
  fs::create_symlink("none", driveC_ / "Folder" / "Dangling");
  struct Case {
    std::string winPath;
    bool file;
    bool folder;
  };
  // A link to a file counts as a file and a dangling link as nothing; a trailing separator after a
  // file name makes it neither, while after a folder it still names the folder.
  const std::vector<Case> cases = {
      {"C:\\folder\\file.rgf", true, false},
      {"C:\\Folder\\Link.rgf", true, false},
      {"C:\\FOLDER", false, true},
      {"C:\\Folder\\", false, true},
      {"C:\\Folder\\File.rgf\\", false, false},
      {"C:\\Folder\\none", false, false},
      {"C:\\Folder\\dangling", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.winPath);
    EXPECT_EQ(FileExists(c.winPath), c.file);
    EXPECT_EQ(DirectoryExists(c.winPath), c.folder);
  }
}

TEST_F(WinFileTest, DeleteFileRemovesWritableFilesOnly) {
  fs::create_directory(driveC_ / "Folder");
  WriteFile(driveC_ / "a.rgf");
  WriteFile(driveC_ / "locked.rgf");
  // Read-only is set through the library, which the attribute tests show removes owner write.
  ASSERT_TRUE(SetFileAttributesA("C:\\locked.rgf", faReadOnly));

  EXPECT_TRUE(DeleteFileA("C:\\A.RGF"));
  EXPECT_FALSE(fs::exists(driveC_ / "a.rgf"));
  // The file is already gone, so a second delete fails.
  EXPECT_FALSE(DeleteFileA("C:\\a.rgf"));
  // DeleteFileA refuses folders and leaves them in place.
  EXPECT_FALSE(DeleteFileA("C:\\Folder"));
  EXPECT_TRUE(fs::is_directory(driveC_ / "Folder"));
  // As on Windows, a read-only file stays until the attribute is cleared.
  EXPECT_FALSE(DeleteFileA("C:\\locked.rgf"));
  ASSERT_TRUE(SetFileAttributesA("C:\\locked.rgf", 0));
  EXPECT_TRUE(DeleteFileA("C:\\locked.rgf"));
}

TEST_F(WinFileTest, MoveFileNeverReplacesAnExistingTarget) {
  struct Case {
    std::string from;
    std::string to;
    bool moved;
    std::vector<std::string> after;  // names in drive_c, sorted
  };
  // For a.rgf to B.RGF the target resolves to the existing b.rgf, so the move is refused; for
  // a.rgf to A.rgf it resolves to the source itself and counts as a change of case.
  const std::vector<Case> cases = {
      {"C:\\a.rgf", "C:\\c.rgf", true, {"b.rgf", "c.rgf"}},
      {"C:\\A.RGF", "C:\\b.rgf", false, {"a.rgf", "b.rgf"}},
      {"C:\\a.rgf", "C:\\B.RGF", false, {"a.rgf", "b.rgf"}},  // the same name on Windows
      {"C:\\a.rgf", "C:\\A.rgf", true, {"A.rgf", "b.rgf"}},   // only its case changes
      {"C:\\none.rgf", "C:\\c.rgf", false, {"a.rgf", "b.rgf"}},
      {"C:\\a.rgf", "C:\\Missing\\c.rgf", false, {"a.rgf", "b.rgf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    // drive_c is emptied and refilled for each case so no case sees another's result.
    for (const auto& entry : fs::directory_iterator(driveC_)) fs::remove_all(entry.path());
    WriteFile(driveC_ / "a.rgf", "from a");
    WriteFile(driveC_ / "b.rgf", "from b");

    EXPECT_EQ(MoveFileA(c.from, c.to), c.moved);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(driveC_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.after);
    // After any refused move b.rgf must still hold its own content, showing nothing was
    // overwritten.
    if (!c.moved) {
      EXPECT_EQ(ReadWholeFile(driveC_ / "b.rgf"), "from b");
    }
  }
}

// ---- Attributes ----

TEST_F(WinFileTest, AttributesFromTypeNameAndPermissions) {
  fs::create_directory(driveC_ / "Folder");
  fs::create_directory(driveC_ / ".config");
  WriteFile(driveC_ / "plain.rgf", "12345");
  WriteFile(driveC_ / ".hidden");
  WriteFile(driveC_ / "locked.rgf");
  // Without owner write, GetFileAttributesA reports faReadOnly.
  fs::permissions(driveC_ / "locked.rgf", fs::perms::owner_write, fs::perm_options::remove);
  struct Case {
    std::string winPath;
    std::uint32_t expected;
  };
  // A leading dot adds faHidden to files and folders alike, yet "Folder\.." resolves to drive_c
  // and stays plain even though its last element starts with a dot.
  const std::vector<Case> cases = {
      {"C:\\PLAIN.rgf", faArchive},
      {"C:\\folder", faDirectory},
      {"C:\\Folder\\", faDirectory},
      {"C:\\.hidden", faArchive | faHidden},
      {"C:\\.CONFIG", faDirectory | faHidden},
      {"C:\\locked.rgf", faArchive | faReadOnly},
      {"C:\\Folder\\..", faDirectory},
      {"C:\\", faDirectory},
      {"C:\\missing", INVALID_FILE_ATTRIBUTES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.winPath);
    EXPECT_EQ(GetFileAttributesA(c.winPath), c.expected);
  }
}

TEST_F(WinFileTest, ReadOnlyRoundTrip) {
  WriteFile(driveC_ / "v.rgf");
  const auto ownerWrite = [&] {
    return (fs::status(driveC_ / "v.rgf").permissions() & fs::perms::owner_write) !=
           fs::perms::none;
  };
  // Setting read-only takes write permission away from the owner, and others are left with none
  // either.
  ASSERT_TRUE(SetFileAttributesA("C:\\V.rgf", faReadOnly | faArchive));
  EXPECT_EQ(GetFileAttributesA("C:\\v.rgf"), faReadOnly | faArchive);
  EXPECT_FALSE(ownerWrite());
  EXPECT_EQ(fs::status(driveC_ / "v.rgf").permissions() & fs::perms::others_write, fs::perms::none);

  // Clearing just the read-only bit gives owner write back.
  ASSERT_TRUE(SetFileAttributesA("C:\\v.rgf", GetFileAttributesA("C:\\v.rgf") & ~faReadOnly));
  EXPECT_EQ(GetFileAttributesA("C:\\v.rgf"), faArchive);
  EXPECT_TRUE(ownerWrite());

  // A missing file cannot take attributes.
  EXPECT_FALSE(SetFileAttributesA("C:\\missing.rgf", 0));
}

TEST_F(WinFileTest, HiddenAndSystemFromDosAttrib) {
  if (!XattrsSupported())
    GTEST_SKIP() << "the file system of " << root_ << " keeps no user extended attributes";
  struct Case {
    std::string stored;
    std::uint32_t expected;
  };
  // Values are read as hex with either prefix case, so "0x26" gives hidden from 2 and system from
  // 4, and 0x20 adds nothing; "6" without a prefix and "" add nothing, and the 7-byte value is
  // read up to its NUL.
  const std::vector<Case> cases = {
      {"0x2", faArchive | faHidden},
      {"0x4", faArchive | faSysFile},
      {"0x26", faArchive | faHidden | faSysFile},
      {"0X6", faArchive | faHidden | faSysFile},
      {"0x20", faArchive},
      {"0x1", faArchive},  // read-only comes from the permissions alone
      {std::string("0x6\0\x03\x00\x04", 7), faArchive | faHidden | faSysFile},  // Samba's blob
      {"6", faArchive},
      {"", faArchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each case starts from a fresh file so no stored value carries over.
    WriteFile(driveC_ / "v.rgf");
    ASSERT_TRUE(SetDosAttrib(driveC_ / "v.rgf", c.stored));
    EXPECT_EQ(GetFileAttributesA("C:\\v.rgf"), c.expected);
    fs::remove(driveC_ / "v.rgf");
  }
}

TEST_F(WinFileTest, SetHiddenAndSystemWritesDosAttrib) {
  if (!XattrsSupported())
    GTEST_SKIP() << "the file system of " << root_ << " keeps no user extended attributes";
  WriteFile(driveC_ / "v.rgf");
  WriteFile(driveC_ / ".dot");
  fs::create_directory(driveC_ / "Folder");

  EXPECT_TRUE(SetFileAttributesA("C:\\v.rgf", faArchive));
  EXPECT_EQ(DosAttrib(driveC_ / "v.rgf"), std::nullopt);  // nothing to record

  // Bits that are not ours (0x20) stay as they were.
  ASSERT_TRUE(SetDosAttrib(driveC_ / "v.rgf", "0x20"));
  // Read-only goes to the permissions, so the stored value is 0x20 with 0x2 and 0x4 added, giving
  // "0x26".
  EXPECT_TRUE(SetFileAttributesA("C:\\v.rgf", faHidden | faSysFile | faReadOnly));
  EXPECT_EQ(DosAttrib(driveC_ / "v.rgf"), "0x26");
  EXPECT_EQ(GetFileAttributesA("C:\\v.rgf"), faArchive | faHidden | faSysFile | faReadOnly);

  // A read-only file takes the change and stays read-only.
  EXPECT_TRUE(SetFileAttributesA("C:\\v.rgf", faSysFile | faReadOnly));
  // Dropping hidden takes 0x2 out of 0x26, leaving 0x24, even though the file lost write
  // permission above.
  EXPECT_EQ(DosAttrib(driveC_ / "v.rgf"), "0x24");
  EXPECT_EQ(GetFileAttributesA("C:\\v.rgf"), faArchive | faSysFile | faReadOnly);

  // The folder's name has no dot, so hidden can only come from the stored attribute.
  EXPECT_TRUE(SetFileAttributesA("C:\\folder", faDirectory | faHidden));
  EXPECT_EQ(GetFileAttributesA("C:\\Folder"), faDirectory | faHidden);

  // A leading dot hides whatever is asked; nothing is recorded for it.
  EXPECT_TRUE(SetFileAttributesA("C:\\.dot", 0));
  EXPECT_EQ(DosAttrib(driveC_ / ".dot"), std::nullopt);
  EXPECT_EQ(GetFileAttributesA("C:\\.dot"), faArchive | faHidden);
}

// ---- Find-first / find-next ----

TEST_F(WinFileTest, SearchListsInNameOrderIgnoringCase) {
  fs::create_directory(driveC_ / "Keys");
  for (const char* name : {"b", "A", "a", "_x", "C", "c.txt", "Zed", "!bang"})
    WriteFile(driveC_ / "Keys" / name);
  fs::create_directory(driveC_ / "Keys" / "Middle");
  // "." and ".." come first, then names compared ignoring case with the upper-case one of an equal
  // pair first; "!bang" leads and "_x" follows "Zed", and files are listed even though the mask
  // holds faDirectory only.
  EXPECT_EQ(Search("C:\\KEYS\\*", faDirectory),
            (std::vector<std::string>{".", "..", "!bang", "A", "a", "b", "C", "c.txt", "Middle",
                                      "Zed", "_x"}));
}

TEST_F(WinFileTest, SearchMatchesTheMask) {
  fs::create_directory(driveC_ / "Keys");
  for (const char* name : {"a.rgf", "B.RGF", "a.b.rgf", "a.rgfx", "rgf", "noext", "ab.rgf", "axxb",
                           "axxbc", "x.rgf.bak"})
    WriteFile(driveC_ / "Keys" / name);
  WriteFile(driveC_ / "Keys" / ".rgf");
  struct Case {
    std::string mask;
    std::vector<std::string> expected;
  };
  // "*.rgf" matches ".rgf" and "a.b.rgf" but not "a.rgfx" or "x.rgf.bak", and never "." or "..";
  // "*.*" also takes names with no dot; "?" takes exactly one character; mask case is ignored.
  const std::vector<Case> cases = {
      {"*.rgf", {".rgf", "a.b.rgf", "a.rgf", "ab.rgf", "B.RGF"}},
      {"*.RGF", {".rgf", "a.b.rgf", "a.rgf", "ab.rgf", "B.RGF"}},
      {"?.rgf", {"a.rgf", "B.RGF"}},
      {"a*b", {"axxb"}},
      {"A*", {"a.b.rgf", "a.rgf", "a.rgfx", "ab.rgf", "axxb", "axxbc"}},
      {"*ext", {"noext"}},
      {"b.rgf", {"B.RGF"}},
      {"*.*",
       {".", "..", ".rgf", "a.b.rgf", "a.rgf", "a.rgfx", "ab.rgf", "axxb", "axxbc", "B.RGF",
        "noext", "rgf", "x.rgf.bak"}},
      {"none*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    // faAnyFile lets the hidden ".rgf" through the attribute filter.
    EXPECT_EQ(Search("C:\\Keys\\" + c.mask, faAnyFile), c.expected);
  }
}

TEST_F(WinFileTest, SearchFiltersHiddenEntriesByTheAttributeMask) {
  fs::create_directory(driveC_ / "Keys");
  fs::create_directory(driveC_ / "Keys" / "folder");
  fs::create_directory(driveC_ / "Keys" / ".dotdir");
  WriteFile(driveC_ / "Keys" / "plain.rgf");
  WriteFile(driveC_ / "Keys" / ".dotfile");
  struct Case {
    std::uint32_t attributes;
    std::vector<std::string> expected;
  };
  // Dot-named entries are listed only when faHidden is in the mask, while "." and ".." and plain
  // folders and files are listed even with mask 0.
  const std::vector<Case> cases = {
      {0, {".", "..", "folder", "plain.rgf"}},
      {faDirectory, {".", "..", "folder", "plain.rgf"}},
      {faSysFile, {".", "..", "folder", "plain.rgf"}},
      {faHidden, {".", "..", ".dotdir", ".dotfile", "folder", "plain.rgf"}},
      {faAnyFile, {".", "..", ".dotdir", ".dotfile", "folder", "plain.rgf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    EXPECT_EQ(Search("C:\\Keys\\*", c.attributes), c.expected);
  }
}

TEST_F(WinFileTest, SearchFiltersDosAttribEntriesByTheAttributeMask) {
  if (!XattrsSupported())
    GTEST_SKIP() << "the file system of " << root_ << " keeps no user extended attributes";
  fs::create_directory(driveC_ / "Keys");
  const fs::path keys = driveC_ / "Keys";
  fs::create_directory(keys / "folder");
  fs::create_directory(keys / "hiddendir");
  fs::create_directory(keys / "sysdir");
  for (const char* name : {"plain", "hidden", "system", "both", "archived"}) WriteFile(keys / name);
  // 0x12 and 0x14 mark folders hidden or system through the stored attribute; 0x20 adds no bit, so
  // archived lists like plain.
  ASSERT_TRUE(SetDosAttrib(keys / "hiddendir", "0x12"));
  ASSERT_TRUE(SetDosAttrib(keys / "sysdir", "0x14"));
  ASSERT_TRUE(SetDosAttrib(keys / "hidden", "0x2"));
  ASSERT_TRUE(SetDosAttrib(keys / "system", "0x4"));
  ASSERT_TRUE(SetDosAttrib(keys / "both", "0x6"));
  ASSERT_TRUE(SetDosAttrib(keys / "archived", "0x20"));
  struct Case {
    std::uint32_t attributes;
    std::vector<std::string> expected;
  };
  // An entry is listed only if each of its hidden and system bits is in the mask, so "both" needs
  // faHidden and faSysFile together and appears only under faAnyFile.
  const std::vector<Case> cases = {
      {faDirectory, {".", "..", "archived", "folder", "plain"}},
      {faDirectory | faHidden, {".", "..", "archived", "folder", "hidden", "hiddendir", "plain"}},
      {faSysFile, {".", "..", "archived", "folder", "plain", "sysdir", "system"}},
      {faAnyFile,
       {".", "..", "archived", "both", "folder", "hidden", "hiddendir", "plain", "sysdir",
        "system"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    EXPECT_EQ(Search("C:\\Keys\\*", c.attributes), c.expected);
  }
}

TEST_F(WinFileTest, SearchGivesAttributesAndSizes) {
  fs::create_directory(driveC_ / "Keys");
  fs::create_directory(driveC_ / "Keys" / "Sub");
  WriteFile(driveC_ / "Keys" / "v.rgf", "String\n5\nhello");
  WriteFile(driveC_ / "Keys" / ".h");
  TFileSearch search;
  TSearchRec found;
  std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t>> entries;
  // "?*" needs at least one character and still matches "." and ".."; folders report size 0, .h
  // the one default byte, v.rgf its 14 bytes.
  for (bool more = search.FindFirst("c:\\keys\\?*", faAnyFile, found); more;
       more = search.FindNext(found))
    entries.emplace_back(found.Name, found.Attr, found.Size);
  EXPECT_EQ(entries, (std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t>>{
                         {".", faDirectory, 0},
                         {"..", faDirectory, 0},
                         {".h", faArchive | faHidden, 1},
                         {"Sub", faDirectory, 0},
                         {"v.rgf", faArchive, 14}}));
}

// The attributes that a listing reads entry by entry: stored hidden and system
// bits, read-only from the permissions; "." and ".." carry the listed folder's.
TEST_F(WinFileTest, SearchGivesStoredAttributesAndTheFoldersOwnToDotEntries) {
  if (!XattrsSupported())
    GTEST_SKIP() << "the file system of " << root_ << " keeps no user extended attributes";
  const fs::path keys = driveC_ / "Keys";
  fs::create_directory(keys);
  fs::create_directory(keys / "sysdir");
  WriteFile(keys / "both");
  WriteFile(keys / "locked");
  ASSERT_TRUE(SetDosAttrib(keys / "sysdir", "0x14"));
  ASSERT_TRUE(SetDosAttrib(keys / "both", "0x26"));
  fs::permissions(keys / "locked", fs::perms::owner_write, fs::perm_options::remove);
  // With Keys itself unwritable, ".." also reports faReadOnly although it names drive_c, showing
  // it carries Keys's attributes.
  fs::permissions(keys, fs::perms::owner_write, fs::perm_options::remove);
  TFileSearch search;
  TSearchRec found;
  std::vector<std::pair<std::string, std::uint32_t>> entries;
  for (bool more = search.FindFirst("C:\\keys\\*", faAnyFile, found); more;
       more = search.FindNext(found))
    entries.emplace_back(found.Name, found.Attr);
  // Write is given back before any check can stop the test.
  fs::permissions(keys, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::uint32_t>>{
                         {".", faDirectory | faReadOnly},
                         {"..", faDirectory | faReadOnly},
                         {"both", faArchive | faHidden | faSysFile},
                         {"locked", faArchive | faReadOnly},
                         {"sysdir", faDirectory | faSysFile}}));
}

// The folder search gives exactly the full search's folders, attributes
// included, whatever the entry's type in the listing (links to folders too).
TEST_F(WinFileTest, FolderSearchGivesTheFullSearchsFolders) {
  const fs::path keys = driveC_ / "Keys";
  fs::create_directories(keys / "Sub");
  fs::create_directory(keys / ".hiddendir");
  fs::create_directory(keys / "locked");
  WriteFile(keys / "v.rgf");
  WriteFile(keys / ".h");
  fs::create_directory_symlink("Sub", keys / "LinkedSub");
  fs::create_symlink("v.rgf", keys / "linked.rgf");
  fs::create_symlink("missing", keys / "dangling");
  fs::permissions(keys / "locked", fs::perms::owner_write, fs::perm_options::remove);
  using Entries = std::vector<std::pair<std::string, std::uint32_t>>;
  const auto list = [](bool foldersOnly, const std::string& pattern, std::uint32_t attributes) {
    Entries entries;
    TFileSearch search;
    TSearchRec found;
    for (bool more = foldersOnly ? search.FindFirstFolder(pattern, attributes, found)
                                 : search.FindFirst(pattern, attributes, found);
         more; more = search.FindNext(found))
      entries.emplace_back(found.Name, found.Attr);
    return entries;
  };
  // For each mask the folder search must match the full search cut down to faDirectory entries, in
  // the same order.
  for (const std::uint32_t attributes : {faDirectory, faAnyFile}) {
    SCOPED_TRACE(attributes);
    Entries folders = list(false, "C:\\Keys\\*.*", attributes);
    std::erase_if(folders, [](const auto& entry) { return (entry.second & faDirectory) == 0; });
    EXPECT_EQ(list(true, "C:\\Keys\\*.*", attributes), folders);
  }
  // LinkedSub is a link to a folder and counts as one; linked.rgf and dangling are left out, and
  // .hiddendir too because faHidden is not asked.
  EXPECT_EQ(list(true, "C:\\Keys\\*.*", faDirectory), (Entries{{".", faDirectory},
                                                               {"..", faDirectory},
                                                               {"LinkedSub", faDirectory},
                                                               {"locked", faDirectory | faReadOnly},
                                                               {"Sub", faDirectory}}));
  fs::permissions(keys / "locked", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(WinFileTest, SearchEndsAndStartsOver) {
  fs::create_directory(driveC_ / "Keys");
  WriteFile(driveC_ / "Keys" / "a.rgf");
  WriteFile(driveC_ / "Keys" / "b.rgf");
  TFileSearch search;
  TSearchRec found;
  // A missing folder, a missing drive and a pattern ending in a separator with no name mask each
  // fail at once.
  EXPECT_FALSE(search.FindFirst("C:\\Missing\\*.rgf", faAnyFile, found));
  EXPECT_FALSE(search.FindFirst("Q:\\*.rgf", faAnyFile, found));
  EXPECT_FALSE(search.FindFirst("C:\\Keys\\", faAnyFile, found));

  ASSERT_TRUE(search.FindFirst("C:\\Keys\\*.rgf", faAnyFile, found));
  EXPECT_EQ(found.Name, "a.rgf");
  // After FindClose the earlier listing cannot be continued.
  search.FindClose();
  EXPECT_FALSE(search.FindNext(found));

  // FindFirst on the same object starts again from the first name.
  ASSERT_TRUE(search.FindFirst("C:\\Keys\\*.rgf", faAnyFile, found));
  ASSERT_TRUE(search.FindNext(found));
  EXPECT_EQ(found.Name, "b.rgf");
  EXPECT_FALSE(search.FindNext(found));
  // Once exhausted, FindNext keeps returning false.
  EXPECT_FALSE(search.FindNext(found));

  // A relative pattern lists the current folder.
  const ScopedCurrentPath inKeys(driveC_ / "Keys");
  EXPECT_EQ(Search("*.RGF", faAnyFile), (std::vector<std::string>{"a.rgf", "b.rgf"}));
}

}  // namespace
