// Text as the script engine holds it, and back.
//
// The engine keeps strings as UTF-8 of their UTF-16 code units: a character outside the Basic
// Multilingual Plane is its two surrogates, each written as a three-byte sequence (CESU-8), so
// that a script sees it as two code units, as JavaScript wants. Text crossing into the engine is
// written that way (a lone surrogate too, so no code unit is lost); text coming out is read unit
// by unit, surrogates joining back into their pair, and a four-byte UTF-8 sequence (a script
// file's own non-BMP text, before it reaches the engine) is read as its pair as well. Bytes that
// form no sequence read as U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace pw::host {

std::string WideToEngineText(WideStringView text);
WideString EngineTextToWide(std::string_view text);
// A script's UTF-8 source with its non-BMP characters written as the engine holds them.
std::string SourceToEngineText(std::string_view utf8);

}  // namespace pw::host
