// The DSP tuning window: its six panels write the chain's settings as their controls change,
// and the tuning link's messages reach the panels.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include "controls/stack_wnd.h"
#include "controls/static_text.h"
#include "dsp/dsp_settings.h"
#include "playback/audio_module_dlg.h"
#include "playback/soud_tune_frame.h"
#include "playback/tune_host.h"
#include "playback/tune_messages.h"

namespace {

// Plays the part of the main program for the tuning window: the panels change dsp directly through
// the reference, and the counters and lists record what they ask of the host.
class FakeTuneHost : public ITuneHost {
public:
    DspSettings& Dsp() override { return dsp; }
    void UpdateDspActive() override { ++dspActive; }
    void RefreshEqualizer() override { ++redesigns; }
    void SetPlayEngineFlag() override { ++engineFlags; }
    void ShowDspCpuLoad(int p) override { cpu.push_back(p); }
    void ShowLimiterLevel(int l) override { limiter.push_back(l); }
    DspSettings dsp;
    int dspActive = 0, redesigns = 0, engineFlags = 0;
    std::vector<int> cpu, limiter;
};

class TuneWindow : public ::testing::Test {
protected:
    template <class T>
    T* panel(int kind) {
        // The cast gives null when the panel of that kind is not a T. The tests use the result
        // unchecked, so the kind and the type must match.
        return dynamic_cast<T*>(frame->FindPanel(kind));
    }
    void post(uint32_t id, uint64_t w) {
        // Posting only queues the message. Delivering it here lets a test check the effect right
        // after the call.
        frame->target().post(id, w);
        QCoreApplication::sendPostedEvents();
    }
    FakeTuneHost host;
    // The window is given a reference to host, so it is declared after it: members are destroyed
    // in reverse order and the window goes first.
    std::unique_ptr<CSoudTuneFrame> frame = std::make_unique<CSoudTuneFrame>(host);
};

TEST_F(TuneWindow, StacksSixPanelsAndHidesOnCloseUntilQuit) {
    ASSERT_EQ(frame->Stack()->PageCount(), 6);
    // These are the template ids in stacking order from the first page on, so moving a panel means
    // moving its id here.
    const int ids[] = {4101, 4102, 4106, 340, 4105, 4104};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(frame->Stack()->PageAt(i)->templateId, ids[i]);
    EXPECT_EQ(frame->windowTitle(), "Duvi Zudada");
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(frame->maximumSize(), frame->PreferredClientSize());
    post(WM_TUNE_SHOW, 0);
    EXPECT_TRUE(frame->isVisible());
    // Closing only hides the window, which is why the next show message can bring the same one
    // back. The quit message at the end is what makes a real close allowed.
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    post(WM_TUNE_SHOW, 0);
    EXPECT_TRUE(frame->isVisible());
    // The master panel's Close hides too.
    panel<CAudioMasterDlg>(CSoudTuneFrame::kMaster)->findChild<QPushButton*>()->click();
    EXPECT_FALSE(frame->isVisible());
    post(WM_TUNE_QUIT, 0);
    EXPECT_TRUE(frame->CloseAllowed());
}

TEST_F(TuneWindow, LinkMessagesReachTheirPanels) {
    auto* eq = panel<CAudioGraphicEQDlg>(CSoudTuneFrame::kEqualizer);
    post(WM_TUNE_EQBANDS, 7);
    // With 7 bands, sliders 0 to 6 stay usable and 7 to 9 are disabled, while the gain slider does
    // not depend on the count.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(eq->Band(i)->isEnabled(), i < 7) << i;
    EXPECT_TRUE(eq->Gain()->isEnabled());
    // A count above the ten sliders enables them all and must not reach past the last one.
    post(WM_TUNE_EQBANDS, 1000);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(eq->Band(i)->isEnabled());

    auto* comp = panel<CAudioCompressDlg>(CSoudTuneFrame::kCompressor);
    post(WM_TUNE_COMPRESSOR, 1);
    EXPECT_TRUE(comp->EnableCheck()->isChecked());
    post(WM_TUNE_COMPRESSOR, 0x100);  // only the low byte counts
    EXPECT_FALSE(comp->EnableCheck()->isChecked());
    // The box was ticked and cleared by messages alone. The link changes what the panel shows and
    // does not write back to the chain.
    EXPECT_EQ(host.dsp.Get(DspSettings::CompressorProc), 0);  // the setting stays

    post(WM_TUNE_CPULOAD, 37);
    auto* master = panel<CAudioMasterDlg>(CSoudTuneFrame::kMaster);
    EXPECT_EQ(master->CpuReadout()->text(), "cpu:37%");
    EXPECT_TRUE(master->CpuReadout()->Flashing());

    auto* limiter = panel<CAudioLimiterDlg>(CSoudTuneFrame::kLimiter);
    post(WM_TUNE_LIMITERLEVEL, 5);
    EXPECT_TRUE(limiter->ShowsLimiting());
    post(WM_TUNE_LIMITERLEVEL, 0);
    EXPECT_FALSE(limiter->ShowsLimiting());
}

TEST_F(TuneWindow, BypassDisablesEverySwitchAndRestoresThem) {
    auto* master = panel<CAudioMasterDlg>(CSoudTuneFrame::kMaster);
    auto* filtr = panel<CAudioModuleDlg>(CSoudTuneFrame::kFiltration);
    master->BypassCheck()->click();
    EXPECT_EQ(host.dsp.AudioByPass, 1);
    EXPECT_FALSE(master->DcCheck()->isEnabled());
    // Kinds 1 to 5 are the processing panels, reached through their common base. The master panel
    // has no part in this loop, so its own switch is checked above.
    for (int kind = 1; kind < 6; ++kind)
        EXPECT_FALSE(panel<CAudioModuleDlg>(kind)->EnableControl()->isEnabled()) << kind;
    // Switching bypass on sends the host one load reading of 0, so an old figure does not stay on
    // show.
    EXPECT_EQ(host.cpu, std::vector<int>{0});
    master->BypassCheck()->click();
    EXPECT_TRUE(filtr->EnableControl()->isEnabled());
    EXPECT_TRUE(master->DcCheck()->isEnabled());

    // Bypass on at start-up: disabled before the window is first shown.
    FakeTuneHost bypassed;
    // The flag is set before the window is built, because nothing is clicked or posted afterwards
    // that could pass the state on.
    bypassed.dsp.AudioByPass = 1;
    CSoudTuneFrame other(bypassed);
    EXPECT_FALSE(dynamic_cast<CAudioModuleDlg*>(other.FindPanel(CSoudTuneFrame::kEqualizer))
                     ->EnableControl()
                     ->isEnabled());
}

TEST_F(TuneWindow, SwitchesAndListsWriteTheirSettings) {
    auto* master = panel<CAudioMasterDlg>(CSoudTuneFrame::kMaster);
    master->CacheList()->setCurrentIndex(2);
    // As setCurrentIndex does not send activated, the signal is sent by hand. The cache choice
    // also raises the host's engine flag once.
    emit master->CacheList()->activated(2);
    EXPECT_EQ(host.dsp.Get(DspSettings::AudioCache), 2);
    EXPECT_EQ(host.engineFlags, 1);
    emit master->DitherList()->activated(5);
    EXPECT_EQ(host.dsp.Get(DspSettings::Dither), 5);

    auto* filtr = panel<CAudioModuleDlg>(CSoudTuneFrame::kFiltration);
    // The count is compared with its value just before the click, so calls made while the window
    // was being built don't matter.
    const int before = host.dspActive;
    static_cast<QCheckBox*>(filtr->EnableControl())->click();
    // One click flips the switch, so the expected value is the opposite of the default in a fresh
    // DspSettings, whichever that is.
    EXPECT_EQ(host.dsp.Get(DspSettings::Filtration), 1 - DspSettings().Get(DspSettings::Filtration));
    EXPECT_EQ(host.dspActive, before + 1);

    auto* ts = panel<CAudioTimePitchDlg>(CSoudTuneFrame::kTimeScale);
    EXPECT_EQ(ts->OverlaysList()->currentText(), "8 (norm)");  // stored 8
    emit ts->BandsList()->activated(6);
    // Entry 6 stores the order 12 along with the band count, and the two must agree: 2 to the
    // power 12 is 4096.
    EXPECT_EQ(host.dsp.TimePitchOrder, 12);
    EXPECT_EQ(host.dsp.TimePitchBands, 4096);
    emit ts->OverlaysList()->activated(3);
    EXPECT_EQ(host.dsp.TimePitchOverlays, 16);

    auto* limiter = panel<CAudioLimiterDlg>(CSoudTuneFrame::kLimiter);
    const struct {
        int pos;
        const char* text;
    } levels[] = {{20, "+0 dB"}, {0, "-20 dB"}, {23, "+3 dB"}};
    for (const auto& l : levels) {
        limiter->Threshold()->setValue(l.pos);
        // The end-track scroll stands for the user letting go of the slider after setValue has
        // moved it. The text is position minus 20 in dB, so 0 reads -20 dB and 23 reads +3 dB, but
        // the setting keeps the bare position.
        limiter->Threshold()->onScroll(talvo::kSliderEndTrack, l.pos);
        EXPECT_EQ(limiter->ThresholdText(), l.text);
        EXPECT_EQ(host.dsp.Get(DspSettings::LimiterThreshHold), l.pos);
    }
}

TEST_F(TuneWindow, EqualiserPresetsSetEveryBand) {
    auto* eq = panel<CAudioGraphicEQDlg>(CSoudTuneFrame::kEqualizer);
    // The object name carries the preset's number, the same kind of number that ApplyPreset takes
    // below.
    eq->findChild<QPushButton*>("preset1120")->click();  // Flat +14dB
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(eq->Band(i)->value(), 0) << i;  // at the top
        // A band setting is the slider position minus 14, so position 0 is stored as -14. The gain
        // follows the same rule: 28 minus 14 is 14.
        EXPECT_EQ(host.dsp.Get(DspSettings::GraphicEQBand0 + i), -14);
    }
    EXPECT_EQ(eq->Gain()->value(), 28);
    EXPECT_EQ(host.dsp.Get(DspSettings::GraphicEQGain), 14);
    // Ten bands and the gain make eleven changes, each with its own redesign request.
    EXPECT_EQ(host.redesigns, 11);
    eq->ApplyPreset(1119);  // Flat 0dB
    for (int i = 0; i < 10; ++i) EXPECT_EQ(host.dsp.Get(DspSettings::GraphicEQBand0 + i), 0);
    EXPECT_EQ(eq->Gain()->value(), 14);
    // A keyboard step on a band reaches the setting.
    eq->Band(3)->setFocus();
    // The 0 dB preset left this band at position 14, where the setting is 0, so a step of whatever
    // size must give a setting other than 0 that still equals the position minus 14.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    QCoreApplication::sendEvent(eq->Band(3), &down);
    EXPECT_NE(host.dsp.Get(DspSettings::GraphicEQBand0 + 3), 0);
    EXPECT_EQ(host.dsp.Get(DspSettings::GraphicEQBand0 + 3), eq->Band(3)->value() - 14);
}

