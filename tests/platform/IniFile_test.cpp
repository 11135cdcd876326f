/*
 * Checks TIniFile, which takes a Windows path, finds the file under the prefix's drive folders,
 * and reads or writes one key in one section. Reads return the caller's default when the file,
 * section or key is missing. Writes change only the affected line and keep the file's line
 * endings. When the file can't be written, a write raises EIniFileException and leaves the file
 * unchanged.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/TiedFork.h"

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  std::string Read() const { return testsupport::ReadWholeFile(file_); }
  void Write(const std::string& content) const {
    testsupport::TempPrefix::WriteFile(file_, content);
  }

  testsupport::TempPrefix prefix_;
  // winName_ below names this same file, with C: resolving to the prefix's DriveC.
  std::filesystem::path file_ = prefix_.DriveC() / "Prog" / "VelmRegEdit.Ini";
  const std::string winName_ = "C:\\Prog\\VelmRegEdit.Ini";
};

TEST_F(IniFileTest, ReadStringFindsKeysIgnoringCaseAndTrimsValues) {
  // The file mixes CRLF lines, comments, a line without '=', keys and values padded with spaces
  // and tabs, a duplicate key, and a section name that appears twice.
  Write(
      "; comment=not a key\r\n"
      "Loose=outside any section\r\n"
      "[Other]\r\n"
      "ExtReg=other section\r\n"
      "[ external reg ]\r\n"
      "; ExtReg=commented out\r\n"
      "no equals sign\r\n"
      "  extreg  =  \tC:\\Settings\\ \t\r\n"
      "ExtReg=second of the name\r\n"
      "Spaced=a b  c\r\n"
      "Empty=\r\n"
      "Equals=a=b\r\n"
      "[External Reg]\r\n"
      "Later=in a second section of the name\r\n");
  const TIniFile ini(winName_);
  struct Case {
    std::string section;
    std::string key;
    std::string expected;
  };
  // Section and key names match regardless of case. The first matching key wins, so the second
  // ExtReg is never read. Only the first '=' splits the line, so Equals reads a=b. A key outside
  // any section is not found, even under an empty section name.
  const std::vector<Case> cases = {
      {"External Reg", "ExtReg", "C:\\Settings\\"},
      {"EXTERNAL REG", "EXTREG", "C:\\Settings\\"},
      {"Other", "ExtReg", "other section"},
      {"External Reg", "Spaced", "a b  c"},
      {"External Reg", "Empty", ""},
      {"External Reg", "Equals", "a=b"},
      {"External Reg", "Later", "(default)"},  // the first section of a name holds the values
      {"External Reg", "Missing", "(default)"},
      {"External Reg", "no equals sign", "(default)"},
      {"Missing", "ExtReg", "(default)"},
      {"", "Loose", "(default)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "(default)"), c.expected)
        << c.section << "/" << c.key;
}

TEST_F(IniFileTest, MissingFileOrDriveGivesTheDefault) {
  EXPECT_EQ(TIniFile(winName_).ReadString("External Reg", "ExtReg", "d"), "d");
  // Q: has no folder in the prefix, so the name resolves nowhere and the default comes back
  // without an error.
  EXPECT_EQ(TIniFile("Q:\\Nowhere\\X.Ini").ReadString("External Reg", "ExtReg", "d"), "d");
}

TEST_F(IniFileTest, TheFileNameIsAWindowsPathMatchedIgnoringCase) {
  Write("[External Reg]\nExtReg=C:\\A\\\n");
  // Both the drive letter and the folder names differ in case from the file on disk.
  TIniFile ini("c:\\PROG\\velmregedit.ini");
  EXPECT_EQ(ini.ReadString("External Reg", "ExtReg", ""), "C:\\A\\");
  ini.WriteString("External Reg", "ExtReg", "C:\\B\\");
  // The file uses bare LF line endings, and the rewritten line keeps them.
  EXPECT_EQ(Read(), "[External Reg]\nExtReg=C:\\B\\\n");
}

TEST_F(IniFileTest, WriteStringKeepsEveryOtherLine) {
  const std::string before =
      "; Velmarine\r\n"
      "[First]\r\n"
      "A=1\r\n"
      "\r\n"
      "[external reg]\r\n"
      "  extreg = C:\\Old\\ \r\n"
      "; note\r\n"
      "Other=x\r\n"
      "\r\n"
      "[Last]\r\n"
      "Z=z";
  struct Case {
    std::string section;
    std::string key;
    std::string from;  // the part of `before` that changes ...
    std::string to;    // ... and what it becomes
  };
  // An existing key keeps its spelling but loses its padding. A new key goes after the section's
  // last key line, before the blank line. A last line without a newline gets one first. A new
  // section is added at the end, after a blank line.
  const std::vector<Case> cases = {
      {"External Reg", "ExtReg", "  extreg = C:\\Old\\ \r\n", "extreg=C:\\New\\\r\n"},
      {"External Reg", "Added", "Other=x\r\n", "Other=x\r\nAdded=C:\\New\\\r\n"},
      {"Last", "Added", "Z=z", "Z=z\r\nAdded=C:\\New\\\r\n"},
      {"External Reg2", "ExtReg", "Z=z", "Z=z\r\n\r\n[External Reg2]\r\nExtReg=C:\\New\\\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + "/" + c.key);
    Write(before);
    TIniFile(winName_).WriteString(c.section, c.key, "C:\\New\\");
    std::string expected = before;
    // find takes the first occurrence, and each from string occurs once in before, so expected
    // differs from before only at that spot.
    expected.replace(expected.find(c.from), c.from.size(), c.to);
    EXPECT_EQ(Read(), expected);
  }
}

TEST_F(IniFileTest, ANewFileIsWrittenInWindowsForm) {
  TIniFile ini(winName_);
  // The folder has to exist beforehand, because a write into a missing folder fails, as the
  // C:\Missing case below shows.
  std::filesystem::create_directories(file_.parent_path());
  ini.WriteString("External Reg", "ExtReg", "C:\\Settings\\");
  // With no existing file to take line endings from, lines end in CRLF.
  EXPECT_EQ(Read(), "[External Reg]\r\nExtReg=C:\\Settings\\\r\n");
  ini.WriteString("External Reg", "ExtReg", "D:\\Other\\");
  EXPECT_EQ(ini.ReadString("External Reg", "ExtReg", ""), "D:\\Other\\");
  EXPECT_EQ(Read(), "[External Reg]\r\nExtReg=D:\\Other\\\r\n");
}

TEST_F(IniFileTest, AFileThatCannotBeWrittenRaisesAndStaysAsItWas) {
  for (const std::string name : {"Q:\\Nowhere\\VelmRegEdit.Ini", "C:\\Missing\\VelmRegEdit.Ini"}) {
    try {
      TIniFile(name).WriteString("External Reg", "ExtReg", "x");
      ADD_FAILURE() << name;
    } catch (const EIniFileException& error) {
      EXPECT_EQ(error.Message(), "Unable to write to " + name);
    }
  }

  // A folder that takes no new file; root may write anywhere, so the write
  // runs as "nobody" then.
  Write("[External Reg]\nExtReg=old\n");
  // The prefix and the file's folder are 0755, so another user can't add files there, while the
  // file itself is 0666 and writable by anyone.
  std::filesystem::permissions(prefix_.Path(), std::filesystem::perms(0755));
  std::filesystem::permissions(file_.parent_path(), std::filesystem::perms(0755));
  std::filesystem::permissions(file_, std::filesystem::perms(0666));
  auto attempt = [this]() -> int {
    try {
      TIniFile(winName_).WriteString("External Reg", "ExtReg", "new");
    } catch (const EIniFileException& error) {
      // 0 means the expected message, 2 means some other message, and 1 means the write went
      // through.
      return error.Message() == "Unable to write to " + winName_ ? 0 : 2;
    }
    return 1;
  };
  const int outcome = testsupport::AsUnprivilegedUser(attempt);
  EXPECT_EQ(outcome, 0);
  // After the refused write, the file still holds its original bytes.
  EXPECT_EQ(Read(), "[External Reg]\nExtReg=old\n");
}

}  // namespace
