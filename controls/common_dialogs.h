#pragma once

// The small modal dialogs that other windows fill, run and read back: the replace confirmations
// of downloads, the FTP retry countdown, the play-to-file progress, the question before loading
// several call logs, and the error dialog. Each ends with one of the result codes below.

#include <QDialog>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "controls/play_progress_messages.h"
#include "platform/messages.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class CStaticFilespec;

enum DialogResult : int {
    kResultOk = 1,
    kResultCancel = 2,
    kResultYes = 6,
    kResultNo = 7,
    kResultYesToAll = 14,
};

// A dialog whose Escape and close box give Cancel (2) and whose buttons end it with a code.
class CCodeDialog : public QDialog {
public:
    using QDialog::QDialog;
    int DoModal() { return exec(); }

protected:
    void reject() override { done(kResultCancel); }
    QPushButton* AddButton(const QString& text, int code, const char* name);
    void FitToTexts();
    // The layout of the two wait dialogs; returns their bar.
    QProgressBar* LayOutWaitDialog(std::initializer_list<QWidget*> lines);
};

// The buttons and layout the two replace confirmations share; one-file mode (1) offers only Yes
// and No, in the places of No and Cancel.
class CReplaceDlgBase : public CCodeDialog {
public:
    int m_nMode = 0;
    QString m_strDirectory;

protected:
    explicit CReplaceDlgBase(QWidget* parent);
    void Finish(QWidget* body);
    void showEvent(QShowEvent* e) override;

    QLabel* m_first = nullptr;
    QLabel* m_directory = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_yesAll = nullptr;
    QPushButton* m_no = nullptr;
    QPushButton* m_cancel = nullptr;

private:
    virtual void OnInitDialog() = 0;
};

class CReplaceFileDlg : public CReplaceDlgBase {
public:
    explicit CReplaceFileDlg(QWidget* parent = nullptr);
    QString m_strFileName;
    QString m_strNewFile;       // beside the lower icon
    QString m_strExistingFile;  // "%s\r\nmodified: %s" by the callers

private:
    void OnInitDialog() override;
    QLabel* m_iconOld = nullptr;
    QLabel* m_iconNew = nullptr;
    QLabel* m_existing = nullptr;
    QLabel* m_new = nullptr;
};

class CReplaceFolderDlg : public CReplaceDlgBase {
public:
    explicit CReplaceFolderDlg(QWidget* parent = nullptr);
    QString m_strFolderName;

private:
    void OnInitDialog() override;
};

// Counts whole seconds up to the end of a wait; 64-bit, so every length ends.
class WaitCountdown {
public:
    explicit WaitCountdown(int64_t seconds) : m_seconds(std::max<int64_t>(seconds, 0)) {}
    // One second passed; true when the wait is over.
    bool Tick() { return ++m_elapsed >= m_seconds; }
    int64_t Remaining() const { return std::max<int64_t>(m_seconds - m_elapsed, 0); }
    int64_t Elapsed() const { return m_elapsed; }
    // The bar's position in percent of the wait.
    int Percent() const;

private:
    int64_t m_seconds;
    int64_t m_elapsed = 0;
};

// "Retrying after %d seconds..." counting down; ends with OK (1) when the time is up.
class CWaitMessageDlg : public CCodeDialog {
public:
    explicit CWaitMessageDlg(QWidget* parent = nullptr);
    QString m_strHeadline = QStringLiteral("Something went wrong...");
    QString m_strError;
    int64_t m_nSeconds = 0;
    // One tick of the 1000 ms timer.
    void OnTimer();
    QString CountdownText() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<WaitCountdown> m_countdown;
    QLabel* m_headline = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_countdownLine = nullptr;
    QProgressBar* m_bar = nullptr;
    QTimer m_timer;
};

// The progress of a recording written to a file; the frame passes on the player's
// UM_PLAY_POSITION (percent in wParam) and WM_PLAYER_STOPPED (done) to Target(). Ends with OK (1)
// at the next tick after done.
class CWaitToFileDlg : public CCodeDialog {
public:

    explicit CWaitToFileDlg(QWidget* parent = nullptr);
    QString m_strSource;  // "From: %s"
    QString m_strTarget;  // "To: %s"
    talvo::MessageTarget Target() const { return m_receiver->target(); }
    // One tick of the 100 ms timer.
    void OnTimer();
    int BarPosition() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int m_nPercent = 0;
    bool m_bDone = false;
    CStaticFilespec* m_sourceLine = nullptr;
    CStaticFilespec* m_targetLine = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_bar = nullptr;
    QTimer m_timer;
    std::unique_ptr<talvo::MessageReceiver> m_receiver;
};

// The question before the call log is loaded for all units.
class CConfirmLoadLog : public CCodeDialog {
public:
    explicit CConfirmLoadLog(QWidget* parent = nullptr);
    void SetUnitCounts(int units, int activeUnits);
    // The caller's preset: with no active unit the count is hidden and the box off; otherwise the
    // box shows the answer remembered from this run.
    void Preset(bool rememberedOnlyActive);
    static QString QuestionText(int units);
    static QString CountText(int activeUnits);

    bool m_bLoadOnlyActive = false;
    bool m_bHideActive = false;

protected:
    void showEvent(QShowEvent* e) override;
    void accept() override;

private:
    int m_nUnits = 0;
    int m_nActiveUnits = 0;
    QCheckBox* m_onlyActive = nullptr;
    QLabel* m_question = nullptr;
    QLabel* m_count = nullptr;
};

// The error dialog of the application: stop icon, the text in a frame, OK. Its title is
// "<program title> - ERROR".
class CDialogError : public CCodeDialog {
public:
    CDialogError(const QString& text, const QString& appTitle, QWidget* parent = nullptr);
    QString Text() const { return m_strText; }

protected:
    void accept() override { done(kResultOk); }

private:
    QString m_strText;
};
