// Runs the flashing sequence without the wizard: identify, update from an image, reboot.
// Exit codes: 0 done, 1 the unit or the image failed (the reason is printed), 2 a malformed
// command line, 128 + the signal when SIGTERM or SIGINT cut the work short.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "flasher/flasher_link.h"
#include "platform/terminate_signal.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The link's log on standard output, a whole line at a time so that the progress lines on
// standard error never land inside one; the unit's CR LF become LF.
class ConsoleOwner : public talvo::flasher::IFlasherOwner {
public:
    talvo::flasher::CFlasherLink* link = nullptr;
    std::string host;

    ~ConsoleOwner() override { FlushLine(); }

    void AppendLog(std::string_view text) override {
        // A command frame that answered nothing is not text: it would print as junk.
        if (text.substr(0, 4) == "$CMD") return;
        for (const char c : text) {
            if (c == '\n') {
                std::printf("%s\n", line_.c_str());
                line_.clear();
            } else if (c == '\t' || static_cast<unsigned char>(c) >= 0x20) {
                line_ += c;
            }
        }
        std::fflush(stdout);
    }
    void SetProgress(int value) override { std::fprintf(stderr, "progress %d%%\n", value); }
    void MarkFailed() override {}
    void ShowError(const std::string& text) override {
        FlushLine();
        std::string shown;
        for (const char c : text)
            if (c != '\r') shown += c;
        std::fprintf(stderr, "ERROR: %s\n", shown.c_str());
    }
    // A signal ends the polling loop; the link then reports failure and cleans up.
    bool PumpMessages() override { return talvo::terminateSignal() == 0; }
    void ConnectForOperation() override { link->Start(host); }

    void FlushLine() {
        if (line_.empty()) return;
        std::printf("%s\n", line_.c_str());
        line_.clear();
        std::fflush(stdout);
    }

private:
    std::string line_;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: flasher_cli --host <unit> [--port <unit port>] [--local-port <port>]\n"
                 "                   [--image <file.img>] [--reboot]\n"
                 "                   [--handshake <hex>] [--crc-init <hex>] [--resends <n>]\n");
}

// The whole text as a number of the base within [low, high]; nothing for anything else.
std::optional<uint64_t> ParseNumber(const char* text, int base, uint64_t low, uint64_t high) {
    if (!text || !*text || *text == '-' || *text == '+' || *text == ' ') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, base);
    if (errno != 0 || *end != '\0' || v < low || v > high) return std::nullopt;
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    talvo::flasher::FlasherSettings settings;
    ConsoleOwner owner;
    std::string image;
    bool reboot = false;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // A value that is missing or malformed ends the program before anything is sent.
        auto number = [&](int base, uint64_t low, uint64_t high,
                          const char* what) -> std::optional<uint64_t> {
            const char* text = value();
            if (!text) {
                std::fprintf(stderr, "flasher_cli: %s needs a value\n", option);
                return std::nullopt;
            }
            auto v = ParseNumber(text, base, low, high);
            if (!v) std::fprintf(stderr, "flasher_cli: %s: \"%s\" is not %s\n", option, text, what);
            return v;
        };
        std::optional<uint64_t> v;
        if (!std::strcmp(option, "--host")) {
            const char* text = value();
            if (!text || !*text) {
                std::fprintf(stderr, "flasher_cli: --host needs a value\n");
                return kExitUsage;
            }
            owner.host = text;
        } else if (!std::strcmp(option, "--port")) {
            if (!(v = number(10, 1, 65535, "a port number (1-65535)"))) return kExitUsage;
            settings.unitPort = static_cast<uint16_t>(*v);
        } else if (!std::strcmp(option, "--local-port")) {
            if (!(v = number(10, 0, 65535, "a port number (0-65535, 0: any free port)")))
                return kExitUsage;
            settings.localPort = static_cast<uint16_t>(*v);
        } else if (!std::strcmp(option, "--image")) {
            const char* text = value();
            if (!text || !*text) {
                std::fprintf(stderr, "flasher_cli: --image needs a value\n");
                return kExitUsage;
            }
            image = text;
        } else if (!std::strcmp(option, "--reboot")) {
            reboot = true;
        } else if (!std::strcmp(option, "--handshake")) {
            if (!(v = number(16, 0, 0xFFFF, "a hexadecimal word (0-FFFF)"))) return kExitUsage;
            settings.handshakeAnswer = static_cast<uint16_t>(*v);
        } else if (!std::strcmp(option, "--crc-init")) {
            if (!(v = number(16, 0, 0xFFFFFFFF, "a hexadecimal value (0-FFFFFFFF)")))
                return kExitUsage;
            settings.imageCrcInit = static_cast<uint32_t>(*v);
        } else if (!std::strcmp(option, "--resends")) {
            if (!(v = number(10, 0, talvo::flasher::kMaxReplyResends, "a count (0-100)")))
                return kExitUsage;
            settings.replyResends = static_cast<int>(*v);
        } else {
            Usage();
            return kExitUsage;
        }
    }
    if (owner.host.empty()) {
        Usage();
        return kExitUsage;
    }
    talvo::installTerminateSignals();
    int rc = kExitOk;
    {
        talvo::flasher::CFlasherLink link(&owner, settings);
        owner.link = &link;
        link.Start(owner.host);
        if (!link.IsIdentified() || (!image.empty() && !link.OpenImage(image)) ||
            (reboot && !link.Reboot()))
            rc = kExitFailed;
        if (rc != kExitOk && link.UnmatchedHandshake() >= 0) {
            owner.FlushLine();
            std::fprintf(stderr,
                         "flasher_cli: no reply matched the handshake answer %04X (the unit "
                         "answered %04X); a real unit needs the maker's value (--handshake)\n",
                         settings.handshakeAnswer, unsigned(link.UnmatchedHandshake()));
        }
    }  // the link says goodbye to the unit here
    owner.FlushLine();
    if (const int signal = talvo::terminateSignal()) return talvo::exitCodeForSignal(signal);
    return rc;
}
