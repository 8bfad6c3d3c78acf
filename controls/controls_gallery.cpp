/*
 * Fills the control windows with fixed sample data and registers their builders by name, so that
 * the gallery can create them on request. A builder makes a window, sets its fields or texts and
 * returns it in a GallerySample, which takes over the ownership. The two wait dialogs also get a
 * shown callback with the timer ticks that bring them to a state in mid-run. The single shaded
 * panel and the pages of the stack come from the same helper, samplePanel.
 */
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

#include "controls/common_dialogs.h"
#include "controls/gallery.h"
#include "controls/progress_dlg.h"
#include "controls/shade_dialog.h"
#include "controls/stack_wnd.h"
#include "controls/static_text.h"

namespace {

const QString kSamplePath = QStringLiteral(
    "/home/operator/.local/share/talvolog/Archive/Front desk/USB_DISK/CHANNEL3/20240514/"
    "0941_5550142.wav");

GallerySample progressDlg() {
    auto dlg = std::make_shared<CProgressDlg>();
    dlg->m_nAnimationId = 247;
    // When the window cannot be created the builder returns an empty sample, so the calls below
    // can rely on an existing window.
    if (!dlg->Create(nullptr, [] {})) return {};
    dlg->SetCaption(QStringLiteral("Receiving /USB_DISK/CHANNEL3/20240514/0941_5550142.wav"));
    dlg->SetStatus(QStringLiteral("0941_5550142.wav (420 of 1000 KB transferred)"));
    dlg->SetFileName(QStringLiteral("to: ") + kSamplePath);
    dlg->SetRange(100);
    // 42 of a range of 100 agrees with the 420 of 1000 KB in the status text.
    dlg->SetPos(42);
    // CProgressDlg is not itself the window, so the shared pointer goes into the sample too and
    // keeps the object behind the window alive.
    return {dlg->Window(), dlg, {}};
}

// Mode 0 shows the full set of buttons, mode 1 the one-file form with only Yes and No.
// m_strNewFile is left empty here.
GallerySample replaceFileDlg(int mode) {
    auto dlg = std::make_unique<CReplaceFileDlg>();
    dlg->m_nMode = mode;
    dlg->m_strFileName = QStringLiteral("0941_5550142.wav");
    dlg->m_strExistingFile = QStringLiteral("1 250 KB\r\nmodified: 14.05.2024 09:43:12");
    dlg->m_strDirectory = QStringLiteral("Directory: /home/operator/Archive/Front desk/CHANNEL3");
    return GallerySample::Own(std::move(dlg));
}

GallerySample replaceFolderDlg() {
    auto dlg = std::make_unique<CReplaceFolderDlg>();
    dlg->m_strFolderName = QStringLiteral("20240514");
    dlg->m_strDirectory = QStringLiteral("Directory: /home/operator/Archive/Front desk/CHANNEL3");
    return GallerySample::Own(std::move(dlg));
}

GallerySample waitMessageDlg() {
    auto dlg = std::make_unique<CWaitMessageDlg>();
    dlg->m_strError = QStringLiteral("Cannot open /USB_DISK/CHANNEL3/20240514/0941_5550142.wav:\n"
                                     "550 Requested action not taken.");
    dlg->m_nSeconds = 30;
    GallerySample sample = GallerySample::Own(std::move(dlg));
    // dlg is empty after the move, so the pointer for the callback comes from the sample. The cast
    // is valid because the window is the very dialog created above.
    auto* raw = static_cast<CWaitMessageDlg*>(sample.window);
    sample.shown = [raw] {
        // Twelve ticks of a 30 second wait leave 18 seconds, with the bar due at 12 / 30 = 40
        // percent. The count must stay below 30, since the tick that reaches the full time ends
        // the dialog with OK.
        for (int i = 0; i < 12; ++i) raw->OnTimer();
    };
    return sample;
}

GallerySample waitToFileDlg() {
    auto dlg = std::make_unique<CWaitToFileDlg>();
    dlg->m_strSource = QStringLiteral("From: ") + kSamplePath;
    dlg->m_strTarget = QStringLiteral("To: /home/operator/Music/0941_5550142 copy.wav");
    // Takes the same way as the player's messages: 64 is the percent value. No WM_PLAYER_STOPPED
    // follows, so the tick below does not end the dialog.
    dlg->Target().post(UM_PLAY_POSITION, 64);
    GallerySample sample = GallerySample::Own(std::move(dlg));
    auto* raw = static_cast<CWaitToFileDlg*>(sample.window);
    sample.shown = [raw] { raw->OnTimer(); };
    return sample;
}

GallerySample confirmLoadLog() {
    auto dlg = std::make_unique<CConfirmLoadLog>();
    // The counts go in before the preset, which depends on the number of active units: with 5
    // active the box takes the remembered answer, true, while with 0 the count would be hidden and
    // the box off.
    dlg->SetUnitCounts(12, 5);
    dlg->Preset(true);
    return GallerySample::Own(std::move(dlg));
}

// The second argument is only the program title; the dialog forms its own title from it, here
// "talvoView - ERROR".
GallerySample dialogError() {
    return GallerySample::Own(std::make_unique<CDialogError>(
        QStringLiteral("Microsoft Socket Error\r\nConnect - ER10061\r\n"
                       "WSAECONNREFUSED: Connection refused\r\n"),
        QStringLiteral("talvoView")));
}

GallerySample staticTexts() {
    // The controls created below get this widget as their Qt parent, which deletes them with it;
    // only the widget itself needs an owner.
    auto w = std::make_unique<QWidget>();
    w->setWindowTitle(QStringLiteral("Static texts"));
    auto* grid = new QGridLayout(w.get());
    auto* path = new CStaticFilespec(true, w.get());
    path->setText(kSamplePath);
    // Both filespec controls get the same long path and the same width, so that the effect of the
    // constructor's flag can be compared.
    path->setFixedWidth(300);
    auto* end = new CStaticFilespec(false, w.get());
    end->setText(kSamplePath);
    end->setFixedWidth(300);
    auto* flash = new CStaticButtonST(QStringLiteral("14.05.2024 09:41  7.00GB"), w.get());
    flash->Flash(60000);
    auto* fader = new CStaticFader(QStringLiteral("talvoView 1.0.0"), w.get());
    fader->Display(true, true);
    fader->SetSteps(0);  // shown at its final colours
    grid->addWidget(new QLabel(QStringLiteral("CStaticFilespec (path)"), w.get()), 0, 0);
    grid->addWidget(path, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("CStaticFilespec (end)"), w.get()), 1, 0);
    grid->addWidget(end, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("CStaticText"), w.get()), 2, 0);
    grid->addWidget(new CStaticText(QStringLiteral("Input gain"), w.get()), 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("CStaticTextSF"), w.get()), 3, 0);
    grid->addWidget(new CStaticTextSF(QStringLiteral("-12 dB"), w.get()), 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("CStaticButtonST"), w.get()), 4, 0);
    grid->addWidget(flash, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("CStaticFader"), w.get()), 5, 0);
    grid->addWidget(fader, 5, 1);
    return GallerySample::Own(std::move(w));
}

