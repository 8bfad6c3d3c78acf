// Runs the flashing sequence without the wizard: identify, update from an image, reboot.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flasher/flasher_link.h"

namespace {

class ConsoleOwner : public talvo::flasher::IFlasherOwner {
public:
    talvo::flasher::CFlasherLink* link = nullptr;
    std::string host;
    bool failed = false;

    void AppendLog(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    void SetProgress(int value) override { std::fprintf(stderr, "progress %d\n", value); }
    void MarkFailed() override { failed = true; }
    void ShowError(const std::string& text) override {
        std::fprintf(stderr, "ERROR: %s\n", text.c_str());
    }
    void ConnectForOperation() override { link->Start(host); }
};

void Usage() {
    std::fprintf(stderr,
                 "usage: flasher_cli --host <unit> [--port <unit port>] [--local-port <port>]\n"
                 "                   [--image <file.img>] [--reboot]\n"
                 "                   [--handshake <hex>] [--crc-init <hex>]\n");
}

}  // namespace

int main(int argc, char** argv) {
    talvo::flasher::FlasherSettings settings;
    ConsoleOwner owner;
    std::string image;
    bool reboot = false;
    for (int i = 1; i < argc; ++i) {
        auto next = [&](const char* option) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", option);
                std::exit(2);
            }
            return argv[++i];
        };
        if (!std::strcmp(argv[i], "--host"))
            owner.host = next("--host");
        else if (!std::strcmp(argv[i], "--port"))
            settings.unitPort = static_cast<uint16_t>(std::atoi(next("--port")));
        else if (!std::strcmp(argv[i], "--local-port"))
            settings.localPort = static_cast<uint16_t>(std::atoi(next("--local-port")));
        else if (!std::strcmp(argv[i], "--image"))
            image = next("--image");
        else if (!std::strcmp(argv[i], "--reboot"))
            reboot = true;
        else if (!std::strcmp(argv[i], "--handshake"))
            settings.handshakeAnswer =
                static_cast<uint16_t>(std::strtoul(next("--handshake"), nullptr, 16));
        else if (!std::strcmp(argv[i], "--crc-init"))
            settings.imageCrcInit =
                static_cast<uint32_t>(std::strtoul(next("--crc-init"), nullptr, 16));
        else {
            Usage();
            return 2;
        }
    }
    if (owner.host.empty()) {
        Usage();
        return 2;
    }
    talvo::flasher::CFlasherLink link(&owner, settings);
    owner.link = &link;
    link.Start(owner.host);
    if (!link.IsIdentified()) return 1;
    if (!image.empty() && !link.OpenImage(image)) return 1;
    if (reboot && !link.Reboot()) return 1;
    std::printf("\n");
    return 0;
}
