// The old-layout conversion against Wine itself: the old key is added with
// Wine's own "reg" tool in a prefix made by wineboot, and the value that the
// conversion writes is read back with "wine reg query". Skipped (never passed)
// where Wine cannot run.

#include <gtest/gtest.h>

#include <string>

#include "platform/WineHive.h"
#include "settings/MGReg.h"
#include "tests/support/WineTest.h"

namespace {

using testsupport::Describe;
using testsupport::ProcessResult;

const std::string kWineKey = "HKLM\\Software\\Velmarine\\Marrowgate Enterprise";

class FindProductRootDirWine : public testsupport::WineTest {};

TEST_F(FindProductRootDirWine, WineReadsTheConvertedRoot) {
  ASSERT_NO_FATAL_FAILURE(RegAdd(kWineKey, "Version", "REG_SZ", "7.2.0", "/reg:32"));
  ASSERT_NO_FATAL_FAILURE(
      RegAdd(kWineKey + "\\Directories", "RootDir", "REG_SZ", "D:\\Old\\", "/reg:32"));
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
