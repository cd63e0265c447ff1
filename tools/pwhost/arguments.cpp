// The declaration of every pwhost command's arguments and what comes of it: the parser (CLI11),
// the usage, the help and the listing. The only unit that includes CLI11, a heavy header.
#include "tools/pwhost/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <memory>

#include "checkpoints/checkpoint_commands.h"
#include "checkpoints/compare/data_files.h"
#include "checkpoints/compare/stored_page.h"
#include "core/options/options_path.h"
#include "editor/control/editor_query.h"
#include "editor/highlight/schemes.h"
#include "editor/text/tab_stops.h"
#include "host/ui/sample_form.h"
#include "host/ui_services.h"
#include "platform/com/guid.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/strings.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/text_measure.h"
#include "tools/pwhost/editor_scroll_codes.h"
#include "tools/pwhost/options_types.h"
#include "web/events/web_project_event_provider.h"

namespace pw::host {

namespace {

using App = CLI::App;

// ---- The values a declaration checks

// The shape of a number-bearing value: whole numbers joined by Separator (one number without
// one), each in its range, with an optional ending after the separator (",column" of --select).
struct NumberShape {
  char separator = 0;
  std::vector<NumberRange> ranges;
  std::string suffix;
};

// What the declaration knows of an argument beyond CLI11: its handle's kind, its choices, how its
// numbers read, whether its value names a file (and its endings) or may not be empty, a value it
// takes and one it refuses (for the tests' tables).
struct Extra {
  std::string name;
  ArgumentKind kind = ArgumentKind::Text;
  std::vector<std::string> choices;
  bool ignoreCase = false;
  NumberShape shape;
  bool file = false;
  bool nonEmpty = false;
  std::vector<std::string> endings;
  std::string sample;
  std::string refused;
};

// A command's declaration: CLI11's parser, the extras by name, and the options of which one must
// be given (editor hint's --out or --trace).
struct Declaration {
  std::unique_ptr<App> app;
  std::vector<Extra> extras;
  std::vector<std::vector<std::string>> oneOf;
  const Extra* Find(const std::string& name) const {
    for (const auto& e : extras)
      if (e.name == name) return &e;
    return nullptr;
  }
};
using Decl = Declaration;

std::string Joined(const std::vector<std::int64_t>& numbers, char separator) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i)
    text += (i == 0 || !separator ? "" : std::string(1, separator)) + std::to_string(numbers[i]);
  return text;
}

// The numbers of Text by Shape (its ending taken off first, Suffixed says whether it was there).
std::optional<std::vector<std::int64_t>> ReadNumbers(const NumberShape& shape, std::string text, bool* suffixed) {
  const std::string ending = shape.suffix.empty() ? "" : std::string(1, shape.separator) + shape.suffix;
  const bool hasEnding = !ending.empty() && text.size() > ending.size() && text.ends_with(ending);
  if (hasEnding) text.resize(text.size() - ending.size());
  if (suffixed) *suffixed = hasEnding;
  if (!shape.separator) {
    const auto n = ParseWholeNumber(text, shape.ranges[0].low, shape.ranges[0].high);
    if (!n) return std::nullopt;
    return std::vector<std::int64_t>{*n};
  }
  return ParseWholeNumbers(text, shape.separator, shape.ranges);
}

// NAME:SIZE, or NAME,SIZE when there is no ":": the size after the last ":" (or, without one, the
// last ","), a whole number in Low..High, and a name before it. "DejaVu Sans:10,5" has the size
// "10,5", which is no whole number; whether the name is a face of the system is the declaration's
// check (Font).
std::optional<FontArgument> ReadFont(const std::string& text, std::int64_t low, std::int64_t high) {
  std::size_t at = text.rfind(':');
  if (at == std::string::npos) at = text.rfind(',');
  if (at == std::string::npos || at == 0) return std::nullopt;
  const auto size = ParseWholeNumber(std::string_view(text).substr(at + 1), low, high);
  if (!size) return std::nullopt;
  return FontArgument{text.substr(0, at), static_cast<std::int32_t>(*size)};
}

// A value in a message, in double quotes; a control character in it is written "\xHH", so that the
// message stays one line.
std::string Quoted(const std::string& value) {
  std::string text = "\"";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      text += c;
      continue;
    }
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    text += code;
  }
  return text + "\"";
}

// Names joined for a message: "a, b or c".
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return SameTextIgnoringCase(std::string_view(a), std::string_view(b));
}
bool EndsWithIgnoringCase(const std::string& text, const std::string& ending) {
  return text.size() > ending.size() && SameIgnoringCase(text.substr(text.size() - ending.size()), ending);
}

// ---- The words of a declaration

void Record(Decl& d, const ArgumentName& name, Extra extra = {}) {
  extra.name = name.name;
  extra.kind = name.kind;
  d.extras.push_back(std::move(extra));
}

// A check of a value: "" when the value is taken, else what is wrong, after the argument's name
// ("takes a whole number from 0 to 255, not "300"").
using Check = std::function<std::string(const std::string&)>;
CLI::Validator Checked(Check check) {
  return CLI::Validator([check = std::move(check)](std::string& value) { return check(value); }, "", "");
}
// The check that a value reads: Read answers whether it does; Takes says what it takes.
Check Reads(std::function<bool(const std::string&)> read, std::string takes) {
  return [read = std::move(read), takes = std::move(takes)](const std::string& value) {
    return read(value) ? std::string() : "takes " + takes + ", not " + Quoted(value);
  };
}
// A file's name: never empty, and ending in one of Endings (ignoring case) when there are any
// (the format a command writes: ".png").
Check FileName(std::vector<std::string> endings) {
  return [endings = std::move(endings)](const std::string& value) -> std::string {
    if (value.empty()) return "needs a file's name, not an empty one";
    if (endings.empty() || std::any_of(endings.begin(), endings.end(),
                                       [&](const std::string& e) { return EndsWithIgnoringCase(value, e); }))
      return {};
    std::vector<std::string> quoted;
    for (const auto& e : endings) quoted.push_back(Quoted(e));
    return "takes a file's name that ends in " + Joined(quoted) + " (the format written), not " + Quoted(value);
  };
}

// A positional argument that must be given: Shown is how the usage writes it.
CLI::Option* Word(Decl& d, const TextName& name, const char* help = "", const char* shown = nullptr) {
  Record(d, name);
  return d.app->add_option(name.name)->description(help)->required()->type_name(shown ? shown : name.name);
}
// A positional word that names a file (or a folder): never empty.
CLI::Option* FileWord(Decl& d, const TextName& name, std::vector<std::string> endings = {}) {
  Extra extra;
  extra.file = extra.nonEmpty = true;
  extra.endings = endings;
  if (!endings.empty()) extra.refused = "x.txt";
  Record(d, name, extra);
  return d.app->add_option(name.name)->required()->type_name(name.name)->check(Checked(FileName(std::move(endings))));
}
// A positional word among Choices.
CLI::Option* Word(Decl& d, const TextName& name, std::vector<std::string> choices);
// Positional arguments that must be given, in order: words of the user's, or names of files.
void Positionals(Decl& d, std::initializer_list<TextName> names) {
  for (const auto& name : names) Word(d, name);
}
void FileWords(Decl& d, std::initializer_list<TextName> names) {
  for (const auto& name : names) FileWord(d, name);
}
CLI::Option* ManyWords(App& app, const char* name, bool required, const char* help, const char* shown) {
  auto* o = app.add_option(name)
                ->description(help)
                ->type_name(shown ? shown : name)
                ->expected(CLI::detail::expected_max_vector_size)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  if (required) o->required();
  return o;
}
// One or more (Required) or any number of positional words; Extra: what the declaration knows of
// them besides (files, a check's refused value).
CLI::Option* Words(Decl& d, const ListName& name, bool required, const char* help = "", const char* shown = nullptr,
                   Extra extra = {}) {
  Record(d, name, std::move(extra));
  return ManyWords(*d.app, name.name, required, help, shown);
}
// An option with one value: given twice, it is refused (ParseArguments).
CLI::Option* AddValue(App& app, const char* name, const char* value, const char* help) {
  return app.add_option(name)->description(help)->type_name(value)->expected(1)->multi_option_policy(
      CLI::MultiOptionPolicy::TakeLast);
}
// An option with a value. Extra: whether it may be empty (a URL, a page, a call may not) and a
// value its Check refuses.
CLI::Option* Value(Decl& d, const TextName& name, const char* value, const char* help = "", Extra extra = {},
                   Check check = {}) {
  Record(d, name, std::move(extra));
  auto* o = AddValue(*d.app, name.name, value, help);
  if (check) o->check(Checked(std::move(check)));
  return o;
}
// An option whose value names a file or a folder: an empty value names none and is refused in
// either spelling ("--png ''", "--png="), before anything is read or written (ParseArguments).
// Endings: the endings a file's name takes (the format the command writes: ".png").
CLI::Option* File(Decl& d, const TextName& name, const char* value, const char* help = "",
                  std::vector<std::string> endings = {}) {
  Extra extra;
  extra.file = extra.nonEmpty = true;
  extra.endings = endings;
  if (!endings.empty()) extra.refused = "x.txt";
  Record(d, name, extra);
  auto* o = AddValue(*d.app, name.name, value, help);
  if (!endings.empty()) o->check(Checked(FileName(std::move(endings))));
  return o;
}
// A file that a command writes as a PNG picture: its name ends in ".png".
CLI::Option* Png(Decl& d, const TextName& name, const char* value, const char* help = "") {
  return File(d, name, value, help, {".png"});
}
// An option that may be given again and again, each with its value.
CLI::Option* Repeated(Decl& d, const ListName& name, const char* value, const char* help = "", Extra extra = {}) {
  Record(d, name, std::move(extra));
  return d.app->add_option(name.name)->description(help)->type_name(value)->expected(1)->multi_option_policy(
      CLI::MultiOptionPolicy::TakeAll);
}
// A flag: given by its name alone ("--name=VALUE" is refused whatever the value, ParseArguments).
CLI::Option* Flag(Decl& d, const FlagName& name, const char* help = "") {
  Record(d, name);
  return d.app->add_flag(name.name)->description(help);
}

