/*
 * Two Qt file dialogs, one to open a sound file and one to name a download, each with an added
 * strip for hearing the selected file. Both build the strip's first row through addPreviewRow,
 * which sends the pre-listen window's mode messages to the dialog's own receiver; its handler
 * posts the stop command to the main window at the first play. In the open dialog a selection
 * change runs through select, which reloads the window and then sets the info panel. In the save
 * dialog the selection drives only the window, while the two boxes pick one of three names that
 * the caller sets before UpdateProposedName. Both dialogs close the window in done.
 */
#include "archive/sound_file_dlg.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/ntf_button.h"
#include "playback/base_io.h"
#include "playback/play_messages.h"
#include "playback/pre_listen_wnd.h"
#include "playback/recording_header.h"

namespace {

const char kNoneData[] = "None Data";
// The ids the two check boxes of the save dialog send. They share one message map with
// MCIWNDM_NOTIFYMODE, so all three values must differ.
constexpr uint32_t kLongNamesClicked = 0x497;
constexpr uint32_t kRenameMp3Clicked = 0x4AA;
constexpr uint64_t kStopPlayCommand = 32886;  // the main window's "Stop Play"

// The "Preview:" row: the label and the pre-listen window, whose mode changes go to events.
void addPreviewRow(QWidget& strip, QGridLayout& grid, CPreListenWnd& wnd,
                   talvo::MessageReceiver& events) {
    auto* label = new QLabel(QObject::tr("Preview:"), &strip);
    label->setObjectName(QStringLiteral("preview6000"));
    grid.addWidget(label, 0, 0);
    // At least 24 pixels, more for a large font: a font height of 20 gives 28.
    const int height = std::max(24, strip.fontMetrics().height() + 8);
    wnd.Create(&strip, kPreListenChild | kPreListenNoMenu | kPreListenNotifyMode,
               QRect(0, 0, 240, height));
    // Mode changes reach the receiver from here on; what happens on them is registered by each
    // dialog's constructor.
    wnd.SetOwner(events.target());
    if (QWidget* media = wnd.GetWindow()) {
        media->setMinimumHeight(height);
        grid.addWidget(media, 0, 1);
    }
}

// The first play of a pre-listen window stops the program's own playback, once per dialog.
void stopProgramPlayback(bool& started, const talvo::MessageTarget& mainWnd) {
    // The flag is set before the main window is tested, so StartedPlaying also turns true in a
    // dialog whose main window is not alive.
    if (started) return;
    started = true;
    if (mainWnd.isAlive()) mainWnd.post(WM_COMMAND, kStopPlayCommand);
}

// "*.wav" -> "*.[wW][aA][vV]": the desktop's file names are case-sensitive, recordings copied
// from a unit often are not lower case.
QString caseless(const QString& pattern) {
    // As a wildcard "*.*" would demand a dot in the name; "*" also finds files without an
    // extension.
    if (pattern == QLatin1String("*.*")) return QStringLiteral("*");
    QString out;
    for (const QChar c : pattern) {
        // Only characters with two cases get a bracket pair, so "*.mp3" becomes "*.[mM][pP]3".
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

}  // namespace

// text is cleared first, so a caller finds it empty after every false return.
bool ReadSoundFileInfo(const std::string& path, std::string& text) {
    text.clear();
    CMultimediaIO source;
    if (!source.Open(path, kRiffRead)) return false;
    RecordingHeader header;
    const bool ok = ReadRecordingHeader(source, path, path, source.GetSize(), header, nullptr);
    // Closed before the result is looked at, so that the failure returns below leave no file open.
    source.Close();
    if (!ok || !header.hasTag) return false;
    text = FormatRecordingInfoShort(header.tag);
    return true;
}

// Takes the parts in pairs. "Sound|*.wav;*.mp3||" splits into "Sound", "*.wav;*.mp3" and two empty
// parts; the first pair gives "Sound (*.[wW][aA][vV] *.[mM][pP]3)" and the empty label ends the
// loop. A last label without patterns is dropped.
QStringList SoundFileNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString label = parts[i].trimmed();
        if (label.isEmpty()) break;  // the "||" end
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!p.trimmed().isEmpty()) patterns << caseless(p.trimmed());
        // Both values go in with one arg call, so a "%2" inside a label stays as text and is not
        // replaced by the patterns.
        out << QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' ')));
    }
    return out;
}

