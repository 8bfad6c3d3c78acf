#pragma once

// What the archive tasks and file operations need of the application object. The application
// implements it; workers call only the thread-safe members.

#include <QString>

#include <array>
#include <cstdint>
#include <string>

class IArchiveAppServices {
public:
    virtual ~IArchiveAppServices() = default;
    // A copy of the WAV password held in memory (empty when none); thread-safe, read by the
    // Decrypt worker once per recording.
    virtual std::string GetZazavaRadPassword() const = 0;
    // The fixed check block of the WAV password test (a setting, the same the player uses).
    virtual std::array<uint16_t, 4> GetWavCheckBlock() const = 0;
    // The application's error box ("ERROR : " prefix, beep, stop icon); GUI thread. The text is
    // shown as it is, never used as a format.
    virtual void ErrorMessageBox(const QString& text) = 0;
};
