// The task allocator: memory one side allocates and the other frees across an interface
// (a plug-in's text that the host frees). One heap for the whole process.
#pragma once

#include <cstddef>

namespace pw {

// Nil when the memory is not there (or for size 0, a valid block of no bytes is given).
void* CoTaskMemAlloc(std::size_t size) noexcept;
// Nil does nothing.
void CoTaskMemFree(void* block) noexcept;

}  // namespace pw
