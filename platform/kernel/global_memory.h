// Movable memory blocks, as the clipboard passes its data: GlobalAlloc makes a block of a size
// (zero-filled with GMEM_ZEROINIT, its bytes undefined otherwise; GMEM_FIXED, GMEM_MOVEABLE,
// GMEM_ZEROINIT and GMEM_DDESHARE are taken, any other flag is refused), GlobalLock gives its bytes and counts the
// lock, GlobalUnlock takes a lock back (true while locks remain), GlobalSize tells the size asked for, GlobalFree frees
// it (nil on success, the handle back when it cannot be freed). A handle that was never made or is already freed is
// refused by each of them (nil, false or 0) instead of touching memory.
//
// A block of 1 MiB or more has a mapping of its own; when it is freed the mapping is kept for a
// later large block (at most four, 256 MiB together), its pages marked free for the system to
// take back under memory pressure: the clipboard's large blocks, replaced at every copy by blocks
// of about the same sizes, do not fault their pages in afresh each time.
//
// A block handed to the system (the clipboard's SetClipboardData) is held by it: GlobalFree then
// refuses it, and the holder frees it with GlobalReleaseHeld. Any thread may use a block; the
// caller keeps one thread from freeing a block another is writing.
#pragma once

#include <cstddef>

namespace pw {

struct GlobalMemoryBlock;
using HGLOBAL = GlobalMemoryBlock*;

inline constexpr unsigned GMEM_FIXED = 0x0000, GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040, GMEM_DDESHARE = 0x2000,
                          GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Nil for unknown flags or when the memory cannot be had.
HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes);
// The block's bytes (nil for an unknown handle or an empty block).
void* GlobalLock(HGLOBAL block);
bool GlobalUnlock(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

// The system's side: takes a block over (false for an unknown block or one already held) and frees
// a held one (false for any other handle).
bool GlobalHandOver(HGLOBAL block);
bool GlobalReleaseHeld(HGLOBAL block);

}  // namespace pw
