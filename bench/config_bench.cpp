// Building the largest page of the sample description: parsing its lines into a page and
// creating and placing its controls (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <fstream>

#include "page_test_support.h"

namespace {

using talvo::config::test::ImageHost;
using talvo::config::test::PageBuilder;

std::vector<std::string> SampleLines() {
    std::vector<std::string> lines;
    std::ifstream in(TALVO_SOURCE_DIR "/resources/setup.dat");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each iteration parses the whole description with a new builder and parser, but only the page
// with the most items gets its controls. Reading the file stays outside the timing.
void BM_BuildLargestSamplePage(benchmark::State& state) {
    const std::vector<std::string> lines = SampleLines();
    ImageHost host;
    for (auto _ : state) {
        PageBuilder builder(&host);
        talvo::config::CSetupParser parser(&builder);
        // The callback returns at once, so pauses made through it add no waiting to the measured
        // time.
        parser.SetPause([] {});
        parser.SetUnitFlags(0x4001);
        parser.BeginLoad("setup.dat");
        for (const std::string& l : lines)
            if (!parser.ParseSetupLine(l)) break;
        // Borrowed from the builder, which keeps owning the pages; on a tie the earlier page stays
        // chosen.
        talvo::config::CMyDynDialog* largest = nullptr;
        for (auto& p : builder.pages)
            if (!largest || p->ItemCount() > largest->ItemCount()) largest = p.get();
        largest->CreatePage(nullptr);
        benchmark::DoNotOptimize(largest->ItemCount());
    }
}
BENCHMARK(BM_BuildLargestSamplePage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Written out instead of BENCHMARK_MAIN because the widgets need a QApplication alive while
    // the benchmarks run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
