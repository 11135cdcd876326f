/*
 * Tests FindProductRootDir against a temporary prefix whose system.reg is written by hand, with no
 * Wine process involved. A table of hive layouts checks which root comes back for one install and
 * for several, when the old Directories layout is read and copied into the product key, and that
 * the hive file stays byte for byte the same whenever no conversion is expected. Each test gets
 * its own TempPrefix and the program path C:\B\Bin\Prog.exe from SetUp. Find captures stderr
 * around the call so that expectations can check the debug text. Child processes that lose write
 * access or hit a file size limit drive the conversion's failing write, and a second table shows
 * wrongly typed values throwing before any conversion.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Program.h"
#include "platform/Registry.h"
#include "settings/MGReg.h"
#include "tests/support/TempPrefix.h"

namespace {

using testsupport::HiveDword;
using testsupport::HiveExpandString;
using testsupport::HiveKey;
using testsupport::HiveString;

// kProductKey, with its trailing backslash, is the form given to FindProductRootDir and
// TRegistry::OpenKey; the two hive names below have no trailing backslash because HiveKey turns
// them into section names, and kHiveOldKey is the old layout's Directories subkey.
const std::string kProductKey = "Software\\Velmarine\\Marrowgate Enterprise\\";
const std::string kHiveProductKey = "Software\\Velmarine\\Marrowgate Enterprise";
const std::string kHiveOldKey = kHiveProductKey + "\\Directories";
// The exact debug lines the lookup prints; the tests add the newline themselves when comparing.
const std::string kTrying = "Trying to convert Marrow-Gate Keys.";
const std::string kFailed = "Tried to convert Marrow-Gate Keys to new format but failed.";

// Reads in binary, so comparing the text before and after a lookup catches any rewrite of the
// hive, even one that only changes line endings.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A prefix of its own and a program path chosen by the test.
class FindProductRootDirTest : public ::testing::Test {
 protected:
  void SetUp() override { Program::OverrideProgramPath("C:\\B\\Bin\\Prog.exe"); }
  void TearDown() override { Program::OverrideProgramPath(""); }

  // Runs the lookup and keeps what it sent to the debugger output.
  std::string Find(const std::string& productKey = kProductKey) {
    ::testing::internal::CaptureStderr();
    // The catch ends the capture and keeps the output before rethrowing, so a throwing lookup
    // still leaves debugOutput_ filled; the read-error tests need this to check that nothing was
    // printed.
    std::string result;
    try {
      result = FindProductRootDir(productKey);
    } catch (...) {
      debugOutput_ = ::testing::internal::GetCapturedStderr();
      throw;
    }
    debugOutput_ = ::testing::internal::GetCapturedStderr();
    return result;
  }

  // "RootDir" of the product key as the registry now holds it, or "<none>".
  static std::string StoredRootDir() {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(kProductKey) || !registry.ValueExists("RootDir")) return "<none>";
    return registry.ReadString("RootDir");
  }

  testsupport::TempPrefix prefix_;
  std::string debugOutput_;
};

// One lookup scenario: the hive sections to write, a program path (empty keeps the one from
// SetUp), the folders to create under drive_c before the call, the root expected back, and whether
// a conversion should have happened.
struct LookupCase {
  const char* what;
  std::string sections;
  std::string programPath;
  std::vector<std::string> existingFolders;  // below drive_c
  std::string expected;
  bool converted;  // the old layout was found and its root copied
};

class FindProductRootDirLookup : public FindProductRootDirTest,
                                 public ::testing::WithParamInterface<LookupCase> {};

// Builds the prefix from the case, snapshots the hive file and runs the lookup; a converting case
// must print the trying line and leave the returned root in the product key, while every other
// case must print nothing and leave the hive file untouched.
TEST_P(FindProductRootDirLookup, FindsTheRootOfTheProgramsInstallation) {
  const LookupCase& c = GetParam();
  SCOPED_TRACE(c.what);
  prefix_.WriteSystemReg(c.sections);
  for (const std::string& folder : c.existingFolders)
    std::filesystem::create_directories(prefix_.DriveC() / folder);
  if (!c.programPath.empty()) Program::OverrideProgramPath(c.programPath);
  const std::string hiveBefore = ReadFile(prefix_.SystemReg());

  EXPECT_EQ(Find(), c.expected);

  if (c.converted) {
    EXPECT_EQ(debugOutput_, kTrying + "\n");
    EXPECT_EQ(StoredRootDir(), c.expected);
  } else {
    EXPECT_EQ(debugOutput_, "");
    EXPECT_EQ(ReadFile(prefix_.SystemReg()), hiveBefore) << "the lookup wrote the registry";
  }
}

const std::string kOldLayout = HiveKey(kHiveOldKey, {HiveString("RootDir", "D:\\Old\\")});

INSTANTIATE_TEST_SUITE_P(
    Branches, FindProductRootDirLookup,
    ::testing::Values(
        LookupCase{
            "no product key",
            HiveKey("Software\\Velmarine\\Marrowgate Other", {HiveString("RootDir", "C:\\X\\")}),
            "",
            {},
            "",
            false},
        LookupCase{"one install: RootDir as stored, blanks and all, no folder test",
                   HiveKey(kHiveProductKey, {HiveString("RootDir", " D:\\Inst\\ ")}),
                   "",
                   {},
                   " D:\\Inst\\ ",
                   false},
        LookupCase{"MultipleInstalls zero counts as one install",
                   HiveKey(kHiveProductKey,
                           {HiveDword("MultipleInstalls", 0), HiveString("RootDir", " D:\\Inst\\ "),
                            HiveString("RootDir2", "C:\\B\\")}),
                   "",
                   {},
                   " D:\\Inst\\ ",
                   false},
        LookupCase{"expandable root taken unexpanded",
                   HiveKey(kHiveProductKey, {HiveExpandString("RootDir", "%ProgramFiles%\\MG\\")}),
                   "",
                   {},
                   "%ProgramFiles%\\MG\\",
                   false},
        LookupCase{"several installs: the candidate holding the program, in its own case",
                   HiveKey(kHiveProductKey,
                           {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "C:\\A\\"),
                            HiveString("RootDir2", " c:\\b\\ ")}),
                   "",
                   {"A"},
                   "c:\\b\\",
                   false},
        LookupCase{
            "the lower number wins when two match",
            HiveKey(kHiveProductKey,
                    {HiveDword("MultipleInstalls", 7), HiveString("RootDir", "C:\\A\\"),
                     HiveString("RootDir2", "C:\\B\\"), HiveString("RootDir3", "C:\\B\\Bin\\")}),
            "",
            {},
            "C:\\B\\",
            false},
        LookupCase{"a plain prefix, no folder boundary",
                   HiveKey(kHiveProductKey,
                           {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "C:\\A\\"),
                            HiveString("RootDir2", "C:\\B")}),
                   "C:\\Bx\\Prog.exe",
                   {},
                   "C:\\B",
                   false},
        LookupCase{"a candidate longer than the program path never matches",
                   HiveKey(kHiveProductKey,
                           {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "C:\\A\\"),
                            HiveString("RootDir2", "C:\\B\\Bin\\Prog.exe\\x\\")}),
                   "",
                   {"A"},
                   "C:\\A\\",
                   false},
        LookupCase{"the scan ends at the first missing name",
                   HiveKey(kHiveProductKey,
                           {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "C:\\A\\"),
                            HiveString("RootDir3", "C:\\B\\")}),
                   "",
                   {"A"},
                   "C:\\A\\",
                   false},
        LookupCase{"no match: an existing RootDir, trimmed",
                   HiveKey(kHiveProductKey,
                           {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "  C:\\A\\ "),
                            HiveString("RootDir2", "C:\\Q\\")}) +
                       kOldLayout,
                   "",
                   {"A"},
                   "C:\\A\\",
                   false},
        LookupCase{"no match and RootDir names no folder: empty, old layout not read",
                   HiveKey(kHiveProductKey, {HiveDword("MultipleInstalls", 1),
                                             HiveString("RootDir", "C:\\Missing\\")}) +
                       kOldLayout,
                   "",
                   {},
                   "",
                   false},
        LookupCase{"a blank candidate ends the scan: empty, later match and old layout unread",
                   HiveKey(kHiveProductKey,
                           {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "   "),
                            HiveString("RootDir2", "C:\\B\\")}) +
                       kOldLayout,
                   "",
                   {},
                   "",
                   false},
        LookupCase{"several installs without RootDir: nothing scanned, old layout converted",
                   HiveKey(kHiveProductKey,
                           {HiveDword("MultipleInstalls", 1), HiveString("RootDir2", "C:\\B\\")}) +
                       kOldLayout,
                   "",
                   {},
                   "D:\\Old\\",
                   true},
        LookupCase{"one install without RootDir: old layout converted",
                   HiveKey(kHiveProductKey, {HiveString("Other", "x")}) + kOldLayout,
                   "",
                   {},
                   "D:\\Old\\",
                   true},
        LookupCase{"an empty RootDir: old layout converted",
                   HiveKey(kHiveProductKey, {HiveString("RootDir", "")}) + kOldLayout,
                   "",
                   {},
                   "D:\\Old\\",
                   true},
        LookupCase{"an empty old RootDir is still converted",
                   HiveKey(kHiveProductKey, {HiveString("Other", "x")}) +
                       HiveKey(kHiveOldKey, {HiveString("RootDir", "")}),
                   "",
                   {},
                   "",
                   true},
        LookupCase{"old layout without RootDir: nothing",
                   HiveKey(kHiveProductKey, {HiveString("Other", "x")}) +
                       HiveKey(kHiveOldKey, {HiveString("SystemDir", "D:\\Sys\\")}),
                   "",
                   {},
                   "",
                   false}),
    [](const ::testing::TestParamInfo<LookupCase>& info) {
      // Names the instances Case0, Case1 and so on in table order, because the descriptions hold
      // blanks and punctuation that a test name cannot; SCOPED_TRACE shows the description on
      // failure.
      return "Case" + std::to_string(info.index);
    });

TEST_F(FindProductRootDirTest, ReadsThe32BitViewOfAWin64Hive) {
  prefix_.WriteSystemReg(HiveKey("Software\\Velmarine\\Marrowgate Enterprise",
                                 {HiveString("RootDir", "C:\\Wrong\\")}) +
                             HiveKey("Software\\Wow6432Node\\Velmarine\\Marrowgate Enterprise",
                                     {HiveString("RootDir", "C:\\Right\\")}),
                         testsupport::HiveArch::Win64);
  EXPECT_EQ(Find(), "C:\\Right\\");
}

// The old layout lies below the key passed in, yet StoredRootDir, which reads the Marrowgate
// Enterprise key, must find the copied root there.
TEST_F(FindProductRootDirTest, ConversionWritesIntoTheEditionsKeyNotTheArgument) {
  // The old layout below another product key: the copy still goes to the
  // edition's own key, and only when that key exists.
  const std::string otherKey = "Software\\Velmarine\\Marrowgate Other";
  prefix_.WriteSystemReg(HiveKey(otherKey + "\\Directories", {HiveString("RootDir", "D:\\Old\\")}) +
                         HiveKey(kHiveProductKey, {HiveString("Other", "x")}));
  EXPECT_EQ(Find(otherKey + "\\"), "D:\\Old\\");
  EXPECT_EQ(debugOutput_, kTrying + "\n");
  EXPECT_EQ(StoredRootDir(), "D:\\Old\\");
}

// No Marrowgate Enterprise key exists, so the old root is still returned and the trying line still
// printed, but the hive file must come out unchanged.
TEST_F(FindProductRootDirTest, ConversionPassesOverAMissingEditionKey) {
  const std::string otherKey = "Software\\Velmarine\\Marrowgate Other";
  prefix_.WriteSystemReg(HiveKey(otherKey + "\\Directories", {HiveString("RootDir", "D:\\Old\\")}));
  const std::string hiveBefore = ReadFile(prefix_.SystemReg());
  EXPECT_EQ(Find(otherKey + "\\"), "D:\\Old\\");
  EXPECT_EQ(debugOutput_, kTrying + "\n");
  EXPECT_EQ(ReadFile(prefix_.SystemReg()), hiveBefore);
}

// The conversion run in a child process whose writes the test restricts; the
// child exits 0 when the lookup still returned the old root.
[[noreturn]] void ConvertInChild() {
  // Runs after EXPECT_EXIT has forked, so only the child's registry writes are restricted.
  const std::string result = FindProductRootDir(kProductKey);
  // _exit: the child leaves the parent's test state to the parent.
  ::_exit(result == "D:\\Old\\" ? 0 : 1);
}

// setgroups and setgid need the privilege that setuid gives up, so they run first; exit code 3
// separates a failure to drop privileges from a lookup that returned the wrong root, which exits
// with 1.
[[noreturn]] void ConvertWithoutWriteAccess() {
  // Root may write whatever the permissions say: become an ordinary user.
  if (::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
    ::_exit(3);
  ConvertInChild();
}

// Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the child,
// so the lookup's own failure handling runs.
[[noreturn]] void ConvertWithFileSizeLimit(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limits are both set to the given size, so the child cannot raise the limit
  // again.
  const rlimit limit{bytes, bytes};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
  ConvertInChild();
}

// The regex allows only the trying line: losing write access must not add the failure line, and
// exit code 0 means the old root was still returned.
TEST_F(FindProductRootDirTest, ConversionWithoutWriteAccessWritesNothingAndSaysNoMore) {
  prefix_.WriteSystemReg(HiveKey(kHiveProductKey, {HiveString("Other", "x")}) + kOldLayout);
  namespace fs = std::filesystem;
  // Readable by everybody, writable by nobody but root.
  fs::permissions(prefix_.SystemReg(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The prefix folder loses write permission too, so the hive cannot be replaced by a new file
  // created beside it.
  fs::permissions(prefix_.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  const std::string hiveBefore = ReadFile(prefix_.SystemReg());
  EXPECT_EXIT(ConvertWithoutWriteAccess(), ::testing::ExitedWithCode(0),
              "^Trying to convert Marrow-Gate Keys\\.\n$");
  EXPECT_EQ(ReadFile(prefix_.SystemReg()), hiveBefore);
}

// The 8192-character Notes value makes the hive text larger than the 4096-byte limit set below, so
// writing it out must fail; the expected output holds both lines, exit 0 shows that the error did
// not escape the lookup, and the hive file must be unchanged.
TEST_F(FindProductRootDirTest, AFailedConversionIsReportedAndSwallowed) {
  // A hive larger than the child may write, so writing it out fails after the
  // key has opened for writing.
  const std::string padding(8192, 'x');
  prefix_.WriteSystemReg(
      HiveKey(kHiveProductKey, {HiveString("Other", "x"), HiveString("Notes", padding)}) +
      kOldLayout);
  const std::string hiveBefore = ReadFile(prefix_.SystemReg());
  EXPECT_EXIT(ConvertWithFileSizeLimit(4096), ::testing::ExitedWithCode(0),
              "^Trying to convert Marrow-Gate Keys\\.\n"
              "Tried to convert Marrow-Gate Keys to new format but failed\\.\n$");
  EXPECT_EQ(ReadFile(prefix_.SystemReg()), hiveBefore);
}

// A hive in which a value the lookup reads has the wrong type.
struct ReadErrorCase {
  const char* what;
  std::string sections;
};

class FindProductRootDirReadError : public FindProductRootDirTest,
                                    public ::testing::WithParamInterface<ReadErrorCase> {};

// The exception must reach the caller before any conversion, so no debug line is printed and the
// hive file stays as written.
TEST_P(FindProductRootDirReadError, ReachesTheCallerWithoutConverting) {
  prefix_.WriteSystemReg(GetParam().sections);
  const std::string hiveBefore = ReadFile(prefix_.SystemReg());
  EXPECT_THROW(Find(), ERegistryException) << GetParam().what;
  EXPECT_EQ(debugOutput_, "");
  EXPECT_EQ(ReadFile(prefix_.SystemReg()), hiveBefore);
}

// The wrong types are, in turn, MultipleInstalls, RootDir, a numbered candidate reached during the
// scan, and the RootDir of the old layout.
INSTANTIATE_TEST_SUITE_P(
    WrongTypes, FindProductRootDirReadError,
    ::testing::Values(ReadErrorCase{"MultipleInstalls as a string",
                                    HiveKey(kHiveProductKey, {HiveString("MultipleInstalls", "1"),
                                                              HiveString("RootDir", "C:\\B\\")})},
                      ReadErrorCase{"RootDir as a number",
                                    HiveKey(kHiveProductKey, {HiveDword("RootDir", 1)})},
                      ReadErrorCase{"a numbered candidate as a number",
                                    HiveKey(kHiveProductKey, {HiveDword("MultipleInstalls", 1),
                                                              HiveString("RootDir", "C:\\A\\"),
                                                              HiveDword("RootDir2", 2)})},
                      ReadErrorCase{"the old RootDir as a number",
                                    HiveKey(kHiveProductKey, {HiveString("Other", "x")}) +
                                        HiveKey(kHiveOldKey, {HiveDword("RootDir", 3)})}));

}  // namespace
