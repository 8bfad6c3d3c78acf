// Command-link datagrams: replies and event packets of the unit, and the configuration and
// flasher replies, which share the "$CMD" frame.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "unitlink/cmd_frame.h"

using namespace talvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto header = parseCmdHeader({data, size});
    if (!isCmdFrameCandidate(data, size)) return 0;
    TALVO_FUZZ_CHECK(header.has_value());
    const bool crcGood = checkCmdFrameCrc(data, size);
    if (const auto frame = decodeCmdFrame(data, size)) {
        TALVO_FUZZ_CHECK(frame->length <= size);
        TALVO_FUZZ_CHECK(CmdFrame::kHeaderSize + frame->payload.size() <= size);
        // A frame that checks out seals to the same bytes again.
        if (crcGood && frame->length == size) {
            std::vector<uint8_t> copy(data, data + size);
            TALVO_FUZZ_CHECK(sealCmdFrame(copy, *frame));
            TALVO_FUZZ_CHECK(std::equal(copy.begin(), copy.end(), data));
        }
    }
    (void)cmdCodeName(header->code);
    return 0;
}
