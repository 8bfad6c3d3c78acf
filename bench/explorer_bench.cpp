// The archive explorer's list over a large archive, side by side with find:
//   build/release/bench/bench_explorer [recordings] [folders]   (QT_QPA_PLATFORM=offscreen)
// 1. makes a folder of 100,000 small tagged recordings (copies of one 300-byte WAVE) and a tree
//    of 1,000 folders of 5 recordings each, in a temporary folder;
// 2. the anchor: `find DIR -maxdepth 1 -printf '%f %s %T@\n'` (names, sizes and dates);
// 3. the list's fill: time to its first screen (first rows shown) and to the end, then every
//    recording's tag read through the shared reader;
// 4. sorting by Name and by Size;
// 5. a recursive fill of the 1,000 folders, aborted 50 ms in: time from the abort to the end.
// Targets: first screen < 300 ms; fill with tags within 3x find; sort < 200 ms; abort < 100 ms.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/shell_list.h"
#include "playback/base_io.h"
#include "playback/recording_header.h"

namespace {

struct Host : IShellListHost {
    ShellListSettings GetShellListSettings() override {
        ShellListSettings s;
        s.showFolder = true;
        s.recurseDir = recurse;
        return s;
    }
    void SetShellStatusText(const QString&) override {}
    void PlayShellFile(const std::string&, bool) override {}
    bool OpenShellFile(const QString&) override { return true; }
    void ShellError(const QString&, const QString&) override {}
    bool recurse = false;
};

// A PCM WAVE with a recording tag.
QByteArray taggedWave() {
    QByteArray b;
    auto u32 = [&b](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&b](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    b.append("RIFF");
    u32(4 + 26 + 136 + 8 + 100);
    b.append("WAVE");
    b.append("fmt ");
    u32(18);
    u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16), u16(0);
    b.append("talv");
    u32(128);
    QByteArray tag(128, '\0');
    std::memcpy(tag.data() + 46, "20240131101500  ", 16);
    tag[44] = 3;
    b.append(tag);
    b.append("data");
    u32(100);
    b.append(QByteArray(100, '\0'));
    return b;
}

double seconds(const char* command) {
    QElapsedTimer t;
    t.start();
    if (std::system(command) != 0) return -1;
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir dir;
    const QString flat = dir.path() + "/flat", deep = dir.path() + "/deep";
    QDir().mkpath(flat);
    const QByteArray wave = taggedWave();
    for (int i = 0; i < count; ++i) {
        QFile f(flat + QStringLiteral("/%1.WAV").arg(i, 8, 10, QLatin1Char('0')));
        if (f.open(QIODevice::WriteOnly)) f.write(wave);
    }
    for (int i = 0; i < folders; ++i) {
        const QString d = deep + QStringLiteral("/CHANNEL%1/%2").arg(i % 10).arg(20240000 + i);
        QDir().mkpath(d);
        for (int j = 0; j < 5; ++j) {
            QFile f(d + QStringLiteral("/%1.WAV").arg(j));
            if (f.open(QIODevice::WriteOnly)) f.write(wave);
        }
    }
    std::printf("%d recordings, %d folders in %s\n", count, folders, qPrintable(dir.path()));

    const std::string find = "find '" + flat.toStdString() + "' -maxdepth 1 -printf '%f %s %T@\\n' > /dev/null";
    seconds(find.c_str());  // warm the cache as the list will find it
    const double findTime = seconds(find.c_str());

    Host host;
    CCJShellList list;
    list.SetHost(&host);
    list.resize(800, 600);
    list.show();
    QElapsedTimer t;
    qint64 firstScreen = -1;
    QObject::connect(list.Model(), &QAbstractItemModel::rowsInserted, [&] {
        if (firstScreen < 0 && list.Model()->rowCount() >= 30) firstScreen = t.nsecsElapsed();
    });
    t.start();
    list.Fill(flat, false);
    const double fill = t.nsecsElapsed() / 1e9;
    QElapsedTimer tags;
    tags.start();
    int tagged = 0;
    for (const ShellItem& it : list.Model()->items()) {
        CMultimediaIO src;
        if (!src.Open(std::string(it.path.constData()), kRiffRead)) continue;
        RecordingHeader h;
        if (ExamineRecording(src, RecordingKind::Wave, src.GetSize(), h, nullptr) && h.hasTag) ++tagged;
    }
    const double withTags = fill + tags.nsecsElapsed() / 1e9;
    std::printf("find -printf            %8.1f ms\n", findTime * 1e3);
    std::printf("first screen            %8.1f ms   (target < 300)\n", firstScreen / 1e6);
    std::printf("complete fill           %8.1f ms   (%d rows)\n", fill * 1e3, list.Model()->rowCount());
    std::printf("complete with tags      %8.1f ms   (%d tags; %.2fx find, target < 3x)\n",
                withTags * 1e3, tagged, withTags / findTime);
    for (int column : {0, 1}) {
        t.restart();
        list.SortColumn(column, true);
        std::printf("sort by %-4s            %8.1f ms   (target < 200)\n", column ? "Size" : "Name",
                    t.nsecsElapsed() / 1e6);
    }

    host.recurse = true;
    qint64 abortAt = 0;
    QTimer::singleShot(50, [&] {
        abortAt = t.nsecsElapsed();
        CCJShellList::AbortFill();
    });
    t.restart();
    list.Fill(deep, false);
    const qint64 end = t.nsecsElapsed();
    std::printf("recursive fill aborted  %8.1f ms after the abort   (target < 100; %s)\n",
                abortAt ? (end - abortAt) / 1e6 : -1.0,
                abortAt ? "aborted" : "ended before the abort");
    return 0;
}
