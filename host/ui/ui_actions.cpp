/*
 * Turns lines of action text into UiAction records and back into text. Each line is offered to
 * PickLine first, which keeps an expression exactly as written; any other line is split into
 * unquoted words and checked against the verb table, which FormatUiAction uses for the way back.
 * Parsing stops at the first error, which carries a line and a column, and the loaders for files
 * and command line arguments add where the text came from.
 */
#include "host/ui/ui_actions.h"

#include <algorithm>

#include <charconv>
#include <optional>

#include "platform/kernel/regular_file.h"
#include "platform/rtl/strings.h"

namespace pw::uihost {

namespace {

// A word after quotes and backslashes are resolved. The column is that of its first character in
// the line, counted from 1 in bytes, so a two-byte UTF-8 letter moves later columns by two.
struct Word {
  std::string text;
  std::size_t column;
};

// Splits much as a shell does: quoted and plain pieces that touch form one word, so 'a b'"c" gives
// the single word a bc, and '' gives an empty word that is kept. A carriage return counts as a
// blank, so lines ending in CR LF read the same.
std::vector<Word> Split(std::string_view line, std::size_t lineNumber) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // A # opens a comment only where a word would start; a#b stays one word.
    if (i >= line.size() || line[i] == '#') break;
    Word w{{}, i + 1};
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      const char c = line[i];
      // Nothing is special between single quotes, not even a backslash, so the next single quote
      // closes the piece.
      if (c == '\'') {
        const std::size_t start = i;
        const std::size_t end = line.find('\'', i + 1);
        if (end == std::string_view::npos) throw UiActionError(lineNumber, start + 1, "the quote is not closed");
        w.text.append(line.substr(i + 1, end - i - 1));
        i = end + 1;
      } else if (c == '"') {
        const std::size_t start = i;
        ++i;
        for (;;) {
          if (i >= line.size()) throw UiActionError(lineNumber, start + 1, "the quote is not closed");
          if (line[i] == '"') {
            ++i;
            break;
          }
          // Between double quotes a backslash makes the next character literal: \" gives a quote
          // and \n gives the letter n, not a line break. A backslash at the end of the line is
          // kept, and the next turn reports the open quote.
          if (line[i] == '\\' && i + 1 < line.size()) ++i;
          w.text += line[i++];
        }
      } else if (c == '\\') {
        if (i + 1 >= line.size()) throw UiActionError(lineNumber, i + 1, "a backslash ends the line");
        w.text += line[i + 1];
        i += 2;
      } else {
        w.text += c;
        ++i;
      }
    }
    words.push_back(std::move(w));
  }
  return words;
}

// The number of arguments leaves out the verb itself; the usage text goes into the error for a
// wrong count.
struct VerbInfo {
  std::string_view word;
  UiVerb verb;
  std::size_t arguments;
  std::string_view usage;
};
// A new verb that needs no case of its own gets its arguments in the order name, text, value, both
// in ParseLine and in FormatUiAction. The pick entry serves formatting only, since pick lines do
// not reach ParseLine.
constexpr VerbInfo kVerbs[] = {
    {"click", UiVerb::Click, 1, "click NAME"},
    {"dblclick", UiVerb::DblClick, 1, "dblclick NAME"},
    {"type", UiVerb::Type, 2, "type NAME TEXT"},
    {"key", UiVerb::Key, 2, "key NAME KEYS"},
    {"check", UiVerb::Check, 1, "check NAME"},
    {"uncheck", UiVerb::Uncheck, 1, "uncheck NAME"},
    {"expect", UiVerb::Expect, 3, "expect NAME PROPERTY VALUE"},
    {"png", UiVerb::Png, 1, "png FILE"},
    {"wait", UiVerb::Wait, 1, "wait MS"},
    {"answer", UiVerb::Answer, 1, "answer yes|no"},
    {"select", UiVerb::Select, 2, "select NAME INDEX|TEXT"},
    {"cell", UiVerb::Cell, 4, "cell NAME ROW COL VALUE"},
    {"tab", UiVerb::Tab, 2, "tab NAME CAPTION"},
    {"pick", UiVerb::Pick, 1, "pick EXPR"},
};

// The same blanks as in Split, so both readers agree on where a verb ends.
constexpr std::string_view kBlanks = " \t\r";