// A value among Choices (IgnoreCase: in any case), listed when another is given.
Check OneOf(std::vector<std::string> choices, bool ignoreCase) {
  std::string joined;
  for (const auto& c : choices) joined += (joined.empty() ? "" : "|") + c;
  return [choices = std::move(choices), joined, ignoreCase](const std::string& value) -> std::string {
    if (std::any_of(choices.begin(), choices.end(),
                    [&](const std::string& c) { return ignoreCase ? SameIgnoringCase(c, value) : c == value; }))
      return {};
    return "takes " + joined + (ignoreCase ? " (in any case)" : "") + ", not " + Quoted(value);
  };
}
Extra ChoiceExtra(const std::vector<std::string>& choices, bool ignoreCase) {
  Extra extra;
  extra.choices = choices;
  extra.ignoreCase = ignoreCase;
  extra.refused = choices[0] + "-x";
  return extra;
}
// An option whose value is one of Choices: the usage writes them "a|b", or Shown.
CLI::Option* Choice(Decl& d, const TextName& name, std::vector<std::string> choices, const char* help = "",
                    const char* shown = nullptr, bool ignoreCase = false) {
  std::string joined;
  for (const auto& c : choices) joined += (joined.empty() ? "" : "|") + c;
  Record(d, name, ChoiceExtra(choices, ignoreCase));
  return AddValue(*d.app, name.name, "", help)
      ->type_name(shown ? shown : joined)
      ->check(Checked(OneOf(std::move(choices), ignoreCase)));
}
CLI::Option* Word(Decl& d, const TextName& name, std::vector<std::string> choices) {
  std::string shown;
  for (const auto& c : choices) shown += (shown.empty() ? "" : "|") + c;
  Record(d, name, ChoiceExtra(choices, false));
  return d.app->add_option(name.name)->required()->type_name(name.name)->description(shown)->check(
      Checked(OneOf(std::move(choices), false)));
}

// What a number shape takes, in words: "a whole number from 0 to 255", "WxH, whole numbers from
// 300x150 to 4000x4000".
std::string Takes(const NumberShape& shape, const char* shown) {
  std::vector<std::int64_t> lows, highs;
  for (const auto& r : shape.ranges) lows.push_back(r.low), highs.push_back(r.high);
  if (!shape.separator) return "a whole number from " + Joined(lows, 0) + " to " + Joined(highs, 0);
  return std::string(shown) + ", whole numbers from " + Joined(lows, shape.separator) + " to " +
         Joined(highs, shape.separator);
}
CLI::Option* NumberOption(Decl& d, const ArgumentName& name, const char* shown, NumberShape shape, const char* help,
                          bool positional = false) {
  Extra extra;
  extra.shape = shape;
  std::vector<std::int64_t> lows;
  for (const auto& r : shape.ranges) lows.push_back(std::max<std::int64_t>(r.low, std::min<std::int64_t>(1, r.high)));
  extra.sample = Joined(lows, shape.separator);
  // Refused: the first number one below its range.
  lows[0] = shape.ranges[0].low - 1;
  extra.refused = Joined(lows, shape.separator);
  Record(d, name, extra);
  const auto validator = Checked(
      Reads([shape](const std::string& v) { return ReadNumbers(shape, v, nullptr).has_value(); }, Takes(shape, shown)));
  if (positional) return ManyWords(*d.app, name.name, false, help, shown)->check(validator);
  return AddValue(*d.app, name.name, shown, help)->check(validator);
}
// A whole number in Low..High.
CLI::Option* Number(Decl& d, const NumberName& name, const char* shown, std::int64_t low, std::int64_t high,
                    const char* help = "") {
  return NumberOption(d, name, shown, {0, {{low, high}}, ""}, help);
}
// Whole numbers joined by Separator, each in its range; Suffix: an ending the value may have.
CLI::Option* Numbers(Decl& d, const NumbersName& name, const char* shown, char separator,
                     std::vector<NumberRange> ranges, const char* help = "", const char* suffix = "") {
  return NumberOption(d, name, shown, {separator, std::move(ranges), suffix}, help);
}
// A decimal number above Low, at most High: digits with an optional fraction ("0.5").
CLI::Option* Decimal(Decl& d, const DecimalName& name, const char* shown, double low, double high,
                     const char* help = "") {
  Extra extra;
  extra.sample = "1";
  extra.refused = "1e3";
  Record(d, name, extra);
  char takes[128];
  std::snprintf(takes, sizeof takes, "a number above %g, at most %.0f (digits, and a \".\" and digits for a fraction)",
                low, high);
  return AddValue(*d.app, name.name, shown, help)
      ->check(Checked(Reads(
          [low, high](const std::string& v) { return ParseDecimalNumber(v, low, false, high).has_value(); }, takes)));
}
// A font, NAME:SIZE (or NAME,SIZE), the size in Low..High and NAME a face pwhost draws
// (ui::FontNameKnown): any other would be drawn in another face unseen, even one the system has.
CLI::Option* Font(Decl& d, const FontName& name, std::int64_t low, std::int64_t high, const char* help = "") {
  Extra extra;
  extra.shape = {0, {{low, high}}, ""};
  extra.sample = "DejaVu Sans:" + std::to_string(low);
  extra.refused = "Nonexistent Face:" + std::to_string(low);
  Record(d, name, extra);
  const std::string takes =
      "NAME:SIZE (or NAME,SIZE), a size from " + std::to_string(low) + " to " + std::to_string(high);
  return AddValue(*d.app, name.name, "NAME:SIZE", help)
      ->check(Checked([low, high, takes](const std::string& value) -> std::string {
        const auto font = ReadFont(value, low, high);
        if (!font) return "takes " + takes + ", not " + Quoted(value);
        if (ui::FontNameKnown(Utf8ToWide(font->face))) return {};
        return "takes NAME:SIZE with NAME a face pwhost draws, not " + Quoted(font->face) + " (in " + Quoted(value) +
               "): it is not a face pwhost draws, whatever fonts the system has; the faces pwhost draws: " +
               Joined(ui::KnownFontNames());
      }));
}

// ---- The checks of values that a library reads

std::vector<std::string> SplitWords(const std::string& text);

// Tab stops: whole numbers (read as every number is) from 1 to 255 in ascending order, separated
// by blanks, which the editor's tab stops then take (editor/text/tab_stops.h).
Check TabStops() {
  return Reads(
      [](const std::string& v) {
        std::int64_t last = 0;
        bool any = false;
        for (const auto& piece : SplitWords(v)) {
          const auto stop = ParseWholeNumber(piece, last + 1, 255);
          if (!stop) return false;
          last = *stop;
          any = true;
        }
        try {
          const editor::TateTabStopList stops(Utf8ToWide(v));
        } catch (const Exception&) {
          return false;
        }
        return any;
      },
      "tab stops: whole numbers from 1 to 255 in ascending order, separated by blanks (\"4\", \"4 8 16\")");
}

// A keyboard layout the system has a key map for (platform/ui/keyboard.h).
Check KeyboardLayoutName() {
  return Reads(
      [](const std::string& v) {
        try {
          ui::KeyboardLayout layout(v);
          return true;
        } catch (const ui::KeyboardError&) {
          return false;
        }
      },
      "a keyboard layout the system has a key map for (\"us\", \"de\", \"fr\")");
}

// A scroll of the editor's view: CODE[:N].
Check ScrollCodes() {
  std::string codes;
  for (const auto& c : kEditorScrollCodes) codes += (codes.empty() ? "" : " ") + std::string(c.name);
  return Reads(
      [](const std::string& v) {
        const std::size_t colon = v.find(':');
        const std::string code = v.substr(0, colon);
        return std::any_of(std::begin(kEditorScrollCodes), std::end(kEditorScrollCodes),
                           [&](const EditorScrollCode& c) { return code == c.name; }) &&
               (colon == std::string::npos ||
                ParseWholeNumber(std::string_view(v).substr(colon + 1), 0, 100000).has_value());
      },
      "CODE[:N], CODE one of " + codes + " and N a whole number from 0 to 100000");
}

// The checks of an accessibility checkpoint (checkpoints/checkpoint_commands.h).
Check CheckList() {
  return [](const std::string& v) -> std::string {
    WideString error;
    if (checkpoints::ParseCheckList(Utf8ToWide(v), error)) return {};
    return "takes indexes 0-9 or check names joined by \",\", not " + Quoted(v) + ": " + WideToUtf8(error);
  };
}

// A page's moniker: one line of text (checkpoints/checkpoint_commands.h).
Check PageMoniker() {
  return [](const std::string& v) -> std::string {
    const auto fault = checkpoints::PageMonikerFault(Utf8ToWide(v));
    if (!fault) return {};
    std::string why = WideToUtf8(*fault);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return "takes a moniker of one line, not " + Quoted(v) + ": " + why;
  };
}

// ---- The commands

