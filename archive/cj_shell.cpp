#include "archive/cj_shell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>


CCJShell::CCJShell(const QString& path) : m_strFullPath(path) {}

QString CCJShell::FormatSize(uint32_t n) {
    if (n == 0) return QStringLiteral("0 KB");
    uint32_t k = n / 1024;
    if (k == 0) return QStringLiteral("1 KB");
    if (n % 1024) ++k;
    if (k < 1000) return QStringLiteral("%1 KB").arg(k);
    return QStringLiteral("%1,%2 KB").arg(k / 1000).arg(k % 1000, 3, 10, QLatin1Char('0'));
}

QString CCJShell::FormatDate(std::optional<int64_t> seconds) {
    if (!seconds) return {};
    const QDateTime t = QDateTime::fromSecsSinceEpoch(*seconds);
    const QDate d = t.date();
    const int yy = d.year() < 2000 ? d.year() - 1900 : d.year() - 2000;
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(yy, 2, 10, QLatin1Char('0'))
        .arg(t.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(t.time().minute(), 2, 10, QLatin1Char('0'));
}

bool CCJShell::FileExists(const QString& path) const {
    const QFileInfo info(path.isEmpty() ? m_strFullPath : path);
    return info.exists() || info.isSymLink();
}

bool CCJShell::BrowseForFolder(QWidget* owner, bool newStyle) {
    if (!owner) return false;
    // The old style lists the files too; they cannot be chosen.
    CFolderChooser dialog(owner, m_strTitle.isEmpty() ? QObject::tr("Open") : m_strTitle,
                          m_strInitialFolder.isEmpty() ? m_strRootFolder : m_strInitialFolder,
                          !newStyle);
    if (dialog.exec() != QDialog::Accepted) return false;
    m_strPath = dialog.Chosen();
    return !m_strPath.isEmpty();
}

namespace {

// "~" and "~/..." name the home folder, as in a shell.
QString expandHome(const QString& typed) {
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
        return QDir::homePath() + typed.mid(1);
    return typed;
}

// Completes what is typed relative to the shown folder too; it only offers names in its
// pop-up, so the field changes only when the user takes one.
class FolderCompleter : public QCompleter {
public:
    FolderCompleter(QFileSystemModel* model, const QString* shown, QObject* parent)
        : QCompleter(model, parent), m_shown(shown) {}
    QStringList splitPath(const QString& path) const override {
        const QString t = expandHome(path);
        // No cleaning: a trailing slash asks for the folder's contents.
        return QCompleter::splitPath(QDir::isAbsolutePath(t) ? t : *m_shown + QLatin1Char('/') + t);
    }

private:
    const QString* m_shown;
};

}  // namespace

CFolderChooser::CFolderChooser(QWidget* parent, const QString& title, const QString& folder,
                               bool listFiles)
    : QDialog(parent) {
    setWindowTitle(title);
    m_icons = std::make_unique<QFileIconProvider>();
    m_model = std::make_unique<QFileSystemModel>();
    m_model->setIconProvider(m_icons.get());
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot |
                       (listFiles ? QDir::Files : QDir::Filters()));

    m_lookIn = new QLineEdit(this);
    m_lookIn->setObjectName(QStringLiteral("lookIn"));
    m_lookIn->setReadOnly(true);
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("upButton"));
    m_up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_up->setToolTip(tr("Up One Level"));
    m_up->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    connect(m_up, &QToolButton::clicked, this, [this] {
        QDir d(m_shown);
        if (d.cdUp()) ShowFolder(d.absolutePath());
    });

    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("folderList"));
    m_list->setModel(m_model.get());
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    m_list->header()->resizeSection(0, 280);
    m_list->installEventFilter(this);
    connect(m_list, &QTreeView::doubleClicked, this, &CFolderChooser::enter);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CFolderChooser::onSelectionChanged);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("folderName"));
    auto* names = new QFileSystemModel(this);
    names->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    names->setRootPath(QString());
    m_completer = new FolderCompleter(names, &m_shown, this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_name->setCompleter(m_completer);
    m_completer->popup()->installEventFilter(this);
    // The folder that what is typed lies in is read (in a thread of the model's own), and its
    // names are offered once it is: typed or pasted faster than that, they still come.
    const auto typedFolder = [this] {
        const QString typed = m_name->text();
        const QString full = Resolve(m_shown, typed);
        return typed.endsWith(QLatin1Char('/')) ? full : QFileInfo(full).path();
    };
    connect(m_name, &QLineEdit::textEdited, names, [names, typedFolder] {
        const QString folder = typedFolder();
        if (QFileInfo(folder).isDir()) names->setRootPath(folder);
    });
    connect(names, &QFileSystemModel::directoryLoaded, this,
            [this, typedFolder](const QString& path) {
                if (m_name->text().isEmpty() || !m_name->hasFocus() ||
                    m_completer->popup()->isVisible())
                    return;
                if (QDir::cleanPath(path) == typedFolder()) m_completer->complete();
            });
    // What is typed is what counts: a pick left in the list would only disagree with it.
    connect(m_name, &QLineEdit::textEdited, this, [this] {
        m_refusal->clear();
        m_list->selectionModel()->clearSelection();
    });

    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("refusal"));
    m_refusal->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    m_choose = buttons->addButton(tr("&Choose"), QDialogButtonBox::AcceptRole);
    m_choose->setObjectName(QStringLiteral("chooseButton"));
    m_choose->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFolderChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFolderChooser::reject);

    auto* grid = new QGridLayout(this);
    auto* lookInLabel = new QLabel(tr("Look in:"), this);
    lookInLabel->setBuddy(m_lookIn);
    grid->addWidget(lookInLabel, 0, 0);
    grid->addWidget(m_lookIn, 0, 1);
    grid->addWidget(m_up, 0, 2);
    grid->addWidget(m_list, 1, 0, 1, 3);
    auto* nameLabel = new QLabel(tr("&Folder:"), this);
    nameLabel->setBuddy(m_name);
    grid->addWidget(nameLabel, 2, 0);
    grid->addWidget(m_name, 2, 1, 1, 2);
    grid->addWidget(m_refusal, 3, 0, 1, 3);
    grid->addWidget(buttons, 4, 0, 1, 3);
    resize(640, 440);

    // Opens at the nearest folder that exists, else at home.
    QString start = folder.isEmpty() ? QDir::homePath() : QDir::cleanPath(expandHome(folder));
    while (!QFileInfo(start).isDir()) {
        const QString parent = QFileInfo(start).path();
        if (parent == start) break;
        start = parent;
    }
    if (!ShowFolder(start)) ShowFolder(QDir::homePath());
    m_name->setFocus();
}

