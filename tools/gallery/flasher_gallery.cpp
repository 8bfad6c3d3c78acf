/*
 * Shows the flash wizard at successive points of an update without any unit attached, plus its
 * about and error windows. One function builds the wizard and sets its log, image, progress and
 * failure mark directly, so no step is run. A second one adds longer logs pieced together from
 * shared fragments, so that the later states continue the text of the earlier ones.
 */
#include "controls/error_dlg.h"
#include "controls/history_combo.h"
#include "flasher/flasher_dlg.h"
#include "flasher/pie_progress.h"
#include "gallery_sections.h"
#include "platform/registry.h"

using talvo::flasher::CAboutDlg;
using talvo::flasher::CFlasherDlg;

namespace {

const char* const kConnectLog =
    "Socket Startup..ok\r\nDescription: POSIX sockets\r\n"
    "Connect PC: workstation   port:1001  -->  192.168.0.100  ok\r\n"
    "Talvolog flash driver ready\r\n=================begin==================\r\n"
    " manufacturer ID    \t\t: 01h (AMD)\r\n device ID          \t\t: 2249h (AM29LV160DB)\r\n"
    " masked secbits 0-31\t\t: 00000000h\r\n";
// Ends in the middle of the verify line, without a line break, so that the text added next
// completes it. With .......ok added, the line reads Verify..........ok.
const char* const kUpdateLog =
    " equipment code\t\t: 5A3Ch\r\nErase.....ok\r\nWriting.....ok\r\nVerify...";
const char* const kImage = "/home/operator/Firmware/VXN-4NET/2024-05 release/vxn4net_v2_17.img";

// The wizard in the state a step leaves it in: its log, its image and its pie.
GallerySample wizard(const char* log, bool image, int progress, bool failed, bool busy) {
    // The wizard reads its own profile; the other windows keep theirs.
    const std::string key = talvo::GetRegistryKeyName(), profile = talvo::GetProfileName();
    talvo::SetRegistryKey("Omrax\\Talvolog");
    talvo::SetProfileName("Flasher");
    // The wizard has to be constructed between the switch of key and profile and their return,
    // because that is when it reads its settings. The old names were copied into strings, so they
    // remain usable after the setters have run.
    auto dlg =
        std::make_unique<CFlasherDlg>(talvo::flasher::FlasherSettings{}, nullptr, 0x00010000, 9);
    talvo::SetRegistryKey(key);
    talvo::SetProfileName(profile);
    dlg->HostCombo()->setEditText(QStringLiteral("192.168.0.100"));
    if (image) dlg->SetImagePath(QString::fromLatin1(kImage));
    if (log) dlg->Log(QString::fromLatin1(log));
    // A negative value means no progress at all and leaves the pie untouched, whereas 0 would
    // count as progress and turn its text on.
    if (progress >= 0) {
        dlg->Pie()->ShowText(true);
        dlg->SetProgress(progress);
    }
    // Marked after the progress is set, so the failure applies to the pie at the point it reached,
    // 41 in the failed sample.
    if (failed) dlg->MarkFailed();
    dlg->EnableSteps(busy);
    return GallerySample::Own(std::move(dlg));
}

// Joins the connection log, the update log and the given ending; an empty ending leaves the update
// in the middle of verifying.
QString withUpdate(const char* more) {
    return QString::fromLatin1(kConnectLog) + QString::fromLatin1(kUpdateLog) +
           QString::fromLatin1(more);
}

// Takes a composed text, which wizard() cannot, so it passes no log there and writes the text
// afterwards. The steps are left in the not busy state.
GallerySample wizardText(const QString& log, int progress, bool failed) {
    GallerySample s = wizard(nullptr, true, progress, failed, false);
    static_cast<CFlasherDlg*>(s.window)->Log(log);
    return s;
}

}  // namespace

void RegisterFlasherGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("FlasherWizardStart"),
                 [] { return wizard(nullptr, false, -1, false, false); });
    registry.Add(QStringLiteral("FlasherWizardConnected"),
                 [] { return wizard(kConnectLog, false, -1, false, false); });
    registry.Add(QStringLiteral("FlasherWizardImageSelected"),
                 [] { return wizard(kConnectLog, true, -1, false, false); });
    registry.Add(QStringLiteral("FlasherWizardUpdating"), [] {
        GallerySample s = wizardText(withUpdate(""), 71, false);
        // wizardText() has just set the steps to not busy, so the running update has to switch
        // them to busy again.
        static_cast<CFlasherDlg*>(s.window)->EnableSteps(true);
        return s;
    });
    registry.Add(QStringLiteral("FlasherWizardUpdated"),
                 [] { return wizardText(withUpdate(".......ok\r\n"), 100, false); });
    registry.Add(QStringLiteral("FlasherWizardFailed"), [] {
        // The log is written out here instead of using withUpdate(), whose text already reports
        // the writing as ok.
        return wizardText(
            QString::fromLatin1(kConnectLog) +
                "Erase.....ok\r\nWriting..????\r\nThe update failed in the write phase.\r\nThe "
                "unit's flash is erased and partly written and holds no complete firmware: run "
                "Update again before the unit is rebooted.\r\n",
            41, true);
    });
    registry.Add(QStringLiteral("FlasherWizardRebooted"), [] {
        return wizardText(withUpdate(".......ok\r\nReboot...ok\r\nSocket Cleanup..ok\r\n") +
                              QString(77, QLatin1Char('-')) + "\r\n",
                          100, false);
    });
    registry.Add(QStringLiteral("FlasherAboutDlg"),
                 [] { return GallerySample::Own(std::make_unique<CAboutDlg>(0x00010000, 9)); });
    registry.Add(QStringLiteral("FlasherErrorDlg"), [] {
        return GallerySample::Own(std::make_unique<talvo::config::CErrorDlg>(QStringLiteral(
            "Incompatible Device Firmware\nEquipment\t: 5A3C\nFirmware\t: 5A00\nMask\t\t: FFFF\n\n"
            "The update failed in the equipment code phase.\nThe unit's flash was not changed: it "
            "still holds its previous firmware.")));
    });
}