// The options of `--do ACTION`, `--ui FILE` of every command that runs UI actions.
void UiActions(Decl& a) {
  Repeated(a, arg::kDo, "ACTION", "a UI action (platform/README.md, \"The UI action language\"), run in order");
  File(a, arg::kUi, "FILE", "a file of UI actions, one a line, run in order with the --do actions");
}

// What a value that may not be empty has: a URL, a page, a call name something or nothing.
Extra NonEmpty() {
  Extra extra;
  extra.nonEmpty = true;
  return extra;
}

// The page a checkpoint checks: a moniker of one line, never empty.
void PageOption(Decl& a, const char* help) {
  Extra extra = NonEmpty();
  extra.sample = "Sys.Page";
  extra.refused = "Sys.Page\n/etc/passwd";
  Value(a, arg::kPage, "MONIKER", help, extra, PageMoniker())->required();
}

// The endings of a picture file a command writes: its format.
std::vector<std::string> PictureEndings() { return {".bmp", ".dib", ".png"}; }

// An event set: an interface id in braces, or the name of the module's web events.
bool IsEventSetName(const std::string& name) {
  const WideString text = Utf8ToWide(name);
  return GuidFromString(text).has_value() || SameTextIgnoringCase(WideStringView(text), web::kWebEventSetName);
}

// One of the options Names must be given ("missing --out PNG or --trace MS" otherwise).
void OneOfThem(Decl& a, std::vector<std::string> names) { a.oneOf.push_back(std::move(names)); }

// The scheme names of the editor's --scheme.
std::vector<std::string> SchemeNames() {
  return {std::begin(editor::kBuiltInSchemeNames), std::end(editor::kBuiltInSchemeNames)};
}
constexpr char kSchemeNote[] =
    "a highlighting scheme: empty pascal cpp csharp java basic cobol fortran asm fsharp script";

// The largest line, column or pixel the editor's view options take.
constexpr std::int64_t kViewMax = 0x7FFFFFFB;

// The tab stops of the editor's --tabs.
void TabStopsOption(Decl& a) {
  Extra extra;
  extra.sample = "4 8";
  extra.refused = "abc";
  Value(a, arg::kTabs, "STOPS", "the tab stops: whole numbers 1-255 in ascending order (\"4\", \"4 8 16\")", extra,
        TabStops());
}

// The view options of editor render, query and replay.
void ViewOptions(Decl& a) {
  Numbers(a, arg::kSize, "WxH", 'x', {{1, 100000}, {1, 100000}}, "the control's size in pixels, 1-100000 each");
  Choice(a, arg::kSchemeName, SchemeNames(), kSchemeNote, "NAME");
  Font(a, arg::kFont, 1, 1000, "the font and its size in points, 1-1000");
  TabStopsOption(a);
  Number(a, arg::kTop, "LINE", 1, kViewMax, "the first line shown, from 1");
  Number(a, arg::kLeft, "COLUMNS", 0, kViewMax, "columns scrolled to the left");
  Flag(a, arg::kMarks);
  Flag(a, arg::kNoGutter);
  Flag(a, arg::kNoLineNumbers);
  Number(a, arg::kMargin, "PX", 0, kViewMax, "the right margin's place");
  Numbers(a, arg::kSelect, "X1,Y1,X2,Y2[,column]", ',', {{1, kViewMax}, {1, kViewMax}, {1, kViewMax}, {1, kViewMax}},
          "a selection, columns and rows from 1", "column");
  Number(a, arg::kCaretLine, "N", 1, kViewMax, "the line of the caret, from 1");
  Flag(a, arg::kWrap);
  Numbers(a, arg::kCaret, "X,Y", ',', {{1, kViewMax}, {1, kViewMax}}, "the caret, column and row from 1");
  Extra scroll;
  scroll.sample = "down:1";
  scroll.refused = "sideways";
  Repeated(a, arg::kScroll, "CODE[:N]",
           "a scroll: up down pageup pagedown top bottom lineleft lineright left right, N times (0-100000)", scroll)
      ->check(Checked(ScrollCodes()));
  Flag(a, arg::kReadOnly);
  Flag(a, arg::kDisabled);
  Flag(a, arg::kWindow, "the whole window, not only its client area");
}
// The view options of render and replay, which paint the window: also --framed.
void PaintedViewOptions(Decl& a) {
  ViewOptions(a);
  Flag(a, arg::kFramed, "the window with its frame");
}

constexpr std::int64_t kInt32Min = INT32_MIN, kInt32Max = INT32_MAX;

// A command or a group of subcommands: its words, the positional words that stand between its name
// and its subcommand's ("project folder P.pwp add"), what it does, and for a command the
// declaration of its arguments.
struct Node {
  const char* words;
  const char* leading;
  const char* description;
  std::function<void(Decl&)> declare;
};

