// The old-layout conversion against Wine itself: the old key is added with
// Wine's own "reg" tool in a prefix made by wineboot, and the value that the
// conversion writes is read back with "wine reg query". Skipped (never passed)
// where Wine cannot run.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/WineHive.h"
#include "settings/MGReg.h"
#include "tests/support/WineRunner.h"

namespace {

using testsupport::Describe;
using testsupport::OnPath;
using testsupport::ProcessResult;
using testsupport::WinePrefixForTest;

const std::string kWineKey = "HKLM\\Software\\Velmarine\\Marrowgate Enterprise";

class FindProductRootDirWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("wine") || !OnPath("wineserver"))
      GTEST_SKIP() << "wine is not installed (scripts/install-deps.sh installs it)";
    wine_.emplace();
    if (const auto failure = wine_->Boot()) GTEST_SKIP() << *failure;
  }

  std::optional<WinePrefixForTest> wine_;
};

TEST_F(FindProductRootDirWine, WineReadsTheConvertedRoot) {
  for (const auto& [key, name, data] : std::vector<std::array<std::string, 3>>{
           {kWineKey, "Version", "7.2.0"}, {kWineKey + "\\Directories", "RootDir", "D:\\Old\\"}}) {
    const ProcessResult added = wine_->Runner().Wine(
        {"reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", data, "/f", "/reg:32"});
    ASSERT_TRUE(added.finished && added.exitCode == 0) << testsupport::Describe(added);
  }
  wine_->Runner().WaitForServer();
  WineHive::ClearCache();

  ::testing::internal::CaptureStderr();
  const std::string root = FindProductRootDir("Software\\Velmarine\\Marrowgate Enterprise\\");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Trying to convert Marrow-Gate Keys.\n");
  EXPECT_EQ(root, "D:\\Old\\");

  const ProcessResult query =
      wine_->Runner().Wine({"reg", "query", kWineKey, "/v", "RootDir", "/reg:32"});
  ASSERT_TRUE(query.finished && query.exitCode == 0) << Describe(query);
  EXPECT_NE(query.output.find("RootDir    REG_SZ    D:\\Old\\"), std::string::npos) << query.output;
  // Written into the 32-bit view only, where a 32-bit program looks.
  const ProcessResult native =
      wine_->Runner().Wine({"reg", "query", kWineKey, "/v", "RootDir", "/reg:64"});
  EXPECT_EQ(native.output.find("D:\\Old\\"), std::string::npos) << native.output;
  wine_->Runner().WaitForServer();
}

}  // namespace
