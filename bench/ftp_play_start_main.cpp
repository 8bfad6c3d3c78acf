// The start of a play from FTP: milliseconds from the program's start to the first 4096-byte
// block of a recording delivered by the FTP play reader (thread start, logon, folder change,
// open, first read), as the playback engine's FTP source asks for it. bench/compare_sysftp.sh
// runs it against vsftpd on loopback.
//
//   bench_ftp_play_start <host> <port> <user> <password> <remote path>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

#include "ftp/ftp_play_thread.h"

int main(int argc, char** argv) {
    const auto t0 = std::chrono::steady_clock::now();
    if (argc < 6) {
        std::printf("bench_ftp_play_start needs a server; run bench/compare_sysftp.sh\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    CFtpPlayThread reader;
    reader.m_strHost = QString::fromLocal8Bit(argv[1]);
    reader.m_nPort = QString::fromLocal8Bit(argv[2]).toInt();
    reader.m_strUser = QString::fromLocal8Bit(argv[3]);
    reader.m_strPassword = QString::fromLocal8Bit(argv[4]);
    reader.m_strRemote = QString::fromLocal8Bit(argv[5]);
    reader.m_bPassive = true;
    reader.m_nTimeout = 5000;
    if (!reader.Start(QThread::HighPriority) || !reader.RequestOpen() ||
        !reader.WaitOpened(10000)) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    uint8_t block[4096];
    const int64_t n = reader.ReadBlock(block, sizeof block, 10000);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    reader.RequestClose();
    reader.Join(10000);
    if (n <= 0) {
        std::fprintf(stderr, "read failed\n");
        return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
}