const std::vector<Node>& Nodes() {
  using namespace arg;
  static const std::vector<Node> nodes = {
      {"plugins", "", "load the module, list its plug-ins and drive their life against the host (the default)",
       [](Decl&) {}},
      {"main", "", "load the module, disconnect its exposed objects, unload it", [](Decl&) {}},
      {"run", "",
       "run a test script: the log is printed and written to FILE; --timeout stops the script after SECONDS; a "
       "tested browser is opened before it (at URL) and closed after; a project's objects join the script's "
       "globals (--ide: and the host's \"IDE\") and its changes are saved; report pages are written to DIR as "
       "N.html. Exit 0 passed (no error in the log), 1 the test failed (the log has errors), 2 wrong arguments, 3 "
       "the run did not start or did not run to its end (a script error, a stop, a file not written)",
       [](Decl& a) {
         FileWord(a, kScript);
         File(a, kLog, "FILE");
         Decimal(a, kTimeout, "SECONDS", 0, 1e9,
                 "a number of seconds above 0, at most 1000000000, with a fraction or not (\"0.5\")");
         auto* browser = Choice(a, kBrowser, {"chrome", "iexplore"});
         Value(a, kUrl, "URL", "needs --browser; a URL without a scheme is a file", NonEmpty())->needs(browser);
         auto* project = File(a, kProjectFile, "P.pwp");
         Flag(a, kIde, "needs --project")->needs(project);
         File(a, kReports, "DIR");
       }},
      {"record", "", "analyze and describe a recording; --out writes it back",
       [](Decl& a) {
         FileWord(a, kFile);
         File(a, kOutFile, "FILE");
         Choice(a, kLanguage, {"JavaScript", "VBScript"}, "in any case", nullptr, true);
       }},
      {"options", "", "show or change an options file", nullptr},
      {"options dump", "",
       "print the options XML file FILE as a tree: one line per node (node PATH) and per property (prop PATH TYPE "
       "VALUE, and the field compressed after a Binary value stored packed), fields separated by tabs",
       [](Decl& a) { FileWord(a, kFile); }},
      {"options set", "",
       "set the property PATH (nodes and property name joined by /) of FILE to VALUE of TYPE (Integer, String, "
       "Double, Int64, Binary as hexadecimal, Boolean) and save FILE; missing nodes and a missing FILE are created",
       [](Decl& a) {
         FileWord(a, kFile);
         Word(a, kPath)->check(Checked([](const std::string& v) -> std::string {
           try {
             SplitOptionsPath(v);
             return {};
           } catch (const EcvOptionsPathError& e) {
             return "takes nodes and a property name joined by \"/\", not " + Quoted(v) + ": " + e.what();
           }
         }));
         a.extras.back().sample = "Settings/Name";
         a.extras.back().refused = "Settings//Name";
         Word(a, kType)->check(
             Checked(Reads([](const std::string& v) { return OptionsTypeNamed(v).has_value(); }, kOptionsTypeNames)));
         a.extras.back().sample = "Integer";
         a.extras.back().refused = "Float";
         Positionals(a, {kValue});
       }},
      {"picture", "", "search, compare or convert images", nullptr},
      {"picture find", "",
       "print where NEEDLE first occurs in IMAGE (left, top, width, height), or why it was not found (exit 1)",
       [](Decl& a) {
         FileWords(a, {kImage, kNeedle});
         Number(a, kLeft, "N", kInt32Min, kInt32Max, "the leftmost column searched (below 0: not found)");
         Number(a, kTop, "N", kInt32Min, kInt32Max, "the topmost row searched (below 0: not found)");
         Flag(a, kTransparent, "NEEDLE's top-left colour does not count");
         Number(a, kPixels, "N", 0, kInt32Max, "differing pixels tolerated, 0 or more");
         Number(a, kColors, "N", 0, 255, "how far a colour channel may differ, 0-255");
         File(a, kMask, "FILE", "black pixels of FILE do not count");
       }},
      {"picture compare", "",
       "print \"equal\" or \"different\" (exit 1) with the number of differing pixels and the largest difference of "
       "a colour channel",
       [](Decl& a) {
         FileWords(a, {kA, kB});
         Flag(a, kTransparent);
         Number(a, kPixels, "N", 0, kInt32Max, "differing pixels tolerated, 0 or more");
         Number(a, kColors, "N", 0, 255, "how far a colour channel may differ, 0-255");
         File(a, kMask, "FILE", "black pixels of FILE do not count");
         File(a, kDiff, "OUT", "the difference picture (A in dim grey, differing pixels red): bmp, dib or png",
              PictureEndings());
       }},
      {"picture convert", "",
       "load IN, take a part of it, resize or stretch it, save OUT in the format of its extension: bmp, dib or png",
       [](Decl& a) {
         FileWord(a, kIn);
         FileWord(a, kOut, PictureEndings());
         Numbers(a, kRect, "X,Y,W,H", ',',
                 {{kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}, {1, kInt32Max}, {1, kInt32Max}},
                 "the part taken: its left and top, its width and height from 1");
         Numbers(a, kSize, "WxH", 'x', {{1, kInt32Max}, {1, kInt32Max}}, "the new size (cut or widened), from 1x1");
         auto* stretch =
             Numbers(a, kStretch, "WxH", 'x', {{1, kInt32Max}, {1, kInt32Max}}, "stretched to this size, from 1x1");
         Flag(a, kHalftone, "needs --stretch: the stretch averages")->needs(stretch);
       }},
      {"editor", "", "the code editor's text files, pictures and input", nullptr},
      {"editor load", "", "load a text file as the editor does: its encoding and lines",
       [](Decl& a) {
         FileWord(a, kFile);
         Flag(a, kList, "through the editor's plain list");
         Flag(a, kPrint, "print the lines");
         TabStopsOption(a);
       }},
      {"editor save", "", "load IN and save it as OUT in an encoding",
       [](Decl& a) {
         FileWords(a, {kIn, kOut});
         Choice(a, kEncoding, {"utf16", "utf8", "ansi", "keep"})->required();
         Flag(a, kList);
       }},
      {"editor highlight", "", "the styled runs of FILE under a scheme",
       [](Decl& a) {
         Choice(a, kSchemeName, SchemeNames(), kSchemeNote, "NAME")->required();
         FileWord(a, kFile);
       }},
      {"editor to-rtf", "", "FILE as RTF, as the editor's copy writes it",
       [](Decl& a) {
         FileWord(a, kFile);
         Choice(a, kSchemeName, SchemeNames(), kSchemeNote, "NAME");
         Flag(a, kLineNumbers);
       }},
      {"editor from-rtf", "", "the text an RTF file holds, or its events (--runs)",
       [](Decl& a) {
         FileWord(a, kFile);
         Flag(a, kRuns);
       }},
      {"editor render", "", "paint FILE as the editor shows it into the PNG",
       [](Decl& a) {
         FileWord(a, kFile);
         Png(a, kOutFile, "PNG")->required();
         PaintedViewOptions(a);
       }},
      {"editor query", "", "send messages to the editor control over FILE and print its answers",
       [](Decl& a) {
         FileWord(a, kFile);
         ViewOptions(a);
         Extra message;
         message.sample = "WM_GETTEXTLENGTH";
         message.refused = "WM_NOSUCHMESSAGE";
         Words(a, kMessages, true, "a message and its parameters", "MSG[:WPARAM[:LPARAM]]", message)
             ->check(Checked(Reads(
                 [](const std::string& v) {
                   editor::TateQueryMessage m;
                   return editor::ParseEditorMessage(v, m);
                 },
                 "a message the editor answers with the parameters it takes, MSG[:WPARAM[:LPARAM]]")));
       }},
      {"editor replay", "", "replay an input script on the editor over FILE",
       [](Decl& a) {
         FileWord(a, kFile);
         File(a, kScriptFile, "S")->required();
         Choice(a, kKeys, {"default", "custom"});
         Extra layout = NonEmpty();
         layout.sample = "us";
         layout.refused = "no-such-layout";
         Value(a, kLayout, "NAME", "a keyboard layout (\"us\" by default)", layout, KeyboardLayoutName());
         Flag(a, kWantTabs);
         Flag(a, kNoWantReturns);
         Flag(a, kWordSelect);
         Flag(a, kRightClickMoves);
         PaintedViewOptions(a);
         Flag(a, kPrint, "print the text after the script");
         File(a, kSave, "OUT");
         Choice(a, kEncoding, {"utf16", "utf8", "ansi", "keep"}, "of --save")->needs(a.app->get_option(kSave.name));
         Png(a, kOutFile, "PNG");
       }},
      {"editor hint", "", "the editor's hint window: its picture (--out) or its timer's states (--trace)",
       [](Decl& a) {
         Word(a, kText);
         auto* out = Png(a, kOutFile, "PNG", "the picture (or --trace)");
         Numbers(a, kAt, "X,Y", ',', {{0, kViewMax}, {0, kViewMax}}, "needs --out")->needs(out);
         Font(a, kFont, 1, 1000, "needs --out: the font and its size in points, 1-1000")->needs(out);
         Flag(a, kRtf, "needs --out")->needs(out);
         auto* trace = Number(a, kTraceMs, "MS", 0, 3600000, "milliseconds (0-3600000), instead of --out");
         trace->excludes(out);
         Flag(a, kNotImmediate, "needs --trace")->needs(trace);
         Number(a, kLeaveAt, "MS", 0, 3600000, "needs --trace")->needs(trace);
         OneOfThem(a, {kOutFile.name, kTraceMs.name});
       }},
      {"checkpoint", "",
       "the web checkpoints of a project file: their item types, a new checkpoint, the list, a comparison updated "
       "from a report's link, a checkpoint's docked editor, a checkpoint made by its wizard",
       nullptr},
      {"checkpoint types", "", "the web checkpoints' item types", [](Decl&) {}},
      {"checkpoint add", "P.pwp", "a new checkpoint in the project (made when missing)", nullptr},
      {"checkpoint add accessibility", "P.pwp", "a new accessibility checkpoint",
       [](Decl& a) {
         Word(a, kName);
         PageOption(a, "the page it checks, such as 'Sys.Browser(\"chrome\").Page(\"*a11y.html\")'");
         Extra checks;
         checks.sample = "alt,1";
         checks.refused = "alt,bogus";
         Value(a, kChecks, "LIST",
               "indexes 0-9 or alt, mailto, sizes, title, tabindex, links, activex, applets, multimedia, "
               "serverimages joined by \",\"; all ten by default",
               checks, CheckList());
       }},
      {"checkpoint add comparison", "P.pwp",
       "a new comparison checkpoint of the page a browser opens at URL (--browser and --url) or of FILE (--html)",
       [](Decl& a) {
         Word(a, kName);
         PageOption(a, "the page it checks");
         auto* browser = Choice(a, kBrowser, {"chrome", "iexplore"});
         auto* url = Value(a, kUrl, "URL", "", NonEmpty());
         auto* html = File(a, kHtml, "FILE");
         browser->needs(url);
         url->needs(browser);
         html->excludes(browser)->excludes(url);
         OneOfThem(a, {kHtml.name, kBrowser.name});
         Flag(a, kRaw, "read by the server road");
         Extra mode;
         mode.sample = "links,images";
         mode.refused = "everything";
         Value(a, kMode, "entire|structure|links,images,inputs",
               "entire (the default), structure, or links, images, inputs joined by \",\"", mode,
               Reads(
                   [](const std::string& v) {
                     std::int32_t m = 0;
                     return checkpoints::ParseModeWords(Utf8ToWide(v), m);
                   },
                   "entire, structure, or links, images, inputs joined by \",\""));
       }},
      {"checkpoint list", "", "the checkpoints of a project", [](Decl& a) { FileWord(a, kProject); }},
      {"checkpoint update", "", "a comparison updated as a report's update link asks",
       [](Decl& a) {
         FileWord(a, kProject);
         Word(a, kLink, "a report's update link, checkpointupdate://1|{KEY}|{KEY}|FILE|NAME|TEXT")
             ->check(Checked(Reads(
                 [](const std::string& v) { return checkpoints::ParseCheckpointUpdateLink(Utf8ToWide(v)).has_value(); },
                 "a report's update link, checkpointupdate://1|{KEY}|{KEY}|FILE|NAME|TEXT")));
         a.extras.back().sample =
             "checkpointupdate://1|{5A3E0001-0000-0000-0000-000000000000}|"
             "{5A3E0002-0000-0000-0000-000000000000}|CheckpointData/a.html|Cmp1|";
         a.extras.back().refused = "checkpointupdate://1|x";
       }},
      {"checkpoint edit", "",
       "the element's docked editor as the host opens it, the UI actions on it, its save and the workspace's "
       "picture; prints the element, the editor's commands and its controls",
       [](Decl& a) {
         FileWord(a, kProject);
         Positionals(a, {kName});
         UiActions(a);
         Flag(a, kReadOnly);
         Flag(a, kRefuseChanges, "the host refuses the change");
         Number(a, kScheme, "N", 0, 6, "a user-interface scheme, 0-6");
         Png(a, kPng, "FILE");
         auto* browser = Choice(a, kBrowser, {"chrome", "iexplore"}, "a tested browser opened first");
         Value(a, kUrl, "URL", "needs --browser", NonEmpty())->needs(browser);
         std::vector<std::string> commands;
         for (const auto& c : kHostEditCommands) commands.push_back(c.name);
         Repeated(a, kCommand, "NAME", "a host edit command after the actions: Delete, Select All, Undo or Redo",
                  ChoiceExtra(commands, true))
             ->check(Checked(OneOf(commands, true)));
       }},
      {"checkpoint create", "",
       "the host's \"Add Checkpoint\": the kind's wizard played by the UI actions; exit 0 created, 1 cancelled or an "
       "action failed or ran out",
       [](Decl& a) {
         FileWord(a, kProject);
         Word(a, kKind, {"accessibility", "comparison"});
         auto* browser = Choice(a, kBrowser, {"chrome", "iexplore"});
         Value(a, kUrl, "URL", "needs --browser", NonEmpty())->needs(browser);
         Value(a, kContext, "CALL", "a Check call whose element the wizard edits", NonEmpty());
         UiActions(a);
         File(a, kPngDir, "DIR", "each page left by Next or Finish as N-SUBTITLE.png");
       }},
      {"project", "",
       "the host's item types, item files and the project explorer over a project file and its item files", nullptr},
      {"project types", "", "the item types the host knows", [](Decl&) {}},
      {"project validate", "", "check a new item's creation parameters",
       [](Decl& a) {
         Positionals(a, {kType, kName});
         Value(a, kLocation, "DIR");
       }},
      {"project item", "", "open an item file (made when missing), rename it",
       [](Decl& a) {
         FileWord(a, kItemFile);
         Value(a, kRename, "NAME");
       }},
      {"project watch", "", "follow item files, or a project and its items, for outside changes",
       [](Decl& a) {
         Extra files;
         files.file = files.nonEmpty = true;
         Words(a, kFiles, true, "item files, or one project file", "FILE...|P.pwp", files)
             ->check(Checked(FileName({})));
         Choice(a, kReload, {"yes", "no"});
         Number(a, kSeconds, "N", 0, 1000000000, "how long, 0 to 1000000000; 10 by default");
       }},
      {"project new", "", "a new project, with new items",
       [](Decl& a) {
         FileWord(a, kProject);
         Words(a, kNames, false);
       }},
      {"project tree", "", "the project's tree", [](Decl& a) { FileWord(a, kProject); }},
      {"project add", "", "the project's New Item",
       [](Decl& a) {
         FileWord(a, kProject);
         Positionals(a, {kName});
       }},
      {"project add-existing", "", "the project's Existing Item",
       [](Decl& a) {
         FileWords(a, {kProject, kItemFile});
       }},
      {"project remove", "", "an item taken out of the project",
       [](Decl& a) {
         FileWord(a, kProject);
         Positionals(a, {kName});
         Flag(a, kDeleteFiles, "its files deleted after the save");
       }},
      {"project rename", "", "an item renamed",
       [](Decl& a) {
         FileWord(a, kProject);
         Positionals(a, {kOld, kNew});
       }},
      {"project events", "", "the project handles an event set (an interface id in braces or \"Web Testing Events\")",
       [](Decl& a) {
         FileWord(a, kProject);
         Word(a, kSet)->check(Checked(Reads(IsEventSetName, "an interface id in braces or \"Web Testing Events\"")));
         a.extras.back().sample = "Web Testing Events";
         a.extras.back().refused = "Web Testing";
       }},
      {"project folder", "P.pwp",
       "the project's logical folders (FOLDER: names joined by \"/\"; TARGET \"/\" is the top)", nullptr},
      {"project folder add", "P.pwp", "a new folder",
       [](Decl& a) {
         Word(a, kName);
         Value(a, kInFolder, "FOLDER");
       }},
      {"project folder rename", "P.pwp", "a folder renamed",
       [](Decl& a) {
         Positionals(a, {kFolder, kNew});
       }},
      {"project folder move", "P.pwp", "a folder moved into another",
       [](Decl& a) {
         Positionals(a, {kFolder, kTarget});
       }},
      {"project folder ref", "P.pwp", "an item referred to by a folder",
       [](Decl& a) {
         Positionals(a, {kFolder, kItem});
       }},
      {"project folder unref", "P.pwp", "an item no longer referred to by a folder",
       [](Decl& a) {
         Positionals(a, {kFolder, kItem});
       }},
      {"project folder remove", "P.pwp", "a folder removed with its items",
       [](Decl& a) {
         Word(a, kFolder);
         Flag(a, kDeleteFiles, "the items' files deleted after the save");
       }},
      {"pick", "",
       "list the sample desktop's pickable objects, or pick at each point (with --map: map each into a fresh "
       "project's name mapping)",
       [](Decl& a) {
         auto* map = Flag(a, kMap, "needs points");
         map->needs(NumberOption(a, kPoints, "X,Y", {',', {{kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}}, ""},
                                 "a point: two whole numbers", true));
       }},
      {"web", "", "the web testing settings and dynamic identifiers of a sample project", nullptr},
      {"web settings", "",
       "build the web settings as a project load does, apply each change as the user's and print each publication "
       "and message, then the arrays the hook of an \"iexplore.exe\" gets",
       [](Decl& a) { Words(a, kChanges, false, "a setting's caption and its new value", "CAPTION=VALUE"); }},
      {"web ids", "", "edit the dynamic identifier table and print it with its hook text",
       [](Decl& a) { Words(a, kSteps, false, "row=N, add-group, add-item, remove, up, down, yes, no or test=ID"); }},
      {"ui", "", "the sample form of the platform's window layer", nullptr},
      {"ui sample", "", "build the sample form, run UI actions, print its controls, write its picture",
       [](Decl& a) {
         Numbers(a, kSize, "WxH", 'x', {{uihost::kSampleMinWidth, 4000}, {uihost::kSampleMinHeight, 4000}},
                 "from 300x150 to 4000x4000; 360x200 by default");
         UiActions(a);
         Png(a, kPng, "FILE");
         Flag(a, kTrace, "print every message delivered");
       }},
      {"forms", "", "the sample form of every control kind of the module's forms", nullptr},
      {"forms sample", "",
       "build the sample form of every control kind, apply a user-interface scheme, run UI actions, print its "
       "controls, write its picture",
       [](Decl& a) {
         Number(a, kScheme, "0-6", 0, 6, "a user-interface scheme");
         Number(a, kThenScheme, "N", 0, 6, "a scheme notice sent after the actions, 0-6");
         Font(a, kFont, 1, 72, "the controls' font, a size 1-72");
         UiActions(a);
         Png(a, kPng, "FILE");
       }},
      {"wizard", "", "the test host's sample wizard", nullptr},
      {"wizard sample", "",
       "run the sample wizard in the classic frame, print each page shown and the final values; exit 1 when it was "
       "cancelled",
       [](Decl& a) {
         UiActions(a);
         File(a, kPngDir, "DIR", "each page as the user leaves it, as N-TITLE.png");
         Flag(a, kCustomize, "open the \"Customize Wizard\" panel");
       }},
      {"help", "",
       "show the commands and their arguments, or one command's usage (--list: each command and its options, a line "
       "each)",
       [](Decl& a) {
         Words(a, kCommands, false);
         Flag(a, kList);
       }},
  };
  return nodes;
}

