// The archive explorer's pane (archive tree + CArchiveView's list) over a large archive, side by
// side with find on the same folders:
//   build/release/bench/bench_explorer [RECORDINGS (100000)] [FOLDERS (1000)] [--keep DIR]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Makes the recordings with
// bench/make_recordings.py (tagged 8 kHz WAVEs) in a temporary folder, or reuses DIR/flat and
// DIR/deep when --keep DIR names a folder that holds them already.
// 1. anchor: `find DIR -maxdepth 1 -printf '%f %s %T@\n'` (names, sizes and dates), warm cache;
// 2. the tree tunnels to the flat folder and the list fills: time to the first painted screen
//    of rows and to the end, the longest the GUI thread kept a posted event waiting, then the
//    every recording's tag read by the shared reader, on one thread and on worker threads as
//    the file-manager columns read them (the pane's four columns show no tag fields);
// 3. sorting by each column; then sorting by Type seven times, each from another order (by
//    Size, by Modified, by Name, reversed in turn), median [range] of wall and processor time;
// 4. a recursive fill of the 1,000-folder tree; Escape is posted to the list by another thread
//    50 ms in, as a key press would come: time from the press to the fill's end.
// Wall and processor time for each. Targets: first screen < 300 ms; complete with tags within
// 3x find; sort < 200 ms, sort by Type < 150 ms at any load (no anchor: the target is a time);
// abort < 100 ms.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "archive/sdi_explorer_view.h"
#include "archive/shell_list.h"
#include "archive/shell_tree.h"
#include "playback/recording_header.h"

#ifndef TALVO_SOURCE_DIR
#define TALVO_SOURCE_DIR "."
#endif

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
    void ShellError(const QString& text, const QString&) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    bool recurse = false;
};

int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double childrenCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Span {
    double wallMs = 0, cpuMs = 0;
};

Span runCommand(const std::string& command) {
    const double cpu0 = childrenCpuMs();
    const int64_t t0 = nowNs();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return {double(nowNs() - t0) / 1e6, childrenCpuMs() - cpu0};
}

std::string quoted(const QString& path) {
    return "'" + path.toStdString() + "'";
}

