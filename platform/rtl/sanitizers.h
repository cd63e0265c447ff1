// Whether this build runs under the address sanitizer, for code that keeps its own memory (pools,
// recycled blocks, carved entries) and hands it to the sanitizer's heap instead, so that a use
// after free or out of bounds stays visible. PW_ADDRESS_SANITIZER is 1 or 0 (for #if);
// kAddressSanitizer is the same as a constant.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PW_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef PW_ADDRESS_SANITIZER
#define PW_ADDRESS_SANITIZER 0
#endif

namespace pw {
inline constexpr bool kAddressSanitizer = PW_ADDRESS_SANITIZER != 0;
}  // namespace pw
