// Draws the programs' own icons as PNG files for the desktop's icon theme:
//   make_icons <folder>  writes <folder>/<size>x<size>/apps/<name>.png for 48, 64, 128 and 256 px.
// The icons are the ones the programs draw for their windows (talvoView's tray icon, talvoConfig's
// unit with a gear, the flasher's chip), so the menu shows what the window shows.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

#include "config/sheet_dialogs.h"
#include "flasher/flasher_icons.h"
#include "mainwnd/frame_strings.h"
#include "mainwnd/tray_icon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons <folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : {48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(dir)) return 1;
        const struct {
            const char* name;
            QPixmap picture;
        } icons[] = {
            {"talvoView", TrayIconPixmap(IDR_TRAY_NORMAL, size)},
            {"talvoConfig", talvo::config::ConfigProgramPixmap(size)},
            {"talvolog-flasher", talvo::flasher::FlasherIcon(talvo::flasher::IDR_MAINFRAME, size)},
        };
        for (const auto& icon : icons) {
            const QString file = dir + QLatin1Char('/') + QLatin1String(icon.name) + ".png";
            if (icon.picture.isNull() || !icon.picture.save(file, "PNG")) {
                std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
