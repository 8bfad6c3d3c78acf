// The programs beside talvoView use the lower folders, not each other's.
#include "controls/error_dlg.h"
#include "flasher/flasher_dlg.h"
#include "unitlink/cmd_frame.h"
