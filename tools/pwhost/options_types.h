// The property types of `pwhost options set FILE PATH TYPE VALUE` by name: the word (Integer,
// String, Double, Int64, Binary, Boolean) in any case, or its letter (I, S, D, L, H, B) as it
// stands. The declaration (arguments.cpp) takes only these names for TYPE; the command reads
// VALUE as the type named.
#pragma once

#include <optional>
#include <string>

#include "core/options/options_intf.h"

namespace pw::host {

// The type Name names; nullopt for any other name.
std::optional<TcvPropertyType> OptionsTypeNamed(const std::string& name);

// What TYPE takes, for the declaration's message.
inline constexpr char kOptionsTypeNames[] =
    "Integer, String, Double, Int64, Binary or Boolean (in any case; or I, S, D, L, H or B)";

}  // namespace pw::host
