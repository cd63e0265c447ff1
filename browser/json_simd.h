// The SIMD reader behind ParseJsonText (json_text.h), for a reader that walks a large answer
// itself instead of having its whole Json built: the same kept reader per thread (texts up to
// 16 MB; a larger text gets a reader of its own, freed after) and the same conversion of a value
// to Json. Include it only where <simdjson.h> may be seen (link simdjson::simdjson).
#pragma once

#include <simdjson.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace pw::browser {

// Reads `text` and answers what `read` answers for its root; false without calling `read` when
// the SIMD reader refuses the text. The root and all it holds are valid only during `read`, which
// must not read another text on the same thread.
bool ReadJsonSimd(std::string_view text, const std::function<bool(simdjson::dom::element)>& read);

// The Json of a value the SIMD reader read; false where the value cannot be carried over as
// nlohmann reads it (nlohmann must then read the text itself). `signedZero`: the text holds "-0"
// somewhere, so a zero read may have been written "-0" (a signed integer to nlohmann, where "0"
// is unsigned), which the read value does not tell.
bool JsonOfSimd(simdjson::dom::element element, nlohmann::json& out, bool signedZero);

}  // namespace pw::browser
