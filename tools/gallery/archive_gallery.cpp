// Windows of the local archive side.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <QSplitter>

#include "archive/sdi_explorer_view.h"
#include "archive/shell_list.h"
#include "archive/shell_list_host.h"
#include "archive/shell_tree.h"
#include "archive/sound_file_dlg.h"
#include "archive/zazava_rad_keys.h"
#include "gallery_sections.h"

namespace {

// The folder is declared before the dialog so that the dialog is destroyed first; QTemporaryDir
// deletes its directory from disk when it goes.
struct SampleSoundFolder {
    QTemporaryDir dir;
    std::unique_ptr<CSoundFileDlg> dialog;
};

// The Open command's dialog in a folder of recordings, a tagged one selected with Info and
// AutoPlay on.
GallerySample soundFileDialog() {
    auto sample = std::make_shared<SampleSoundFolder>();
    // Without a temporary folder there is nothing to list, so an empty sample with no window is
    // returned.
    if (!sample->dir.isValid()) return {};
    const QDir folder(sample->dir.path());
    const QString selected = folder.filePath(QStringLiteral("2010-03-05 14-22-01 ch 03 in.wav"));
    // The selected file is a copy of a real recording, which gives the dialog something to read.
    // QFile::copy does not overwrite, but the folder is new and holds no such name yet.
    QFile::copy(QStringLiteral(TALVO_SAMPLE_RECORDING), selected);
    // The other entries are empty files, made by opening them for writing and closing them at the
    // end of each pass. The text file matches none of the audio patterns and belongs only to the
    // All Files filter.
    for (const char* name : {"2010-03-05 09-10-44 ch 01 out.wav", "2010-03-05 11-02-13 ch 02 in.mp3",
                             "2010-03-05 16-47-30 ch 04 in.flac", "notes.txt"}) {
        QFile f(folder.filePath(QString::fromLatin1(name)));
        (void)f.open(QIODevice::WriteOnly);
    }
    sample->dialog = std::make_unique<CSoundFileDlg>(
        nullptr, QStringLiteral("Open Sound File"),
        QStringLiteral("Audio Files (*.wav,*.mp3,*.flac)|*.wav; *.mp3; *.flac|All Files (*.*)|*.*||"),
        true, true);
    CSoundFileDlg* dlg = sample->dialog.get();
    dlg->setDirectory(folder);
    dlg->selectFile(selected);
    dlg->OnFileNameChange(selected);
    dlg->resize(760, 520);
    // The folder's listing arrives after the dialog shows: select again then.
    return {dlg, sample, [dlg, selected] {
                dlg->selectFile(selected);
                dlg->OnFileNameChange(selected);
            }};
}

// Download To's save dialog in a folder of recordings, "Long Names" on, an earlier download of
// the call in the pre-listen strip.
struct SampleSaveFolder {
    // Declared first so that the folder outlives the dialog that is showing it.
    QTemporaryDir dir;
    std::unique_ptr<CSoundFileDlgTo> dialog;
};

// The three proposed names all describe one call: a short name, a long name and the long name with
// an MP3 ending. The earlier download bears exactly the short name, 14220100.WAV, so the folder
// already holds a file for the same call.
GallerySample soundFileDialogTo() {
    auto sample = std::make_shared<SampleSaveFolder>();
    if (!sample->dir.isValid()) return {};
    const QDir folder(sample->dir.path());
    // An earlier download of the same call, heard in the pre-listen strip before it is replaced.
    const QString earlier = folder.filePath(QStringLiteral("14220100.WAV"));
    QFile::copy(QStringLiteral(TALVO_SAMPLE_RECORDING), earlier);
    for (const char* name : {"05-03-10 09-10-44 ch 01 00-01-12_out_5551234.WAV", "10091044.WAV"}) {
        QFile f(folder.filePath(QString::fromLatin1(name)));
        (void)f.open(QIODevice::WriteOnly);
    }
    sample->dialog = std::make_unique<CSoundFileDlgTo>(nullptr, folder.path(), true, false, false,
                                                       QStringLiteral("Download to"));
    CSoundFileDlgTo* dlg = sample->dialog.get();
    dlg->SetShortName(QStringLiteral("14220100.WAV"));
    dlg->SetLongName(QStringLiteral("05-03-10 14-22-01 ch 03 00-02-41_inp_5550199.WAV"));
    dlg->SetLongMp3Name(QStringLiteral("05-03-10 14-22-01 ch 03 00-02-41_inp_5550199.MP3"));
    // Comes after the three setters, because the proposal is chosen from the names they store.
    dlg->UpdateProposedName();
    dlg->resize(760, 480);
    // Once the window is up, the earlier file is reported as the current one, and the proposed
    // name is then worked out again so that it has the last word.
    return {dlg, sample, [dlg, earlier] {
                dlg->OnFileNameChange(earlier);
                dlg->UpdateProposedName();
            }};
}

// The dialog is its own owner: the same shared pointer supplies the window and keeps it alive, and
// there is no step to run after showing.
GallerySample wavProtect() {
    auto dlg = std::make_shared<CZazavaRADKeys>();
    dlg->m_strPassword = QStringLiteral("secret");
    return {dlg.get(), dlg, {}};
}

// An archive of two units' recordings as the explorer panes show it: the folder tree beside
// the list of a day folder.
class GalleryShellHost : public IShellListHost {
public:
    // The host answers the panes without acting: settings are the defaults, and status texts,
    // playback and errors are dropped, so a sample never opens a player or a message box through
    // it.
    ShellListSettings GetShellListSettings() override { return {}; }
    void SetShellStatusText(const QString&) override {}
    void PlayShellFile(const std::string&, bool) override {}
    // Answers true although nothing is opened.
    bool OpenShellFile(const QString&) override { return true; }
    void ShellError(const QString&, const QString&) override {}
};

// The splitter is declared last and so destroyed first, taking the tree and the view with it while
// the host they point to and the folder they show still exist.
struct SampleArchive {
    QTemporaryDir dir;
    GalleryShellHost host;
    std::unique_ptr<QSplitter> splitter;
};

// The archive flag picks the view class and is also passed to the tree, while both kinds show the
// same folders. The style number goes unchanged to the list.
GallerySample explorerPane(bool archive, int style = 59411) {
    auto sample = std::make_shared<SampleArchive>();
    if (!sample->dir.isValid()) return {};
    const QString root = sample->dir.path() + QStringLiteral("/Archive");
    const QString day = root + QStringLiteral("/10.0.0.5/CHANNEL1/20100305");
    // mkpath creates the missing parents too, so these three calls build the root, two units and
    // their channels, with two channels under the first unit.
    QDir().mkpath(day);
    QDir().mkpath(root + QStringLiteral("/10.0.0.5/CHANNEL2/20100305"));
    QDir().mkpath(root + QStringLiteral("/10.0.0.6/CHANNEL1/20100304"));
    int i = 0;
    for (const char* name : {"09104401.WAV", "11021302.MP3", "14220103.WAV", "16473004.FLAC",
                             "17015505.WAV", "COMMENT.LOG"}) {
        QFile f(day + QLatin1Char('/') + QString::fromLatin1(name));
        // Each file that opens is 7000 bytes larger than the one before, from 7000 up to 42000 for
        // the sixth, so the sizes in the list can be told apart. A file that fails to open does
        // not use up a step.
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(7000 * ++i, 'x'));
    }
    sample->splitter = std::make_unique<QSplitter>();
    // Both panes get the splitter as parent, which places them in order of creation, tree on the
    // left, and makes it their owner; hence the plain new.
    auto* tree = new CCJShellTree(sample->splitter.get());
    CSDIExplorerView* view = archive ? new CArchiveView(sample->splitter.get())
                                     : new CSDIExplorerView(sample->splitter.get());
    // Tree and list are linked both ways and given their host before the tree is populated, so
    // that filling it or choosing a folder finds its partners in place.
    tree->SetListCtrl(view->GetShellList());
    tree->SetHost(&sample->host);
    view->GetShellList()->SetTreeCtrl(tree);
    view->GetShellList()->SetHost(&sample->host);
    view->GetShellList()->SortColumn(0, true);
    view->GetShellList()->SetViewStyle(style);
    // The root has to be known before Populate, and the tree has to be filled before TunnelTree
    // can go down to the day folder.
    tree->SetLocal(archive, root);
    tree->Populate();
    tree->TunnelTree(day);
    // QSplitter shares out its real width by these figures, so they act as proportions, about 29
    // to 71, and not as exact pixels.
    sample->splitter->setSizes({230, 560});
    sample->splitter->resize(800, 300);
    sample->splitter->setWindowTitle(QStringLiteral("talvoView"));
    return {sample->splitter.get(), sample, {}};
}

}  // namespace

void RegisterArchiveGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("SoundFileDialog"), soundFileDialog);
    registry.Add(QStringLiteral("SoundFileDialogTo"), soundFileDialogTo);
    registry.Add(QStringLiteral("WavProtect"), wavProtect);
    // The two panes differ only in the flag, which makes them easy to compare.
    registry.Add(QStringLiteral("ArchivePane"), [] { return explorerPane(true); });
    registry.Add(QStringLiteral("LocalPane"), [] { return explorerPane(false); });
    // The list styles of the View menu on the shell lists.
    registry.Add(QStringLiteral("ArchivePaneLargeIcons"), [] { return explorerPane(true, 59409); });
    registry.Add(QStringLiteral("ArchivePaneSmallIcons"), [] { return explorerPane(true, 59408); });
    registry.Add(QStringLiteral("LocalPaneList"), [] { return explorerPane(false, 59410); });
}
