// Opening a key and reading one value of a hive the size of a fresh 64-bit
// Wine prefix's system.reg (about 9,000 keys, 1.7 MB), from a cold start (no
// hive parsed yet), against reading the whole file into memory once.
//
// Reading one value of a key that holds 30,000 values (user.reg), from a cold
// start, and writing one value into it, each against reading that file once
// and splitting its value lines into names and data.
//
// The program prints the ratios of the medians at the end; the target is 3 or
// less for each.
//
//   hive_bench

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/Registry.h"
#include "platform/WineHive.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kProductKey = "Software\\Velmarine\\Marrowgate Enterprise";

// Wine's order of keys: ASCII letters lower-cased, the separator first.
bool WineOrder(const std::string& a, const std::string& b) {
  auto fold = [](char c) -> unsigned char {
    if (c == '\\') return 0;
    return static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return fold(x) < fold(y); });
}

std::string Guid(std::mt19937& random) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%08X%04X}",
                static_cast<unsigned>(random()), static_cast<unsigned>(random() & 0xFFFF),
                static_cast<unsigned>(random() & 0xFFFF), static_cast<unsigned>(random() & 0xFFFF),
                static_cast<unsigned>(random()), static_cast<unsigned>(random() & 0xFFFF));
  return text;
}

std::string Escaped(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A hive shaped like Wine's: COM classes, interfaces, type libraries and file
// types, with strings, dwords and long hex values over continuation lines, in
// Wine's order, with the product key in the 32-bit view near the end.
std::string MakeHive() {
  std::mt19937 random(1797424237);
  std::map<std::string, std::vector<std::string>, decltype(&WineOrder)> keys(&WineOrder);
  for (int i = 0; i < 1800; ++i) {
    const std::string clsid = "Software\\Classes\\CLSID\\" + Guid(random);
    const std::string dll = "C:\\\\windows\\\\system32\\\\module" + std::to_string(i) + ".dll";
    keys[clsid] = {"@=\"Component " + std::to_string(i) + " Class\""};
    keys[clsid + "\\InprocServer32"] = {"@=\"" + dll + "\"", "\"ThreadingModel\"=\"Both\""};
    if (i % 3 == 0) keys[clsid + "\\ProgID"] = {"@=\"Module" + std::to_string(i) + ".Class.1\""};
  }
  for (int i = 0; i < 1500; ++i) {
    const std::string iface = "Software\\Classes\\Interface\\" + Guid(random);
    keys[iface] = {"@=\"IInterface" + std::to_string(i) + "\""};
    keys[iface + "\\ProxyStubClsid32"] = {"@=\"" + Guid(random) + "\""};
  }
  for (int i = 0; i < 700; ++i) {
    std::string filterData = "\"FilterData\"=hex:02,00,00,00,00,00,60,00,02,00,00,00,00,00,00,00,";
    for (int line = 0; line < 4; ++line) {
      filterData += "\\\n  ";
      for (int byte = 0; byte < 25; ++byte) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x,", static_cast<unsigned>(random() & 0xFF));
        filterData += hex;
      }
    }
    filterData += "00";
    keys["Software\\Classes\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" +
         Guid(random)] = {"\"CLSID\"=\"" + Guid(random) + "\"",
                          "\"FriendlyName\"=\"Filter " + std::to_string(i) + "\"", filterData,
                          "\"Merit\"=dword:00600000"};
  }
  for (int i = 0; i < 450; ++i) {
    keys["Software\\Classes\\.ext" + std::to_string(i)] = {
        "@=\"extfile" + std::to_string(i) + "\"",
        "\"Content Type\"=\"text/x-" + std::to_string(i) + "\""};
  }
  for (int i = 0; i < 400; ++i) {
    keys["Software\\Microsoft\\Windows NT\\CurrentVersion\\Setting" + std::to_string(i)] = {
        "\"Value\"=str(2):\"%SystemRoot%\\\\system32\\\\file" + std::to_string(i) + "\"",
        "\"Flags\"=dword:0000000" + std::to_string(i % 10)};
  }
  keys["Software\\Wow6432Node\\Velmarine\\Marrowgate Enterprise"] = {
      "\"MultipleInstalls\"=dword:00000000",
      "\"RootDir\"=\"C:\\\\Program Files\\\\Velmarine\\\\\""};

  std::string hive =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"
      "#arch=win64\n";
  for (const auto& [key, values] : keys) {
    hive += "\n[" + Escaped(key) + "] 1797424237\n#time=1dd8d5940d11c0c\n";
    for (const std::string& value : values) hive += value + "\n";
  }
  return hive;
}

// A key as a program's most-recently-used list or cache grows it: 30,000
// values, strings with Wine's escapes and every fifth a dword, between two
// ordinary keys.
constexpr int kBigKeyValues = 30000;
const std::string kBigKey = "Software\\Velmarine\\Marrowgate Enterprise\\Recent";

std::string BigKeyValueName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "Item%05d", i);
  return name;
}

std::string MakeBigKeyHive() {
  std::string hive =
      "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
      "#arch=win64\n\n[Software\\\\Velmarine] 1797424237\n#time=1dd8d5940d11c0c\n"
      "\"Version\"=\"1\"\n";
  hive += "\n[" + Escaped(kBigKey) + "] 1797424237\n#time=1dd8d5940d11c0c\n";
  for (int i = 0; i < kBigKeyValues; ++i) {
    char line[128];
    if (i % 5 == 2) {
      std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", BigKeyValueName(i).c_str(),
                    static_cast<unsigned>(i));
    } else {
      std::snprintf(line, sizeof line,
                    "\"%s\"=\"C:\\\\users\\\\Public\\\\Documents\\\\Marrowgate\\\\file%05d.mgd\"\n",
                    BigKeyValueName(i).c_str(), i);
    }
    hive += line;
  }
  hive += "\n[Software\\\\Velmarine\\\\Zulu] 1797424237\n#time=1dd8d5940d11c0c\n\"Z\"=\"z\"\n";
  return hive;
}

