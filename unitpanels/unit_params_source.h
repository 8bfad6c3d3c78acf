#pragma once

// What the Unit Parameters dialog reads of a unit's link: the values of the unit's last
// parameter block (model, processor load, DC level per channel) with its sequence number, and
// the request that asks the unit for a fresh block. The frame's unit link implements it.

#include <cstdint>

namespace talvo {

class IUnitParams {
public:
    virtual ~IUnitParams() = default;
    virtual int GetChannelCount() const = 0;
    // The model code of the last parameter block (0 before one), and whether a block with a
    // known model has arrived since the link state was reset.
    virtual int GetUnitModel() const { return 0; }
    virtual bool CanLimitBitrate() const { return false; }
    virtual int GetModelSubCode() const { return 0; }
    // The second channel count of the model block and its A flag.
    virtual int GetModelNumber() const { return 0; }
    virtual bool GetModelAFlag() const { return false; }
    virtual int GetCpuLoad() const { return 0; }
    // The unit's DC byte of a 0-based channel.
    virtual int GetDcLevel(int channel) const { return (void)channel, 0; }
    // Counts the accepted parameter blocks.
    virtual uint32_t GetParamsSequence() const { return 0; }
    // The unit answered CONNECT and the link is up.
    virtual bool IsConnected() const { return false; }
    // Asks the unit for its time packet, which carries the parameter block.
    virtual void RequestTime() {}
};

}  // namespace talvo
