// Listing a key of 10,000 value files in the window, against opening and
// reading each of those files twice with plain POSIX calls: the listing reads
// every value file twice (its type, then its data line).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/MainForm.h"
#include "platform/Program.h"
#include "tests/support/TempPrefix.h"

namespace {

// Every fourth file holds the same type, so the count covers 2,500 files of each of the four
// types.
constexpr int kValueCount = 10'000;

// One installation whose key "Values" holds the value files, of every type
// the program writes, and the window open on it with that key selected.
class TValueListFixture {
 public:
  TValueListFixture() {
    // RootDir is set to C:\Inst\, the folder whose Admin\Settings holds the key below.
    prefix_.WriteSystemReg(
        testsupport::HiveKey("Software\\Velmarine\\Marrowgate Enterprise",
                             {testsupport::HiveString("RootDir", "C:\\Inst\\")}));
    const std::filesystem::path key = prefix_.DriveC() / "Inst" / "Admin" / "Settings" / "Values";
    std::filesystem::create_directories(key);
    // The files take these contents in turn by i % 4: Value0 is a String, Value1 an Integer,
    // Value5 an Integer again.
    const char* const contents[] = {
        "String\r\n11\r\nhello world\r\n",
        "Integer\r\n4\r\n123456\r\n",
        "Float\r\n8\r\n3.14159265358979\r\n",
        "Date\r\n8\r\n12/31/2020 23:59:59\r\n",
    };
    for (int i = 0; i < kValueCount; ++i) {
      const std::filesystem::path file = key / ("Value" + std::to_string(i) + ".rgf");
      std::ofstream(file, std::ios::binary) << contents[i % 4];
      // Files keeps the Linux paths, in the order the files were written, for the POSIX baseline.
      Files.push_back(file.string());
    }
    Program::OverrideProgramPath("C:\\VelmRegEdit");

    auto dialogs = std::make_unique<benchsupport::TSilentDialogs>();
    // The raw pointer is taken before the move; the destructor resets Window first, so it is not
    // used past the window's life.
    dialogs_ = dialogs.get();
    Window = std::make_unique<TfmMain>(TfmMain::TServices{std::move(dialogs), {}});
    Window->show();
    QApplication::processEvents();
    QTreeWidgetItem* root = Window->tvKeys->topLevelItem(0);
    // The child named Values becomes the current key, the one that Refresh1Click lists again.
    for (int i = 0; i < root->childCount(); ++i) {
      if (root->child(i)->text(0) == "Values") Window->tvKeys->setCurrentItem(root->child(i));
    }
  }
  // The window goes before prefix_ and its folders, and the program path override is cleared.
  ~TValueListFixture() {
    Window.reset();
    Program::OverrideProgramPath("");
  }

  // True when no error box was shown and one row exists per value file.
  bool Listed() const {
    return dialogs_->Errors.empty() && Window->lvData->topLevelItemCount() == kValueCount;
  }

  std::unique_ptr<TfmMain> Window;
  std::vector<std::string> Files;

 private:
  testsupport::TempPrefix prefix_;
  benchsupport::TSilentDialogs* dialogs_ = nullptr;
};

// Made in main(), after the application object, and gone before it.
TValueListFixture* gFixture = nullptr;

// Valid only while main's fixture lives, that is, during RunSpecifiedBenchmarks.
TValueListFixture& Fixture() {
  return *gFixture;
}

void BM_ListKeyInWindow(benchmark::State& state) {
  TValueListFixture& fixture = Fixture();
  for (auto _ : state) {
    // Each refresh lists the whole selected key again.
    fixture.Window->Refresh1Click();
  }
  // Only the state after the last refresh is checked, outside the timed loop.
  if (!fixture.Listed()) state.SkipWithError("the key was not listed completely");
  state.SetItemsProcessed(state.iterations() * kValueCount);
}

void BM_OpenAndReadEachFileTwice(benchmark::State& state) {
  const std::vector<std::string>& files = Fixture().Files;
  char buffer[4096];
  for (auto _ : state) {
    for (const std::string& file : files) {
      for (int pass = 0; pass < 2; ++pass) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          state.SkipWithError("cannot open a value file");
          return;
        }
        // A single read of up to 4096 bytes takes each file whole, since every content is shorter
        // than that.
        benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
        ::close(fd);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kValueCount);
}

BENCHMARK(BM_OpenAndReadEachFileTwice)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListKeyInWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Declared after application, so the fixture and its window are destroyed before the application
  // object.
  TValueListFixture fixture;
  gFixture = &fixture;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
