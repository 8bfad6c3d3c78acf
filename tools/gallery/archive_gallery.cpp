// Windows of the local archive side.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "archive/sound_file_dlg.h"
#include "gallery_sections.h"

namespace {

struct SampleSoundFolder {
    QTemporaryDir dir;
    std::unique_ptr<CSoundFileDlg> dialog;
};

// The Open command's dialog in a folder of recordings, a tagged one selected with Info and
// AutoPlay on.
GallerySample soundFileDialog() {
    auto sample = std::make_shared<SampleSoundFolder>();
    if (!sample->dir.isValid()) return {};
    const QDir folder(sample->dir.path());
    const QString selected = folder.filePath(QStringLiteral("2010-03-05 14-22-01 ch 03 in.wav"));
    QFile::copy(QStringLiteral(TALVO_SAMPLE_RECORDING), selected);
    for (const char* name : {"2010-03-05 09-10-44 ch 01 out.wav", "2010-03-05 11-02-13 ch 02 in.mp3",
                             "2010-03-05 16-47-30 ch 04 in.flac", "notes.txt"}) {
        QFile f(folder.filePath(QString::fromLatin1(name)));
        (void)f.open(QIODevice::WriteOnly);
    }
    sample->dialog = std::make_unique<CSoundFileDlg>(
        nullptr, QStringLiteral("Open Sound File"),
        QStringLiteral("Audio Files (*.wav,*.mp3,*.flac)|*.wav; *.mp3; *.flac|All Files (*.*)|*.*||"),
        true, true, [](const QString&) {});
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

}  // namespace

void RegisterArchiveGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("SoundFileDialog"), soundFileDialog);
}
