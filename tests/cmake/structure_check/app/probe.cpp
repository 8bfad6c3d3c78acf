// Two literal keys; a constant and a table's string are not counted.
#include "mainwnd/probe.h"

int probe(IFrameHost* host, CAppSettings& settings) {
    return host->GetSetting("Trace") + settings.On("Tree") + host->GetSetting(FrameKey::Tree) +
           std::string("Trace").size();
}
