/*
 * Checks the Program helpers: the running executable as a Windows path and the ini name derived
 * from it, debug output and messages that go to standard error unless a handler is set, and unit
 * finalizations that run in reverse order on RunUnitFinalizations or Halt. TearDown drops the path
 * override and the message handler so that no test sees another test's settings.
 */
#include "platform/Program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/WinFile.h"
#include "tests/support/TempPrefix.h"

namespace {

class ProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Program::OverrideProgramPath("");
    Program::SetShowMessageHandler(nullptr);
  }
  testsupport::TempPrefix prefix_;
};

TEST_F(ProgramTest, ProgramPathIsTheRunningExecutableAsAWindowsPath) {
  // ProgramPath must point to the test binary itself, with links resolved.
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  const std::string path = Program::ProgramPath();
  EXPECT_TRUE(path.starts_with("Z:\\")) << path;
  EXPECT_EQ(path.find('/'), std::string::npos) << path;
  EXPECT_EQ(std::filesystem::canonical(WinFile::ToLinuxPath(path).value()), self);

  // A drive whose target holds the program wins over z:.
  std::filesystem::create_directory_symlink(self.parent_path(),
                                            prefix_.Path() / "dosdevices" / "d:");
  // D: maps straight to the executable's folder, so only the file name follows the drive.
  EXPECT_EQ(Program::ProgramPath(), "D:\\" + self.filename().string());
}

TEST_F(ProgramTest, IniFileNameReplacesTheExtension) {
  struct Case {
    std::string program;
    std::string ini;
  };
  // Only the text after the last dot of the file name is replaced, whatever its case. A name with
  // no dot gets .Ini appended, and a dot in a folder name is not treated as an extension.
  const std::vector<Case> cases = {
      {"C:\\Prog\\VelmRegEdit.exe", "C:\\Prog\\VelmRegEdit.Ini"},
      {"Z:\\opt\\velm\\VelmRegEdit", "Z:\\opt\\velm\\VelmRegEdit.Ini"},
      {"Z:\\opt\\velm.d\\VelmRegEdit", "Z:\\opt\\velm.d\\VelmRegEdit.Ini"},
      {"C:\\Prog\\Velm.Reg.Edit.EXE", "C:\\Prog\\Velm.Reg.Edit.Ini"},
      {"C:VelmRegEdit.exe", "C:VelmRegEdit.Ini"},
  };
  for (const Case& c : cases) {
    Program::OverrideProgramPath(c.program);
    EXPECT_EQ(Program::ProgramPath(), c.program);
    EXPECT_EQ(Program::IniFileName(), c.ini);
  }
  // An empty override switches back to the real executable's path.
  Program::OverrideProgramPath("");
  EXPECT_EQ(std::filesystem::canonical(WinFile::ToLinuxPath(Program::ProgramPath()).value()),
            std::filesystem::canonical("/proc/self/exe"));
}

TEST_F(ProgramTest, DebuggerOutputAndMessagesGoToStandardErrorUntilAWindowTakesThem) {
  testing::internal::CaptureStderr();
  Program::OutputDebugStringA("Trying to convert Marrow-Gate Keys.");
  Program::ShowMessage("No Marrowgate Folders available.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Trying to convert Marrow-Gate Keys.\nNo Marrowgate Folders available.\n");

  std::vector<std::string> shown;
  // Once a handler is set, ShowMessage passes the text to it and writes nothing to standard error.
  Program::SetShowMessageHandler([&](const std::string& text) { shown.push_back(text); });
  testing::internal::CaptureStderr();
  Program::ShowMessage("in a box");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(shown, std::vector<std::string>{"in a box"});
}

TEST_F(ProgramTest, UnitFinalizationsRunOnceInReverseOrder) {
  std::vector<int> ran;
  Program::AddUnitFinalization([&] { ran.push_back(1); });
  Program::AddUnitFinalization([&] { ran.push_back(2); });
  Program::RunUnitFinalizations();
  // The second run does nothing, so each finalization runs only once.
  Program::RunUnitFinalizations();
  EXPECT_EQ(ran, (std::vector<int>{2, 1}));
}

TEST_F(ProgramTest, HaltRunsTheFinalizationsAndExitsWithTheCode) {
  // EXPECT_EXIT runs the block in a child process, so these registrations never reach the parent.
  // The pattern requires the second unit's output before the first's.
  EXPECT_EXIT(
      {
        Program::AddUnitFinalization([] { Program::OutputDebugStringA("first unit"); });
        Program::AddUnitFinalization([] { Program::OutputDebugStringA("second unit"); });
        Program::Halt(0);
      },
      testing::ExitedWithCode(0), "second unit\nfirst unit\n");
  // The empty pattern matches any output, so only the exit code is checked.
  EXPECT_EXIT(Program::Halt(3), testing::ExitedWithCode(3), "");
}

}  // namespace
