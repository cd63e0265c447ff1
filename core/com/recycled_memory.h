// Recycled blocks for objects that are made and freed in large numbers (the slices the builders
// attach to every node of a tree): a class routes its operator new and delete here.
//
// Blocks come in sizes of 16-byte steps up to kRecycledMaxSize; a larger size goes straight to
// the global operator new and delete. A freed block goes to its size's list (at most
// kRecycledMaxKept blocks a size, the rest back to the global heap); an allocation takes the
// newest block of its size's list first, and fetches the block after it into the caches for the
// next one. The lists are shared by all threads under one lock (a
// block made on one thread may be freed on another); no list is kept per thread, since the
// destructor of a thread's own storage would run after the module is unloaded. The kept blocks go back to the heap when
// the module ends (its static objects are destroyed); blocks freed after that go straight back. Not for over-aligned
// classes (16 bytes at most).
//
// Under the address sanitizer nothing is recycled (use after free stays visible).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pw {

inline constexpr std::size_t kRecycledMaxSize = 1024;
inline constexpr std::uint32_t kRecycledMaxKept = 1u << 16;

// Whether freed blocks are kept for reuse in this build.
bool RecyclingMemory() noexcept;

// A block of at least `size` bytes; raises std::bad_alloc like operator new.
void* RecycledAllocate(std::size_t size);
// Gives back a block of RecycledAllocate with the same size (nil is ignored).
void RecycledFree(void* block, std::size_t size) noexcept;

// The class's operator new and delete through the recycled blocks (inherited by subclasses; the
// sized delete receives the size of the object's own class, its destructor being virtual).
#define PW_RECYCLED_ALLOCATION                                                         \
  static void* operator new(std::size_t size) { return ::pw::RecycledAllocate(size); } \
  static void operator delete(void* block, std::size_t size) noexcept { ::pw::RecycledFree(block, size); }

}  // namespace pw