// A `pick` line: the verb, then the expression as written. Nil for any other line.
std::optional<UiAction> PickLine(std::string_view line, std::size_t lineNumber) {
  const std::size_t verb = line.find_first_not_of(kBlanks);
  if (verb == std::string_view::npos || line.substr(verb, 4) != "pick") return std::nullopt;
  const std::size_t after = verb + 4;
  // The verb must end here: "pickle" is left to the ordinary parser, which reports it as unknown.
  if (after < line.size() && kBlanks.find(line[after]) == std::string_view::npos) return std::nullopt;
  const std::size_t start = line.find_first_not_of(kBlanks, after);
  // The column points just past the last written character: for "pick" alone that is 3 + 2 = 5.
  if (start == std::string_view::npos)
    throw UiActionError(lineNumber, line.find_last_not_of(kBlanks) + 2, "missing words (pick EXPR)");
  const std::size_t end = line.find_last_not_of(kBlanks);
  UiAction a;
  a.verb = UiVerb::Pick;
  a.line = lineNumber;
  // Only the outer blanks go; quotes, backslashes and # stay part of the expression. For "pick a +
  // b " start is 5 and end is 9, which takes the five characters "a + b".
  a.text = std::string(line.substr(start, end + 1 - start));
  return a;
}

// A number word (digits only, within 32 bits), else an error at its column.
std::uint32_t Number(const Word& w, std::size_t lineNumber, const char* what) {
  std::uint32_t n = 0;
  // from_chars stops at the first character that does not fit, so "12a" yields 12 and is caught by
  // the end test. A minus sign fails at once, and 4294967296 is out of range.
  auto [end, ec] = std::from_chars(w.text.data(), w.text.data() + w.text.size(), n);
  if (ec != std::errc() || end != w.text.data() + w.text.size() || w.text.empty())
    throw UiActionError(lineNumber, w.column, "\"" + w.text + "\" is not " + what);
  return n;
}

// Needs at least one word, which ParseUiActions makes sure of before the call.
UiAction ParseLine(const std::vector<Word>& words, std::size_t lineNumber) {
  const VerbInfo* info = nullptr;
  for (const auto& v : kVerbs)
    if (v.word == words[0].text) info = &v;
  if (!info) throw UiActionError(lineNumber, words[0].column, "unknown action \"" + words[0].text + "\"");
  if (words.size() != info->arguments + 1) {
    // Too many words are reported at the first extra one, too few just after the last: "click"
    // alone gives column 1 + 5 = 6.
    const std::size_t column = words.size() > info->arguments + 1 ? words[info->arguments + 1].column
                                                                  : words.back().column + words.back().text.size();
    throw UiActionError(lineNumber, column,
                        std::string(words.size() > info->arguments + 1 ? "too many words" : "missing words") + " (" +
                            std::string(info->usage) + ")");
  }
  UiAction a;
  a.verb = info->verb;
  a.line = lineNumber;
  switch (a.verb) {
    case UiVerb::Png:
      if (words[1].text.empty()) throw UiActionError(lineNumber, words[1].column, "an empty file name");
      a.text = words[1].text;
      break;
    case UiVerb::Wait: a.ms = Number(words[1], lineNumber, "a number of milliseconds"); break;
    case UiVerb::Answer:
      if (words[1].text != "yes" && words[1].text != "no")
        throw UiActionError(lineNumber, words[1].column, "an answer is yes or no");
      a.yes = words[1].text == "yes";
      break;
    default:
      if (words[1].text.empty()) throw UiActionError(lineNumber, words[1].column, "an empty control name");
      a.name = words[1].text;
      if (a.verb == UiVerb::Cell) {
        a.row = Number(words[2], lineNumber, "a row number");
        a.col = Number(words[3], lineNumber, "a column number");
        a.value = words[4].text;
        break;
      }
      if (info->arguments >= 2) a.text = words[2].text;
      if (info->arguments >= 3) a.value = words[3].text;
      // Only these two refuse an empty second argument; type NAME '' is accepted with an empty
      // text.
      if ((a.verb == UiVerb::Select || a.verb == UiVerb::Tab) && a.text.empty())
        throw UiActionError(lineNumber, words[2].column, a.verb == UiVerb::Tab ? "an empty caption" : "an empty item");
      break;
  }
  return a;
}