const Node* Find(const std::string& words) {
  for (const auto& n : Nodes())
    if (words == n.words) return &n;
  return nullptr;
}

// The subcommands of Words ("" for the top), in the declared order.
std::vector<std::string> Children(const std::string& words) {
  std::vector<std::string> found;
  for (const auto& n : Nodes()) {
    const std::string w = n.words;
    const std::string prefix = words.empty() ? "" : words + " ";
    if (w.size() > prefix.size() && w.compare(0, prefix.size(), prefix) == 0 &&
        w.find(' ', prefix.size()) == std::string::npos)
      found.push_back(w.substr(prefix.size()));
  }
  return found;
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The command's arguments as CLI11 parses them.
Declaration Declared(const Node& node) {
  Declaration d;
  d.app = std::make_unique<App>("", std::string("pwhost ") + node.words);
  // "-h" is help only as a word of its own, which ParseArguments sees before CLI11 does: CLI11
  // would take "-h.png" for "-h" and ".png".
  d.app->set_help_flag("--help", "show this usage");
  for (const auto& lead : SplitWords(node.leading)) FileWord(d, TextName(lead == "P.pwp" ? arg::kProject.name : "?"));
  node.declare(d);
  return d;
}

bool IsHelp(const CLI::Option* o) { return o->get_name() == "--help"; }
bool IsFlag(const CLI::Option* o) { return o->get_expected_max() == 0; }
// A blank inside an item of a usage ("[--mask FILE]"), where a line is not broken.
constexpr char kKeep = '\x1f';
bool Repeats(const CLI::Option* o) { return o->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll; }

// How the usage writes an option or a positional word.
std::string Shown(const CLI::Option* o) {
  std::string text = o->get_positional() ? o->get_type_name() : o->get_name();
  if (!o->get_positional() && !IsFlag(o)) text += kKeep + o->get_type_name();
  if (!o->get_required()) text = "[" + text + "]";
  if (Repeats(o) && text.find("...") == std::string::npos) text += "...";
  return text;
}

// "pwhost WORDS ..." of a command: the command's words with its leading words in their place,
// then its positional words and its options.
std::string UsageLine(const Node& node) {
  const auto declaration = Declared(node);
  const auto& app = declaration.app;
  std::vector<std::string> words = SplitWords(node.words);
  const std::size_t leading = SplitWords(node.leading).size();
  std::string line = "pwhost";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (leading && i + 1 == words.size()) line += std::string(" ") + node.leading;
    line += " " + words[i];
  }
  std::size_t skipped = 0;
  for (const auto* o : app->get_options()) {
    if (IsHelp(o)) continue;
    if (o->get_positional() && skipped < leading) {
      ++skipped;
      continue;
    }
    line += " " + Shown(o);
  }
  return line;
}

// Text wrapped at Width columns: its first line after First, the others after Indent blanks.
std::string Wrapped(const std::string& text, const std::string& first, std::size_t indent, std::size_t width = 100) {
  std::string out = first, line;
  std::size_t column = first.size();
  bool lineStart = true;
  for (const auto& word : SplitWords(text)) {
    if (!lineStart && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += " ";
      ++column;
    }
    std::string shown = word;
    std::replace(shown.begin(), shown.end(), kKeep, ' ');
    out += shown;
    column += word.size();
    lineStart = false;
  }
  return out + "\n";
}

