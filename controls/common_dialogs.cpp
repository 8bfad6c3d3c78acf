/*
 * Small modal-style dialogs: replace questions, two timed waits, the log-load question and an
 * error box. Apart from the error box, which takes its text when constructed, they build empty
 * widgets first and copy the caller's fields into them in showEvent, so those fields must be set
 * before the dialog is shown. Buttons end a dialog through done with a result code. The waits also
 * end themselves from a timer with kResultOk, which tells a finished wait from a cancelled one.
 */
#include "controls/common_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "controls/control_strings.h"
#include "controls/static_text.h"

namespace {

QLabel* iconLabel(QWidget* parent, const QIcon& icon, int size = 32) {
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size, size));
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // Fixed at 40 pixels for a 32 pixel icon, so the icon column does not grow with the dialog.
    label->setFixedWidth(size + 8);
    return label;
}

QIcon standardIcon(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which);
}

// The desktop's icon for a file of this name's type; the file need not exist.
QIcon fileTypeIcon(const QString& name) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // A desktop theme without an icon for the type falls back to the style's plain file icon.
    return QIcon::fromTheme(type.iconName(), standardIcon(QStyle::SP_FileIcon));
}

// Plain text matters because file names and error texts land here: QLabel would otherwise guess,
// and could take something like <b> in them for markup.
QLabel* wrappedLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

void CCodeDialog::FitToTexts() {
    // Texts are filled in as the dialog opens; wrapped lines need their height.
    if (QLayout* l = layout()) l->activate();
    // adjustSize works from the layout's size hint, which is why the layout is activated first,
    // with the new texts already set.
    adjustSize();
}

// Installs the dialog's layout, so it is called once, from the constructor, after the line widgets
// exist. The caller keeps the returned bar to move it.
QProgressBar* CCodeDialog::LayOutWaitDialog(std::initializer_list<QWidget*> lines) {
    // The information icon beside the text lines; below them a 0..100 bar and Cancel.
    auto* bar = new QProgressBar(this);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    auto* box = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel(this, standardIcon(QStyle::SP_MessageBoxInformation)));
    auto* texts = new QVBoxLayout;
    for (QWidget* line : lines) texts->addWidget(line);
    top->addLayout(texts, 1);
    box->addLayout(top);
    auto* row = new QHBoxLayout;
    row->addWidget(bar, 1);
    row->addWidget(AddButton(QStringLiteral("Cancel"), kResultCancel, "cancel"));
    box->addLayout(row);
    setMinimumWidth(420);
    return bar;
}

QPushButton* CCodeDialog::AddButton(const QString& text, int code, const char* name) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    // QDialog makes its push buttons auto-default. With that off, Enter goes to the button given
    // setDefault, and in the wait dialogs, which have none, it does not press Cancel.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
    return button;
}

// ---- Replace confirmations

CReplaceDlgBase::CReplaceDlgBase(QWidget* parent) : CCodeDialog(parent) {
    // The widgets are made here but not laid out: the subclass builds its body first and then
    // calls Finish.
    m_first = wrappedLabel(this, QStringLiteral("first"));
    m_directory = wrappedLabel(this, QStringLiteral("directory"));
    m_yes = AddButton(QStringLiteral("&Yes"), kResultYes, "yes");
    m_yes->setDefault(true);
    m_yesAll = AddButton(QStringLiteral("Yes to &All"), kResultYesToAll, "yesToAll");
    m_no = AddButton(QStringLiteral("&No"), kResultNo, "no");
    m_cancel = AddButton(QStringLiteral("Cancel"), kResultCancel, "cancel");
}

// Called once, at the end of a subclass constructor's layout work. m_first is not placed here: the
// file dialog puts it inside its body, the folder dialog passes it as the body.
void CReplaceDlgBase::Finish(QWidget* body) {
    auto* box = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel(this, standardIcon(QStyle::SP_MessageBoxQuestion)));
    top->addWidget(body, 1);
    box->addLayout(top);
    box->addWidget(m_directory);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : {m_yes, m_yesAll, m_no, m_cancel}) row->addWidget(b);
    box->addLayout(row);
}