CSoundFileDlg::CSoundFileDlg(QWidget* parent, const QString& title, const QString& filter,
                             bool autoPlay, bool info, talvo::MessageTarget mainWnd)
    : QFileDialog(parent, title),
      m_preListen(std::make_unique<CPreListenWnd>()),
      m_events(std::make_unique<talvo::MessageReceiver>()),
      m_mainWnd(std::move(mainWnd)) {
    // The added strip needs the dialog's own widgets; the labels keep the filter's own text.
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilters(SoundFileNameFilters(filter));
    setSizeGripEnabled(true);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("soundFileStrip"));
    auto* grid = new QGridLayout(strip);
    grid->setContentsMargins(0, 4, 0, 0);
    addPreviewRow(*strip, *grid, *m_preListen, *m_events);
    m_autoPlay = new QCheckBox(tr("AutoPlay"), strip);
    m_autoPlay->setObjectName(QStringLiteral("autoPlay"));
    m_autoPlay->setChecked(autoPlay);
    grid->addWidget(m_autoPlay, 0, 2);
    m_infoPanel = new QLabel(tr(kNoneData), strip);
    m_infoPanel->setObjectName(QStringLiteral("infoPanel"));
    m_infoPanel->setTextFormat(Qt::RichText);
    m_infoPanel->setFrameShape(QFrame::StyledPanel);
    m_infoPanel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for five lines of text, so the strip keeps its height when a short text is shown: a
    // line spacing of 16 gives 88 pixels.
    m_infoPanel->setMinimumHeight(5 * fontMetrics().lineSpacing() + 8);
    m_infoPanel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_infoPanel, 1, 1);
    m_info = new QCheckBox(tr("Info"), strip);
    m_info->setObjectName(QStringLiteral("info"));
    // Set before toggled is connected below, so the initial state does not run select.
    m_info->setChecked(info);
    grid->addWidget(m_info, 1, 2, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    // Only the panel follows; the file is not played again.
    connect(m_info, &QCheckBox::toggled, this, [this] { select(m_current, false); });
    m_events->map().on(MCIWNDM_NOTIFYMODE, [this](talvo::Message& m) {
        if (m.lParam == MCI_MODE_PLAY) stopProgramPlayback(m_bStartedPlaying, m_mainWnd);
    });
    // Qt's own widgets lie in a grid here; the strip takes a new last row across all its columns.
    // Any other layout just gets it appended.
    if (auto* outer = qobject_cast<QGridLayout*>(layout()))
        outer->addWidget(strip, outer->rowCount(), 0, 1, outer->columnCount());
    else if (layout())
        layout()->addWidget(strip);
    connect(this, &QFileDialog::currentChanged, this, &CSoundFileDlg::OnFileNameChange);
    fitColumns();
}

// Defined here because the header only forward-declares CPreListenWnd, and unique_ptr needs the
// complete type to delete it.
CSoundFileDlg::~CSoundFileDlg() = default;

// QDialog's accept and reject both end in done, so this one place covers OK, Cancel and closing
// the window.
void CSoundFileDlg::done(int result) {
    m_preListen->Close();
    QFileDialog::done(result);
}

