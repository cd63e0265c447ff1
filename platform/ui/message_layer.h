// The whole window layer in one include, for callers that use several of its parts: windows and
// their classes (windows.h), the message queues, timers and the capture (message_queue.h), the
// paint cycle and window contexts (painting.h), keys, pointer and wheel (input.h), scroll bars
// (scroll_bars.h), the caret (caret.h), input contexts (input_method.h), cursors (cursors.h),
// the screen (screen.h), with the records they share (window_types.h) and the drawing calls
// (gdi.h). A caller that uses one part includes that part's header.
//
// No display is wired in: input comes from a source that the host installs, and every window
// draws into a backing bitmap that captures copy. The units below include each other without a
// cycle: window_types.h at the bottom, then the shared state inside the platform
// (window_state.h), painting, the queues, windows, and above them scroll bars, caret, input
// contexts, cursors, the screen, input and the default procedure (default_procedure.cpp).
#pragma once

#include "graphics/bitmap.h"
#include "platform/ui/caret.h"
#include "platform/ui/cursors.h"
#include "platform/ui/gdi.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/input_method.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_types.h"
#include "platform/ui/windows.h"
