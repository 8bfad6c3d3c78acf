// talvoGallery: shows every registered window with sample data and writes one PNG per window.
//   talvoGallery --list
//   talvoGallery [--out DIR] [--lang BUNDLE] [--texts FILE] --all | NAME...
// --lang shows the windows in a language bundle's texts; --texts writes every text each window
// shows (one "name<TAB>JSON text" line each) for the language check.
// Fails when a name is unknown or a picture is empty (null or of one colour).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "gallery_sections.h"
#include "gallery_texts.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/ui_translator.h"

namespace {

void settle() {
    // Posted updates and layouts are served; a window's own timers are not waited for.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The grab of the client area below a strip with the window title (there is no window manager
// under Xvfb or offscreen to draw one).
QImage picture(QWidget* window) {
    const QPixmap client = window->grab();
    if (client.isNull()) return {};
    const int strip = window->fontMetrics().height() + 8;
    QImage out(client.width(), client.height() + strip, QImage::Format_RGB32);
    out.fill(QColor(60, 70, 90));
    QPainter p(&out);
    p.setPen(Qt::white);
    p.setFont(window->font());
    p.drawText(QRect(6, 0, client.width() - 12, strip), Qt::AlignVCenter | Qt::AlignLeft,
               window->windowTitle());
    p.drawPixmap(0, strip, client);
    return out;
}

bool oneColour(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return false;
    return true;
}

QFile* textsFile = nullptr;

void writeTexts(const QString& name, QWidget* window) {
    if (!textsFile) return;
    for (const QString& text : VisibleTexts(window)) {
        // One JSON string per line, so texts with line ends stay on theirs.
        QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        json = json.mid(1, json.size() - 2);
        textsFile->write(name.toUtf8() + '\t' + json + '\n');
    }
}

bool shoot(const GalleryRegistry::Entry& entry, const QDir& out) {
    GallerySample sample = entry.make();
    if (!sample.window) {
        std::fprintf(stderr, "gallery: %s made no window\n", qPrintable(entry.name));
        return false;
    }
    sample.window->show();
    settle();
    if (sample.shown) {
        sample.shown();
        settle();
    }
    const QImage client = sample.window->grab().toImage();
    const QImage image = picture(sample.window);
    const QString path = out.filePath(entry.name + QStringLiteral(".png"));
    if (image.isNull() || client.isNull() || oneColour(client)) {
        std::fprintf(stderr, "gallery: %s is empty\n", qPrintable(entry.name));
        return false;
    }
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(path));
        return false;
    }
    // After the picture: reading the pop-up menus opens and closes them.
    writeTexts(entry.name, sample.window);
    std::printf("%s\n", qPrintable(path));
    sample.window->hide();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Sample windows read and write settings: keep them away from the user's own store.
    QTemporaryDir store;
    ::setenv("TALVO_REGISTRY", qPrintable(store.filePath(QStringLiteral("registry.dat"))), 1);
    QApplication app(argc, argv);
    talvo::RegistryStore::reopenInstance();

    GalleryRegistry registry;
    RegisterControlsGallery(registry);
    RegisterMainwndGallery(registry);
    RegisterConfigGallery(registry);
    RegisterUnitpanelsGallery(registry);
    RegisterFlasherGallery(registry);
    RegisterFtpGallery(registry);
    RegisterAppGallery(registry);
    RegisterArchiveGallery(registry);
    RegisterPlaybackGallery(registry);

    QStringList names;
    QString outDir = QStringLiteral("gallery");
    QString langBundle, textsPath;
    bool all = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--list")) {
            for (const auto& e : registry.Entries()) std::printf("%s\n", qPrintable(e.name));
            return 0;
        }
        if (args[i] == QLatin1String("--all"))
            all = true;
        else if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            outDir = args[++i];
        else if (args[i] == QLatin1String("--lang") && i + 1 < args.size())
            langBundle = args[++i];
        else if (args[i] == QLatin1String("--texts") && i + 1 < args.size())
            textsPath = args[++i];
        else
            names << args[i];
    }
    if (all)
        for (const auto& e : registry.Entries()) names << e.name;
    if (names.isEmpty()) {
        std::fprintf(stderr, "usage: talvoGallery --list | [--out DIR] --all | NAME...\n");
        return 2;
    }
    if (!langBundle.isEmpty()) {
        if (talvo::loadLanguageBundle(langBundle) != talvo::BundleStatus::Loaded) {
            std::fprintf(stderr, "gallery: cannot use the bundle %s\n", qPrintable(langBundle));
            return 1;
        }
        talvo::installUiTranslator();
        // The windows offer a language whose bundle is beside the program.
        ::setenv("TALVO_PROGRAM_DIR", qPrintable(QFileInfo(langBundle).absolutePath()), 1);
    }
    QFile texts(textsPath);
    if (!textsPath.isEmpty()) {
        if (!texts.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(textsPath));
            return 1;
        }
        textsFile = &texts;
    }
    QDir out(outDir);
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "gallery: cannot make %s\n", qPrintable(outDir));
        return 1;
    }
    int failures = 0;
    for (const QString& name : names) {
        const GalleryRegistry::Entry* entry = registry.Find(name);
        if (!entry) {
            std::fprintf(stderr, "gallery: no window named %s (see --list)\n", qPrintable(name));
            ++failures;
        } else if (!shoot(*entry, out)) {
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
