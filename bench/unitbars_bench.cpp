// The GUI thread's idle work for 200 monitored units: every 500 ms the frame redraws each bar's
// clock, and status reports arrive. Reported as the share of one core the 500 ms refresh takes.
//   build/bench/bench_unitbars  (QT_QPA_PLATFORM=offscreen)

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <vector>

#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_bar_host.h"

namespace {

class Host : public talvo::IUnitBarHost {
public:
    talvo::MessageTarget MainWindow() override { return m_receiver.target(); }
    int GetSetting(std::string_view) override { return 1; }
    talvo::UnitModelInfo GetUnitModel(int) override { return {163, true}; }

private:
    talvo::MessageReceiver m_receiver;
};

void BM_ClockRefresh200Units(benchmark::State& state) {
    Host host;
    std::vector<std::unique_ptr<talvo::CUnitBar>> bars;
    for (int i = 0; i < 200; ++i) {
        auto bar = std::make_unique<talvo::CUnitBar>(&host, talvo::UnitBarLayout::Matrix, 32);
        bar->SetUnit(i, QStringLiteral("unit%1").arg(i), QStringLiteral("10.0.%1.1").arg(i));
        bar->SetVisibleChannels(32);
        bar->SetConnected(true, false);
        bar->SetUnitTime(QDateTime::currentDateTime());
        bar->SetFreeSpace(1234567);
        bar->show();
        bars.push_back(std::move(bar));
    }
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // One 500 ms tick: a clock redraw per bar, a channel change on a few, then painting.
        for (auto& bar : bars) bar->UpdateClockText();
        for (int i = 0; i < 200; i += 20) bars[static_cast<size_t>(i)]->SetChannelState(i % 32, 1, true);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ClockRefresh200Units)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
