// What a unit sends on its command link once connected: event packets (time, information,
// channel states, call-log records, configuration changes) and replies. The input is a byte
// choosing the channel count, then a run of datagrams, each led by a byte: bits 0-6 give its
// length in 2-byte steps (127: the rest of the input); bit 7 turns a "$CMD" frame into a reply to
// the outstanding command with a good CRC, so that the fuzzer gets past the CRC check.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/byte_order.h"
#include "platform/socket_watch.h"
#include "unitlink/cmd_frame.h"
#include "unitlink/my_cmd_socket.h"
#include "unitlink/my_trafic_socket.h"
#include "unitlink/unit_link_services.h"

namespace {

using namespace talvo;

// The unit's side: a loopback socket the link sends its requests to; they are thrown away.
struct Peer {
    int fd = -1;
    uint16_t port = 0;
    Peer() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            std::abort();
        port = ntohs(addr.sin_port);
    }
    void Drain() const {
        uint8_t buffer[2048];
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
};

struct Host : IUnitLinkHost {};

// An idle socket watched for the whole run: the process's receive thread and this thread's
// inbox then live from the first input to the last, instead of being made and joined (a
// gathering wait each) for every input.
struct KeepReceiving {
    Peer idle;
    DatagramWatch watch{idle.fd, [](const uint8_t*, long, int) {}};
};

struct World {
    std::unique_ptr<QCoreApplication> app;
    CMySocketInit init;
    Host host;
    Peer peer;
    std::unique_ptr<KeepReceiving> keep;
};

World* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    world = new World;
    world->app = std::make_unique<QCoreApplication>(*argc, *argv);
    if (world->init.Startup() != 0) std::abort();
    world->keep = std::make_unique<KeepReceiving>();
    SetUnitLinkHost(&world->host);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    CMyCmdSocket socket;
    if (socket.Connect(0, QStringLiteral("127.0.0.1"), world->peer.port, {}, {}) != 0) return 0;
    socket.SetChannelCount(1 + in.TakeByte() % kUnitMaxChannels);
    if (socket.SendCmd() != 0) return 0;
    std::vector<uint8_t> datagram;
    while (in.size) {
        const uint8_t lead = in.TakeByte();
        const size_t steps = lead & 0x7F;
        const size_t length = std::min(in.size, steps == 0x7F ? in.size : steps * 2);
        datagram.assign(in.data, in.data + length);
        in.data += datagram.size();
        in.size -= datagram.size();
        // Bit 7: a "$CMD" frame made to match the outstanding command, CRC sealed.
        if ((lead & 0x80) && datagram.size() >= CmdHeader::kSize &&
            std::memcmp(datagram.data(), "$CMD", 4) == 0) {
            putLe16(datagram.data() + 4, static_cast<uint16_t>(datagram.size()));
            putLe16(datagram.data() + 8, socket.GetSequence());
            putLe16(datagram.data() + 6, 0);
            putLe16(datagram.data() + 6, CmdFrameCrc(datagram.data(), datagram.size()));
        }
        socket.HandleDatagram(datagram.data(), static_cast<int>(datagram.size()));
        uint8_t record[kUnitLogRecordSize];
        for (int channel = 0; channel < kUnitMaxChannels; ++channel)
            while (socket.GetNextLogRecord(channel, record)) {
            }
        (void)socket.GetUnitClock();
    }
    socket.Disconnect(false);
    world->peer.Drain();
    QCoreApplication::processEvents();
    return 0;
}
