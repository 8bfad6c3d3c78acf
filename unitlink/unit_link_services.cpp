#include "unitlink/unit_link_services.h"

#include <atomic>

namespace talvo {

namespace {
// Traces go nowhere without a host: nothing is formatted for them.
class QuietHost final : public IUnitLinkHost {
public:
    bool IsTraceShown(int) override { return false; }
};
QuietHost g_quietHost;
std::atomic<IUnitLinkHost*> g_host{nullptr};
}  // namespace

void SetUnitLinkHost(IUnitLinkHost* host) {
    g_host.store(host);
}

IUnitLinkHost& UnitLinkHost() {
    IUnitLinkHost* host = g_host.load();
    return host ? *host : g_quietHost;
}

}  // namespace talvo
