/*
 * Builds sample unit bars, parameter dialogs, a units list and pictures of the unit menus, all
 * filled with fixed data instead of a live unit. RegisterUnitpanelsGallery hands the registry a
 * name and a factory for each; the widgets are made when a factory runs. A factory puts the widget
 * and whatever it depends on into one shared object, then returns a plain pointer to the window
 * together with that object as owner. The window pointer is therefore valid only while the owner
 * is held.
 */
#include <QDateTime>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>

#include <functional>
#include <map>
#include <string>

#include "controls/color_list_box.h"
#include "gallery_sections.h"
#include "platform/setting_keys.h"
#include "unitpanels/all_list_dialog.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_bar_host.h"
#include "unitpanels/unit_menus.h"
#include "unitpanels/unit_params_dlg.h"
#include "unitpanels/unit_params_source.h"

namespace {

using namespace talvo;

// The main window as a sample bar sees it: every menu allowed, posts go nowhere.
class SampleBarHost : public IUnitBarHost {
public:
    MessageTarget MainWindow() override { return m_receiver.target(); }
    int GetSetting(std::string_view key) override {
        // Just these two keys read as 1; every other setting reads as 0.
        return key == SettingKey::MenuFTP || key == SettingKey::MenuLocalOp ? 1 : 0;
    }
    UnitModelInfo GetUnitModel(int) override { return {}; }

private:
    MessageReceiver m_receiver;
};

// The bar holds the host's address, so the host comes first to be destroyed last, and the pair
// lives on the heap where it does not move.
struct SampleBar {
    SampleBarHost host;
    std::unique_ptr<CUnitBar> bar;
};

// A connected unit with busy, listened and recorded channels.
GalleryFactory unitBar(UnitBarLayout layout, int channels) {
    // Both values are captured by copy, so the factory can run after registration has returned,
    // and more than once.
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
            // Spreads the cases over the channels: the state runs 0 to 5 and repeats, and the flag
            // is true for channels 0, 3, 6 and so on. With 4 channels the states are 0, 1, 2, 3
            // and channels 0 and 3 are flagged.
            bar.SetChannelState(ch, ch % 6, ch % 3 == 0);
            // Channels 0, 5, 10 and so on are listened to, so a 4-channel bar shows one such
            // channel and a 16-channel bar four.
            bar.SetChannelListen(ch, ch % 5 == 0 ? 1 : 0);
        }
        bar.setWindowTitle(QStringLiteral("Unit bar, %1 channels").arg(channels));
        bar.adjustSize();
        return GallerySample{sample->bar.get(), sample, {}};
    };
}

// A connected unit whose last parameter block gave its model, load and DC levels.
class SampleParams : public IUnitParams {
public:
    explicit SampleParams(int channels) : m_channels(channels) {}
    int GetChannelCount() const override { return m_channels; }
    int GetUnitModel() const override { return 164; }
    bool CanLimitBitrate() const override { return true; }
    int GetModelNumber() const override { return m_channels / 2; }
    int GetCpuLoad() const override { return 17; }
    // Channels 3, 8, 13 and so on report 0 and the rest 96 plus their number, so channel 4 gives
    // 100. Both a zero and a non-zero level appear once there are at least four channels.
    int GetDcLevel(int channel) const override { return channel % 5 == 3 ? 0 : 96 + channel; }
    bool IsConnected() const override { return true; }

private:
    int m_channels;
};

// The dialog is given a pointer to params, so params is declared first and outlives it.
struct SampleParamsDialog {
    explicit SampleParamsDialog(int channels)
        : params(channels), dialog(channels, true, {}) {}
    SampleParams params;
    CUnitParamsDlg dialog;
};

GalleryFactory unitParams(int channels) {
    return [channels] {
        auto sample = std::make_shared<SampleParamsDialog>(channels);
        // The source is attached before OnInitDialog is called by hand, so the values are
        // available during initialisation.
        sample->dialog.SetConnection(&sample->params);
        sample->dialog.OnInitDialog();
        return GallerySample{&sample->dialog, sample, {}};
    };
}

struct SampleUnitsList {
    MessageReceiver receiver;
    std::unique_ptr<CAllListDialog> dialog;
};

GallerySample unitsList() {
    auto sample = std::make_shared<SampleUnitsList>();
    UnitsListContent content;
    const char* names[] = {"Front desk", "Dispatch", "Sales", "Support", "Warehouse", "Night desk",
                           "Reception", "Back office", "Branch 2", "Branch 3", "Branch 4"};
    int i = 0;
    // The flag is false for every third entry: indexes 2, 5 and 8, which are Sales, Night desk and
    // Branch 2.
    for (const char* name : names) content.units.push_back({QString::fromLatin1(name), i++ % 3 != 2});
    content.currentPage = 6;
    sample->dialog = std::make_unique<CAllListDialog>(sample->receiver.target(), std::move(content));
    // Selects row 2 through the selection model, which leaves the current index where it is.
    sample->dialog->List()->selectionModel()->select(
        sample->dialog->List()->model()->index(2, 0), QItemSelectionModel::Select);
    return GallerySample{sample->dialog.get(), sample, {}};
}

// The unit bar's unit and channel menus, each with its popups beside it, as they open.
GallerySample unitBarMenus() {
    struct Sample {
        QWidget window;
        std::vector<std::unique_ptr<QMenu>> menus;
    };
    auto sample = std::make_shared<Sample>();
    sample->window.setWindowTitle(QStringLiteral("talvoView - unit bar menus"));
    auto* row = new QHBoxLayout(&sample->window);
    // A std::function, because the lambda calls itself for submenus. A menu is pictured before its
    // popups, depth first: if A opens B and C, and B opens D, the row reads A, B, D, C. The
    // captures by reference hold because it is called only inside this function.
    std::function<void(QMenu*)> picture = [&](QMenu* menu) {
        menu->adjustSize();
        auto* label = new QLabel(&sample->window);
        // The grab draws the menu into a pixmap without opening it, at the size just set by
        // adjustSize.
        label->setPixmap(menu->grab());
        row->addWidget(label, 0, Qt::AlignTop);
        for (QAction* a : menu->actions())
            if (a->menu()) picture(a->menu());
    };
    for (int id : {IDR_UNIT_OPS, IDR_UNIT, IDR_CHANNEL}) {
        sample->menus.push_back(LoadUnitMenu(id, true));
        // The menu is already stored, so the vector owns it; the raw pointer is only lent for the
        // picture.
        picture(sample->menus.back().get());
    }
    return GallerySample{&sample->window, sample, {}};
}

}  // namespace

void RegisterUnitpanelsGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("UnitBarMenus"), unitBarMenus);
    // Gives UnitParams2 up to UnitParams32, one entry for each channel count.
    for (int channels : {2, 4, 6, 8, 12, 16, 24, 32})
        registry.Add(QStringLiteral("UnitParams%1").arg(channels), unitParams(channels));
    registry.Add(QStringLiteral("UnitsList"), unitsList);
    registry.Add(QStringLiteral("UnitBar4"), unitBar(UnitBarLayout::Normal8, 4));
    registry.Add(QStringLiteral("UnitBar16"), unitBar(UnitBarLayout::Normal16, 16));
    registry.Add(QStringLiteral("UnitBar32"), unitBar(UnitBarLayout::Normal32, 32));
    registry.Add(QStringLiteral("UnitBarMatrix"), unitBar(UnitBarLayout::Matrix, 32));
    registry.Add(QStringLiteral("UnitBarMonitor"), unitBar(UnitBarLayout::Monitor, 8));
}
