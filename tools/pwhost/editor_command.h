// pwhost's "editor" commands: load a text file as the editor does and report its encoding and
// lines, or load and save it in another encoding.
//
//   pwhost editor load FILE [--list] [--print] [--tabs STOPS]
//   pwhost editor save IN OUT --encoding utf16|utf8|ansi|keep [--list]
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pw::host {

// `args` are the words after "editor". Answers the exit code: 0 done, 1 failed (unreadable or
// unrecognised content: OUT is not written), 2 misused (also a rejected STOPS).
int RunEditorCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The command's forms and options, as its usage error and `pwhost help` print them.
inline constexpr const char* kEditorUsage =
    "usage: pwhost editor load FILE [--list] [--print] [--tabs STOPS]\n"
    "       pwhost editor save IN OUT --encoding utf16|utf8|ansi|keep [--list]\n"
    "       pwhost editor highlight --scheme NAME FILE\n"
    "       pwhost editor to-rtf FILE [--scheme NAME] [--line-numbers]\n"
    "       pwhost editor from-rtf FILE [--runs]\n"
    "       pwhost editor render FILE --out PNG [--size WxH] [--scheme NAME] [--font NAME:SIZE]\n"
    "         [--tabs STOPS] [--top LINE] [--left COLUMNS] [--marks] [--no-gutter] [--no-line-numbers]\n"
    "         [--margin PX] [--select X1,Y1,X2,Y2[,column]] [--caret-line N] [--wrap] [--caret X,Y]\n"
    "         [--scroll CODE[:N]]... [--readonly] [--disabled] [--window] [--framed]\n"
    "       pwhost editor query FILE [render's view options] MSG[:WPARAM[:LPARAM]]...\n"
    "       pwhost editor replay FILE --script S [--keys default|custom] [--layout NAME] [--want-tabs]\n"
    "         [--no-want-returns] [--word-select] [--right-click-moves] [render's view options] [--print]\n"
    "         [--save OUT [--encoding E]] [--out PNG]\n"
    "       pwhost editor hint TEXT --out PNG [--at X,Y] [--font NAME:SIZE] [--rtf]\n"
    "       pwhost editor hint TEXT --trace MS [--not-immediate] [--leave-at MS]\n"
    "         NAME: empty pascal cpp csharp java basic cobol fortran asm fsharp script\n";

}  // namespace pw::host