void CSoundFileDlg::fitColumns() {
    // The detail list's Size, Type and Date columns follow their texts once a folder is read
    // (the fixed widths cut "WAV File" and the dates while the list had room); the side bar
    // shows its places whole.
    auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
    // The views are found by the object names Qt gives them inside its dialog. Where a name is not
    // found the lookup yields null and Qt's own widths stay.
    auto* model = findChild<QFileSystemModel*>();
    if (view && model) {
        connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
            // Starts at column 1: the name column keeps its width.
            for (int c = 1; c < view->header()->count(); ++c) view->resizeColumnToContents(c);
        });
    }
    if (auto* side = findChild<QListView*>(QStringLiteral("sidebar")))
        side->setMinimumWidth(std::min(220, side->sizeHintForColumn(0) + 2 * side->frameWidth() + 8));
}

bool CSoundFileDlg::AutoPlay() const {
    return m_autoPlay->isChecked();
}

bool CSoundFileDlg::Info() const {
    return m_info->isChecked();
}

QString CSoundFileDlg::InfoText() const {
    return m_infoPanel->text();
}

void CSoundFileDlg::OnFileNameChange(const QString& path) {
    select(path, true);
}

// Loads the window and the panel for path; play is true for a new selection and false when only
// the Info box changed. A folder or a missing file leaves m_current empty, which empties the strip
// too.
void CSoundFileDlg::select(const QString& path, bool play) {
    const QFileInfo file(path);
    m_current = file.isFile() ? path : QString();
    // Runs on every call, so switching Info also ends a play in progress, and the file is then
    // opened again without being started.
    m_preListen->Stop();
    m_bOpened = false;
    if (m_current.isEmpty()) {
        m_preListen->Close();
        m_infoPanel->setText(tr(kNoneData));
        return;
    }
    const QString ext = file.suffix().toLower();
    const bool flac = ext == QLatin1String("flac") || ext == QLatin1String("fla");
    const bool mp3 = ext == QLatin1String("mp3");
    const bool playable = mp3 || ext == QLatin1String("wav") || ext == QLatin1String("midi");
    std::string text;
    // The tag is read only while Info is on; otherwise the file is not opened for it.
    const bool tagged = (playable || flac) && m_info->isChecked() &&
                        ReadSoundFileInfo(m_current.toStdString(), text);
    if (playable)
        m_bOpened = m_preListen->Open(m_current) == 0;
    else
        m_preListen->Close();
    // A playable file must have opened in the pre-listen window for its tag to show. FLAC is never
    // opened there, so its tag alone is enough: a tagged .fla shows its info but does not play.
    m_infoPanel->setText(tagged && (m_bOpened || flac) ? QString::fromStdString(text)
                                                        : tr(kNoneData));
    if (play && m_autoPlay->isChecked() && m_bOpened) m_preListen->Play();
}

// ---------------------------------------------------------------------------------------------

