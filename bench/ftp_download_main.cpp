// Downloads one file with the own FTP client (passive, progress kept as in a worker) and prints
// the bytes, seconds and MB/s. bench/compare_ftp.sh runs it beside curl against the same server.
//
//   bench_ftp_download <host> <port> <user> <password> <remote> [local]

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>

#include "controls/progress_dlg.h"
#include "ftp/ftp_client.h"
#include "ftp/own_client_thread.h"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::printf("bench_ftp_download needs a server; run bench/compare_ftp.sh\n");
        return 0;
    }
    const char* local = argc > 6 ? argv[6] : "/dev/null";
    QCoreApplication app(argc, argv);  // as in the program, the progress pumps this thread's events
    CFTPclient ftp;
    CProgressDlg progress;
    ftp.SetTimeout(10000);
    ftp.SetProgressCallback(ProgressOnDialog(progress));
    if (!ftp.Logon(argv[1], std::atoi(argv[2]), argv[3], argv[4], "", "", "", "", 0, 0)) {
        std::fprintf(stderr, "logon: %s\n", ftp.m_strReply.toUtf8().constData());
        return 1;
    }
    ftp.SendCommand("TYPE I");
    const int64_t size = ftp.GetFileSize(argv[5]);
    const auto t0 = std::chrono::steady_clock::now();
    if (!ftp.TransferFile(argv[5], local, true, true, size, false)) {
        std::fprintf(stderr, "transfer: %s\n", ftp.m_strReply.toUtf8().constData());
        return 1;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ftp.Logoff();
    std::printf("%lld bytes in %.3f s: %.1f MB/s\n", static_cast<long long>(size), s,
                static_cast<double>(size) / s / 1e6);
    return 0;
}