// The leaves below Words (itself when it is one), in the declared order.
std::vector<const Node*> Leaves(const std::string& words) {
  std::vector<const Node*> found;
  for (const auto& n : Nodes()) {
    const std::string w = n.words;
    if (n.declare && (w == words || words.empty() || w.rfind(words + " ", 0) == 0)) found.push_back(&n);
  }
  return found;
}

// "usage: ..." of a command or a group (each of its commands), wrapped.
std::string Usage(const std::string& words) {
  std::string text;
  bool first = true;
  for (const Node* leaf : Leaves(words)) {
    text += Wrapped(UsageLine(*leaf), first ? "usage: " : "       ", 9);
    first = false;
  }
  return text;
}

// The notes of a command's arguments, a line (or more) each, Indent blanks in.
std::string Notes(const Node& node, std::size_t indent) {
  const auto declaration = Declared(node);
  const auto& app = declaration.app;
  std::string notes;
  for (const auto* o : app->get_options()) {
    if (IsHelp(o) || o->get_description().empty()) continue;
    const std::string name = o->get_positional() ? o->get_type_name() : o->get_name();
    std::string lead = std::string(indent, ' ') + name;
    lead += std::string(lead.size() < indent + 16 ? indent + 16 - lead.size() : 1, ' ');
    notes += Wrapped(o->get_description(), lead, indent + 16);
  }
  return notes;
}

// What --help prints: the usage, what the command does, its options' notes.
std::string CommandHelp(const std::string& words) {
  const Node* node = Find(words);
  std::string text = Usage(words) + "\n";
  if (node->declare) {
    text += Wrapped(node->description, "", 0);
    const std::string notes = Notes(*node, 2);
    if (!notes.empty()) text += "\n" + notes;
    return text;
  }
  text += Wrapped(node->description, "", 0);
  for (const Node* leaf : Leaves(words)) {
    const std::string rest = std::string(leaf->words).substr(words.size() + 1);
    std::string lead = "  " + rest;
    lead += std::string(lead.size() < 18 ? 18 - lead.size() : 1, ' ');
    text += Wrapped(leaf->description, lead, 18);
  }
  return text;
}

// The usage of pwhost itself.
constexpr char kTopUsage[] = "usage: pwhost [--module FILE] [COMMAND [ARGUMENTS]]\n";

// `pwhost help`: every command's usage and what it does.
std::string WholeHelp() {
  std::string text =
      std::string(kTopUsage) + "       pwhost COMMAND ... --help    the usage of a command or subcommand (-h too)\n\n";
  text += Wrapped(
      "--module FILE names the module to load (by default the one beside pwhost). Exit codes: 0 done, "
      "1 failed, refused or cancelled, 2 wrong arguments (run: 3 did not run to its end).",
      "", 0);
  text += "\ncommands:\n";
  for (const auto& top : Children("")) {
    for (const Node* leaf : Leaves(top)) {
      text += Wrapped(UsageLine(*leaf).substr(7), "  ", 6);
      text += Wrapped(leaf->description, "      ", 6);
      text += Notes(*leaf, 6);
    }
  }
  return text;
}

// `pwhost help --list`: a line per command, its words, a tab and its options; the options that do
// not fit in 100 columns (a tab reaching the next multiple of 8) go on in lines that begin with a
// tab.
std::string Listing() {
  constexpr std::size_t kWidth = 100, kTab = 8;
  std::string text;
  for (const Node* leaf : Leaves("")) {
    const std::string words = leaf->words;
    std::string line = words + "\t";
    std::size_t column = (words.size() / kTab + 1) * kTab;
    bool lineStart = true;
    const auto declaration = Declared(*leaf);
    for (const auto* o : declaration.app->get_options())
      if (!o->get_positional())
        for (const auto& name : o->get_lnames()) {
          const std::string option = "--" + name;
          if (!lineStart && column + 1 + option.size() > kWidth) {
            text += line + "\n";
            line = "\t";
            column = kTab;
            lineStart = true;
          }
          if (!lineStart) line += " ", ++column;
          line += option;
          column += option.size();
          lineStart = false;
        }
    text += line + "\n";
  }
  return text;
}

// The closest of Names to Word (at most two edits away, or Word its beginning), or "".
std::string Closest(const std::string& word, const std::vector<std::string>& names) {
  std::string best;
  std::size_t bestDistance = 3;
  for (const auto& name : names) {
    std::vector<std::size_t> row(name.size() + 1);
    for (std::size_t j = 0; j <= name.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= word.size(); ++i) {
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= name.size(); ++j) {
        const std::size_t up = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (word[i - 1] == name[j - 1] ? 0 : 1)});
        diagonal = up;
      }
    }
    const std::size_t distance = name.rfind(word, 0) == 0 && !word.empty() ? 1 : row[name.size()];
    if (distance < bestDistance) {
      bestDistance = distance;
      best = name;
    }
  }
  return best;
}

// A message of the parser's own words broken into lines of at most 100 columns at blanks, the
// lines after the first two blanks in; never inside a quoted value of the user's, which is as
// long as it is.
std::string WrappedMessage(const std::string& text) {
  constexpr std::size_t kWidth = 100;
  std::string out;
  std::size_t start = 0, indent = 0, lastBlank = std::string::npos;
  bool quoted = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The line holds text[start, i) after Indent columns.
    if (i - start + indent > kWidth && lastBlank != std::string::npos) {
      out += text.substr(start, lastBlank - start) + "\n  ";
      start = lastBlank + 1;
      indent = 2;
      lastBlank = std::string::npos;
    }
    if (i == text.size()) break;
    if (text[i] == '"') quoted = !quoted;
    else if (text[i] == ' ' && !quoted) lastBlank = i;
  }
  return out + text.substr(start);
}

// "pwhost COMMAND: WHAT" and the usage, on Err: exit 2. Wrap: a message of names (the commands
// or subcommands there are), broken into lines of 100 columns; a message that names a value of
// the user's stays one line, as long as that value is.
int Say(std::FILE* err, const std::string& command, const std::string& what, const std::string& usage,
        bool wrap = false) {
  const std::string line = "pwhost" + std::string(command.empty() ? "" : " ") + command + ": " + what;
  std::fprintf(err, "%s\n%s", (wrap ? WrappedMessage(line) : line).c_str(), usage.c_str());
  return 2;
}

// "; did you mean "--timeout"?" for a misspelt option of App ("--timout", "--timout=5"), or "".
std::string Meant(const std::string& word, const App& app) {
  if (word.rfind("--", 0) != 0) return "";
  std::vector<std::string> names;
  for (const auto* o : app.get_options())
    if (!o->get_positional() && !IsHelp(o))
      for (const auto& name : o->get_lnames()) names.push_back("--" + name);
  const std::string meant = Closest(word.substr(0, word.find('=')), names);
  return meant.empty() ? "" : "; did you mean \"" + meant + "\"?";
}

// What CLI11 refused, in the words of the usage.
std::string Problem(const CLI::ParseError& e, App& app) {
  // A word that fits nowhere first (CLI11 checks what is missing before it), then what is missing.
  // CLI11 keeps the "--" that ends the options among them; it is no word of the user's, and a
  // word after it is one positional word too many, whatever it looks like.
  auto extras = app.remaining();
  const auto end = std::find(extras.begin(), extras.end(), "--");
  // A word before "--" that looks like an option and is none comes first, whatever else is wrong:
  // the words after it went to other places ("-hx v Integer" put "v" where TYPE stands).
  const auto unknown = std::find_if(extras.begin(), end,
                                    [](const std::string& word) { return word.rfind("-", 0) == 0 && word.size() > 1; });
  if (unknown != end) {
    // The options are long ("--name"); a word with one "-" given to a command that takes words of
    // the user's (a value, a name) is more likely one of those: say where such a word goes.
    const auto options = app.get_options();
    const bool takesWords =
        unknown->rfind("--", 0) != 0 &&
        std::any_of(options.begin(), options.end(), [](const CLI::Option* o) { return o->get_positional(); });
    return "unknown option " + Quoted(*unknown) + Meant(*unknown, app) +
           (takesWords ? " (a word that begins with \"-\" goes after \"--\")" : "");
  }
  if (end != extras.end()) extras.erase(end);
  if (!extras.empty() && (dynamic_cast<const CLI::ExtrasError*>(&e) || dynamic_cast<const CLI::RequiredError*>(&e)))
    return "unexpected argument " + Quoted(extras[0]);
  if (dynamic_cast<const CLI::RequiredError*>(&e)) {
    std::string missing;
    for (const auto* o : app.get_options())
      if (o->get_required() && o->count() == 0) {
        std::string shown = o->get_positional() ? o->get_type_name() : o->get_name() + " " + o->get_type_name();
        if (Repeats(o) && shown.find("...") == std::string::npos) shown += "...";
        missing += (missing.empty() ? "" : " ") + shown;
      }
    if (!missing.empty()) return "missing " + missing;
  }
  std::string what = e.what();
  // "--do: 1 required ACTION missing": the option's value is missing.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && what.find(" required ") != std::string::npos) {
    const std::string option = what.substr(0, what.find(':'));
    if (const auto* o = app.get_option_no_throw(option)) return option + " needs its value " + o->get_type_name();
  }
  // "--url requires --browser": one option needs the other (a positional word as the usage
  // writes it: "--map needs X,Y").
  if (dynamic_cast<const CLI::RequiresError*>(&e)) {
    const std::size_t at = what.find(" requires ");
    if (at != std::string::npos) {
      std::string needed = what.substr(at + 10);
      if (const auto* o = app.get_option_no_throw(needed); o && o->get_positional()) needed = o->get_type_name();
      return what.substr(0, at) + " needs " + needed;
    }
  }
  // "--html excludes --browser": one of the two.
  if (dynamic_cast<const CLI::ExcludesError*>(&e)) {
    const std::size_t at = what.find(" excludes ");
    if (at != std::string::npos) return what.substr(0, at) + " or " + what.substr(at + 10) + ", not both";
  }
  // "--browser: takes chrome|iexplore, not "x"": the validator's words after the option's name.
  if (dynamic_cast<const CLI::ValidationError*>(&e)) {
    const std::size_t colon = what.find(": ");
    if (colon != std::string::npos) return what.substr(0, colon) + " " + what.substr(colon + 2);
  }
  return what;
}

}  // namespace