// A prefix holding only the generated system.reg and user.reg, set as WINEPREFIX.
class BenchPrefix {
 public:
  BenchPrefix() {
    std::ofstream(Hive(), std::ios::binary) << MakeHive();
    std::ofstream(BigKeyHive(), std::ios::binary) << MakeBigKeyHive();
    setenv("WINEPREFIX", folder_.Path().c_str(), 1);
  }
  fs::path Hive() const { return folder_.Path() / "system.reg"; }
  fs::path BigKeyHive() const { return folder_.Path() / "user.reg"; }

 private:
  testsupport::TempFolder folder_{"velm-hive-bench"};
};

const BenchPrefix& Prefix() {
  static const BenchPrefix prefix;
  return prefix;
}

// The whole file into memory, as plainly as it can be done.
std::string ReadWholeFile(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  ::fstat(fd, &info);
  std::string content(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return content;
}

// Baseline: the whole file into memory, once.
void BM_ReadWholeFile(benchmark::State& state) {
  const std::string hive = Prefix().Hive().string();
  for (auto _ : state) {
    const std::string content = ReadWholeFile(hive);
    benchmark::DoNotOptimize(content.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(Prefix().Hive())));
}

// A 32-bit program's first look at its product key: nothing parsed yet.
void BM_OpenKeyAndReadValueCold(benchmark::State& state) {
  Prefix();
  for (auto _ : state) {
    WineHive::ClearCache();
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(kProductKey)) state.SkipWithError("the product key does not open");
    benchmark::DoNotOptimize(registry.ReadString("RootDir"));
  }
}

// The same once the hive is parsed: what every later look costs.
void BM_OpenKeyAndReadValueWarm(benchmark::State& state) {
  Prefix();
  for (auto _ : state) {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(kProductKey)) state.SkipWithError("the product key does not open");
    benchmark::DoNotOptimize(registry.ReadString("RootDir"));
  }
}

// Baseline for the big key: its file read once and every value line split into
// its name and its data, each copied out as a parse that hands values out
// must, as plainly as it can be done.
void BM_ParseBigKeyFile(benchmark::State& state) {
  const std::string hive = Prefix().BigKeyHive().string();
  for (auto _ : state) {
    const std::string content = ReadWholeFile(hive);
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t pos = 0; pos < content.size();) {
      const std::size_t end = std::min(content.find('\n', pos), content.size());
      if (content[pos] == '"') {
        std::size_t close = pos + 1;
        while (close < end && content[close] != '"') close += content[close] == '\\' ? 2 : 1;
        if (close + 1 < end && content[close + 1] == '=')
          values.emplace_back(content.substr(pos + 1, close - pos - 1),
                              content.substr(close + 2, end - close - 2));
      }
      pos = end + 1;
    }
    benchmark::DoNotOptimize(values.data());
  }
}

// One value of the big key, from a cold start: the last one, so that a look-up
// by name goes through them all.
void BM_ReadValueOfBigKeyCold(benchmark::State& state) {
  Prefix();
  const std::string name = BigKeyValueName(kBigKeyValues - 1);
  for (auto _ : state) {
    WineHive::ClearCache();
    TRegistry registry(KEY_READ);
    if (!registry.OpenKey(kBigKey)) state.SkipWithError("the big key does not open");
    benchmark::DoNotOptimize(registry.ReadString(name));
  }
}

// One string written into the open big key: the file is rewritten with that
// line changed, and the key reads the new file.
void BM_WriteValueIntoBigKey(benchmark::State& state) {
  Prefix();
  TRegistry registry(KEY_READ | KEY_WRITE);
  if (!registry.OpenKey(kBigKey)) state.SkipWithError("the big key does not open");
  const std::string name = BigKeyValueName(kBigKeyValues / 2);
  for (auto _ : state) registry.WriteString(name, "C:\\users\\Public\\Documents\\new.mgd");
}

BENCHMARK(BM_ReadWholeFile)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenKeyAndReadValueCold)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenKeyAndReadValueWarm)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParseBigKeyFile)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadValueOfBigKeyCold)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteValueIntoBigKey)->Repetitions(15)->ReportAggregatesOnly(true);

// Keeps the median of each benchmark, to print the ratio after the table.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.aggregate_name == "median")
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double Median(const std::string& name) const {
    const auto found = medians_.find(name);
    return found == medians_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string hive = MakeHive();
  std::size_t keys = 0;
  for (std::size_t at = hive.find("\n["); at != std::string::npos; at = hive.find("\n[", at + 1))
    ++keys;
  std::printf("hive: %zu keys, %zu bytes\n", keys, hive.size());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto printRatio = [&](const char* label, const char* measured, const char* baseline) {
    const double measuredMedian = reporter.Median(measured);
    const double baselineMedian = reporter.Median(baseline);
    if (measuredMedian > 0 && baselineMedian > 0)
      std::printf("%s (medians): %.2f (target: 3 or less)\n", label,
                  measuredMedian / baselineMedian);
  };
  printRatio("cold open and read / whole-file read", "BM_OpenKeyAndReadValueCold",
             "BM_ReadWholeFile");
  printRatio("big key: cold open and read / file parsed", "BM_ReadValueOfBigKeyCold",
             "BM_ParseBigKeyFile");
  printRatio("big key: write / file parsed", "BM_WriteValueIntoBigKey", "BM_ParseBigKeyFile");
  benchmark::Shutdown();
  return 0;
}
