// The old-layout conversion against Wine itself: the old key is added with
// Wine's own "reg" tool in a prefix made by wineboot, and the value that the
// conversion writes is read back with "wine reg query". Skipped (never passed)
// where Wine cannot run.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/WineHive.h"
#include "settings/MGReg.h"

namespace {

namespace fs = std::filesystem;

const std::string kWineKey = "HKLM\\Software\\Velmarine\\Marrowgate Enterprise";

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

class FindProductRootDirWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1"))
      GTEST_SKIP() << "wine is not installed (scripts/install-deps.sh installs it)";
    std::string pattern = (fs::temp_directory_path() / "velm-wine-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    prefix_ = scratch_ / "prefix";
    if (const char* previous = ::getenv("WINEPREFIX")) previousPrefix_ = previous;
    ::setenv("WINEPREFIX", prefix_.c_str(), 1);

    const CommandResult boot = Wine({"wineboot", "--init"});
    WaitForServer();
    if (boot.exitCode != 0 || !fs::exists(prefix_ / "system.reg"))
      GTEST_SKIP() << "wine could not make a prefix (exit code " << boot.exitCode
                   << "): " << boot.output.substr(0, 2000);
  }

  void TearDown() override {
    if (!scratch_.empty()) Run("wineserver -k");
    if (previousPrefix_)
      ::setenv("WINEPREFIX", previousPrefix_->c_str(), 1);
    else
      ::unsetenv("WINEPREFIX");
    if (!scratch_.empty()) {
      std::error_code ignored;
      fs::remove_all(scratch_, ignored);
    }
  }

  // Runs a command for the prefix with no display, no debug output, no
  // installer dialogs and a time limit.
  CommandResult Run(const std::string& command) const {
    const std::string line =
        "env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=" + ShellQuoted(prefix_.string()) +
        " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8"
        " timeout 600 " +
        command + " </dev/null 2>&1";
    CommandResult result;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
      result.output.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  CommandResult Wine(const std::vector<std::string>& args) const {
    std::string command = "wine";
    for (const std::string& arg : args) command += " " + ShellQuoted(arg);
    return Run(command);
  }

  // The wineserver writes the registry out when it ends.
  void WaitForServer() const { Run("wineserver -w"); }

  fs::path scratch_;
  fs::path prefix_;
  std::optional<std::string> previousPrefix_;
};

TEST_F(FindProductRootDirWine, WineReadsTheConvertedRoot) {
  for (const auto& [key, name, data] : std::vector<std::array<std::string, 3>>{
           {kWineKey, "Version", "7.2.0"}, {kWineKey + "\\Directories", "RootDir", "D:\\Old\\"}}) {
    const CommandResult added =
        Wine({"reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", data, "/f", "/reg:32"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
  }
  WaitForServer();
  WineHive::ClearCache();

  ::testing::internal::CaptureStderr();
  const std::string root = FindProductRootDir("Software\\Velmarine\\Marrowgate Enterprise\\");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Trying to convert Marrow-Gate Keys.\n");
  EXPECT_EQ(root, "D:\\Old\\");

  const CommandResult query = Wine({"reg", "query", kWineKey, "/v", "RootDir", "/reg:32"});
  ASSERT_EQ(query.exitCode, 0) << query.output;
  EXPECT_NE(query.output.find("RootDir    REG_SZ    D:\\Old\\"), std::string::npos) << query.output;
  // Written into the 32-bit view only, where a 32-bit program looks.
  const CommandResult native = Wine({"reg", "query", kWineKey, "/v", "RootDir", "/reg:64"});
  EXPECT_EQ(native.output.find("D:\\Old\\"), std::string::npos) << native.output;
  WaitForServer();
}

}  // namespace
