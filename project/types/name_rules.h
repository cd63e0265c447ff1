// The texts of the naming rules that new and renamed project elements must
// pass, shared by the node's own name check and the creation parameters of new
// items.
#pragma once

#include "platform/com/types.h"

namespace pw::project {

inline constexpr WideStringView kEmptyNameMessage = u"A name cannot be an empty string.";
inline constexpr WideStringView kNameTooLongMessage = u"The element name is too long.";
inline constexpr WideStringView kNameCannotChangeMessage = u"The name of the '%s' node cannot be changed.";
// A new item's file that is there already: its type's caption and the file.
inline constexpr WideStringView kItemFileExistsMessage =
    u"The %s cannot be created, because the file '%s' already exists.";
// What follows that message where the file is refused: it stays, and what the user can do.
inline constexpr WideStringView kItemFileKeptAdvice =
    u" It is kept. If no project uses it (a command that was stopped may have left it), remove it and try again; "
    u"two projects in one folder cannot share it.";
// The longest name, and the longest file name of a new item, in UTF-16 units.
inline constexpr std::size_t kMaxNameLength = 260;

// "The '<name>' name is not valid for <type>." and the file-name rule's two
// lines.
WideString FileNameRuleMessage(WideStringView name, WideStringView typeCaption);
// A new item whose file's whole name (its folder's path and its name) passes kMaxNameLength, the
// file named and counted: the name may be short and the path long.
WideString FileNameTooLongMessage(WideStringView file);
// The identifier rule's two lines; LetterFirst for the language whose names
// begin with a letter.
WideString IdentifierRuleMessage(WideStringView name, WideStringView typeCaption, bool letterFirst);
// Why a name or a file name cannot be one entry of the project's files, or empty: one that holds a
// line break (LF or CR) would be two, since the project's lists of files hold one name a line (a
// file dropped on a container, the existing items a container adds). "The WHAT "NAME" holds a line
// break: the project keeps names one a line, so it would stand for two names." (the name written
// with its breaks as \n and \r).
WideString LineBreakNameFault(WideStringView name, WideStringView what);

// The rule's message, an empty line and the offer of the correction.
WideString CorrectionQuestion(WideStringView message, WideStringView correction);

}  // namespace pw::project
