/*
 * Turns the differences, the link and the item name into one HTML string, with EscapeHtmlText
 * applied to each value where it is inserted.
 */
#include "checkpoints/compare/report.h"

namespace pw::checkpoints {

// One pass over the input, so the ampersands it writes are not escaped again. Text that already
// holds an entity has its ampersand escaped and shows literally.
WideString EscapeHtmlText(WideStringView text) {
  WideString out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

WideString BuildComparisonReport(WideStringView additionalText, WideStringView updateLink, WideStringView itemName) {
  return u"<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>" + EscapeHtmlText(itemName) +
         u"</title></head>\r\n<body><p><a href=\"" + EscapeHtmlText(updateLink) + u"\">Update the \"" +
         EscapeHtmlText(itemName) + u"\" checkpoint.</a></p>\r\n<pre id=\"container\">" +
         EscapeHtmlText(additionalText) + u"</pre></body></html>\r\n";
}

}  // namespace pw::checkpoints
