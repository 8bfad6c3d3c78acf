// talvoGallery: shows every registered window with sample data and writes one PNG per window.
//   talvoGallery --list
//   talvoGallery [--out DIR] --all | NAME...
// Fails when a name is unknown or a picture is empty (null or of one colour).

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "gallery_sections.h"
#include "platform/registry.h"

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
        else
            names << args[i];
    }
    if (all)
        for (const auto& e : registry.Entries()) names << e.name;
    if (names.isEmpty()) {
        std::fprintf(stderr, "usage: talvoGallery --list | [--out DIR] --all | NAME...\n");
        return 2;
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
