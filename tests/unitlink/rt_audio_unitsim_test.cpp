// The audio link against the simulated unit: the command link is driven by hand from a plain
// datagram socket (CONNECT, AUTH, CHANNELEXAM with port 0), the audio thread does the rest.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp_socket.h"
#include "support/child_process.h"
#include "unitlink/cmd_frame.h"
#include "unitlink/rt_audio_thread.h"
#include "unitlink/unit_link_services.h"

namespace {

bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return cond();
}

struct Sim {
    talvo::test::ChildProcess process;
    // Zero means not announced yet; start succeeds only when all three are known.
    uint16_t cmdPort = 0, audioPort = 0, controlPort = 0;

    // Port 0 lets the simulator take free ports, so runs do not clash. It prints the ones it got,
    // and this reads its output up to the ready line. An empty line counts as a failed start.
    bool start(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {
            "/usr/bin/python3", TALVO_SOURCE_DIR "/tools/unitsim/unitsim.py",
            "--cmd-port",       "0",
            "--audio-port",     "0"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!process.Start(argv)) return false;
        for (;;) {
            const std::string line = process.ReadLine();
            if (line.empty()) return false;
            if (line.rfind("UNITSIM ready", 0) == 0) return cmdPort && audioPort && controlPort;
            // Each line before the ready line has to carry "port=". The 5 skips that text, and
            // stoi stops at the first character that is no digit, so "UNITSIM cmd port=4001" sets
            // cmdPort to 4001.
            const auto port = static_cast<uint16_t>(std::stoi(line.substr(line.find("port=") + 5)));
            if (line.rfind("UNITSIM cmd ", 0) == 0) cmdPort = port;
            if (line.rfind("UNITSIM audio ", 0) == 0) audioPort = port;
            if (line.rfind("UNITSIM control ", 0) == 0) controlPort = port;
        }
    }

    // "stats" on the control port, as key -> value.
    std::map<std::string, long> stats() const {
        // Stays empty when the connection or the send fails. The test reads it with at(), which
        // throws on a missing key, so a lost answer fails the test instead of passing as 0.
        std::map<std::string, long> values;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(controlPort);
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::send(fd, "stats\n", 6, MSG_NOSIGNAL) == 6) {
            // Read byte by byte up to the newline, so it does not matter how the answer is split
            // on the stream.
            char c;
            while (::recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
        }
        ::close(fd);
        std::istringstream words(answer);
        std::string word;
        while (words >> word) {
            // Words without '=' are skipped; "streaming=1" becomes the key streaming with the
            // value 1.
            const auto eq = word.find('=');
            if (eq != std::string::npos)
                values[word.substr(0, eq)] = std::stol(word.substr(eq + 1));
        }
        return values;
    }
};

// Sends a request and waits for the reply with its sequence.
bool request(talvo::UdpSocket& cmd, uint16_t seq, uint16_t code, uint16_t p1, uint32_t p2,
             const uint8_t* payload = nullptr, size_t size = 0) {
    const auto frame = talvo::buildCmdRequest(seq, code, p1, p2, payload, size);
    if (cmd.Send(frame.data(), frame.size()) != static_cast<long>(frame.size())) return false;
    // Sequence 0 marks a request whose reply is not waited for; the test sends AUTH this way.
    if (seq == 0) return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint8_t buf[2048];
    while (std::chrono::steady_clock::now() < end) {
        // Waits in short steps, so the 5 s limit is checked again even when nothing arrives. The
        // request is sent once and not repeated.
        cmd.WaitReadable(100);
        const long n = cmd.Receive(buf, sizeof buf);
        if (n <= 0) continue;
        auto reply = talvo::decodeCmdFrame(buf, static_cast<size_t>(n));
        // Both the sequence and the code must match; other frames, and those that do not decode,
        // are dropped and the wait goes on.
        if (reply && reply->sequence == seq && reply->code == talvo::CMD_STATUS_QUERY) return true;
    }
    return false;
}

}  // namespace

TEST(RTAudioUnitSim, ListenedChannelStreamsIntoTheRingWhileKeepAlivesFlow) {
    struct Case {
        const char* coding;
        int codingValue;
        // In bytes of 16-bit samples: 1280 is 640 samples, 1440 is 720 and 1152 is 576.
        int64_t outputPerFrame;  // MP3 without a decoder installed: silence of the same length
    };
    // The coding is a start option of the simulator, so each case gets its own process, audio
    // thread and command socket.
    for (const Case c : {Case{"pcm", 0, 1280}, Case{"melp", 1, 1440}, Case{"mp3", 4, 1152}}) {
        SCOPED_TRACE(c.coding);
        Sim sim;
        // 259 is the first firmware number above 258, from where CHANNELEXAM may carry port 0.
        ASSERT_TRUE(sim.start({"--firmware", "259", "--audio-coding", c.coding,
                               "--frames-per-datagram", "2", "--tone-amp", "8000"}));
        CMySocketInit init;
        init.Startup();
        CRTAudioThead audio;
        ASSERT_TRUE(audio.StartThread());
        const RTAudioTarget target{0, sim.audioPort, QStringLiteral("127.0.0.1")};
        audio.PostConnect(&target);
        ASSERT_TRUE(waitFor([&] { return audio.Socket().IsConnected(); }));

        talvo::UdpSocket cmd;
        ASSERT_TRUE(cmd.Open("127.0.0.1", sim.cmdPort, 0));
        ASSERT_TRUE(request(cmd, 1, talvo::CMD_CONNECT, 0, 0));
        const auto auth = talvo::makeAuthPayload("", "");
        ASSERT_TRUE(request(cmd, 0, talvo::CMD_AUTH, 0, 0, auth.data(), auth.size()));
        // Channel 2 (0-based 1), no bitrate code, port 0: the unit learns where from keep-alives.
        ASSERT_TRUE(request(cmd, 2, talvo::CMD_CHANNELEXAM, 1, 1));
        // The unit was given no port, so audio can start only after the first keep-alive has shown
        // it the socket's address.
        audio.Socket().SetListening(true);

        ASSERT_TRUE(waitFor([&] { return audio.Socket().GetBufferedBytes() > 0; }));
        // The ring must hold whole decoded frames: a datagram of two MELP frames adds 2 x 1440 =
        // 2880 bytes, and a remainder would mean a frame was cut.
        EXPECT_EQ(audio.Socket().GetBufferedBytes() % c.outputPerFrame, 0);
        EXPECT_EQ(audio.Socket().GetSampleRate(), 8000);
        EXPECT_EQ(audio.Socket().GetCoding(), c.codingValue);
        // Loudness is checked for PCM alone, as MP3 may come out as silence. The bytes found above
        // are a multiple of 1280, so a full frame is there to read.
        if (c.codingValue == 0) {
            std::vector<int16_t> pcm(640);
            audio.Socket().ReadAudio(0, reinterpret_cast<uint8_t*>(pcm.data()), 1280);
            int16_t peak = 0;
            for (int16_t s : pcm) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
            // Half of the 8000 asked for with --tone-amp, which leaves room for a peak that falls
            // between samples.
            EXPECT_GT(peak, 4000);  // the channel's tone
        }

        const auto stats = sim.stats();
        EXPECT_GE(stats.at("keepalive_rx"), 1);
        EXPECT_EQ(stats.at("keepalive_rejected"), 0);
        EXPECT_EQ(stats.at("streaming"), 1);
        // The request named channel 1 counted from 0; the simulator counts from 1.
        EXPECT_EQ(stats.at("listen_channel"), 2);
        audio.PostStop();
        EXPECT_TRUE(audio.Join(3000));
    }
}
