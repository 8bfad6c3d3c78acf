#pragma once

// The panels of the DSP tuning window. Each is a shaded panel that writes its chain setting the
// moment a control changes; the chain reads the settings per block. A panel with an on/off switch
// for its module registers the switch, so that All Bypass can disable every switch at once.

#include <QPointer>

#include <functional>

#include "controls/shade_dialog.h"
#include "controls/slider_st.h"

class QCheckBox;
class QComboBox;
class CStaticButtonST;
class ITuneHost;
struct DspSettings;

class CAudioModuleDlg : public CShadeDialog {
public:
    CAudioModuleDlg(ITuneHost& host, int templateId, const QString& caption,
                    QWidget* parent = nullptr);
    int TemplateId() const { return m_templateId; }
    void SetEnableControl(QWidget* control) { m_enable = control; }
    QWidget* EnableControl() const { return m_enable; }
    void EnableModule();
    void DisableModule();

protected:
    // Escape never ends a page.
    void reject() override {}
    // A check stored in an entry of the settings (or a member), then the DSP-active update.
    QCheckBox* addSwitch(const QString& text, std::function<int()> get,
                         std::function<void(int)> set, const QString& tip);
    // The enable switch of the panel, registered as its enable control.
    QCheckBox* addEnable(std::function<int()> get, std::function<void(int)> set);
    // Thumb track and position use the carried position, end of tracking the slider's own; line
    // and page steps do nothing by themselves (the end of tracking that follows applies them).
    static void bindSlider(talvo::CTSlider* slider, std::function<void(int)> apply);
    // Finishes the panel: its size, the shaded background and the caption bar.
    void finish(QSize size);

    ITuneHost& m_host;
    DspSettings& m_dsp;

private:
    int m_templateId;
    QPointer<QWidget> m_enable;
};

class CAudioMasterDlg : public CAudioModuleDlg {
public:
    explicit CAudioMasterDlg(ITuneHost& host, QWidget* parent = nullptr);
    // All Bypass: every page's switch and the DC Remove check are disabled while it is on.
    // pages: walks every panel of the tuning window.
    void ApplyBypass();
    void ShowCpuLoad(int percent);
    void SetPageWalker(std::function<void(const std::function<void(CAudioModuleDlg*)>&)> walk) {
        m_walk = std::move(walk);
    }
    std::function<void()> onClose;

    QCheckBox* BypassCheck() const { return m_bypass; }
    QCheckBox* DcCheck() const { return m_dc; }
    QComboBox* CacheList() const { return m_cache; }
    QComboBox* DitherList() const { return m_dither; }
    CStaticButtonST* CpuReadout() const { return m_cpu; }

private:
    QCheckBox *m_bypass, *m_dc;
    QComboBox *m_cache, *m_dither;
    CStaticButtonST* m_cpu;
    std::function<void(const std::function<void(CAudioModuleDlg*)>&)> m_walk;
};

class CAudioFiltrDlg : public CAudioModuleDlg {
public:
    explicit CAudioFiltrDlg(ITuneHost& host, QWidget* parent = nullptr);
};

class CAudioLimiterDlg : public CAudioModuleDlg {
public:
    explicit CAudioLimiterDlg(ITuneHost& host, QWidget* parent = nullptr);
    void ShowLevel(int value);
    bool ShowsLimiting() const { return m_shown != 0; }
    talvo::CSliderST* Threshold() const { return m_threshold; }
    QString ThresholdText() const;

private:
    talvo::CSliderST* m_threshold;
    CStaticButtonST* m_readout;
    QWidget* m_indicator;
    int m_shown = 0;
};

class CAudioTimePitchDlg : public CAudioModuleDlg {
public:
    explicit CAudioTimePitchDlg(ITuneHost& host, QWidget* parent = nullptr);
    QComboBox* BandsList() const { return m_bands; }
    QComboBox* OverlaysList() const { return m_overlays; }

private:
    QComboBox *m_bands, *m_overlays;
};

class CAudioGraphicEQDlg : public CAudioModuleDlg {
public:
    static constexpr int kBands = 10;
    explicit CAudioGraphicEQDlg(ITuneHost& host, QWidget* parent = nullptr);
    // Preset buttons 1119..1123 (Flat 0, Flat +14, Curve Hi-Fi, Curve Speech, Flat -14).
    void ApplyPreset(int id);
    void SetBandCount(int n);
    talvo::CSliderSTDB* Band(int i) const { return m_band[i]; }
    talvo::CSliderSTDB* Gain() const { return m_gain; }

private:
    void moveTo(talvo::CSliderSTDB* slider, int pos);
    talvo::CSliderSTDB* m_band[kBands];
    talvo::CSliderSTDB* m_gain;
};

class CAudioCompressDlg : public CAudioModuleDlg {
public:
    explicit CAudioCompressDlg(ITuneHost& host, QWidget* parent = nullptr);
    static int AutoCompensation(int thresholdPos, int ratioPos);
    void SetEnableCheck(bool on);
    void OnDefault();
    talvo::CSliderST *Ratio() const { return m_ratio; }
    talvo::CSliderST *Threshold() const { return m_threshold; }
    talvo::CSliderST *Compensate() const { return m_compensate; }
    talvo::CSliderST *Attack() const { return m_attack; }
    talvo::CSliderST *Release() const { return m_release; }
    QCheckBox* AutoCheck() const { return m_auto; }
    QCheckBox* EnableCheck() const { return m_enableBox; }
    QString Readout(talvo::CSliderST* slider) const;

private:
    void refreshReadouts();
    void applyAuto();
    talvo::CSliderST *m_ratio, *m_threshold, *m_compensate, *m_attack, *m_release;
    CStaticButtonST *m_ratioText, *m_thresholdText, *m_compensateText, *m_attackText,
        *m_releaseText;
    QCheckBox *m_auto, *m_enableBox;
};

// Compressor readouts, as the panel shows them.
QString CompressorRatioText(int pos);
QString CompressorReleaseText(int pos);
