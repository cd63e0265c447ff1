// Texts of COM values that the host's rooms share: the text of a failure and an array of names.
#pragma once

#include <vector>

#include "host/common/com_support.h"
#include "platform/com/errorinfo.h"

namespace pw::host {

// The text of a failure (platform/com/errorinfo.h).
using pw::FailureText;

// An array of variants holding the texts.
OleVariant MakeNamesVariant(const std::vector<WideString>& names);

}  // namespace pw::host
