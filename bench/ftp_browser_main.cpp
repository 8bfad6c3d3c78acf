// The FTP browser's listing of a big remote folder, in the real main frame (offscreen): opens a
// session to an FTP address, which lists the folder once, lists it `count` - 1 times more with the
// Refresh command, and prints per Refresh the time to the first rows on screen and to the end,
// and the longest pause of the window's event loop while they ran. bench/compare_ftp_browser.sh sets whole runs of it
// against curl --list-only on the same folder.
//
//   bench_ftp_browser HOST PORT USER PASSWORD FOLDER COUNT [--no-pulse]
//   bench_ftp_browser HOST PORT USER PASSWORD FOLDER 0 --recursive CANCEL_MS
// The second form lists FOLDER with "Recursive Folders" on, presses Cancel (the frame's command)
// CANCEL_MS in, and prints the longest pause of the window while the listing ran, the time from
// Cancel to the listing's end, and the time from Cancel to the end of a plain listing of the
// same folder started at once after it (the session free again).
// --no-pulse leaves the window's pulse timer out, for runs whose processor time is set against
// curl's: its 200 wake-ups a second are the bench's, not the browser's.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/ftp_browser.h"
#include "mainwnd/ftp_list_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "platform/setting_keys.h"

namespace {

class Host : public IFrameHost {
public:
    QString GetAppTitle() override { return "bench"; }
    std::vector<FrameUnitProfile> GetUnitProfiles() override { return {}; }
    int GetSetting(std::string_view key) override {
        const auto it = values.find(std::string(key));
        return it == values.end() ? 0 : it->second;
    }
    void SetSetting(std::string_view key, int v) override { values[std::string(key)] = v; }
    void MessageBox(const QString& text, const QString&, uint32_t, std::function<void()>) override {
        std::fprintf(stderr, "box: %s\n", text.toUtf8().constData());
    }
    std::map<std::string, int> values{{SettingKey::ShowFolder, 1},
                                      {SettingKey::DefaultRetries, 1},
                                      {SettingKey::ConnectionTimeout, 30},
                                      {SettingKey::DefaultUsePASVMode, 1},
                                      {SettingKey::ViewStyle, 59411}};
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD FOLDER COUNT\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    Host host;
    CMainFrame frame(&host);
    if (frame.OnCreate() != 0) return 1;
    frame.resize(1024, 768);
    frame.show();
    CFtpBrowser* browser = frame.Transfers().FtpBrowser();
    const int count = std::atoi(argv[6]);
    const bool noPulse = argc >= 8 && std::string(argv[7]) == "--no-pulse";
    const QString url = QStringLiteral("ftp://%1:%2/").arg(argv[1], argv[2]);

    // The window's pulse: the longest gap between ticks of a 5 ms timer while listings run.
    QElapsedTimer pulse;
    double longestPause = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (pulse.isValid()) longestPause = std::max(longestPause, pulse.nsecsElapsed() / 1e6);
        pulse.restart();
    });

    std::vector<double> firstRows, total;
    int done = 0;
    QElapsedTimer clock;
    bool firstSeen = false;
    int entries = 0;
    const auto start = [&] {
        firstSeen = false;
        clock.restart();
        frame.OnCommand(ID_FILE_LIST_REFRESH);
    };
    QObject::connect(browser->List()->Model(), &QAbstractItemModel::rowsInserted, [&] {
        if (!firstSeen && browser->IsListing()) {
            firstSeen = true;
            firstRows.push_back(clock.nsecsElapsed() / 1e6);
        }
    });
    bool opened = false;
    browser->idle = [&] {
        if (!opened) {
            // The session is there and its folder listed once: the measured listings begin.
            if (!browser->IsFtpConnected()) {
                std::fprintf(stderr, "no connection\n");
                app.exit(1);
                return;
            }
            opened = true;
            // The listing the session opens with is the first of the count, so that this side
            // lists the folder as many times as the anchor does.
            if (++done >= count) {
                app.exit(0);
                return;
            }
            QTimer::singleShot(0, [&] {
                if (!noPulse) ticker.start();
                start();
            });
            return;
        }
        if (browser->IsListing()) return;
        total.push_back(clock.nsecsElapsed() / 1e6);
        entries = browser->List()->Model()->Count();
        if (++done >= count) {
            ticker.stop();
            app.exit(0);
            return;
        }
        QTimer::singleShot(0, start);
    };
    frame.Transfers().OpenFtpSession(-1, url + QString::fromUtf8(argv[5]), QString::fromUtf8(argv[3]),
                         QString::fromUtf8(argv[4]));
    if (count <= 0 && argc >= 9 && std::string(argv[7]) == "--recursive") {
        const int cancelMs = std::atoi(argv[8]);
        int phase = 0;  // 0 opening, 1 recursive listing, 2 the plain listing after Cancel
        QElapsedTimer sinceCancel;
        double cancelToEnd = -1, cancelToNext = -1;
        int listedBeforeCancel = 0;
        browser->idle = [&] {
            if (phase == 0) {
                if (!browser->IsFtpConnected()) {
                    std::fprintf(stderr, "no connection\n");
                    app.exit(1);
                    return;
                }
                phase = 1;
                host.values[SettingKey::RecurceDir] = 1;
                QTimer::singleShot(0, [&] {
                    ticker.start();
                    frame.OnCommand(ID_FILE_LIST_REFRESH);
                    QTimer::singleShot(cancelMs, [&] {
                        listedBeforeCancel = browser->List()->Model()->Count();
                        sinceCancel.start();
                        frame.OnCommand(ID_FILE_LIST_CANCEL);
                    });
                });
                return;
            }
            if (browser->IsListing()) return;
            if (phase == 1) {
                cancelToEnd = sinceCancel.isValid() ? sinceCancel.nsecsElapsed() / 1e6 : -1;
                phase = 2;
                host.values[SettingKey::RecurceDir] = 0;
                QTimer::singleShot(0, [&] { frame.OnCommand(ID_FILE_LIST_REFRESH); });
                return;
            }
            cancelToNext = sinceCancel.nsecsElapsed() / 1e6;
            ticker.stop();
            app.exit(0);
        };
        frame.Transfers().OpenFtpSession(-1, url + QString::fromUtf8(argv[5]), QString::fromUtf8(argv[3]),
                             QString::fromUtf8(argv[4]));
        const int rc = app.exec();
        const bool ok = longestPause <= 100 && cancelToEnd >= 0 && cancelToEnd <= 200;
        std::printf("recursive listing, Cancel after %d ms (%d rows by then): longest pause of the "
                    "window %.1f ms (target <= 100), Cancel to the listing's end %.1f ms (target "
                    "<= 200), Cancel to a plain listing of the folder done %.1f ms; %s\n",
                    cancelMs, listedBeforeCancel, longestPause, cancelToEnd, cancelToNext,
                    ok ? "within targets" : "OVER A TARGET");
        return rc != 0 ? rc : ok ? 0 : 1;
    }
    if (count <= 0) {
        browser->idle = [&] { app.exit(browser->IsFtpConnected() ? 0 : 1); };
        return app.exec();
    }
    const int rc = app.exec();
    std::fprintf(stderr,
                 "%d listings of %d entries: first rows %.1f ms (median, max %.1f), whole %.1f ms "
                 "(median, max %.1f), longest pause of the window %.1f ms\n",
                 int(total.size()), entries, median(firstRows),
                 firstRows.empty() ? 0.0 : *std::max_element(firstRows.begin(), firstRows.end()),
                 median(total), total.empty() ? 0.0 : *std::max_element(total.begin(), total.end()),
                 longestPause);
    return rc;
}
