// Many unit links in one process: the system threads do not grow with the number of units, the
// GUI thread's event loop polls one descriptor for all command sockets, and every unit's audio
// still reaches its own ring and its keep-alives still go, with all audio sockets on one thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "link_fixture.h"
#include "platform/socket_watch.h"
#include "unitlink/unit_connection.h"

using namespace talvo;
using namespace talvo::test;

namespace {

int threadsOfProcess() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists();
    return n;
}

std::vector<uint8_t> pcmFrame(int16_t value) {
    std::vector<uint8_t> f = {0x36, 0x67, 0x40, 0x1F, 0, 0, 0, 0};  // 8000 Hz, PCM
    for (int i = 0; i < 640; ++i) {
        f.push_back(static_cast<uint8_t>(value));
        f.push_back(static_cast<uint8_t>(value >> 8));
    }
    return f;
}

struct UnitPeers {
    UdpPeer cmd, audio;
};

}  // namespace

TEST(UnitLinkScale, ThreadsStayFlatAndEveryUnitKeepsItsOwnAudio) {
    constexpr int kUnits = 24;
    CMySocketInit init;
    init.Startup();
    FakeLinkHost host;
    SetUnitLinkHost(&host);
    std::vector<std::unique_ptr<UnitPeers>> peers;
    for (int i = 0; i < kUnits; ++i) {
        peers.push_back(std::make_unique<UnitPeers>());
        UnitLinkProfile p;
        p.host = "127.0.0.1";
        p.cmdPort = peers.back()->cmd.port();
        p.audioPort = peers.back()->audio.port();
        host.profiles.push_back(p);
    }
    std::vector<std::unique_ptr<CUnitConnection>> links;
    auto connect = [&](int i) {
        links.push_back(std::make_unique<CUnitConnection>());
        ASSERT_EQ(links.back()->Connect(i), 0);
        ASSERT_TRUE(pumpUntil([&] { return links.back()->IsAudioConnected(); }));
    };
    connect(0);
    links[0]->SetAudioListening(true);  // the keep-alive timer's thread exists from here
    bool got = false;
    peers[0]->audio.receive(3000, &got);
    ASSERT_TRUE(got);
    const int withOne = threadsOfProcess();
    for (int i = 1; i < kUnits; ++i) connect(i);
    EXPECT_EQ(threadsOfProcess(), withOne);
    EXPECT_EQ(SocketWatch::threadDescriptors(), 1);

    for (int i = 0; i < kUnits; ++i) {
        links[size_t(i)]->SetAudioListening(true);
        const auto port = static_cast<uint16_t>(links[size_t(i)]->GetAudioLocalPort());
        ASSERT_TRUE(peers[size_t(i)]->audio.sendTo(port, pcmFrame(int16_t(100 + i))));
    }
    for (int i = 0; i < kUnits; ++i) {
        SCOPED_TRACE(i);
        CRTAudioThead* audio = links[size_t(i)]->GetAudioThread();
        ASSERT_NE(audio, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return audio->Socket().GetBufferedBytes() == 1280; }));
        std::vector<int16_t> pcm(640);
        links[size_t(i)]->ReadAudio(0, reinterpret_cast<uint8_t*>(pcm.data()), 1280);
        EXPECT_EQ(pcm.front(), 100 + i);
        EXPECT_EQ(pcm.back(), 100 + i);
        // The listened unit hears a keep-alive from its own audio socket.
        uint16_t from = 0;
        const auto keepAlive = peers[size_t(i)]->audio.receive(3000, &got, &from);
        ASSERT_TRUE(got);
        EXPECT_EQ(keepAlive, (std::vector<uint8_t>{0x55, 0xAA}));
        EXPECT_EQ(from, links[size_t(i)]->GetAudioLocalPort());
    }
    EXPECT_EQ(threadsOfProcess(), withOne);

    links.clear();
    EXPECT_EQ(SocketWatch::threadDescriptors(), 0);
    SetUnitLinkHost(nullptr);
}
