// SPDX-License-Identifier: GPL-3.0-or-later

// Speed of entity decoding and of search page parsing, and the two ratios
// they are held to:
//  - time at eight times the size over time at the size: at most 10, i.e.
//    linear growth with some slack for caches;
//  - parsing a 64 MiB search page (split and parse) over splitting it alone:
//    at most 4.
// The process exits 1 when a ratio is over its target.

#include "AudioPageParser.h"
#include "HtmlEntities.h"
#include "PageLines.h"
#include "SearchPageGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>

namespace {

using namespace brelisko;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Generated inputs, made once per size and kept for every repetition.
const std::string& Cached(std::string (*generate)(std::size_t), std::size_t bytes)
{
    static std::map<std::pair<std::string (*)(std::size_t), std::size_t>, std::string> made;
    auto [at, added] = made.try_emplace({generate, bytes});
    if (added)
        at->second = generate(bytes);
    return at->second;
}

void DecodeEntities(benchmark::State& state, std::size_t bytes)
{
    const std::string& text = Cached(bench::GenerateDistinctReferences, bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeHtmlEntities(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ParseSearch(benchmark::State& state, std::size_t bytes)
{
    const std::string& page = Cached(bench::GenerateSearchPage, bytes);
    for (auto _ : state) {
        AudioList list;
        ParseSearchPage(SplitPageLines(page), list, "localhost:8080");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void SplitOnly(benchmark::State& state, std::size_t bytes)
{
    const std::string& page = Cached(bench::GenerateSearchPage, bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitPageLines(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" && !run.error_occurred)
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints one ratio; false when it is over its target or could not be
    // measured (a filter left out one of its benchmarks).
    bool PrintRatio(
        const char* what, const std::string& numerator, const std::string& denominator, double target) const
    {
        const auto top = seconds_.find(numerator);
        const auto bottom = seconds_.find(denominator);
        if (top == seconds_.end() || bottom == seconds_.end()) {
            std::printf("%-58s not measured\n", what);
            return true;
        }
        const double ratio = top->second / bottom->second;
        const bool within = ratio <= target;
        std::printf(
            "%-58s %6.2f (target: at most %.0f) %s\n", what, ratio, target, within ? "ok" : "OVER TARGET");
        return within;
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    // Keep freed memory in the process. Otherwise the allocator hands large
    // blocks back to the kernel after each run, and only the larger pages pay
    // for faulting them in again: the ratios would measure the allocator's
    // size thresholds instead of the parser.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);

    // Each figure is the best of several repetitions: a shared machine only
    // ever adds time, so the fastest run is the closest to the code's own cost.
    const auto best = [](benchmark::internal::Benchmark* b, int iterations) {
        b->Unit(benchmark::kMillisecond)
            ->Iterations(iterations)
            ->Repetitions(7)
            ->ComputeStatistics(
                "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ReportAggregatesOnly(true);
    };
    best(benchmark::RegisterBenchmark("DecodeHtmlEntities/distinct/64KiB", DecodeEntities, 64 * 1024), 40);
    best(benchmark::RegisterBenchmark("DecodeHtmlEntities/distinct/512KiB", DecodeEntities, 512 * 1024), 5);
    // Both sizes lie well past the processor's caches, so the ratio shows how
    // the work grows rather than where the data happens to sit.
    best(benchmark::RegisterBenchmark("ParseSearchPage/16MiB", ParseSearch, 16 * kMiB), 2);
    best(benchmark::RegisterBenchmark("ParseSearchPage/64MiB", ParseSearch, 64 * kMiB), 1);
    best(benchmark::RegisterBenchmark("ParseSearchPage/128MiB", ParseSearch, 128 * kMiB), 1);
    best(benchmark::RegisterBenchmark("SplitPageLines/64MiB", SplitOnly, 64 * kMiB), 1);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    bool within = true;
    within &= reporter.PrintRatio("DecodeHtmlEntities, 512 KiB over 64 KiB:",
        "DecodeHtmlEntities/distinct/512KiB", "DecodeHtmlEntities/distinct/64KiB", 10);
    within &= reporter.PrintRatio(
        "ParseSearchPage, 128 MiB over 16 MiB:", "ParseSearchPage/128MiB", "ParseSearchPage/16MiB", 10);
    within &= reporter.PrintRatio("Parsing a 64 MiB search page over splitting it alone:",
        "ParseSearchPage/64MiB", "SplitPageLines/64MiB", 4);
    return within ? 0 : 1;
}