// Measures how long the GUI thread leaves a posted event waiting: a thread posts one every
// 5 ms and the receiver notes the delay.
class Stall : public QObject {
public:
    std::atomic<int64_t> worst{0};
    std::atomic<bool> running{false};
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        const int64_t delay = nowNs() - static_cast<Posted*>(e)->at;
        if (delay > worst) worst = delay;
        return true;
    }
    void start() {
        worst = 0;
        running = true;
        m_thread = std::thread([this] {
            while (running) {
                QCoreApplication::postEvent(this, new Posted(nowNs()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    double stop() {
        running = false;
        if (m_thread.joinable()) m_thread.join();
        QCoreApplication::processEvents();
        return double(worst) / 1e6;
    }

private:
    struct Posted : QEvent {
        explicit Posted(int64_t t) : QEvent(QEvent::User), at(t) {}
        int64_t at;
    };
    std::thread m_thread;
};

// The first paint of the list's viewport once a screen of rows is there.
class FirstScreen : public QObject {
public:
    CCJShellList* list = nullptr;
    int rows = 0;
    int64_t start = 0, at = -1;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && at < 0 && list->Model()->rowCount() >= rows)
            at = nowNs() - start;
        return false;
    }
};

// Every listed recording's tag, read by the shared reader as the file-manager columns read
// them: on `threads` worker threads (GNOME Files runs the module's reads on GLib's pool), each
// opening its files relative to their folder.
int readTags(const CShellListModel& model, unsigned threads) {
    const auto& items = model.items();
    std::atomic<int> tagged{0};
    std::atomic<size_t> next{0};
    auto work = [&] {
        QByteArray folder;
        int dirFd = -1;
        for (size_t i; (i = next.fetch_add(256)) < items.size();) {
            for (size_t j = i; j < std::min(items.size(), i + 256); ++j) {
                const ShellItem& it = items[j];
                if (it.folder) continue;
                const qsizetype slash = it.path.lastIndexOf('/');
                if (it.path.left(slash) != folder) {
                    if (dirFd >= 0) ::close(dirFd);
                    folder = it.path.left(slash);
                    dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                }
                RecordingHeader h;
                if (ExamineRecordingFile(dirFd, std::string(it.path.constData() + slash + 1), h) &&
                    h.hasTag)
                    ++tagged;
            }
        }
        if (dirFd >= 0) ::close(dirFd);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return tagged;
}

void print(const char* what, const Span& s, const char* note = "") {
    std::printf("%-28s %9.1f ms wall %9.1f ms cpu   %s\n", what, s.wallMs, s.cpuMs, note);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 100000, folders = 1000;
    QString keep;
    for (int i = 1, n = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--keep") && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else if (n++ == 0)
            count = std::atoi(argv[i]);
        else
            folders = std::atoi(argv[i]);
    }
    QTemporaryDir temp;
    const QString root = keep.isEmpty() ? temp.path() : QFileInfo(keep).absoluteFilePath();
    const QString flat = root + "/flat", deep = root + "/deep";
    const std::string maker = "/usr/bin/python3 " TALVO_SOURCE_DIR "/bench/make_recordings.py";
    if (!QFileInfo::exists(flat))
        runCommand(maker + " flat " + quoted(flat) + " " + std::to_string(count));
    if (!QFileInfo::exists(deep))
        runCommand(maker + " tree " + quoted(deep) + " " + std::to_string(folders));
    count = int(QDir(flat).entryList(QDir::Files).size());

    double load[3] = {};
    getloadavg(load, 3);
    std::printf("%d recordings in %s; %d folders in %s; load average %.2f %.2f %.2f, %u cores\n",
                count, qPrintable(flat), folders, qPrintable(deep), load[0], load[1], load[2],
                std::thread::hardware_concurrency());

    const std::string find =
        "find " + quoted(flat) + " -maxdepth 1 -printf '%f %s %T@\\n' > /dev/null";
    runCommand(find);  // the cache warmed as the list will find it
    const Span findSpan = runCommand(find);

    Host host;
    CArchiveView view;
    CCJShellList* list = view.GetShellList();
    CCJShellTree tree;
    list->SetHost(&host);
    list->SetTreeCtrl(&tree);
    tree.SetHost(&host);
    tree.SetListCtrl(list);
    tree.SetLocal(true, root);
    view.resize(900, 700);
    view.show();
    tree.Populate();
    QCoreApplication::processEvents();

    FirstScreen first;
    first.list = list;
    first.rows = list->viewport()->height() / list->verticalHeader()->defaultSectionSize();
    list->viewport()->installEventFilter(&first);
    Stall stall;
    stall.start();
    first.start = nowNs();
    double cpu0 = processCpuMs();
    tree.TunnelTree(flat);
    QCoreApplication::processEvents();
    const Span fill{double(nowNs() - first.start) / 1e6, processCpuMs() - cpu0};
    const double worstStall = stall.stop();
    list->viewport()->removeEventFilter(&first);
    const int rows = list->Model()->rowCount();
    const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency() / 2));
    int64_t t0 = nowNs();
    cpu0 = processCpuMs();
    const int taggedSerial = readTags(*list->Model(), 1);
    const Span tagsSerial{double(nowNs() - t0) / 1e6, processCpuMs() - cpu0};
    t0 = nowNs();
    cpu0 = processCpuMs();
    const int tagged = readTags(*list->Model(), threads);
    const Span tags{double(nowNs() - t0) / 1e6, processCpuMs() - cpu0};
    const Span complete{fill.wallMs + tags.wallMs, fill.cpuMs + tags.cpuMs};

    char note[160];
    print("find -printf", findSpan);
    std::snprintf(note, sizeof note, "(%d rows a screen; target < 300)", first.rows);
    print("first screen", {double(first.at) / 1e6, 0}, note);
    std::snprintf(note, sizeof note, "(%d rows; GUI waited at most %.1f ms)", rows, worstStall);
    print("complete fill", fill, note);
    std::snprintf(note, sizeof note, "(%d tagged)", taggedSerial);
    print("every tag read, 1 thread", tagsSerial, note);
    std::snprintf(note, sizeof note, "(%d tagged)", tagged);
    char what[64];
    std::snprintf(what, sizeof what, "every tag read, %u threads", threads);
    print(what, tags, note);
    std::snprintf(note, sizeof note, "(%.2fx find's wall time; target < 3x)",
                  complete.wallMs / findSpan.wallMs);
    print("complete with tags", complete, note);

    const char* names[] = {"Name", "Size", "Type", "Modified"};
    double worstSort = 0;
    for (int column = 0; column < 4; ++column)
        for (bool ascending : {true, false}) {
            const int64_t s0 = nowNs();
            cpu0 = processCpuMs();
            list->SortColumn(column, ascending);
            QCoreApplication::processEvents();
            const Span sort{double(nowNs() - s0) / 1e6, processCpuMs() - cpu0};
            if (sort.wallMs > worstSort) worstSort = sort.wallMs;
            char what[64];
            std::snprintf(what, sizeof what, "sort by %s %s", names[column],
                          ascending ? "up" : "down");
            print(what, sort, "(target < 200)");
        }

    // Sort by Type from orders it was not left in: each round first sorts by another column.
    std::vector<double> typeWall, typeCpu;
    for (int round = 0; round < 7; ++round) {
        const int from[] = {1, 3, 0};
        list->SortColumn(from[round % 3], round % 2 == 0);
        QCoreApplication::processEvents();
        const int64_t s0 = nowNs();
        cpu0 = processCpuMs();
        list->SortColumn(2, round % 2 != 0);
        QCoreApplication::processEvents();
        typeWall.push_back(double(nowNs() - s0) / 1e6);
        typeCpu.push_back(processCpuMs() - cpu0);
    }
    const auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.1f [%.1f-%.1f]", v[v.size() / 2], v.front(), v.back());
        return std::string(text);
    };
    getloadavg(load, 3);
    std::sort(typeWall.begin(), typeWall.end());
    const bool typeOk = typeWall.back() < 150;
    std::printf("sort by Type, 7 rounds: wall %s ms, cpu %s ms, load average %.2f %.2f %.2f "
                "(target < 150 ms: %s)\n",
                spread(typeWall).c_str(), spread(typeCpu).c_str(), load[0], load[1], load[2],
                typeOk ? "within" : "OVER");

    // The recursive fill of the tree of folders, Escape pressed 50 ms in.
    host.recurse = true;
    std::atomic<int64_t> pressedAt{0};
    // The keyboard device is made on this thread before the other thread makes a key event.
    QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    std::thread presser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pressedAt = nowNs();
        QCoreApplication::postEvent(
            list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    const int64_t r0 = nowNs();
    cpu0 = processCpuMs();
    tree.TunnelTree(deep);
    const int64_t end = nowNs();
    presser.join();
    QCoreApplication::processEvents();
    const bool aborted = list->Model()->rowCount() == 0;
    std::snprintf(note, sizeof note, "(%s after %.1f ms; target < 100)",
                  aborted ? "aborted" : "NOT aborted", double(pressedAt - r0) / 1e6);
    print("Escape to the fill's end",
          {aborted ? double(end - pressedAt) / 1e6 : -1, processCpuMs() - cpu0}, note);

    const bool ok = first.at >= 0 && double(first.at) / 1e6 < 300 &&
                    complete.wallMs < 3 * findSpan.wallMs && worstSort < 200 && typeOk && aborted &&
                    double(end - pressedAt) / 1e6 < 100;
    std::printf("%s\n", ok ? "within targets" : "OVER A TARGET");
    return ok ? 0 : 1;
}