TEST_F(TuneWindow, CompressorDefaultsAndAutoCompensation) {
    const struct {
        int threshold, ratio, result;
    } autos[] = {{40, 20, 15}, {80, 20, 0}, {60, 40, 12}};
    // At ratio 20, raising the threshold position from 40 to 80 brings the compensation down from
    // 15 to 0. Ratios are in tenths, so 20 stands for 2.0:1.
    for (const auto& a : autos)
        EXPECT_EQ(CAudioCompressDlg::AutoCompensation(a.threshold, a.ratio), a.result);
    // The release slider's position is not a time in itself. Position 31 reads 950 ms and 45 reads
    // 2.0 sec, so the unit changes somewhere between them.
    EXPECT_EQ(CompressorReleaseText(45), "2.0 sec");
    EXPECT_EQ(CompressorReleaseText(31), "950 ms");

    auto* comp = panel<CAudioCompressDlg>(CSoudTuneFrame::kCompressor);
    comp->OnDefault();
    EXPECT_EQ(comp->Readout(comp->Threshold()), "-40 dB");
    EXPECT_EQ(comp->Readout(comp->Ratio()), " 2.0:1");
    EXPECT_EQ(comp->Readout(comp->Release()), "120 ms");
    EXPECT_EQ(comp->Readout(comp->Attack()), "10 ms");
    EXPECT_EQ(comp->Readout(comp->Compensate()), "15 dB");
    // The setting holds the slider position 40, while the readout shows the same threshold as -40
    // dB.
    EXPECT_EQ(host.dsp.Get(DspSettings::CompressorThresHold), 40);

    // With automatic compensation on, the value is computed from threshold and ratio, so its own
    // slider is locked.
    comp->AutoCheck()->click();
    EXPECT_FALSE(comp->Compensate()->isEnabled());
    // Threshold 0 with ratio 100 computes 66; the slider keeps 40.
    comp->Ratio()->setValue(100);
    // Ratio and threshold each report separately, so the pair 0 and 100 is in force only after the
    // second scroll below, and the result is checked after that.
    comp->Ratio()->onScroll(talvo::kSliderEndTrack, 100);
    comp->Threshold()->setValue(0);
    comp->Threshold()->onScroll(talvo::kSliderEndTrack, 0);
    EXPECT_EQ(host.dsp.Get(DspSettings::CompressorCompensate), 40);
    EXPECT_EQ(comp->Readout(comp->Compensate()), "40 dB");
}

