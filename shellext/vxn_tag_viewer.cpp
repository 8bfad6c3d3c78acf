// The exports of the column-handler library.
#include "shellext/column_handler.h"
#include "shellext/server_module.h"

namespace {

using namespace talvo::com;
using talvo::shellext::CLSID_TALVTagViewer;
using talvo::shellext::CTALVTagViewer;

// Built once, on first use, so registering and unregistering work from the same script. Unlike the
// property sheet's, this handler key carries a text value and uses Replace mode.
const ServerInfo& server() {
    static const ServerInfo info{
        CLSID_TALVTagViewer, "VXN TALV viewer column ext",
        classScript(CLSID_TALVTagViewer, "TALV Tag Viewer Class", "Folder\\Shellex\\ColumnHandlers",
                    RegistrarKey::Mode::Replace, "TALV viewer column ext")};
    return info;
}

}  // namespace

TALVO_SERVER_EXPORTS(CTALVTagViewer, server)
