#pragma once

// The parameters of a recording played straight from a unit's FTP storage. The frame stores them
// on the GUI thread after it has stopped the player and before it asks for an FTP source; the
// engine's FTP source copies them when it opens. Held process-wide, guarded.

#include <cstdint>
#include <mutex>
#include <string>

struct FtpPlayParams {
    std::string host, user, password;
    std::string remoteFile;    // full path from the server root
    std::string remoteFolder;  // folder the path is relative to; usually empty
    bool passive = false;
    int32_t size = 0;   // bytes, as the call log knows it
    uint16_t port = 21;
};

class FtpPlayParamsStore {
public:
    static void Set(FtpPlayParams params) {
        std::lock_guard lock(Mutex());
        Value() = std::move(params);
    }
    static FtpPlayParams Get() {
        std::lock_guard lock(Mutex());
        return Value();
    }

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static FtpPlayParams& Value() {
        static FtpPlayParams v;
        return v;
    }
};
