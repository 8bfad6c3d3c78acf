/*
 * Builds a storage path in two stages: a log or MP3 kind is first resolved to a concrete place by
 * the storage byte, then root and sub-folder are shortened and joined with the tail.
 */
#include "unitlink/unit_storage_path.h"

namespace talvo {

namespace {

int KindOfStorage(uint8_t storage, int kind) {
    static constexpr int kLog[] = {0, 1, 1, 2, 1, 3, 1};
    static constexpr int kMp3[] = {0, 1, 0, 2, 2, 3, 3};
    // The tables end at 6; larger bytes fall back to the identification folder. For storage 4 the
    // log gives 1 (flash) and MP3 gives 2 (USB).
    if (storage >= 7) return 0;
    return kind == kStorageKindLog ? kLog[storage] : kMp3[storage];
}

}  // namespace

QString EightDotThree(const QString& name) {
    const QString t = name.trimmed();
    if (t.size() <= 8) return t;
    // "RECORDER012" becomes "RECORDER.012", while "TALVOLOG" with its 8 characters stays whole.
    return t.left(8) + QLatin1Char('.') + t.mid(8, 3);
}

QString GetUnitStoragePath(const UnitStorageInfo& unit, const QString& tail, int kind) {
    QString root, sub;
    if (!unit.valid) {
        root = QStringLiteral("TALVOLOG");
    } else {
        if (kind == kStorageKindLog || kind == kStorageKindMp3)
            kind = KindOfStorage(unit.storage, kind);
        switch (kind) {
        case 0: root = unit.ident; break;
        case 1: root = QStringLiteral("FLASHBUF"); break;
        case 2: root = QStringLiteral("USB_DISK"), sub = unit.ident; break;
        case 3: root = QStringLiteral("SDC_DISK"), sub = unit.ident; break;
        default: break;
        }
    }
    root = EightDotThree(root);
    sub = EightDotThree(sub);
    if (sub.isEmpty()) return QLatin1Char('/') + root + tail;
    return QLatin1Char('/') + root + QLatin1Char('/') + sub + tail;
}

bool UsesFlashBuffer(const UnitStorageInfo& unit) {
    return unit.valid && (unit.storage == 2 || unit.storage == 4 || unit.storage == 6);
}

}  // namespace talvo
