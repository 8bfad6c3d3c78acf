#pragma once

// The four sliders bound to the playback panel: volume (0..256) and balance (-20..20 shown as
// 0..40) on the sound bar with the track position (0..512), and the play speed (-10..10 shown as
// 0..20) on the play bar. Each reads its value from the panel and writes the user's changes back.

#include <QString>

#include "controls/t_slider.h"

class CWinAmp;

class CWinAmpVolume : public talvo::CTSlider {
public:
    explicit CWinAmpVolume(QWidget* parent = nullptr, int range = 256);

    // Binds to the panel; ownTracking: the flat look with its own mouse tracking.
    virtual void Create(CWinAmp* panel, bool ownTracking);
    // Takes the panel's value and redraws.
    virtual void UpdateFromModel();
    virtual int ReadModel();
    virtual void WriteModel(int value);

    int GetValue() const { return value() * m_nStep; }
    int Range() const { return m_nRange; }
    CWinAmp* Model() const { return m_pModel; }

protected:
    CWinAmp* m_pModel = nullptr;
    int m_nStep = 1;
    int m_nRange;
};

class CWinAmpBalance : public CWinAmpVolume {
public:
    explicit CWinAmpBalance(QWidget* parent = nullptr) : CWinAmpVolume(parent, 40) {}
    void Create(CWinAmp* panel, bool ownTracking) override;
    int ReadModel() override;
    void WriteModel(int value) override;
};

class CWinAmpPos : public CWinAmpVolume {
public:
    explicit CWinAmpPos(QWidget* parent = nullptr) : CWinAmpVolume(parent, 512) {}
    int ReadModel() override;
    void WriteModel(int value) override;
    void OnBeginTrack() override;
    void OnEndTrack() override;
    bool GetTipText(QString& text) override;
    bool GetTipUnits(QString& units) override;
    // Set while the source cannot seek.
    void SetRealTime(bool realTime) { m_bRealTime = realTime; }
    bool IsRealTime() const { return m_bRealTime; }

private:
    bool m_bRealTime = false;
    int m_nTrackStart = 0;
};

class CWinAmpTimePitch : public CWinAmpVolume {
public:
    explicit CWinAmpTimePitch(QWidget* parent = nullptr);
    void Create(CWinAmp* panel, bool ownTracking) override;
    int ReadModel() override;
    void WriteModel(int) override {}
    void OnEndTrack() override;
};