CSoundFileDlgTo::CSoundFileDlgTo(QWidget* parent, const QString& folder, bool longNames,
                                 bool renameMp3, bool lock, const QString& title,
                                 talvo::MessageTarget mainWnd)
    : QFileDialog(parent, title.isEmpty() ? tr("Download to") : title, folder),
      m_bLock(lock),
      m_preListen(std::make_unique<CPreListenWnd>()),
      m_events(std::make_unique<talvo::MessageReceiver>()),
      m_mainWnd(std::move(mainWnd)) {
    setObjectName(QStringLiteral("soundFileDlgTo"));
    // With DontConfirmOverwrite the dialog returns the name of an existing file without asking.
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(SoundFileNameFilters(QStringLiteral("All Files (*.*)|*.*||")));
    // Added to a name typed without an extension: "call" is returned as "call.wav", while
    // "call.mp3" stays.
    setDefaultSuffix(QStringLiteral("wav"));
    setSizeGripEnabled(true);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("soundFileToStrip"));
    auto* grid = new QGridLayout(strip);
    grid->setContentsMargins(0, 4, 0, 0);
    addPreviewRow(*strip, *grid, *m_preListen, *m_events);
    // Check boxes that notify the dialog by message when clicked (the caller's choices of the run).
    m_longNames = new CNtfCheckBox(tr("&Long Names"), strip);
    m_longNames->setObjectName(QStringLiteral("check6000"));
    m_longNames->setChecked(longNames);
    m_longNames->SetNotifyWindow(m_events->target());
    m_longNames->SetNotifyMessage(kLongNamesClicked);
    m_renameMp3 = new CNtfCheckBox(tr("&Rename MP3"), strip);
    m_renameMp3->setObjectName(QStringLiteral("check6010"));
    m_renameMp3->setChecked(renameMp3);
    // Usable only with long names and no lock. The check mark itself is kept while the box is
    // greyed.
    m_renameMp3->setEnabled(!lock && longNames);
    m_renameMp3->SetNotifyWindow(m_events->target());
    m_renameMp3->SetNotifyMessage(kRenameMp3Clicked);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(m_longNames);
    boxes->addSpacing(8);
    boxes->addWidget(m_renameMp3);
    boxes->addStretch(1);
    grid->addLayout(boxes, 1, 1);
    grid->setColumnStretch(1, 1);
    m_events->map().on(kLongNamesClicked, [this](talvo::Message&) { onLongNamesClicked(); });
    m_events->map().on(kRenameMp3Clicked, [this](talvo::Message&) {
        // The choice changes the name only under these conditions; otherwise the text in the name
        // box is left alone.
        if (!m_bLock && m_longNames->isChecked()) UpdateProposedName();
    });
    m_events->map().on(MCIWNDM_NOTIFYMODE, [this](talvo::Message& m) {
        if (m.lParam == MCI_MODE_PLAY) stopProgramPlayback(m_bStartedPlaying, m_mainWnd);
    });
    if (auto* outer = qobject_cast<QGridLayout*>(layout()))
        outer->addWidget(strip, outer->rowCount(), 0, 1, outer->columnCount());
    else if (layout())
        layout()->addWidget(strip);
    connect(this, &QFileDialog::currentChanged, this, &CSoundFileDlgTo::OnFileNameChange);
}

CSoundFileDlgTo::~CSoundFileDlgTo() = default;

void CSoundFileDlgTo::OnFileNameChange(const QString& path) {
    // The proposed name stays; only the pre-listen window follows an existing sound file.
    const QFileInfo file(path);
    const QString ext = file.suffix().toLower();
    m_preListen->Stop();
    // A folder or a name that does not exist yet closes the window, so the file heard before is
    // not kept open.
    if (file.isFile() && (ext == QLatin1String("wav") || ext == QLatin1String("mp3")))
        m_preListen->Open(path);
    else
        m_preListen->Close();
}

void CSoundFileDlgTo::done(int result) {
    m_preListen->Close();
    QFileDialog::done(result);
}

QCheckBox* CSoundFileDlgTo::LongNamesBox() const {
    return m_longNames;
}

QCheckBox* CSoundFileDlgTo::RenameMp3Box() const {
    return m_renameMp3;
}

void CSoundFileDlgTo::onLongNamesClicked() {
    // Under a lock the box stays greyed as the constructor left it; the name is proposed anew
    // either way.
    if (!m_bLock) m_renameMp3->setEnabled(m_longNames->isChecked());
    UpdateProposedName();
}

// The order of the tests matters because a greyed "Rename MP3" may still be checked. Long Names
// off gives the short name whatever the other box says; both on gives the MP3 name, or the plain
// long name under a lock.
QString CSoundFileDlgTo::ProposedName() const {
    if (!m_longNames->isChecked()) return m_strShort;
    if (m_renameMp3->isChecked() && !m_bLock) return m_strLongMp3;
    return m_strLong;
}

void CSoundFileDlgTo::UpdateProposedName() {
    selectFile(ProposedName());
}

bool CSoundFileDlgTo::LongNames() const {
    return m_longNames->isChecked();
}

// The bare check mark, which can be on while the box is greyed; the lock and Long Names are
// weighed only in ProposedName.
bool CSoundFileDlgTo::RenameMp3() const {
    return m_renameMp3->isChecked();
}