// The order matters: texts and button visibility must be settled before FitToTexts measures the
// dialog, and the size must be right before the base class handles the show.
void CReplaceDlgBase::showEvent(QShowEvent* e) {
    OnInitDialog();
    m_directory->setText(m_strDirectory);
    // One file: Yes and No take the places of No and Cancel (the row is right-aligned).
    const bool oneFile = m_nMode == 1;
    m_yesAll->setVisible(!oneFile);
    m_cancel->setVisible(!oneFile);
    FitToTexts();
    CCodeDialog::showEvent(e);
}

CReplaceFileDlg::CReplaceFileDlg(QWidget* parent) : CReplaceDlgBase(parent) {
    setWindowTitle(QStringLiteral("Confirm File Replace"));
    auto* body = new QWidget(this);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    // The icons stay empty until OnInitDialog, since they depend on the file name.
    m_iconOld = new QLabel(body);
    m_iconNew = new QLabel(body);
    m_existing = wrappedLabel(body, QStringLiteral("existing"));
    m_new = wrappedLabel(body, QStringLiteral("new"));
    grid->addWidget(m_first, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Would you like to replace the existing file"), body),
                    1, 0, 1, 2);
    grid->addWidget(m_iconOld, 2, 0, Qt::AlignTop);
    grid->addWidget(m_existing, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("with this one?"), body), 3, 0, 1, 2);
    grid->addWidget(m_iconNew, 4, 0, Qt::AlignTop);
    grid->addWidget(m_new, 4, 1);
    // The text column takes all spare width, so long paths wrap as late as possible.
    grid->setColumnStretch(1, 1);
    Finish(body);
    setMinimumWidth(500);
}

// The sentence is fetched afresh from the string table, so its %s is there to be replaced at each
// show.
void CReplaceFileDlg::OnInitDialog() {
    QString first = ControlString(34937);
    first.replace(QStringLiteral("%s"), m_strFileName);
    m_first->setText(first);
    // Both files bear the same name, so one icon, chosen by the extension, serves for both.
    const QPixmap icon = fileTypeIcon(m_strFileName).pixmap(32, 32);
    m_iconOld->setPixmap(icon);
    m_iconNew->setPixmap(icon);
    // The callers write "\r\n" between the size and the time.
    m_existing->setText(QString(m_strExistingFile).replace(QStringLiteral("\r\n"), "\n"));
    m_new->setText(QString(m_strNewFile).replace(QStringLiteral("\r\n"), "\n"));
}

CReplaceFolderDlg::CReplaceFolderDlg(QWidget* parent) : CReplaceDlgBase(parent) {
    setWindowTitle(QStringLiteral("Confirm Folder Replace"));
    m_first->setText(QStringLiteral(
        "This folder already contains a folder named '%2'.\n\nIf the files in the existing folder "
        "have the same name as files in the folder you are downloading, they will be replaced.  "
        "Do you still want to download the folder?"));
    Finish(m_first);
    setMinimumWidth(500);
}

void CReplaceFolderDlg::OnInitDialog() {
    m_first->setText(m_first->text().replace(QStringLiteral("%2"), m_strFolderName));
}

// ---- FTP retry countdown

int WaitCountdown::Percent() const {
    // No waiting time counts as complete, which also keeps the division below from dividing by
    // zero.
    if (m_seconds <= 0) return 100;
    // Multiplying before dividing keeps the integer result: 3 of 7 seconds gives 300 / 7 = 42,
    // whereas 3 / 7 would be 0. The cap holds the result at 100 if more time has passed than was
    // asked for.
    return static_cast<int>(std::min<int64_t>(m_elapsed, m_seconds) * 100 / m_seconds);
}

CWaitMessageDlg::CWaitMessageDlg(QWidget* parent) : CCodeDialog(parent) {
    setWindowTitle(QStringLiteral("FTP"));
    m_headline = wrappedLabel(this, QStringLiteral("headline"));
    m_errorText = wrappedLabel(this, QStringLiteral("error"));
    m_countdownLine = wrappedLabel(this, QStringLiteral("countdown"));
    m_bar = LayOutWaitDialog({m_headline, m_errorText, m_countdownLine});
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CWaitMessageDlg::OnTimer);
    // Cancel and the window's close button end the dialog too; without this the timer would go on
    // ticking behind a closed dialog and call done again.
    connect(this, &QDialog::finished, &m_timer, &QTimer::stop);
}

