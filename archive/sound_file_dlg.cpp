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

#include "playback/base_io.h"
#include "playback/recording_header.h"

namespace {

const char kNoneData[] = "None Data";

// "*.wav" -> "*.[wW][aA][vV]": the desktop's file names are case-sensitive, recordings copied
// from a unit often are not lower case.
QString caseless(const QString& pattern) {
    if (pattern == QLatin1String("*.*")) return QStringLiteral("*");
    QString out;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

}  // namespace

bool ReadSoundFileInfo(const std::string& path, std::string& text) {
    text.clear();
    CMultimediaIO source;
    if (!source.Open(path, kRiffRead)) return false;
    RecordingHeader header;
    const bool ok = ReadRecordingHeader(source, path, path, source.GetSize(), header, nullptr);
    source.Close();
    if (!ok || !header.hasTag) return false;
    text = FormatRecordingInfoShort(header.tag);
    return true;
}

QStringList SoundFileNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString label = parts[i].trimmed();
        if (label.isEmpty()) break;  // the "||" end
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!p.trimmed().isEmpty()) patterns << caseless(p.trimmed());
        out << QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' ')));
    }
    return out;
}

CSoundFileDlg::CSoundFileDlg(QWidget* parent, const QString& title, const QString& filter,
                             bool autoPlay, bool info, std::function<void(const QString&)> preview)
    : QFileDialog(parent, title), m_preview(std::move(preview)) {
    // The added strip needs the dialog's own widgets; the labels keep the filter's own text.
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilters(SoundFileNameFilters(filter));
    setSizeGripEnabled(true);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("soundFileStrip"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 4, 0, 0);
    m_infoPanel = new QLabel(tr(kNoneData), strip);
    m_infoPanel->setObjectName(QStringLiteral("infoPanel"));
    m_infoPanel->setTextFormat(Qt::RichText);
    m_infoPanel->setFrameShape(QFrame::StyledPanel);
    m_infoPanel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_infoPanel->setMinimumHeight(5 * fontMetrics().lineSpacing() + 8);
    m_infoPanel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_infoPanel, 1);
    auto* boxes = new QVBoxLayout;
    if (m_preview) {
        m_autoPlay = new QCheckBox(tr("AutoPlay"), strip);
        m_autoPlay->setObjectName(QStringLiteral("autoPlay"));
        m_autoPlay->setChecked(autoPlay);
        boxes->addWidget(m_autoPlay);
        // Checked while a file is selected: that file plays at once.
        connect(m_autoPlay, &QCheckBox::toggled, this, [this](bool on) {
            if (on && !m_current.isEmpty()) m_preview(m_current);
        });
    }
    m_info = new QCheckBox(tr("Info"), strip);
    m_info->setObjectName(QStringLiteral("info"));
    m_info->setChecked(info);
    boxes->addWidget(m_info);
    boxes->addStretch(1);
    row->addLayout(boxes);
    // Only the panel follows; the file is not played again.
    connect(m_info, &QCheckBox::toggled, this, [this] { select(m_current, false); });
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(strip, grid->rowCount(), 0, 1, grid->columnCount());
    else if (layout())
        layout()->addWidget(strip);
    connect(this, &QFileDialog::currentChanged, this, &CSoundFileDlg::OnFileNameChange);
    fitColumns();
    // A remembered AutoPlay choice is kept also when this dialog cannot preview.
    m_autoPlayInitial = autoPlay;
}

void CSoundFileDlg::fitColumns() {
    // The detail list's Size, Type and Date columns follow their texts once a folder is read
    // (the fixed widths cut "WAV File" and the dates while the list had room); the side bar
    // shows its places whole.
    auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = findChild<QFileSystemModel*>();
    if (view && model) {
        connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
            for (int c = 1; c < view->header()->count(); ++c) view->resizeColumnToContents(c);
        });
    }
    if (auto* side = findChild<QListView*>(QStringLiteral("sidebar")))
        side->setMinimumWidth(std::min(220, side->sizeHintForColumn(0) + 2 * side->frameWidth() + 8));
}

bool CSoundFileDlg::AutoPlay() const {
    return m_autoPlay ? m_autoPlay->isChecked() : m_autoPlayInitial;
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

void CSoundFileDlg::select(const QString& path, bool play) {
    const QFileInfo file(path);
    m_current = file.isFile() ? path : QString();
    if (m_current.isEmpty()) {
        m_infoPanel->setText(tr(kNoneData));
        return;
    }
    const QString ext = file.suffix().toLower();
    const bool flac = ext == QLatin1String("flac") || ext == QLatin1String("fla");
    const bool playable = ext == QLatin1String("wav") || ext == QLatin1String("mp3");
    std::string text;
    const bool tagged = (playable || flac) && m_info->isChecked() &&
                        ReadSoundFileInfo(m_current.toStdString(), text);
    m_infoPanel->setText(tagged ? QString::fromStdString(text) : tr(kNoneData));
    if (play && m_preview && m_autoPlay && m_autoPlay->isChecked() && (playable || flac))
        m_preview(m_current);
}

// ---------------------------------------------------------------------------------------------

CSoundFileDlgTo::CSoundFileDlgTo(QWidget* parent, const QString& folder, bool longNames,
                                 bool renameMp3, bool lock, const QString& title)
    : QFileDialog(parent, title.isEmpty() ? tr("Download to") : title, folder), m_bLock(lock) {
    setObjectName(QStringLiteral("soundFileDlgTo"));
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(SoundFileNameFilters(QStringLiteral("All Files (*.*)|*.*||")));
    setDefaultSuffix(QStringLiteral("wav"));
    setSizeGripEnabled(true);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("soundFileToStrip"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 4, 0, 0);
    // Check boxes that notify their owner when clicked (the caller's choices of the run).
    m_longNames = new QCheckBox(tr("&Long Names"), strip);
    m_longNames->setObjectName(QStringLiteral("check6000"));
    m_longNames->setChecked(longNames);
    m_renameMp3 = new QCheckBox(tr("&Rename MP3"), strip);
    m_renameMp3->setObjectName(QStringLiteral("check6010"));
    m_renameMp3->setChecked(renameMp3);
    m_renameMp3->setEnabled(!lock && longNames);
    row->addWidget(m_longNames);
    row->addSpacing(8);
    row->addWidget(m_renameMp3);
    row->addStretch(1);
    connect(m_longNames, &QCheckBox::clicked, this, [this] { onLongNamesClicked(); });
    connect(m_renameMp3, &QCheckBox::clicked, this, [this] {
        if (!m_bLock && m_longNames->isChecked()) UpdateProposedName();
    });
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(strip, grid->rowCount(), 0, 1, grid->columnCount());
    else if (layout())
        layout()->addWidget(strip);
}

void CSoundFileDlgTo::onLongNamesClicked() {
    if (!m_bLock) m_renameMp3->setEnabled(m_longNames->isChecked());
    UpdateProposedName();
}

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

bool CSoundFileDlgTo::RenameMp3() const {
    return m_renameMp3->isChecked();
}
