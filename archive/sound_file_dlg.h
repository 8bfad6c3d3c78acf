#pragma once

// The open-sound-file dialog of the main window's Open command: the file dialog with a strip
// below it that pre-listens the selected file ("Preview:", at once when "AutoPlay" is on) and
// shows the selected recording's tag ("Info"); and the save dialog of Download To.

#include <QFileDialog>

#include <memory>
#include <string>

#include "platform/messages.h"

class QCheckBox;
class QLabel;
class CNtfCheckBox;
class CPreListenWnd;

// True when the file carries a recording tag; text then holds the dialog's info text (channel,
// date, duration, activation, numbers). False for a file that cannot be opened, is no
// recording, or has no tag.
bool ReadSoundFileInfo(const std::string& path, std::string& text);

// A filter in the "label|patterns|label|patterns||" form as the file dialog's name filters.
// Patterns are matched without regard to case ("*.wav" also finds "X.WAV"); "*.*" is every file.
QStringList SoundFileNameFilters(const QString& filter);

class CSoundFileDlg : public QFileDialog {
    Q_OBJECT
public:
    // mainWnd: told to stop the program's own playback (command "Stop Play") the first time
    // the pre-listen window plays. Title and filter as given.
    CSoundFileDlg(QWidget* parent, const QString& title, const QString& filter, bool autoPlay,
                  bool info, talvo::MessageTarget mainWnd = {});
    ~CSoundFileDlg() override;

    // The choices as the user left them (read back by the caller after the dialog ends).
    bool AutoPlay() const;
    bool Info() const;
    // The info panel's text for the file now selected.
    QString InfoText() const;
    // The selection moved to path (a file or a folder).
    void OnFileNameChange(const QString& path);
    CPreListenWnd& PreListen() { return *m_preListen; }
    // The pre-listen window has played once (the program's playback was told to stop).
    bool StartedPlaying() const { return m_bStartedPlaying; }
    // Ends the dialog; what the pre-listen window plays stops with it.
    void done(int result) override;

private:
    void select(const QString& path, bool play);
    void fitColumns();

    QCheckBox* m_autoPlay = nullptr;
    QCheckBox* m_info = nullptr;
    QLabel* m_infoPanel = nullptr;
    QString m_current;
    bool m_bOpened = false;  // the pre-listen window holds the selected file
    bool m_bStartedPlaying = false;
    std::unique_ptr<CPreListenWnd> m_preListen;
    std::unique_ptr<talvo::MessageReceiver> m_events;
    talvo::MessageTarget m_mainWnd;
};

// The save dialog of Download To: two check boxes, "Long Names" and "Rename MP3", switch the
// proposed file name between the short (logged) name, the long (tag) name and the long name of
// a renamed MP3 recording. lock (a single recording that is not MP3) keeps "Rename MP3" off.
class CSoundFileDlgTo : public QFileDialog {
    Q_OBJECT
public:
    // mainWnd: as the open dialog's, for a file pre-listened here.
    CSoundFileDlgTo(QWidget* parent, const QString& folder, bool longNames, bool renameMp3,
                    bool lock, const QString& title, talvo::MessageTarget mainWnd = {});
    ~CSoundFileDlgTo() override;

    void SetShortName(const QString& name) { m_strShort = name; }
    void SetLongName(const QString& name) { m_strLong = name; }
    void SetLongMp3Name(const QString& name) { m_strLongMp3 = name; }
    // Puts the name the boxes choose into the file-name box (after the names are set).
    void UpdateProposedName();
    // The boxes as the user left them.
    bool LongNames() const;
    bool RenameMp3() const;
    QString ProposedName() const;
    QCheckBox* LongNamesBox() const;
    QCheckBox* RenameMp3Box() const;
    // An existing sound file selected in the folder can be heard before it is replaced.
    CPreListenWnd& PreListen() { return *m_preListen; }
    void OnFileNameChange(const QString& path);
    void done(int result) override;

private:
    void onLongNamesClicked();
    CNtfCheckBox* m_longNames;
    CNtfCheckBox* m_renameMp3;
    bool m_bLock;
    QString m_strShort, m_strLong, m_strLongMp3;
    std::unique_ptr<CPreListenWnd> m_preListen;
    std::unique_ptr<talvo::MessageReceiver> m_events;
    talvo::MessageTarget m_mainWnd;
    bool m_bStartedPlaying = false;
};