// ---- What a command reads

const Arguments::Value* Arguments::Given(const ArgumentName& name) const {
  const auto declaredAs = declared.find(name.name);
  if (declaredAs == declared.end() || declaredAs->second != name.kind)
    throw UndeclaredArgument(
        "pwhost " + command + " reads the argument " + name.name +
        (declaredAs == declared.end() ? ", which it does not declare" : " as a kind of value it is not declared as"));
  const auto found = values.find(name.name);
  return found == values.end() ? nullptr : &found->second;
}

bool Arguments::Has(const ArgumentName& name) const { return Given(name) != nullptr; }

std::string Arguments::Text(const TextName& name, const std::string& fallback) const {
  const Value* v = Given(name);
  return v && !v->texts.empty() ? v->texts.back() : fallback;
}

std::vector<std::string> Arguments::All(const ListName& name) const {
  const Value* v = Given(name);
  return v ? v->texts : std::vector<std::string>{};
}

std::int64_t Arguments::Number(const NumberName& name, std::int64_t fallback) const {
  const Value* v = Given(name);
  return v && !v->numbers.empty() ? v->numbers.back().at(0) : fallback;
}

std::vector<std::int64_t> Arguments::Numbers(const NumbersName& name) const {
  const Value* v = Given(name);
  return v && !v->numbers.empty() ? v->numbers.back() : std::vector<std::int64_t>{};
}

std::vector<std::vector<std::int64_t>> Arguments::AllNumbers(const NumbersName& name) const {
  const Value* v = Given(name);
  return v ? v->numbers : std::vector<std::vector<std::int64_t>>{};
}

bool Arguments::Suffixed(const NumbersName& name) const {
  const Value* v = Given(name);
  return v && !v->suffixed.empty() && v->suffixed.back();
}

double Arguments::Decimal(const DecimalName& name, double fallback) const {
  const Value* v = Given(name);
  if (!v || v->texts.empty()) return fallback;
  return *ParseDecimalNumber(v->texts.back(), -1e300, true, 1e300);
}

FontArgument Arguments::Font(const FontName& name) const {
  const Value* v = Given(name);
  if (!v || v->texts.empty()) return {};
  return *ReadFont(v->texts.back(), 0, INT32_MAX);
}

std::vector<std::string> Arguments::InOrder(const std::vector<ArgumentName>& names) const {
  std::vector<std::string> words;
  for (const auto& name : names) Given(name);
  for (const auto& given : inOrder)
    if (std::any_of(names.begin(), names.end(), [&](const ArgumentName& n) { return given.first == n.name; })) {
      words.push_back(given.first);
      words.push_back(given.second);
    }
  return words;
}

// ---- The parse

namespace {

// "--help" or "-h", a word of its own: "-h.png" is no help (an unknown option where an option
// stands, a value where a value does).
bool IsHelpWord(const std::string& word) { return word == "--help" || word == "-h"; }
// A word that asks for help: a help word, also where an option's value stands ("--out=-h").
bool AsksForHelp(const std::string& word) {
  const std::size_t equals = word.find('=');
  return IsHelpWord(word) ||
         (word.rfind("--", 0) == 0 && equals != std::string::npos && IsHelpWord(word.substr(equals + 1)));
}

// The value of the option Name (its value shown as Shown) written at Words[At], "--log FILE" or
// "--log=FILE", where the options end at End (the first "--", or the line's end). The next word is
// the value unless it begins with "--": an option, or the "--" that ends them, is never another
// option's value (a value that begins with "--" is written "--log=--x", or "./--x" for a file).
// An empty value of an option that may not be empty (NonEmpty: a file's name, a URL, a page)
// names none.
struct OptionValue {
  std::string value;
  std::size_t words = 0;  // the words it took, 1 or 2; 0: Problem says what is wrong
  std::string problem;
};
OptionValue TakeValue(const std::vector<std::string>& words, std::size_t at, std::size_t end, const std::string& name,
                      const std::string& shown, bool nonEmpty) {
  const std::string needs = name + " needs its value " + shown;
  OptionValue v;
  if (words[at].size() > name.size()) {
    v.value = words[at].substr(name.size() + 1);
    v.words = 1;
  } else if (at + 1 < end && words[at + 1].rfind("--", 0) != 0) {
    v.value = words[at + 1];
    v.words = 2;
  } else {
    if (at + 1 < end)
      v.problem = needs + ", not the option \"" + words[at + 1] + "\" (a value that begins with \"--\" is written " +
                  name + "=VALUE)";
    else if (end < words.size()) v.problem = needs + " before \"--\", which ends the options";
    else v.problem = needs;
    return v;
  }
  if (nonEmpty && v.value.empty()) return {"", 0, needs + ", not an empty one"};
  return v;
}

// The command's values by their declaration, after CLI11 read them.
void TakeValues(const Declaration& d, const std::string& words, Arguments& parsed) {
  parsed.command = words;
  for (const auto& e : d.extras) parsed.declared[e.name] = e.kind;
  std::map<const CLI::Option*, std::size_t> taken;
  for (const auto* o : d.app->parse_order()) {
    const std::size_t n = taken[o]++;
    const std::string name = o->get_name();
    const auto& results = o->results();
    auto& value = parsed.values[name];
    std::vector<std::string> texts;
    if (IsFlag(o)) {
      value.texts.push_back("");
      parsed.inOrder.emplace_back(name, "");
      continue;
    }
    if (o->get_positional()) {
      if (n == 0) texts = results;
    } else if (n < results.size()) {
      texts.push_back(results[n]);
      parsed.inOrder.emplace_back(name, results[n]);
    }
    const Extra* extra = d.Find(name);
    for (const auto& text : texts) {
      value.texts.push_back(text);
      if (extra && (extra->kind == ArgumentKind::Number || extra->kind == ArgumentKind::Numbers)) {
        bool suffixed = false;
        value.numbers.push_back(ReadNumbers(extra->shape, text, &suffixed).value());
        value.suffixed.push_back(suffixed);
      }
    }
  }
}

}  // namespace

namespace {

// `pwhost help [COMMAND]... [--list]`: the words name a command or group as a command line does
// (its leading words left out), refused as a command line refuses them; --list lists every
// command and takes no words.
int Help(const Arguments& parsed, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> asked = parsed.All(arg::kCommands);
  std::string command;
  for (const auto& word : asked) {
    const std::vector<std::string> children = Children(command);
    if (std::find(children.begin(), children.end(), word) != children.end()) {
      command = command.empty() ? word : command + " " + word;
      continue;
    }
    std::string what;
    if (children.empty()) {
      what = "pwhost " + command + " has no subcommand " + Quoted(word);
    } else {
      what = "unknown " + std::string(command.empty() ? "command " : "subcommand ") + Quoted(word) +
             (command.empty() ? "" : " of pwhost " + command);
      const std::string meant = Closest(word, children);
      what += meant.empty() ? ": " + Joined(children) : "; did you mean " + Quoted(meant) + "?";
    }
    return Say(err, "help", what, Usage("help"), true);
  }
  if (parsed.Has(arg::kList)) {
    if (!asked.empty())
      return Say(err, "help", "--list lists every command and takes no COMMAND, not " + Quoted(command), Usage("help"));
    std::fputs(Listing().c_str(), out);
    return 0;
  }
  std::fputs(command.empty() ? WholeHelp().c_str() : CommandHelp(command).c_str(), out);
  return 0;
}

// "--NAME is given twice": an option that takes one value.
std::string GivenTwice(const std::string& name, const std::string& first, const std::string& second) {
  return name + " is given twice (" + Quoted(first) + " and " + Quoted(second) + "); it takes one value";
}

}  // namespace

