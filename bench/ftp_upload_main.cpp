// Uploads one file with the program's own upload worker: the own FTP client ("own") or the system
// FTP path ("system"), with its progress window (offscreen) and status messages, as the transfer
// manager and the FTP browser run it. Prints the bytes, seconds and MB/s. With --cancel-after MS
// the worker is cancelled that long after it said "Uploading", and the milliseconds from Cancel
// to its done message are printed instead. bench/compare_ftp.sh runs it beside curl.
//
//   bench_ftp_upload own|system <host> <port> <user> <password> <local> <remote>
//                    [--cancel-after MS]

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ftp/ftp_upload_thread.h"
#include "ftp/upload_thread.h"

int main(int argc, char** argv) {
    if (argc < 8) {
        std::printf("bench_ftp_upload needs a server; run bench/compare_ftp.sh\n");
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool own = std::strcmp(argv[1], "own") == 0;
    const int cancelAfterMs =
        argc > 9 && std::strcmp(argv[8], "--cancel-after") == 0 ? std::atoi(argv[9]) : -1;

    std::unique_ptr<CTransferThread> worker;
    if (own)
        worker = std::make_unique<CFtpUploadThread>();
    else
        worker = std::make_unique<CUploadThread>();
    talvo::MessageReceiver owner;
    bool done = false;
    QElapsedTimer cancelClock;
    for (uint32_t id : {UM_FTP_UPLOAD_DONE, UM_UPLOAD_DONE})
        owner.map().on(id, [&](talvo::Message&) { done = true; });
    owner.map().on(UM_TRANSFER_STATUS, [&](talvo::Message& m) {
        const QString* text = m.payload.get<QString>();
        if (cancelAfterMs < 0 || !text || *text != QLatin1String("Uploading")) return;
        QTimer::singleShot(cancelAfterMs, [&] {
            cancelClock.start();
            worker->KillEvent()->set();
        });
    });
    worker->SetOwner(owner.target());
    worker->m_strHost = QString::fromLocal8Bit(argv[2]);
    worker->m_nPort = std::atoi(argv[3]);
    worker->m_strUser = QString::fromLocal8Bit(argv[4]);
    worker->m_strPassword = QString::fromLocal8Bit(argv[5]);
    worker->m_strLocal = QString::fromLocal8Bit(argv[6]);
    worker->m_strRemote = QString::fromLocal8Bit(argv[7]);
    worker->m_bPassive = true;
    worker->m_nTimeout = 10000;

    QElapsedTimer clock;
    clock.start();
    if (!worker->ResumeThread()) return 1;
    // Not exec() and quit(): a quit that comes inside a nested loop would be lost.
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double s = double(clock.nsecsElapsed()) / 1e9;
    const double cancelMs = cancelClock.isValid() ? double(cancelClock.nsecsElapsed()) / 1e6 : -1;
    worker->KillThread();
    if (!done) return 1;
    if (cancelAfterMs >= 0) {
        if (!worker->Cancelled()) {
            std::fprintf(stderr, "not cancelled: %s\n", qPrintable(worker->GetResultText()));
            return 1;
        }
        std::printf("%.1f\n", cancelMs);
        return 0;
    }
    if (worker->Failed() || worker->Cancelled()) {
        std::fprintf(stderr, "upload: %s\n", qPrintable(worker->GetResultText()));
        return 1;
    }
    const int64_t size = QFileInfo(worker->m_strLocal).size();
    std::printf("%lld bytes in %.3f s: %.1f MB/s\n", static_cast<long long>(size), s,
                double(size) / s / 1e6);
    return 0;
}
