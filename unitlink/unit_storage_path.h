#pragma once

// Where a unit keeps its files: the one place that turns a unit's storage byte and
// identification into the path of its call log and recordings on the unit's FTP server.

#include <QString>

#include <cstdint>

namespace talvo {

// What the path depends on, as the unit's information record reports it.
struct UnitStorageInfo {
    bool valid = false;   // the unit information record has arrived
    QString ident;        // identification text (11 characters at most)
    uint8_t storage = 0;  // storage type byte
};

// Storage kinds: 0 the identification folder, 1 the flash buffer, 2 the USB disk, 3 the SD card;
// 4 (the call log's view) and 5 (MP3 recordings) choose one of them by the storage byte.
inline constexpr int kStorageKindLog = 4;
inline constexpr int kStorageKindMp3 = 5;
inline constexpr int kStorageKindFlash = 1;

// "/" + root [+ "/" + sub-folder] + tail; the root "TALVOLOG" without valid information.
QString GetUnitStoragePath(const UnitStorageInfo& unit, const QString& tail, int kind);

// The unit records into a flash buffer beside its disk (storage byte 2, 4 or 6).
bool UsesFlashBuffer(const UnitStorageInfo& unit);

// A folder name in 8.3 form: the first 8 characters, then "." and characters 9 to 11.
QString EightDotThree(const QString& name);

}  // namespace talvo