QString CWaitMessageDlg::CountdownText() const {
    // Before the first show there is no countdown yet, so the full waiting time stands in.
    const int64_t left = m_countdown ? m_countdown->Remaining() : m_nSeconds;
    return QStringLiteral("Retrying after %1 seconds...").arg(left);
}

void CWaitMessageDlg::showEvent(QShowEvent* e) {
    // The countdown object doubles as the mark of the first show: a later show event, as after
    // hiding the window, refits the size but does not restart the wait.
    if (!m_countdown) {
        m_countdown = std::make_unique<WaitCountdown>(m_nSeconds);
        m_headline->setText(m_strHeadline);
        m_errorText->setText(m_strError);
        m_countdownLine->setText(CountdownText());
        m_bar->setValue(0);
        m_timer.start();
    }
    FitToTexts();
    CCodeDialog::showEvent(e);
}

void CWaitMessageDlg::OnTimer() {
    if (!m_countdown) return;
    // Tick comes first, so that the bar and the line below show the state after this second.
    const bool over = m_countdown->Tick();
    m_bar->setValue(m_countdown->Percent());
    m_countdownLine->setText(CountdownText());
    // Set again on each tick, so a change to m_strError during the wait appears within a second.
    m_errorText->setText(m_strError);
    if (over) {
        m_timer.stop();
        done(kResultOk);
    }
}

// ---- Play to file

CWaitToFileDlg::CWaitToFileDlg(QWidget* parent)
    : CCodeDialog(parent), m_receiver(std::make_unique<talvo::MessageReceiver>(this)) {
    setWindowTitle(QStringLiteral("Play to File"));
    m_sourceLine = new CStaticFilespec(true, this);
    m_sourceLine->setObjectName(QStringLiteral("source"));
    m_targetLine = new CStaticFilespec(true, this);
    m_targetLine->setObjectName(QStringLiteral("target"));
    m_status = wrappedLabel(this, QStringLiteral("status"));
    m_bar = LayOutWaitDialog({m_sourceLine, m_targetLine, m_status});
    // The handlers only record what the player reports; OnTimer brings it to the screen. However
    // many positions arrive, the widgets are updated ten times a second at most.
    talvo::MessageMap& map = m_receiver->map();
    map.on(UM_PLAY_POSITION, [this](talvo::Message& m) {
        // Clamped while still 64 bits wide, so that a huge value becomes 100 and is not cut down
        // to some other number by the cast to int.
        m_nPercent = static_cast<int>(std::clamp<uint64_t>(m.wParam, 0, 100));
        return 1;
    });
    map.on(WM_PLAYER_STOPPED, [this](talvo::Message&) {
        // Only a flag: the dialog closes at the next tick, at most about 100 ms later, after the
        // last position has been drawn.
        m_bDone = true;
        return 1;
    });
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &CWaitToFileDlg::OnTimer);
    connect(this, &QDialog::finished, &m_timer, &QTimer::stop);
}

int CWaitToFileDlg::BarPosition() const {
    return m_bar->value();
}

void CWaitToFileDlg::showEvent(QShowEvent* e) {
    // A running timer means the dialog is already set up, so a repeated show event does not put
    // the bar back to 0.
    if (!m_timer.isActive()) {
        m_sourceLine->setText(m_strSource);
        m_targetLine->setText(m_strTarget);
        m_bar->setValue(0);
        // Only %1 is a place marker for arg; the % after it is followed by a dot and stays as it
        // is, giving "Ready: 40%..".
        m_status->setText(QStringLiteral("Ready: %1%..").arg(m_nPercent));
        m_timer.start();
    }
    FitToTexts();
    CCodeDialog::showEvent(e);
}

void CWaitToFileDlg::OnTimer() {
    m_bar->setValue(m_nPercent);
    // The number is read back from the bar, so text and bar cannot disagree.
    m_status->setText(QStringLiteral("Ready: %1%..").arg(m_bar->value()));
    if (m_bDone) {
        m_timer.stop();
        done(kResultOk);
    }
}

// ---- Call-log load question

