// An in-process capture device registered with the wave facility, and its device id.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "platform/wave.h"

struct CaptureDevice {
    explicit CaptureDevice(const std::string& name)
        : name(name), device(talvo::RegisterCaptureDevice(name)) {
        device->Clear();
        device->SetPaced(false);
        device->SetRefuseOpen(false);
        device->SetOnWrite({});
        const auto names = talvo::waveOutDeviceNames();
        id = int(std::find(names.begin(), names.end(), name) - names.begin());
    }
    std::string name;
    std::shared_ptr<talvo::WaveCapture> device;
    int id = -1;
};