// Each compressor slider lights its own readout while pressed, and only that one.
TEST_F(TuneWindow, CompressorSlidersLightTheirReadouts) {
    auto* comp = panel<CAudioCompressDlg>(CSoudTuneFrame::kCompressor);
    frame->show();
    const std::vector<talvo::CSliderST*> sliders = {comp->Ratio(), comp->Threshold(),
                                                    comp->Attack(), comp->Release()};
    for (talvo::CSliderST* s : sliders) {
        CStaticButtonST* readout = s->Companion();
        ASSERT_NE(readout, nullptr);
        EXPECT_EQ(comp->Readout(s), readout->text());
        // The idle colour is taken before the press, so the check after the release does not
        // depend on what that colour is.
        const QColor idle = readout->Background();
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(5, s->height() / 2));
        EXPECT_EQ(talvo::kSliderCompanionPressed, readout->Background());
        for (talvo::CSliderST* other : sliders)
            if (other != s)
                EXPECT_NE(talvo::kSliderCompanionPressed,
                          other->Companion()->Background());
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(5, s->height() / 2));
        // The press can leave the focus on the slider, so it is dropped before the readout is
        // expected to be back in its idle colour.
        s->clearFocus();
        EXPECT_EQ(idle, readout->Background());
    }
}

}  // namespace