// A panel as the DSP tuning panels look: a few labelled controls on the shaded background.
std::unique_ptr<CShadeDialog> samplePanel(const QString& caption, bool showCaption) {
    auto panel = std::make_unique<CShadeDialog>();
    panel->setWindowTitle(caption);
    auto* grid = new QGridLayout(panel.get());
    // The larger top margin keeps the rows clear of the upper edge, where the caption goes.
    grid->setContentsMargins(8, 24, 8, 8);
    const QStringList rows = {QStringLiteral("Gain"), QStringLiteral("Threshold"),
                              QStringLiteral("Release")};
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(new CStaticText(rows[i], panel.get()), i, 0);
        auto* slider = new QSlider(Qt::Horizontal, panel.get());
        // The rows differ so that they can be told apart: the sliders stand at 30, 50 and 70, and
        // the labels read 0, -6 and -12 dB.
        slider->setValue(30 + 20 * i);
        grid->addWidget(slider, i, 1);
        grid->addWidget(new CStaticTextSF(QStringLiteral("%1 dB").arg(-6 * i), panel.get()), i, 2);
    }
    // The row index is the number of rows above, 3, so the box lands below the last slider and
    // spans the three columns.
    grid->addWidget(new QCheckBox(QStringLiteral("Enabled"), panel.get()), int(rows.size()), 0, 1,
                    3);
    panel->setFixedSize(280, 150);
    // A panel on its own shows its caption; one meant for the stack does not, but still gets the
    // caption text.
    if (showCaption) panel->ShowCaption();
    panel->SetCaptionText(caption);
    // Called by hand, and last, when the child controls, the fixed size and the caption are in
    // place.
    panel->OnInitDialog();
    return panel;
}

GallerySample shadeDialog() {
    return GallerySample::Own(samplePanel(QStringLiteral("Compressor"), true));
}

GallerySample stackWnd() {
    auto stack = std::make_unique<CStackWnd>();
    stack->setWindowTitle(QStringLiteral("DSP tuning"));
    const QStringList names = {QStringLiteral("Master"), QStringLiteral("Filtration"),
                               QStringLiteral("Equalizer")};
    // The pages get the ids 300, 301 and 302 in the order of the names, so the 301 looked up below
    // is "Filtration".
    for (int i = 0; i < names.size(); ++i)
        stack->AddPage(samplePanel(names[i], false), 300 + i, names[i], 5, -1);
    // The second panel collapsed to its caption bar, as after its compact button.
    stack->OnCompactRequest(stack->FindPage(301));
    // Measured after the collapse, so that a change it makes to the content size is taken into
    // account.
    stack->resize(stack->QueryContentSize().width(), stack->ContentSize().height());
    return GallerySample::Own(std::move(stack));
}

}  // namespace

// The registry receives functions, not windows. The file confirmation is registered twice through
// lambdas because its builder needs a mode, which the registry's callables do not take.
void RegisterControlsGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("ProgressDlg"), progressDlg);
    registry.Add(QStringLiteral("ReplaceFileDlg"), [] { return replaceFileDlg(0); });
    registry.Add(QStringLiteral("ReplaceFileDlgOneFile"), [] { return replaceFileDlg(1); });
    registry.Add(QStringLiteral("ReplaceFolderDlg"), replaceFolderDlg);
    registry.Add(QStringLiteral("WaitMessageDlg"), waitMessageDlg);
    registry.Add(QStringLiteral("WaitToFileDlg"), waitToFileDlg);
    registry.Add(QStringLiteral("ConfirmLoadLog"), confirmLoadLog);
    registry.Add(QStringLiteral("DialogError"), dialogError);
    registry.Add(QStringLiteral("StaticTexts"), staticTexts);
    registry.Add(QStringLiteral("ShadeDialog"), shadeDialog);
    registry.Add(QStringLiteral("StackWnd"), stackWnd);
}
