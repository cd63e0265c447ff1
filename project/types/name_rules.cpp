/*
 * Builds the message texts from their parts and keeps no state. Whether a rule is broken is for
 * the caller to find out, except in LineBreakNameFault, which tests the name itself and answers an
 * empty text when it has no fault. A rule's message can be passed on to CorrectionQuestion, which
 * puts the offer of a corrected name under it.
 */
#include "project/types/name_rules.h"

#include "platform/rtl/strings.h"

namespace pw::project {

WideString FileNameRuleMessage(WideStringView name, WideStringView typeCaption) {
  return WideFormat(u"The '%s' name is not valid for %s.", {name, typeCaption}) +
         u"\r\nThe name cannot start with a dot or a space or have any of the "
         u"following characters:\r\n"
         u"/ \\ : * ? \" < > |";
}

// The count is of UTF-16 units, the same measure as kMaxNameLength, so a character outside the
// basic plane counts as two.
WideString FileNameTooLongMessage(WideStringView file) {
  return u"The new element's file name is too long: '" + WideString(file) + u"' has " +
         IntToWide(static_cast<long long>(file.size())) + u" characters, and at most " +
         IntToWide(static_cast<long long>(kMaxNameLength)) +
         u" can be used. Choose a shorter name or a folder with a shorter path.";
}

WideString IdentifierRuleMessage(WideStringView name, WideStringView typeCaption, bool letterFirst) {
  return WideFormat(u"The '%s' name is not valid for %s.", {name, typeCaption}) + u"\r\n" +
         (letterFirst ? u"A name must begin with a letter and cannot contain spaces. "
                        u"Letters, digits, and underscores "
                        u"are allowed after the first character."
                      : u"A name must begin with a letter or an underscore and cannot "
                        u"contain spaces. Letters, digits, "
                        u"and underscores are allowed after the first character.");
}

WideString LineBreakNameFault(WideStringView name, WideStringView what) {
  if (name.find_first_of(u"\r\n") == WideStringView::npos) return {};
  WideString shown;
  // Each break becomes two visible characters, so the quoted name stays on one line: a, LF, b is
  // shown as a\nb.
  for (char16_t c : name) shown += c == u'\n' ? WideString(u"\\n") : c == u'\r' ? WideString(u"\\r") : WideString(1, c);
  return u"The " + WideString(what) + u" \"" + shown +
         u"\" holds a line break: the project keeps names one a line, so it would stand for two names.";
}

WideString CorrectionQuestion(WideStringView message, WideStringView correction) {
  return WideString(message) + u"\r\n\r\n" +
         WideFormat(u"The name was automatically corrected to '%s'.", {correction}) + u"\r\nDo you want to use it?";
}

}  // namespace pw::project
