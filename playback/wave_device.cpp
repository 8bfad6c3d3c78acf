/*
 * Builds the device list and looks names up in it; the mapper is entry 0, so a name that isn't
 * found falls back to it.
 */
#include "playback/wave_device.h"

std::vector<std::string> MakeWaveOutDeviceList(const std::vector<std::string>& names) {
    std::vector<std::string> list{kWaveMapperEntry};
    for (const auto& n : names) list.push_back(n.empty() ? kNonameDevice : n);
    return list;
}

int FindWaveOutDeviceIn(const std::vector<std::string>& list, const std::string& name) {
    if (name.empty()) return 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name) return int(i);
    return 0;
}
