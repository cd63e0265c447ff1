// The report page of a failed web comparison: a link that updates the checkpoint from the saved
// page, then the differences as plain text. The additional text and the element's name are
// escaped as HTML text, the link as an attribute value; the text stands in a <pre>; the page
// carries no script, so page content in the differences cannot run in the report.
#pragma once

#include "platform/com/types.h"

namespace pw::checkpoints {

WideString EscapeHtmlText(WideStringView text);  // & < > " '
WideString BuildComparisonReport(WideStringView additionalText, WideStringView updateLink, WideStringView itemName);

}  // namespace pw::checkpoints
