#pragma once
// Runs up the folder order twice: platform is below mainwnd.
#include "mainwnd/main_frame.h"
#include "platform/sync.h"
