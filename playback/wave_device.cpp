#include "playback/wave_device.h"

#include <mutex>

#include "platform/wave.h"

namespace {

std::mutex gListLock;
std::vector<std::string> gList;
bool gBuilt = false;

}  // namespace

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

void BuildWaveOutDeviceList() {
    std::vector<std::string> names;
    for (int id = 0, n = GetWaveOutCount(); id < n; ++id) names.push_back(GetWaveOutName(id));
    std::lock_guard lock(gListLock);
    if (gBuilt) return;
    gBuilt = true;
    gList = MakeWaveOutDeviceList(names);
}

int GetWaveOutDeviceCount() {
    std::lock_guard lock(gListLock);
    return int(gList.size());
}

std::string GetWaveOutDeviceName(int entry) {
    std::lock_guard lock(gListLock);
    return entry >= 0 && size_t(entry) < gList.size() ? gList[size_t(entry)] : std::string();
}

int FindWaveOutDevice(const std::string& name) {
    std::lock_guard lock(gListLock);
    return FindWaveOutDeviceIn(gList, name);
}

int GetWaveOutCount() {
    return talvo::WaveOutGetNumDevs();
}

std::string GetWaveOutName(int deviceId) {
    return talvo::WaveOutGetName(deviceId);
}
