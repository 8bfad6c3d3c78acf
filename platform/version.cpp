/*
 * Returns the text of TALVO_VERSION as the program's version.
 */
#include "platform/version.h"

namespace talvo {

const char* programVersion() {
    return TALVO_VERSION;
}

}  // namespace talvo