int ParseArguments(const std::vector<std::string>& given, Arguments& parsed, std::FILE* out, std::FILE* err) {
  const std::string topUsage = kTopUsage;
  std::size_t at = 0;
  std::string module;
  bool moduleGiven = false;
  // Whether a "--" ended the options before the command's own words: no word after it is an
  // option (nor --help), whether it stands for a command, a leading word or the command's own.
  bool ended = false;
  // The top level: --module FILE (or --module=FILE), --help before a command; "--" ends them.
  while (at < given.size() && given[at].rfind("-", 0) == 0) {
    const std::string& word = given[at];
    if (word == "--") {
      ended = true;
      ++at;
      break;
    }
    const std::string name = word.substr(0, word.find('='));
    // Where its value stands: after "=", or the next word.
    const std::string value = name.size() < word.size() ? word.substr(name.size() + 1)
                              : at + 1 < given.size()   ? given[at + 1]
                                                        : "";
    if (IsHelpWord(word) || (name == arg::kModule.name && IsHelpWord(value))) {
      std::fputs(WholeHelp().c_str(), out);
      return 0;
    }
    if (name == "--help")
      return Say(err, "", "--help takes no value, not " + Quoted(value) + " (give --help alone)", topUsage);
    if (name != arg::kModule.name) {
      const std::string meant = Closest(name, {arg::kModule.name, "--help"});
      return Say(err, "",
                 "unknown option " + Quoted(word) + (meant.empty() ? "" : "; did you mean " + Quoted(meant) + "?"),
                 topUsage);
    }
    const auto end = static_cast<std::size_t>(
        std::find(given.begin() + static_cast<std::ptrdiff_t>(at), given.end(), "--") - given.begin());
    const OptionValue v = TakeValue(given, at, end, name, "FILE", true);
    if (!v.words) return Say(err, "", v.problem, topUsage);
    if (moduleGiven) return Say(err, "", GivenTwice(name, module, v.value), topUsage);
    module = v.value;
    moduleGiven = true;
    at += v.words;
  }
  // Whether help is asked: "--help" or "-h" (also as an option's value, "--out=-h") before the
  // first "--". Then the words name the command or group whose help is printed, as far as they
  // go: a group's leading words may be left out ("project folder add --help"), and a word that
  // names no command is refused as it is without help.
  const auto firstEnd = std::find(given.begin() + static_cast<std::ptrdiff_t>(at), given.end(), "--");
  const bool helpAsked = !ended && std::any_of(given.begin() + static_cast<std::ptrdiff_t>(at), firstEnd, AsksForHelp);
  // The command's words: each a command or subcommand of the one before, past its leading words.
  std::string words;
  std::vector<std::string> leading;
  if (at == given.size()) words = "plugins";
  // A "--" where a command's word or a leading word stands ends the options as well.
  const auto endHere = [&] {
    if (!ended && at < given.size() && given[at] == "--") ended = true, ++at;
  };
  // In a help's line, an option where a command's or a leading word stands: the help of the group.
  const auto optionHere = [&] { return !ended && at < given.size() && given[at].rfind("-", 0) == 0; };
  const auto printHelp = [&] {
    std::fputs(words.empty() ? WholeHelp().c_str() : CommandHelp(words).c_str(), out);
    return 0;
  };
  while (words.empty() || !Find(words)->declare) {
    const std::vector<std::string> children = Children(words);
    const Node* group = words.empty() ? nullptr : Find(words);
    // Made only when it is shown, after a wrong word.
    const auto usage = [&] { return words.empty() ? topUsage : Usage(words); };
    for (std::size_t k = group ? SplitWords(group->leading).size() : 0; k > 0; --k) {
      endHere();
      if (helpAsked && optionHere()) return printHelp();
      // Help for a subcommand whose leading words were left out.
      if (helpAsked && at < given.size() && std::find(children.begin(), children.end(), given[at]) != children.end())
        break;
      if (!ended && at < given.size() && given[at].rfind("-", 0) == 0 && given[at].size() > 1)
        return Say(err, words, "unknown option " + Quoted(given[at]), usage());
      if (at >= given.size()) return Say(err, words, "missing " + std::string(group->leading), usage());
      leading.push_back(given[at++]);
    }
    endHere();
    if (helpAsked && optionHere()) return printHelp();
    const std::string kind = words.empty() ? "command" : "subcommand";
    if (at >= given.size()) return Say(err, words, "missing the " + kind + ": " + Joined(children), usage(), true);
    const std::string& word = given[at];
    if (std::find(children.begin(), children.end(), word) == children.end()) {
      if (!ended && word.rfind("-", 0) == 0) return Say(err, words, "unknown option " + Quoted(word), usage());
      std::string what = "unknown " + kind + " " + Quoted(word);
      const std::string meant = Closest(word, children);
      if (!meant.empty()) what += "; did you mean " + Quoted(meant) + "?";
      else what += ": " + Joined(children);
      return Say(err, words, what,
                 words.empty() ? usage() + "       pwhost help    the commands and their arguments\n" : usage(), true);
    }
    words = words.empty() ? word : words + " " + word;
    ++at;
  }
  if (helpAsked) return printHelp();
  const Node& node = *Find(words);
  std::vector<std::string> rest(leading);
  rest.insert(rest.end(), given.begin() + static_cast<std::ptrdiff_t>(at), given.end());
  auto declaration = Declared(node);
  auto& app = *declaration.app;
  // Before "--": a flag takes no value ("--delete-files=false" is refused, not read as given), nor
  // does --help.
  const auto end = ended ? rest.begin() : std::find(rest.begin(), rest.end(), "--");
  for (auto word = rest.begin(); word != end; ++word) {
    const std::size_t equals = word->find('=');
    if (word->rfind("--", 0) != 0 || equals == std::string::npos) continue;
    const std::string name = word->substr(0, equals);
    const Extra* extra = declaration.Find(name);
    if ((extra && extra->kind == ArgumentKind::Flag) || name == "--help")
      return Say(err, words,
                 name + " is a flag and takes no value, not " + Quoted(word->substr(equals + 1)) + " (give " + name +
                     " alone, or leave it out)",
                 Usage(words));
  }
  // Each option's value, before "--", taken here by one rule (TakeValue) and handed to CLI11 as
  // its next word, so "--log=FILE" reads as "--log FILE" ("--log=" as "--log ''"); after "--"
  // every word is positional (CLI11 gets the "--" only before such words). An option that takes
  // one value is refused when it is given twice.
  std::vector<std::string> line;
  std::map<std::string, std::string> once;  // the options of one value given, with their values
  const auto stop = static_cast<std::size_t>(end - rest.begin());
  const std::size_t after = ended ? 0 : stop + 1;  // the first word after the "--"
  for (std::size_t k = 0; k < stop;) {
    const std::string& word = rest[k];
    const Extra* extra = word.rfind("--", 0) == 0 ? declaration.Find(word.substr(0, word.find('='))) : nullptr;
    if (!extra || extra->kind == ArgumentKind::Flag) {
      line.push_back(word);
      ++k;
      continue;
    }
    const CLI::Option* option = app.get_option(extra->name);
    const OptionValue v = TakeValue(rest, k, stop, extra->name, option->get_type_name(), extra->nonEmpty);
    if (!v.words) return Say(err, words, v.problem, Usage(words));
    if (!Repeats(option)) {
      const auto [first, added] = once.emplace(extra->name, v.value);
      if (!added) return Say(err, words, GivenTwice(extra->name, first->second, v.value), Usage(words));
    }
    line.push_back(extra->name);
    line.push_back(v.value);
    k += v.words;
  }
  if (after < rest.size()) {
    line.push_back("--");
    line.insert(line.end(), rest.begin() + static_cast<std::ptrdiff_t>(after), rest.end());
  }
  try {
    std::vector<std::string> reversed(line.rbegin(), line.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(CommandHelp(words).c_str(), out);
    return 0;
  } catch (const CLI::ParseError& e) {
    return Say(err, words, Problem(e, app), Usage(words));
  }
  // One of the options of each such group ("missing --out PNG or --trace MS").
  for (const auto& names : declaration.oneOf) {
    std::vector<std::string> shown;
    bool any = false;
    for (const auto& name : names) {
      const CLI::Option* o = app.get_option(name);
      any = any || o->count() > 0;
      shown.push_back(name + " " + o->get_type_name());
    }
    if (!any) return Say(err, words, "missing " + Joined(shown), Usage(words));
  }
  parsed = Arguments{};
  TakeValues(declaration, words, parsed);
  parsed.declared[arg::kModule.name] = ArgumentKind::Text;
  if (moduleGiven) parsed.values[arg::kModule.name].texts = {module};
  if (words == "help") return Help(parsed, out, err);
  return -1;
}

int WrongArguments(std::FILE* err, const std::string& command, const std::string& what) {
  return Say(err, command, what, Find(command) ? Usage(command) : "");
}

void PrintUsage(std::FILE* err, const std::string& command) {
  if (Find(command)) std::fputs(Usage(command).c_str(), err);
}

std::vector<std::vector<std::string>> DeclaredCommands() {
  std::vector<std::vector<std::string>> commands;
  for (const auto& n : Nodes()) {
    std::vector<std::string> words = SplitWords(n.words);
    const Node* group =
        words.size() > 1 ? Find(std::string(n.words).substr(0, std::string(n.words).rfind(' '))) : nullptr;
    if (group && *group->leading) {
      const auto leading = SplitWords(group->leading);
      words.insert(words.end() - 1, leading.begin(), leading.end());
    }
    commands.push_back(words);
  }
  return commands;
}

std::vector<DeclaredArgument> DeclaredArguments(const std::string& words) {
  std::vector<DeclaredArgument> found;
  const Node* node = Find(words);
  if (!node || !node->declare) return found;
  const auto declaration = Declared(*node);
  for (const auto* o : declaration.app->get_options()) {
    if (IsHelp(o)) continue;
    const Extra* extra = declaration.Find(o->get_name());
    DeclaredArgument a;
    a.name = o->get_name();
    a.kind = extra ? extra->kind : ArgumentKind::Text;
    a.positional = o->get_positional();
    a.required = o->get_required();
    a.repeated = Repeats(o);
    a.shown = o->get_type_name();
    for (const auto& names : declaration.oneOf)
      if (std::find(names.begin(), names.end(), a.name) != names.end()) a.oneOf = names;
    if (extra) {
      a.choices = extra->choices, a.ignoreCase = extra->ignoreCase, a.endings = extra->endings;
      a.sample = extra->sample, a.refused = extra->refused, a.file = extra->file, a.nonEmpty = extra->nonEmpty;
    }
    found.push_back(a);
  }
  return found;
}

}  // namespace pw::host