// The reverse of Split for one word. A single quote cannot stand inside single quotes, so the
// piece is closed, the quote escaped and a new piece opened: it's becomes 'it'\''s'.
std::string Quote(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\r'\"\\#") == std::string::npos) return word;
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

std::vector<std::string> SplitUiWords(std::string_view line, std::size_t lineNumber) {
  std::vector<std::string> out;
  for (auto& w : Split(line, lineNumber)) out.push_back(std::move(w.text));
  return out;
}

// Returns the actions of all lines or throws at the first bad one. Blank and comment lines give no
// action but still count, so numbers match the source.
std::vector<UiAction> ParseUiActions(std::string_view text, std::size_t firstLine) {
  std::vector<UiAction> actions;
  std::size_t lineNumber = firstLine;
  std::size_t start = 0;
  // The test includes the end of the text, so a last line without a line break is read; start then
  // becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.find('\0') != std::string_view::npos)
      throw UiActionError(lineNumber, line.find('\0') + 1, "a NUL character");
    if (const std::size_t bad = FirstNonUtf8Byte(line); bad != std::string_view::npos)
      throw UiActionError(lineNumber, bad + 1, "bytes that are not UTF-8 (actions are UTF-8 text)");
    // Must come before Split, which would resolve quotes and cut the expression at a #.
    if (auto pick = PickLine(line, lineNumber)) {
      actions.push_back(std::move(*pick));
    } else {
      auto words = Split(line, lineNumber);
      if (!words.empty()) {
        // A pick's expression is taken as written, so its verb must be written plainly too
        // ("pic\k" would read as pick without its expression).
        if (words.front().text == "pick")
          throw UiActionError(lineNumber, words.front().column, "write pick plainly (pick EXPR)");
        actions.push_back(ParseLine(words, lineNumber));
      }
    }
    ++lineNumber;
    start = end + 1;
  }
  return actions;
}

// For a parsed action the result parses back to the same verb and arguments; its line and source
// are not written. A verb missing from the table gives an empty string.
std::string FormatUiAction(const UiAction& a) {
  for (const auto& v : kVerbs) {
    if (v.verb != a.verb) continue;
    std::string out(v.word);
    switch (a.verb) {
      case UiVerb::Png: return out + " " + Quote(a.text);
      case UiVerb::Wait: return out + " " + std::to_string(a.ms);
      case UiVerb::Answer: return out + (a.yes ? " yes" : " no");
      // Not quoted, because the parser would take the quotes as part of the expression.
      case UiVerb::Pick: return out + " " + a.text;
      case UiVerb::Cell:
        return out + " " + Quote(a.name) + " " + std::to_string(a.row) + " " + std::to_string(a.col) + " " +
               Quote(a.value);
      default:
        out += " " + Quote(a.name);
        if (v.arguments >= 2) out += " " + Quote(a.text);
        if (v.arguments >= 3) out += " " + Quote(a.value);
        return out;
    }
  }
  return {};
}

std::vector<UiAction> LoadUiActionFile(const std::string& path) {
  std::string text;
  try {
    text = ReadRegularUtf8File(path);
  } catch (const FileReadError& e) {
    throw std::runtime_error("cannot read " + path + ": " + e.what());
  }
  try {
    return ParseUiActions(text);
  } catch (const UiActionError& e) {
    // Rethrown as a plain runtime_error that already names the path, so TakeUiActionArgument
    // passes it on without adding the source again.
    throw std::runtime_error(path + ": " + e.what());
  }
}

// Takes an option and its value at i. On success i rests on the value, so the caller's own step
// moves past it; on false, which includes an option without a value, i and actions are unchanged.
bool TakeUiActionArgument(const std::vector<std::string>& args, std::size_t& i, std::vector<UiAction>& actions) {
  const std::string& a = args[i];
  if ((a != "--do" && a != "--ui") || i + 1 >= args.size()) return false;
  // The Nth --do is named so, as a user counts them on the command line.
  const std::string source =
      a == "--do" ? "--do " + std::to_string(std::count(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                        std::string("--do")))
                  : args[i + 1];
  // Parsed into a list of its own, so an error leaves the caller's actions as they were.
  std::vector<UiAction> more;
  try {
    more = a == "--do" ? ParseUiActions(args[i + 1]) : LoadUiActionFile(args[i + 1]);
  } catch (const UiActionError& e) {
    throw UiArgumentError(source + ": " + e.what());
  } catch (const std::runtime_error& e) {
    throw UiArgumentError(e.what());
  }
  for (auto& action : more) action.source = source;
  actions.insert(actions.end(), more.begin(), more.end());
  ++i;
  return true;
}

std::string UiActionPlace(const UiAction& action) {
  const std::string line = "line " + std::to_string(action.line);
  if (action.source.empty()) return line;
  if (action.source.rfind("--do ", 0) == 0 && action.line <= 1) return action.source;
  return action.source + ", " + line;
}

}  // namespace pw::uihost
