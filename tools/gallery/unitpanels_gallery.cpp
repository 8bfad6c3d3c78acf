#include <QDateTime>

#include <map>
#include <string>

#include "gallery_sections.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_bar_host.h"

namespace {

using namespace talvo;

// The main window as a sample bar sees it: every menu allowed, posts go nowhere.
class SampleBarHost : public IUnitBarHost {
public:
    MessageTarget MainWindow() override { return m_receiver.target(); }
    int GetSetting(std::string_view key) override {
        return key == "MenuFTP" || key == "MenuLocalOp" ? 1 : 0;
    }
    UnitModelInfo GetUnitModel(int) override { return {}; }

private:
    MessageReceiver m_receiver;
};

struct SampleBar {
    SampleBarHost host;
    std::unique_ptr<CUnitBar> bar;
};

// A connected unit with busy, listened and recorded channels.
GalleryFactory unitBar(UnitBarLayout layout, int channels) {
    return [layout, channels] {
        auto sample = std::make_shared<SampleBar>();
        sample->bar = std::make_unique<CUnitBar>(&sample->host, layout, channels);
        CUnitBar& bar = *sample->bar;
        bar.SetUnit(0, "Front desk", "10.0.0.21");
        bar.SetVisibleChannels(channels);
        bar.UpdateBandSize(false);
        bar.SetConnected(true, false);
        bar.SetUnitTime(QDateTime(QDate(2024, 5, 14), QTime(9, 41)));
        bar.SetBufferPresent(true);
        bar.SetBufferUsage(45, 100);
        bar.SetFreeSpace(7340032);
        for (int ch = 0; ch < channels; ++ch) {
            bar.SetChannelState(ch, ch % 6, ch % 3 == 0);
            bar.SetChannelListen(ch, ch % 5 == 0 ? 1 : 0);
        }
        bar.setWindowTitle(QStringLiteral("Unit bar, %1 channels").arg(channels));
        bar.adjustSize();
        return GallerySample{sample->bar.get(), sample, {}};
    };
}

}  // namespace

void RegisterUnitpanelsGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("UnitBar4"), unitBar(UnitBarLayout::Normal8, 4));
    registry.Add(QStringLiteral("UnitBar16"), unitBar(UnitBarLayout::Normal16, 16));
    registry.Add(QStringLiteral("UnitBar32"), unitBar(UnitBarLayout::Normal32, 32));
    registry.Add(QStringLiteral("UnitBarMatrix"), unitBar(UnitBarLayout::Matrix, 32));
    registry.Add(QStringLiteral("UnitBarMonitor"), unitBar(UnitBarLayout::Monitor, 8));
}