CFolderChooser::~CFolderChooser() {
    // The model goes before the list: no pick is reported from a model being taken down.
    disconnect(m_list->selectionModel(), nullptr, this, nullptr);
}

QString CFolderChooser::Resolve(const QString& shown, const QString& typed) {
    const QString t = expandHome(typed);
    return QDir::cleanPath(QDir::isAbsolutePath(t) ? t : shown + QLatin1Char('/') + t);
}

bool CFolderChooser::ShowFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.isDir()) return false;
    m_shown = QDir::cleanPath(info.absoluteFilePath());
    m_list->setRootIndex(m_model->setRootPath(m_shown));
    m_list->selectionModel()->clear();
    m_list->setCurrentIndex(QModelIndex());
    m_freshFolder = true;
    m_lookIn->setText(m_shown);
    m_up->setEnabled(!QDir(m_shown).isRoot());
    m_name->clear();
    m_refusal->clear();
    return true;
}

void CFolderChooser::onSelectionChanged() {
    // Only a pick in the list writes the field; typing never moves the list.
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    m_name->setText(m_model->fileName(rows.first()));
    m_refusal->clear();
}

void CFolderChooser::enter(const QModelIndex& index) {
    if (!index.isValid()) return;
    if (m_model->isDir(index))
        ShowFolder(m_model->filePath(index));
    else
        QApplication::beep();
}

bool CFolderChooser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_completer->popup() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return while names are only offered (none taken with the arrows) chooses what is
        // typed, at once, as it does with the pop-up closed.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            !m_completer->popup()->currentIndex().isValid()) {
            m_completer->popup()->hide();
            accept();
            return true;
        }
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        // Names typed in a folder just entered start a new search, not the one begun before.
        if (m_freshFolder && !keyEvent->text().isEmpty()) {
            m_list->keyboardSearch(QString());
            m_freshFolder = false;
        }
        // Enter in the list moves into the folder, as in the desktops' choosers; the view
        // would pass the key on to Choose as well.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_list->currentIndex().isValid()) {
            enter(m_list->currentIndex());
            return true;
        }
        if (key == Qt::Key_Backspace) {
            m_up->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CFolderChooser::accept() {
    const QString typed = m_name->text();
    const QString path = typed.isEmpty() ? m_shown : Resolve(m_shown, typed);
    if (!QFileInfo(path).isDir()) {
        // Refused where the user looks, the text left as typed.
        m_refusal->setText(tr("Not a folder: %1").arg(path));
        QApplication::beep();
        m_name->setFocus();
        return;
    }
    m_chosen = path;
    QDialog::accept();
}

bool CCJShell::GetVolumeName(const QString& path, QString* name) const {
    const QStorageInfo s(path);
    if (!s.isValid() || !s.isReady()) return false;
    *name = s.displayName();
    return true;
}
