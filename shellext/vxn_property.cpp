// The exports of the property-sheet library.
#include "shellext/prop_shl_ext.h"
#include "shellext/server_module.h"

namespace {

using namespace talvo::com;
using talvo::shellext::CLSID_VXNPropShlExt;
using talvo::shellext::CVXNPropShlExt;

// Built on the first call and shared by the exports that need it. The "*" key applies to files of
// every type, and the handler key is given no value.
const ServerInfo& server() {
    static const ServerInfo info{
        CLSID_VXNPropShlExt, "VXNProperty Shell Extension",
        classScript(CLSID_VXNPropShlExt, "VXNPropShlExt Class", "*\\shellex\\PropertySheetHandlers",
                    RegistrarKey::Mode::Plain, std::nullopt)};
    return info;
}

}  // namespace

TALVO_SERVER_EXPORTS(CVXNPropShlExt, server)
