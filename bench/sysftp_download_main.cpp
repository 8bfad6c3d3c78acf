// Downloads one file over the system FTP path as its download worker does (4096-byte blocks,
// 128 KB read-ahead, written to a file) and prints the bytes, seconds and MB/s; with --first it
// prints only the milliseconds from the start to the first block (a play's start).
// bench/compare_sysftp.sh runs it beside curl against the same server.
//
//   bench_sysftp_download <host> <port> <user> <password> <remote> [local|--first]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/inet.h"

using namespace talvo::inet;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::printf("bench_sysftp_download needs a server; run bench/compare_sysftp.sh\n");
        return 0;
    }
    const bool first = argc > 6 && std::strcmp(argv[6], "--first") == 0;
    const char* local = argc > 6 && !first ? argv[6] : "/dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    InetSession session;
    for (int option : {kOptConnectTimeout, kOptReceiveTimeout, kOptDataReceiveTimeout})
        session.SetOption(option, 10000);
    InetError e;
    auto conn = session.OpenFtp(argv[1], std::atoi(argv[2]), argv[3], argv[4], true, &e);
    if (!conn) {
        std::fprintf(stderr, "connect: %s", e.message.c_str());
        return 1;
    }
    auto file = conn->OpenFile(argv[5], false, &e);
    if (!file) {
        std::fprintf(stderr, "open: %s%s", e.message.c_str(), conn->LastResponse().c_str());
        return 1;
    }
    file->SetReadBufferSize(131072);
    // As the download worker does: a 128 KB buffer of our own (glibc ignores the size without one).
    static char writeBuffer[1 << 17];
    FILE* out = std::fopen(local, "wb");
    if (!out) return 1;
    std::setvbuf(out, writeBuffer, _IOFBF, sizeof writeBuffer);
    uint8_t block[4096];
    int64_t done = 0;
    for (int64_t n = 4096; n == 4096;) {
        n = file->Read(block, 4096, &e);
        if (n < 0) {
            std::fprintf(stderr, "read: %s", e.message.c_str());
            return 1;
        }
        if (first) {
            std::printf("%.1f\n", std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - t0)
                                      .count());
            return 0;
        }
        if (std::fwrite(block, 1, size_t(n), out) != size_t(n)) return 1;
        done += n;
    }
    std::fclose(out);
    file->Close();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%lld bytes in %.3f s: %.1f MB/s\n", static_cast<long long>(done), s,
                double(done) / s / 1e6);
    return 0;
}
