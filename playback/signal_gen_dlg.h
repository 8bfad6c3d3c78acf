#pragma once

// The "Signal Generation" dialog: which generator sources are on, the noise colour, the two tone
// frequencies, a level for each source, the total level, the sample rate and the quantisation.
// Every change is stored in the settings at once (the generator hears it on its next block) and is
// not undone by closing. Play and Stop ask the main window to start or stop a generator playback.

#include <QDialog>

#include <string_view>

#include "dsp/signal_gen.h"
#include "platform/messages.h"
#include "playback/play_messages.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

// The 18 values in a profile section; both clear g_bSignalGenModified.
void LoadSignalGenSettings(SignalGenSettings& s, std::string_view section);
void SaveSignalGenSettings(const SignalGenSettings& s, std::string_view section);

class CSignalGenDlg : public QDialog {
public:
    CSignalGenDlg(SignalGenSettings& settings, talvo::MessageTarget mainWindow,
                  QWidget* parent = nullptr);

    // Controls by their ids, for the tests and the gallery.
    QCheckBox* NoiseCheck() const { return m_noise; }
    QCheckBox* Tone1Check() const { return m_tone1; }
    QCheckBox* Tone2Check() const { return m_tone2; }
    QRadioButton* WhiteRadio() const { return m_white; }
    QRadioButton* PinkRadio() const { return m_pink; }
    QSlider* NoiseLevel() const { return m_noiseDb; }
    QSlider* Tone1Freq() const { return m_tone1Fr; }
    QSlider* Tone1Level() const { return m_tone1Db; }
    QSlider* Tone2Freq() const { return m_tone2Fr; }
    QSlider* Tone2Level() const { return m_tone2Db; }
    QSlider* TotalLevel() const { return m_mainDb; }
    QComboBox* RateList() const { return m_rate; }
    QComboBox* BitsList() const { return m_bits; }
    QPushButton* PlayButton() const { return m_play; }
    QPushButton* StopButton() const { return m_stop; }
    QPushButton* ConfigureButton() const { return m_configure; }
    // The value box beside a slider.
    QString ValueText(QSlider* slider) const;

private:
    QSlider* addSlider(int lo, int hi, std::atomic<int32_t>& setting, bool frequency,
                       QLineEdit** box);
    static void showValue(QLineEdit* box, int pos, bool frequency);
    void changed() { g_bSignalGenModified = 1; }

    SignalGenSettings& m_settings;
    talvo::MessageTarget m_mainWindow;
    QCheckBox *m_noise, *m_tone1, *m_tone2;
    QRadioButton *m_white, *m_pink;
    QSlider *m_noiseDb, *m_tone1Fr, *m_tone1Db, *m_tone2Fr, *m_tone2Db, *m_mainDb;
    QComboBox *m_rate, *m_bits;
    QPushButton *m_play, *m_stop, *m_configure;
};
