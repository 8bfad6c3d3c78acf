// The wave-output device list shown to the user (the wave mapper first, then every device by
// its name), the lookup of a stored name, and CWaveDevice, which turns the chosen list entry
// into the device id the outputs open.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kWaveMapperEntry = "Default Sound Device";
inline constexpr const char* kNonameDevice = "Noname device";

// The list for the given product names (the mapper first; an empty name shows as
// "Noname device").
std::vector<std::string> MakeWaveOutDeviceList(const std::vector<std::string>& productNames);
// The first entry whose text equals the name exactly; 0 for an empty name or none.
int FindWaveOutDeviceIn(const std::vector<std::string>& list, const std::string& name);

class CWaveDevice {
public:
    explicit CWaveDevice(int index = -1) : m_nIndex(index) {}
    virtual ~CWaveDevice() = default;
    // -1 the wave mapper; n >= 1 list entry n.
    void SetIndex(int index) { m_nIndex = index; }
    int GetIndex() const { return m_nIndex; }
    // -1 and 0 unchanged; list entry n >= 1 is device n - 1.
    int GetWaveOutId() const { return m_nIndex == -1 || m_nIndex == 0 ? m_nIndex : m_nIndex - 1; }

private:
    int m_nIndex;
};