CConfirmLoadLog::CConfirmLoadLog(QWidget* parent) : CCodeDialog(parent) {
    setWindowTitle(QStringLiteral("Confirm Log Load"));
    m_question = wrappedLabel(this, QStringLiteral("question"));
    m_count = wrappedLabel(this, QStringLiteral("count"));
    m_onlyActive = new QCheckBox(QStringLiteral("Load only for active."), this);
    m_onlyActive->setObjectName(QStringLiteral("onlyActive"));
    auto* box = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel(this, standardIcon(QStyle::SP_MessageBoxQuestion)));
    top->addWidget(m_question, 1);
    box->addLayout(top);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_onlyActive);
    middle->addWidget(m_count);
    middle->addStretch();
    box->addLayout(middle);
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = AddButton(QStringLiteral("OK"), kResultOk, "ok");
    ok->setDefault(true);
    // AddButton has connected the click to done(kResultOk), which would close the dialog without
    // reading the check box. That connection is removed so that accept runs in its place.
    disconnect(ok, &QPushButton::clicked, nullptr, nullptr);
    connect(ok, &QPushButton::clicked, this, &CConfirmLoadLog::accept);
    row->addWidget(ok);
    row->addWidget(AddButton(QStringLiteral("Cancel"), kResultCancel, "cancel"));
    box->addLayout(row);
    setMinimumWidth(400);
}

QString CConfirmLoadLog::QuestionText(int units) {
    return ControlString(60559).replace(QStringLiteral("%d"), QString::number(units));
}

QString CConfirmLoadLog::CountText(int activeUnits) {
    return ControlString(60560).replace(QStringLiteral("%d"), QString::number(activeUnits));
}

void CConfirmLoadLog::SetUnitCounts(int units, int activeUnits) {
    m_nUnits = units;
    m_nActiveUnits = activeUnits;
}

// Needs SetUnitCounts first, as it reads the active count. With 12 units and 0 active, a
// remembered true becomes false and the choice is blocked; with 3 active the remembered value
// stands.
void CConfirmLoadLog::Preset(bool rememberedOnlyActive) {
    m_bHideActive = m_nActiveUnits == 0;
    m_bLoadOnlyActive = m_bHideActive ? false : rememberedOnlyActive;
}

void CConfirmLoadLog::showEvent(QShowEvent* e) {
    m_question->setText(QuestionText(m_nUnits));
    m_count->setText(CountText(m_nActiveUnits));
    // The box starts from the value Preset left, so Preset must run before the dialog is shown.
    m_onlyActive->setChecked(m_bLoadOnlyActive);
    m_count->setVisible(!m_bHideActive);
    // With no active unit the count disappears, while the check box stays visible but greyed.
    m_onlyActive->setEnabled(!m_bHideActive);
    FitToTexts();
    CCodeDialog::showEvent(e);
}

// The user's choice reaches m_bLoadOnlyActive here alone; after Cancel it still holds the preset
// value.
void CConfirmLoadLog::accept() {
    m_bLoadOnlyActive = m_onlyActive->isChecked();
    done(kResultOk);
}

// ---- Error dialog

CDialogError::CDialogError(const QString& text, const QString& appTitle, QWidget* parent)
    : CCodeDialog(parent), m_strText(text) {
    // The two-argument arg fills both places in one pass, so a "%2" inside the application title
    // is left alone.
    setWindowTitle(QStringLiteral("%1 - %2").arg(appTitle, QStringLiteral("ERROR")));
    auto* frame = new QGroupBox(this);
    auto* inner = new QHBoxLayout(frame);
    inner->addWidget(iconLabel(frame, standardIcon(QStyle::SP_MessageBoxCritical)));
    QLabel* message = wrappedLabel(frame, QStringLiteral("message"));
    // The label gets a copy with plain line feeds; m_strText keeps the text as it was given.
    message->setText(QString(text).replace(QStringLiteral("\r\n"), "\n"));
    // Lets the user mark the message with the mouse and copy it.
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A word-wrapped label may be squeezed very narrow; this keeps a long message from becoming a
    // tall column.
    message->setMinimumWidth(320);
    inner->addWidget(message, 1);
    QPushButton* ok = AddButton(QStringLiteral("OK"), kResultOk, "ok");
    ok->setDefault(true);
    ok->setCursor(Qt::PointingHandCursor);
    auto* box = new QVBoxLayout(this);
    box->addWidget(frame);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    box->addLayout(row);
}
