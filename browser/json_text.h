// Reading JSON texts that come from the engine: the protocol's messages and the answers of the
// page-side helpers (a search's found elements, a collection's prefetched items), up to hundreds
// of megabytes.
//
// ParseJsonText answers exactly what nlohmann::json::parse answers for the same text: the same
// value for a text it accepts, and for any other text it raises the same exception (a parse_error,
// or out_of_range for a number too large; in the form that takes kJsonRefused, a discarded value). The text is first
// read with a SIMD parser (an order of magnitude faster on large texts) and its value built as a Json; a text that
// reader refuses, or reads in a form this cannot carry over exactly (an integer beyond 64 bits, a number out of range,
// a nesting deeper than its limit, ...), is read again by nlohmann, whose answer stands. Thread-safe: each thread
// reuses a reader of its own for texts up to 16 MB.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace pw::browser {

// The value of `text`; raises nlohmann::json::exception as nlohmann::json::parse does when it is no
// JSON text.
nlohmann::json ParseJsonText(std::string_view text);

// The value of `text`, or a discarded value (is_discarded()) when it is no JSON text.
struct JsonRefused {};
inline constexpr JsonRefused kJsonRefused{};
nlohmann::json ParseJsonText(std::string_view text, JsonRefused);

}  // namespace pw::browser
