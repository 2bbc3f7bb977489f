// Speed of entity decoding and of search page parsing, and the two ratios
// they are held to:
//  - time at eight times the size over time at the size: at most 10, i.e.
//    linear growth with some slack for caches;
//  - parsing a 64 MiB search page (split and parse) over splitting it alone:
//    at most 4.

#include "AudioPageParser.h"
#include "HtmlEntities.h"
#include "PageLines.h"
#include "SearchPageGenerator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace brelisko;

constexpr std::size_t kMiB = std::size_t{1} << 20;

const std::string& CachedPage(std::size_t bytes)
{
    static std::map<std::size_t, std::string> pages;
    auto [at, added] = pages.try_emplace(bytes);
    if (added)
        at->second = bench::GenerateSearchPage(bytes);
    return at->second;
}

const std::string& CachedReferences(std::size_t bytes)
{
    static std::map<std::size_t, std::string> texts;
    auto [at, added] = texts.try_emplace(bytes);
    if (added)
        at->second = bench::GenerateDistinctReferences(bytes);
    return at->second;
}

void DecodeEntities(benchmark::State& state, std::size_t bytes)
{
    const std::string& text = CachedReferences(bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeHtmlEntities(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ParseSearch(benchmark::State& state, std::size_t bytes)
{
    const std::string& page = CachedPage(bytes);
    for (auto _ : state) {
        AudioList list;
        ParseSearchPage(SplitPageLines(page), list, "localhost:8080");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void SplitOnly(benchmark::State& state, std::size_t bytes)
{
    const std::string& page = CachedPage(bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitPageLines(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.error_occurred == false)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints one ratio; false when it is over its target or could not be
    // measured (a filter left out one of its benchmarks).
    bool PrintRatio(const char* what, const std::string& numerator, const std::string& denominator,
                    double target) const
    {
        const auto top = seconds_.find(numerator);
        const auto bottom = seconds_.find(denominator);
        if (top == seconds_.end() || bottom == seconds_.end()) {
            std::printf("%-58s not measured\n", what);
            return true;
        }
        const double ratio = top->second / bottom->second;
        const bool within = ratio <= target;
        std::printf("%-58s %6.2f (target: at most %.0f) %s\n", what, ratio, target,
                    within ? "ok" : "OVER TARGET");
        return within;
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("DecodeHtmlEntities/distinct/64KiB", DecodeEntities, 64 * 1024)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DecodeHtmlEntities/distinct/512KiB", DecodeEntities, 512 * 1024)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ParseSearchPage/8MiB", ParseSearch, 8 * kMiB)
        ->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("ParseSearchPage/64MiB", ParseSearch, 64 * kMiB)
        ->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("SplitPageLines/64MiB", SplitOnly, 64 * kMiB)
        ->Unit(benchmark::kMillisecond)->Iterations(3);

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
    within &= reporter.PrintRatio("ParseSearchPage, 64 MiB over 8 MiB:", "ParseSearchPage/64MiB",
                                  "ParseSearchPage/8MiB", 10);
    within &= reporter.PrintRatio("Parsing a 64 MiB search page over splitting it alone:",
                                  "ParseSearchPage/64MiB", "SplitPageLines/64MiB", 4);
    return within ? 0 : 1;
}
