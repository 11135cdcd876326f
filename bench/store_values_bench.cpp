// Writing and reading back many integer values in one key: the store against
// the same bytes written and read with plain POSIX calls. Each iteration starts
// from an empty key folder, so every write creates a new value file.
//
//   store_values_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "store/VelmFolderReg.h"
#include "tests/store/StoreTestSupport.h"

namespace {

// The key folder "Key" below a temporary root folder.
class BenchFolder {
 public:
  std::filesystem::path Key() const { return root_.Path() / "Key"; }
  // The root folder as a Windows path from the Linux root.
  std::string WinRoot() const { return root_.Win(); }
  void EmptyKey() const {
    std::filesystem::remove_all(Key());
    std::filesystem::create_directory(Key());
  }

 private:
  storetest::TempFolder root_;
};

std::string ValueName(std::int64_t i) {
  return "Value" + std::to_string(i);
}

// One pass per iteration, each starting from an empty key folder.
template <typename Pass>
void RunPasses(benchmark::State& state, Pass pass) {
  const std::int64_t count = state.range(0);
  const BenchFolder folder;
  std::int64_t sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    folder.EmptyKey();
    state.ResumeTiming();
    sum += pass(folder, count);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_StoreWriteRead(benchmark::State& state) {
  RunPasses(state, [](const BenchFolder& folder, std::int64_t count) {
    TVelmRegFolder registry;
    registry.SetRootFolder(folder.WinRoot());
    if (!registry.OpenKey("Key")) throw std::runtime_error("no key");
    for (std::int64_t i = 0; i < count; ++i)
      registry.WriteInteger(ValueName(i), static_cast<std::int32_t>(i));
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < count; ++i) sum += registry.ReadInteger(ValueName(i));
    return sum;
  });
}

// The least a program must do for the same files: a new file written under a
// temporary name and renamed into place; the file opened and read whole, and
// its third line converted.
void BM_PosixWriteRead(benchmark::State& state) {
  RunPasses(state, [](const BenchFolder& folder, std::int64_t count) {
    const std::string key = folder.Key().string() + "/";
    const std::string temporary = key + ".tmp";
    for (std::int64_t i = 0; i < count; ++i) {
      const std::string bytes = "Integer\r\n4\r\n" + std::to_string(i) + "\r\n";
      const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("write failed");
      ::close(fd);
      if (::rename(temporary.c_str(), (key + ValueName(i) + ".rgf").c_str()) != 0)
        throw std::runtime_error("rename failed");
    }
    std::int64_t sum = 0;
    char buffer[4096];
    for (std::int64_t i = 0; i < count; ++i) {
      const int fd = ::open((key + ValueName(i) + ".rgf").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("open failed");
      const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
      ::close(fd);
      if (length < 0) throw std::runtime_error("read failed");
      buffer[length] = '\0';
      const char* data = buffer;
      for (int line = 0; line < 2; ++line) data = std::strchr(data, '\n') + 1;
      sum += std::strtol(data, nullptr, 10);
    }
    return sum;
  });
}

BENCHMARK(BM_PosixWriteRead)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StoreWriteRead)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
