// Building the key tree of a settings folder with 20,010 key folders (three
// levels: 10 x 40 x 49, one value file in each), against a plain recursive
// opendir/readdir walk of the same folders.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/MainForm.h"
#include "platform/WinFile.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;

// The tree has three levels: 10 top folders, each with 40 middle folders, each with 49 leaf
// folders.
constexpr int kTop = 10;
constexpr int kMiddle = 40;
constexpr int kLeaves = 49;
// Every level is counted: 10 + 10 x 40 + 10 x 40 x 49 = 10 + 400 + 19,600 = 20,010, the count that
// each walk and the key tree must reach.
constexpr int kKeyFolders = kTop + kTop * kMiddle + kTop * kMiddle * kLeaves;

// Each key folder gets the same value file: a type line, a length line and the data line, each
// ended by CR LF.
void WriteValue(const fs::path& folder) {
  std::ofstream(folder / "Value.rgf", std::ios::binary) << "Integer\r\n4\r\n1\r\n";
}

// A Wine prefix whose settings folder C:\Inst\Admin\Settings\ holds the key folders.
class Fixture {
 public:
  // settings_ is declared after prefix_, so it is built only once the prefix exists and DriveC()
  // can be asked.
  Fixture() : settings_(prefix_.DriveC() / "Inst" / "Admin" / "Settings") {
    for (int top = 0; top < kTop; ++top) {
      const fs::path topFolder = settings_ / ("Group " + std::to_string(top));
      for (int middle = 0; middle < kMiddle; ++middle) {
        const fs::path middleFolder = topFolder / ("Section" + std::to_string(middle));
        for (int leaf = 0; leaf < kLeaves; ++leaf) {
          const fs::path leafFolder = middleFolder / ("Key_" + std::to_string(leaf));
          // On the first leaf of each middle folder this also creates the top and middle folders,
          // before their own value files are written.
          fs::create_directories(leafFolder);
          WriteValue(leafFolder);
        }
        WriteValue(middleFolder);
      }
      WriteValue(topFolder);
    }
  }
  const fs::path& Settings() const { return settings_; }

 private:
  testsupport::TempPrefix prefix_;
  fs::path settings_;
};

// The fixture is built on the first call only, and each benchmark makes that call before its timed
// loop, so the folders are made once, untimed.
Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// Counts the folders below folder, not folder itself; a folder that does not open counts as 0.
int CountFolders(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    // Where the file system leaves the type unknown, stat decides, and a failed stat counts as no
    // folder.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      isFolder = stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // The folder itself plus everything below it.
    if (isFolder) count += 1 + CountFolders(folder + "/" + name);
  }
  closedir(dir);
  return count;
}

void BM_PlainWalk(benchmark::State& state) {
  const std::string settings = TheFixture().Settings().string();
  for (auto _ : state) {
    const int folders = CountFolders(settings);
    if (folders != kKeyFolders) state.SkipWithError("wrong folder count");
    benchmark::DoNotOptimize(folders);
  }
}

// The same walk through the platform's folder listing, without the tree: the
// part of the key tree's time that the listing takes.
int CountListedFolders(const std::string& folder) {
  WinFile::TFileSearch search;
  WinFile::TSearchRec entry;
  int count = 0;
  // A failed first search counts as an empty folder, the same as a folder that does not open in
  // CountFolders.
  if (!search.FindFirstFolder(folder + "\\*.*", WinFile::faDirectory, entry)) return 0;
  do {
    // Value.rgf files lack the directory attribute and are skipped, so only folders are counted.
    if (entry.Name == "." || entry.Name == ".." || (entry.Attr & WinFile::faDirectory) == 0)
      continue;
    count += 1 + CountListedFolders(folder + "\\" + entry.Name);
  } while (search.FindNext(entry));
  return count;
}

void BM_PlatformListingWalk(benchmark::State& state) {
  TheFixture();
  for (auto _ : state) {
    const int folders = CountListedFolders("C:\\Inst\\Admin\\Settings");
    if (folders != kKeyFolders) state.SkipWithError("wrong folder count");
    benchmark::DoNotOptimize(folders);
  }
}

// Counts the descendants of node, not node itself, so for the top item the result equals the
// number of key folders.
int CountNodes(const QTreeWidgetItem* node) {
  int count = node->childCount();
  for (int i = 0; i < node->childCount(); ++i) count += CountNodes(node->child(i));
  return count;
}

void BM_KeyTree(benchmark::State& state) {
  TheFixture();
  // The window is made without any installation.
  auto dialogs = std::make_unique<benchsupport::TSilentDialogs>();
  const std::vector<std::string>& errors = dialogs->Errors;
  // errors stays a reference to the Errors of the dialogs now owned by the window, so boxes shown
  // while the window is made are seen here.
  TfmMain window({std::move(dialogs), [](int) {}});
  if (!errors.empty()) state.SkipWithError("an error box was shown");
  for (auto _ : state) {
    // Only AddFolderNode is timed; the checks and the clear below run with timing paused.
    window.AddFolderNode(nullptr, "C:\\Inst\\Admin\\Settings\\", "Marrowgate Bench");
    state.PauseTiming();
    if (!errors.empty())
      state.SkipWithError("an error box was shown");
    else if (CountNodes(window.tvKeys->topLevelItem(0)) != kKeyFolders)
      state.SkipWithError("wrong node count");
    // Clearing makes topLevelItem(0) in the next iteration the node that iteration built.
    window.tvKeys->clear();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_PlatformListingWalk)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_KeyTree)->Unit(benchmark::kMillisecond)->Repetitions(9);

}  // namespace

int main(int argc, char** argv) {
  // Overwrite 0 keeps a platform the caller already chose; otherwise offscreen lets the window be
  // made without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
