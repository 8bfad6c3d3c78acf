#include "mainwnd/frame_strings.h"

#include <array>
#include <mutex>

#include "platform/strings.h"

namespace talvo {

namespace {
constexpr std::array<StringEntry, 34> kFrameStrings{{
    {102, "TalvoView Updated"},
    {109, "%s%s"},
    {289, "TalvoView Remote Monitor"},
    {1001, "About TalvoView.."},
    {1002, "Exit"},
    {32878, "Close"},
    {33836, "WARNING: Significant Mistiming\non Unit: %s"},
    {34943, "Mode: "},
    {34944, " Monitoring"},
    {34945, " Remote Log"},
    {34946, " Locale Log"},
    {60465, "Logging: "},
    {60475, "STATUS: Updated"},
    {60472, "Ch. 1..%d\t0"},
    {60476, "Unit &Monitoring OFF"},
    {60477, "Unit &Monitoring ON"},
    {60515, "TalvoView Started"},
    {60516, "Connect ok"},
    {60517, "Disconnect"},
    {60518, "Connect Error"},
    {60553, "WARNING: Failed Authorization.\"%s\"\n"},
    {60554, "(none description)"},
    {5036, "All"},
    {33830, " - local"},
    {33831, "Load for: %s\nFrom: %s  To: %s\nNo New Data"},
    {33832, "All"},
    {33833, "%s ch.%d"},
    {33834, "Warning\nMax Limit Rows Conformation"},
    {33835, "  [From: %s  To: %s] "},
    {33814, "Significant Part of System Configuration Changed.\nRestart is Required.\nRestart Now?"},
    {60452, "talvoView Started"},
    {60453, "Look at me!"},
    {60544, "Nothing Refresh"},
    {60557, "ERROR: Incorrect Login Name"},
}};
}  // namespace

void RegisterFrameStrings() {
    static std::once_flag once;
    std::call_once(once, [] { registerStrings(kFrameStrings); });
}

QString FrameString(uint32_t id) {
    RegisterFrameStrings();
    return loadString(id);
}

}  // namespace talvo
