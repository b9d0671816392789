// Throughput of the code-page routines that run once per record in the
// replace and code-page conversion loops, and of the screen-text mapping the
// grid uses for every cell it shows.
#include <benchmark/benchmark.h>

#include <random>

#include "components/QStrings.h"

namespace {

// A record-like text: Cyrillic and Latin letters, digits and blanks in 1251.
dbf::ByteString sampleText(std::size_t size) {
  // A fixed seed makes the sample text the same on every run and in every benchmark that uses it.
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(0, 99);
  dbf::ByteString s(size, ' ');
  for (char& c : s) {
    const int r = pick(rng);
    // Values of r below 60 give bytes 0xC0 + r, that is 0xC0 to 0xFB. Values 60 to 79 give 'a' + r
    // % 26, so r = 60 gives 'i' and r = 77 gives 'z'. Values 80 to 89 give digits, and the last
    // tenth stays blank.
    c = static_cast<char>(r < 60 ? 0xC0 + r % 64 : r < 80 ? 'a' + r % 26 : r < 90 ? '0' + r % 10 : ' ');
  }
  return s;
}

void BM_Recode1251To866(benchmark::State& state) {
  dbf::ByteString s = sampleText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The same buffer goes to every iteration and is not rebuilt between calls.
    QRecode1251To866(s);
    benchmark::DoNotOptimize(s.data());
  }
  // Throughput is counted on the input size, range(0) bytes per iteration.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Recode1251To866)->Arg(256)->Arg(1 << 20);

void BM_FindNoCaseMiss(benchmark::State& state) {
  const dbf::ByteString s = sampleText(static_cast<std::size_t>(state.range(0)));
  const dbf::ByteString pattern = "zzqq";
  for (auto _ : state) benchmark::DoNotOptimize(QFindSubstrNoCase(pattern, s));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindNoCaseMiss)->Arg(256)->Arg(1 << 20);

void BM_ReplaceAllNoCase(benchmark::State& state) {
  const dbf::ByteString s = sampleText(static_cast<std::size_t>(state.range(0)));
  // The single byte 0xE0 matches exactly where r = 32 was picked, about one byte in a hundred, and
  // each match is replaced by two bytes.
  const dbf::ByteString find(1, static_cast<char>(0xE0));
  for (auto _ : state) benchmark::DoNotOptimize(QReplaceAllNoCase(s, find, "xy"));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReplaceAllNoCase)->Arg(256)->Arg(1 << 20);

void BM_BytesToString(benchmark::State& state) {
  const dbf::ByteString s = sampleText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(QBytesToString(s, QCodePage::Win1251));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BytesToString)->Arg(64)->Arg(1 << 20);

void BM_StringToBytes(benchmark::State& state) {
  // The text is decoded from the sample as code page 866 outside the loop, so only the encoding
  // back to 866 bytes is timed.
  const QString t = QBytesToString(sampleText(static_cast<std::size_t>(state.range(0))), QCodePage::Dos866);
  for (auto _ : state) benchmark::DoNotOptimize(QStringToBytes(t, QCodePage::Dos866));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringToBytes)->Arg(64)->Arg(1 << 20);

}  // namespace
BENCHMARK_MAIN();
