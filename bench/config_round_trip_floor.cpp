// The floor under talvoConfig's field reads and writes: the simulated unit answering the same
// command 20,000 times to a client that does nothing else (one frame, block until its reply,
// next). Run beside bench_config_groups, whose connect and Apply each make 20,000 such round
// trips.
//     build/release/bench/bench_config_round_trip_floor [--plain] [--count N]
// --plain starts the simulator without its frame trace and its per-datagram report (the session
// bench runs it with both).
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/process_times.h"
#include "platform/byte_order.h"
#include "platform/udp_socket.h"
#include "support/child_process.h"
#include "unitlink/cmd_frame.h"

namespace {

using bench::OwnCpuMs;
using bench::ProcessCpuMs;

using talvo::kCmdProbe;
using talvo::parseCmdHeader;
using talvo::sealCmdFrame;

struct Client {
    talvo::UdpSocket socket;
    uint16_t sequence = 0;
    uint32_t s1 = 0, s2 = 0;
    uint8_t reply[256] = {};

    // One exchange; false when no reply with this sequence came within a second.
    bool Exchange(uint16_t code, const uint8_t* payload, std::size_t n) {
        uint8_t frame[264] = {};
        std::memcpy(frame + 28, payload, n);
        talvo::putLe32(frame + 20, s1);
        talvo::putLe32(frame + 24, s2);
        ++sequence;
        sealCmdFrame({frame, 28 + n}, {.sequence = sequence, .code = code,
                                       .payloadLength = static_cast<uint16_t>(n)});
        socket.Send(frame, 28 + n);
        for (;;) {
            if (!socket.WaitReadable(1000)) return false;
            const long got = socket.Receive(reply, 255);
            if (got < 20) continue;
            const auto header = parseCmdHeader({reply, static_cast<std::size_t>(got)});
            if (header && header->sequence == sequence) return header->code == 4;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool plain = false;
    int count = 20000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--plain")) plain = true;
        if (!std::strcmp(argv[i], "--count") && i + 1 < argc) count = std::atoi(argv[++i]);
    }
    const std::string trace = "/tmp/config_floor_trace." + std::to_string(::getpid());
    std::vector<std::string> args = {"/usr/bin/python3", TALVO_SOURCE_DIR "/tools/unitsim/configsim.py",
                                     "--port", "0", "--password", "pw"};
    if (!plain) args.insert(args.end(), {"--trace", trace, "--report"});
    talvo::test::ChildProcess sim;
    if (!sim.Start(args)) return 1;
    const std::string line = sim.ReadLine();
    if (line.rfind("configsim port ", 0) != 0) return 1;
    Client c;
    if (!c.socket.Open("127.0.0.1", static_cast<uint16_t>(std::stoi(line.substr(15))), 0)) return 1;
    c.socket.Send(kCmdProbe.data(), kCmdProbe.size());
    if (!c.socket.WaitReadable(2000) || c.socket.Receive(c.reply, 255) <= 0) return 1;
    uint8_t password[20] = {'p', 'w'};
    if (!c.Exchange(51, password, sizeof password)) return 1;
    c.s1 = talvo::getLe32(c.reply + 20);
    c.s2 = talvo::getLe32(c.reply + 24);

    // The bench's fields: number 1000 + 2k, two bytes, channel 1.
    std::printf("%d round trips against configsim%s\n", count, plain ? " (no trace, no report)" : " (trace and report, as the session bench)");
    for (const int code : {56, 55}) {
        // The report lines pile up in the pipe unless read; the session bench's clock reads them.
        const auto t0 = std::chrono::steady_clock::now();
        const double own0 = OwnCpuMs(), sim0 = ProcessCpuMs(sim.Pid());
        for (int k = 0; k < count; ++k) {
            uint8_t payload[10] = {};
            const int field = 1000 + 2 * (k % 4000);
            talvo::putLe16(payload + 0, static_cast<uint16_t>(field));
            talvo::putLe16(payload + 2, static_cast<uint16_t>(field));
            talvo::putLe16(payload + 4, 2);
            talvo::putLe16(payload + 6, 1);
            payload[8] = 5;
            if (!c.Exchange(static_cast<uint16_t>(code), payload, code == 56 ? 10 : 8)) {
                std::printf("no reply to %d #%d\n", code, k);
                return 1;
            }
            while (!plain && sim.HasLine()) sim.ReadLine(0);
            pollfd p{sim.OutputFd(), POLLIN, 0};
            while (!plain && ::poll(&p, 1, 0) > 0) sim.ReadLine(1000);
        }
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("  command %d: wall %6.0f ms  cpu %6.0f ms  simulator cpu %6.0f ms\n", code,
                    wall, OwnCpuMs() - own0, ProcessCpuMs(sim.Pid()) - sim0);
    }
    sim.Stop();
    std::remove(trace.c_str());
    return 0;
}
