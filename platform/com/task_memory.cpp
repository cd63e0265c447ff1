/*
 * Forwards to the C heap, requesting one byte for size 0 because malloc(0) may return null.
 */
#include "platform/com/task_memory.h"

#include <cstdlib>

namespace pw {

void* CoTaskMemAlloc(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(void* block) noexcept { std::free(block); }

}  // namespace pw
