// Texts of COM values that the host's rooms share: the text of a failure and an array of names.
#pragma once

#include <vector>

#include "host/common/com_support.h"

namespace pw::host {

// The text of a failure: the thread's error information when the callee left some, else the
// code's own text.
WideString FailureText(HRESULT hr);

// An array of variants holding the texts.
OleVariant MakeNamesVariant(const std::vector<WideString>& names);

}  // namespace pw::host
