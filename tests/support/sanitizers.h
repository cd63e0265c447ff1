// Whether this test program runs under a sanitizer (AddressSanitizer or ThreadSanitizer), whose
// checks make every command several times slower: a test of many seeded trials of whole commands
// runs fewer of them there (the plain tree runs them all), so that no test binary comes near its
// time-out on a busy machine.
#pragma once

namespace pw::test {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif

// The trials a seeded test runs: all of them, or a third (at least one) under a sanitizer.
inline constexpr int Trials(int all) { return kUnderSanitizer ? (all + 2) / 3 : all; }

}  // namespace pw::test
