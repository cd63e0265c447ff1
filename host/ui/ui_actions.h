// The UI action language: one action per line (or per --do), words quoted as in the shell
// ('single' quotes keep everything; "double" quotes and bare words take \ as an escape; # starts
// a comment outside quotes; blank lines are skipped).
//
//   click NAME | dblclick NAME | type NAME TEXT | key NAME KEYS | check NAME | uncheck NAME
//   select NAME INDEX|TEXT | cell NAME ROW COL VALUE | tab NAME CAPTION
//   expect NAME PROPERTY VALUE | png FILE | wait MS | answer yes|no | pick EXPR
//
// `pick` drags the form's finder tool to the object EXPR names on screen: EXPR is the rest of
// the line as written (no quoting, no comment; blanks around it dropped), an object expression of
// the host's scripts such as Sys.Browser("chrome").Page("*a.html").Find("id","logo").
// `select` picks an item of a combo box or list (a number is its index, other text its item);
// `cell` edits a grid's cell (ROW and COL numbers from 0); `tab` clicks a page control's tab.
//
// A line that does not parse raises UiActionError with its line and column (1-based, the
// column of the word at fault); the whole text is refused, nothing of it runs.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pw::uihost {

class UiActionError : public std::runtime_error {
 public:
  UiActionError(std::size_t line, std::size_t column, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message),
        line_(line), column_(column) {}
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }

 private:
  std::size_t line_, column_;
};

enum class UiVerb { Click, DblClick, Type, Key, Check, Uncheck, Expect, Png, Wait, Answer, Select, Cell, Tab, Pick };

struct UiAction {
  UiVerb verb = UiVerb::Click;
  std::string name;      // the control (all but Png, Wait and Answer)
  std::string text;      // Type: the text; Key: the key string; Expect: the property; Png: the file;
                         // Select: the index or item; Tab: the caption; Pick: the expression
  std::string value;     // Expect: the value; Cell: the cell's new text
  std::uint32_t ms = 0;  // Wait
  bool yes = false;      // Answer
  std::size_t line = 0;  // where it came from: the line of its text
  std::uint32_t row = 0, col = 0;  // Cell
  // The argument that gave it, as a command names it ("--do 7", the --ui file's name); empty for
  // a text parsed on its own.
  std::string source = {};
  bool operator==(const UiAction&) const = default;
};

// The actions of a text of lines (firstLine: the number of its first line). The text is UTF-8:
// a NUL or bytes that are not UTF-8 are refused at their line and column, as any fault is.
std::vector<UiAction> ParseUiActions(std::string_view text, std::size_t firstLine = 1);
// The actions of a file (a command's --ui FILE), a regular file read through
// platform/kernel/regular_file.h: its UTF-8 mark, when it begins with one, is no part of its first
// line; an empty file gives no actions. A file that cannot be read (missing, or no regular file: a
// FIFO, a device or a folder, refused at once) raises std::runtime_error "cannot read FILE:
// REASON"; a line that does not parse, std::runtime_error "FILE: line L, column C: ..." (nothing
// of the file is taken then).
std::vector<UiAction> LoadUiActionFile(const std::string& path);
// What a command's `--do ACTION` or `--ui FILE` argument could not give: its what() is the text
// the command prints after its own name ("--do N: line L, column C: ..." for the command's Nth
// --do, "FILE: line L, column C: ...", "cannot read FILE: REASON"); the command then exits 2.
class UiArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The one reader of the `--do ACTION` and `--ui FILE` arguments of the commands that run UI
// actions. When Args[I] is "--do" or "--ui" with a value after it, the actions it gives join
// Actions in order (each with its source: "--do N" for the Nth --do of Args, the file's name),
// I moves to the value and the answer is true; for any other argument (or one without its value)
// nothing is taken and the answer is false. A text or a file that gives no
// actions raises UiArgumentError (nothing of it is taken).
bool TakeUiActionArgument(const std::vector<std::string>& args, std::size_t& i, std::vector<UiAction>& actions);
// The words of one line as the shell splits them (UiActionError for an unclosed quote).
std::vector<std::string> SplitUiWords(std::string_view line, std::size_t lineNumber = 1);
// An action written back as a line that parses as the same action.
std::string FormatUiAction(const UiAction& action);
// Where an action came from, as a failure names it: "--do 7" (", line L" for a text of several
// lines), "FILE, line L", or "line L" for a text parsed on its own.
std::string UiActionPlace(const UiAction& action);

}  // namespace pw::uihost
