#pragma once

// A test against Wine itself: SetUp makes a prefix with wineboot, or skips the
// test (never passes it) where Wine cannot run.
//
//   class MyWineTest : public testsupport::WineTest {};
//   TEST_F(MyWineTest, ...) { ASSERT_NO_FATAL_FAILURE(RegAdd(key, "Name", "REG_SZ", "x",
//   "/reg:32")); }

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/WineRunner.h"

namespace testsupport {

class WineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("wine") || !OnPath("wineserver"))
      GTEST_SKIP() << "wine is not installed (scripts/install-deps.sh installs wine and wine64)";
    wine_.emplace();
    if (const auto failure = wine_->Boot()) GTEST_SKIP() << *failure;
  }

  // `wine reg add` of one value; the view is "/reg:32" or "/reg:64".
  void RegAdd(const std::string& key, const std::string& name, const std::string& type,
              const std::string& data, const std::string& view) const {
    const ProcessResult added =
        wine_->Runner().Wine({"reg", "add", key, "/v", name, "/t", type, "/d", data, "/f", view});
    ASSERT_TRUE(added.finished && added.exitCode == 0) << name << ": " << Describe(added);
  }

  std::optional<WinePrefixForTest> wine_;
};

}  // namespace testsupport
