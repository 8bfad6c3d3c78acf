#pragma once

// Keeping a thread's windows alive during long work: draining its event queue, and waiting for an
// event while its events keep flowing. Plus two small helpers kept beside them.

#include <QIcon>
#include <QString>

#include <atomic>
#include <cstdint>

namespace talvo {
class Waitable;
}

// Set once during Exit and never cleared; from then on PumpMessages and the long loops that pump
// messages do nothing more.
extern std::atomic<int32_t> g_bAppClosing;

// Dispatches the events waiting for the calling thread (posted events, due timers, socket and
// window input) and returns when none is left or the application is closing.
void PumpMessages();

using WaitLoopCallback = void (*)(void* arg, uint32_t elapsedMs);

// Waits until the event is signalled (result 1; an auto-reset event is taken) or the time-out
// passes (result 0), dispatching the thread's events meanwhile. After each wake-up by an event
// for the thread, the callback (when it and its argument are both non-null) gets the milliseconds
// since the start. A null event counts as signalled. During shut-down it still returns on the
// event or at the deadline but dispatches nothing. Never spins. Time-outs above 2^31-1 ms
// (kInfinite too) count as 2^31-1 ms.
int WaitWithMessageLoopEx(talvo::Waitable* event, uint32_t timeoutMs, WaitLoopCallback callback,
                          void* callbackArg);

// Index of the small icon for a path (need not exist) in our file-type icon list: stable for the
// run, equal for paths of the same type. Folders have their own closed and open icons.
int GetShellIconIndex(const QString& path, bool folder, bool openIcon);

namespace talvo {

// The icon at an index returned by GetShellIconIndex (GUI thread; null icon for a bad index).
QIcon shellIcon(int index);
// Number of entries in the icon list so far.
int shellIconCount();

}  // namespace talvo
