// The declaration of every pwhost command's arguments and what comes of it: the parser (CLI11),
// the usage, the help and the listing. The only unit that includes CLI11, a heavy header.
#include "tools/pwhost/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <memory>

#include "host/ui/sample_form.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/strings.h"
#include "platform/ui/text_measure.h"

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
// numbers read, whether its value names a file, and a value it takes (for the tests' tables).
struct Extra {
  std::string name;
  ArgumentKind kind = ArgumentKind::Text;
  std::vector<std::string> choices;
  NumberShape shape;
  bool file = false;
  std::string sample;
};

// A command's declaration: CLI11's parser and the extras by name.
struct Declaration {
  std::unique_ptr<App> app;
  std::vector<Extra> extras;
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

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

// ---- The words of a declaration

void Record(Decl& d, const ArgumentName& name, Extra extra = {}) {
  extra.name = name.name;
  extra.kind = name.kind;
  d.extras.push_back(std::move(extra));
}

// A positional argument that must be given: Shown is how the usage writes it.
CLI::Option* Word(Decl& d, const TextName& name, const char* help = "", const char* shown = nullptr) {
  Record(d, name);
  return d.app->add_option(name.name)->description(help)->required()->type_name(shown ? shown : name.name);
}
// A positional word among Choices.
CLI::Option* Word(Decl& d, const TextName& name, std::vector<std::string> choices);
// Positional arguments that must be given, in order.
void Positionals(Decl& d, std::initializer_list<TextName> names) {
  for (const auto& name : names) Word(d, name);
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
// One or more (Required) or any number of positional words.
CLI::Option* Words(Decl& d, const ListName& name, bool required, const char* help = "", const char* shown = nullptr) {
  Record(d, name);
  return ManyWords(*d.app, name.name, required, help, shown);
}
CLI::Option* AddValue(App& app, const char* name, const char* value, const char* help) {
  return app.add_option(name)->description(help)->type_name(value)->expected(1)->multi_option_policy(
      CLI::MultiOptionPolicy::TakeLast);
}
// An option with a value (the last one given counts).
CLI::Option* Value(Decl& d, const TextName& name, const char* value, const char* help = "") {
  Record(d, name);
  return AddValue(*d.app, name.name, value, help);
}
// An option whose value names a file or a folder: an empty value names none and is refused in
// either spelling ("--png ''", "--png="), before anything is read or written (ParseArguments).
CLI::Option* File(Decl& d, const TextName& name, const char* value, const char* help = "") {
  Extra extra;
  extra.file = true;
  Record(d, name, extra);
  return AddValue(*d.app, name.name, value, help);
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

// A value among Choices (the usage writes them "a|b").
CLI::Validator OneOf(std::vector<std::string> choices) {
  std::string joined;
  for (const auto& c : choices) joined += (joined.empty() ? "" : "|") + c;
  return CLI::Validator(
      [choices, joined](std::string& value) -> std::string {
        if (std::find(choices.begin(), choices.end(), value) != choices.end()) return {};
        return "takes " + joined + ", not " + Quoted(value);
      },
      "", "");
}
CLI::Option* Choice(Decl& d, const TextName& name, std::vector<std::string> choices, const char* help = "") {
  std::string shown;
  for (const auto& c : choices) shown += (shown.empty() ? "" : "|") + c;
  Extra extra;
  extra.choices = choices;
  Record(d, name, extra);
  return AddValue(*d.app, name.name, "", help)->type_name(shown)->check(OneOf(std::move(choices)));
}
CLI::Option* Word(Decl& d, const TextName& name, std::vector<std::string> choices) {
  std::string shown;
  for (const auto& c : choices) shown += (shown.empty() ? "" : "|") + c;
  Extra extra;
  extra.choices = choices;
  Record(d, name, extra);
  return d.app->add_option(name.name)->required()->type_name(name.name)->description(shown)->check(
      OneOf(std::move(choices)));
}

// A check of a number-bearing value: Read answers whether it reads; Takes says what it takes.
CLI::Validator Reads(std::function<bool(const std::string&)> read, std::string takes) {
  return CLI::Validator(
      [read, takes](std::string& value) -> std::string {
        return read(value) ? std::string() : "takes " + takes + ", not " + Quoted(value);
      },
      "", "");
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
  Record(d, name, extra);
  const auto validator =
      Reads([shape](const std::string& v) { return ReadNumbers(shape, v, nullptr).has_value(); }, Takes(shape, shown));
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
// A decimal number above Low, at most High.
CLI::Option* Decimal(Decl& d, const DecimalName& name, const char* shown, double low, double high,
                     const char* help = "") {
  Extra extra;
  extra.sample = "1";
  Record(d, name, extra);
  char takes[96];
  std::snprintf(takes, sizeof takes, "a number above %g, at most %.0f", low, high);
  return AddValue(*d.app, name.name, shown, help)
      ->check(Reads([low, high](const std::string& v) { return ParseDecimalNumber(v, low, false, high).has_value(); },
                    takes));
}
// A font, NAME:SIZE (or NAME,SIZE), the size in Low..High and NAME a face the platform knows
// (ui::FontNameKnown): a name it does not know would fall back to another face unseen.
CLI::Option* Font(Decl& d, const FontName& name, std::int64_t low, std::int64_t high, const char* help = "") {
  Extra extra;
  extra.shape = {0, {{low, high}}, ""};
  extra.sample = "DejaVu Sans:" + std::to_string(low);
  Record(d, name, extra);
  const std::string takes =
      "NAME:SIZE (or NAME,SIZE), a size from " + std::to_string(low) + " to " + std::to_string(high);
  return AddValue(*d.app, name.name, "NAME:SIZE", help)
      ->check(CLI::Validator(
          [low, high, takes](std::string& value) -> std::string {
            const auto font = ReadFont(value, low, high);
            if (!font) return "takes " + takes + ", not " + Quoted(value);
            if (ui::FontNameKnown(Utf8ToWide(font->face))) return {};
            std::string faces;
            for (const auto& face : ui::KnownFontNames()) faces += (faces.empty() ? "" : ", ") + face;
            return "takes a face the system has, not " + Quoted(font->face) + " (in " + Quoted(value) +
                   "); the faces: " + faces;
          },
          "", ""));
}

// ---- The commands

// The options of `--do ACTION`, `--ui FILE` of every command that runs UI actions.
void UiActions(Decl& a) {
  Repeated(a, arg::kDo, "ACTION", "a UI action (platform/README.md, \"The UI action language\"), run in order");
  File(a, arg::kUi, "FILE", "a file of UI actions, one a line, run in order with the --do actions");
}

// The largest line, column or pixel the editor's view options take.
constexpr std::int64_t kViewMax = 0x7FFFFFFB;

// The view options of editor render, query and replay.
void ViewOptions(Decl& a) {
  Numbers(a, arg::kSize, "WxH", 'x', {{1, 100000}, {1, 100000}}, "the control's size in pixels, 1-100000 each");
  Value(a, arg::kSchemeName, "NAME",
        "a highlighting scheme: empty pascal cpp csharp java basic cobol fortran asm fsharp script");
  Font(a, arg::kFont, 1, 1000, "the font and its size in points, 1-1000");
  Value(a, arg::kTabs, "STOPS", "the tab stops");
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
  Repeated(a, arg::kScroll, "CODE[:N]",
           "a scroll: up down pageup pagedown top bottom lineleft lineright left right, N times (0-100000)", scroll)
      ->check(Reads(
          [](const std::string& v) {
            const std::size_t colon = v.find(':');
            return colon == std::string::npos ||
                   ParseWholeNumber(std::string_view(v).substr(colon + 1), 0, 100000).has_value();
          },
          "CODE[:N], N a whole number from 0 to 100000"));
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
         Word(a, kScript);
         File(a, kLog, "FILE");
         Decimal(a, kTimeout, "SECONDS", 0, 1e9, "a number of seconds above 0, at most 1000000000");
         auto* browser = Choice(a, kBrowser, {"chrome", "iexplore"});
         Value(a, kUrl, "URL", "needs --browser; a URL without a scheme is a file")->needs(browser);
         auto* project = File(a, kProjectFile, "P.pwp");
         Flag(a, kIde, "needs --project")->needs(project);
         File(a, kReports, "DIR");
       }},
      {"record", "", "analyze and describe a recording; --out writes it back",
       [](Decl& a) {
         Word(a, kFile);
         File(a, kOutFile, "FILE");
         Value(a, kLanguage, "JavaScript|VBScript", "in any case");
       }},
      {"options", "", "show or change an options file", nullptr},
      {"options dump", "",
       "print the options XML file FILE as a tree: one line per node (node PATH) and per property (prop PATH TYPE "
       "VALUE, and the field compressed after a Binary value stored packed), fields separated by tabs",
       [](Decl& a) { Word(a, kFile); }},
      {"options set", "",
       "set the property PATH (nodes and property name joined by /) of FILE to VALUE of TYPE (Integer, String, "
       "Double, Int64, Binary as hexadecimal, Boolean) and save FILE; missing nodes and a missing FILE are created",
       [](Decl& a) {
         Positionals(a, {kFile, kPath, kType, kValue});
       }},
      {"picture", "", "search, compare or convert images", nullptr},
      {"picture find", "",
       "print where NEEDLE first occurs in IMAGE (left, top, width, height), or why it was not found (exit 1)",
       [](Decl& a) {
         Positionals(a, {kImage, kNeedle});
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
         Positionals(a, {kA, kB});
         Flag(a, kTransparent);
         Number(a, kPixels, "N", 0, kInt32Max, "differing pixels tolerated, 0 or more");
         Number(a, kColors, "N", 0, 255, "how far a colour channel may differ, 0-255");
         File(a, kMask, "FILE", "black pixels of FILE do not count");
         File(a, kDiff, "OUT", "the difference picture (A in dim grey, differing pixels red)");
       }},
      {"picture convert", "",
       "load IN, take a part of it, resize or stretch it, save OUT in the format of its extension: bmp, dib or png",
       [](Decl& a) {
         Positionals(a, {kIn, kOut});
         Numbers(a, kRect, "X,Y,W,H", ',',
                 {{kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}});
         Numbers(a, kSize, "WxH", 'x', {{kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}});
         Numbers(a, kStretch, "WxH", 'x', {{kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}});
         Flag(a, kHalftone, "with --stretch");
       }},
      {"editor", "", "the code editor's text files, pictures and input", nullptr},
      {"editor load", "", "load a text file as the editor does: its encoding and lines",
       [](Decl& a) {
         Word(a, kFile);
         Flag(a, kList, "through the editor's plain list");
         Flag(a, kPrint, "print the lines");
         Value(a, kTabs, "STOPS");
       }},
      {"editor save", "", "load IN and save it as OUT in an encoding",
       [](Decl& a) {
         Positionals(a, {kIn, kOut});
         Choice(a, kEncoding, {"utf16", "utf8", "ansi", "keep"})->required();
         Flag(a, kList);
       }},
      {"editor highlight", "", "the styled runs of FILE under a scheme",
       [](Decl& a) {
         Value(a, kSchemeName, "NAME", "empty pascal cpp csharp java basic cobol fortran asm fsharp script")
             ->required();
         Word(a, kFile);
       }},
      {"editor to-rtf", "", "FILE as RTF, as the editor's copy writes it",
       [](Decl& a) {
         Word(a, kFile);
         Value(a, kSchemeName, "NAME");
         Flag(a, kLineNumbers);
       }},
      {"editor from-rtf", "", "the text an RTF file holds, or its events (--runs)",
       [](Decl& a) {
         Word(a, kFile);
         Flag(a, kRuns);
       }},
      {"editor render", "", "paint FILE as the editor shows it into the PNG",
       [](Decl& a) {
         Word(a, kFile);
         File(a, kOutFile, "PNG")->required();
         PaintedViewOptions(a);
       }},
      {"editor query", "", "send messages to the editor control over FILE and print its answers",
       [](Decl& a) {
         Word(a, kFile);
         ViewOptions(a);
         Words(a, kMessages, true, "a message and its parameters", "MSG[:WPARAM[:LPARAM]]");
       }},
      {"editor replay", "", "replay an input script on the editor over FILE",
       [](Decl& a) {
         Word(a, kFile);
         File(a, kScriptFile, "S")->required();
         Choice(a, kKeys, {"default", "custom"});
         Value(a, kLayout, "NAME", "a keyboard layout");
         Flag(a, kWantTabs);
         Flag(a, kNoWantReturns);
         Flag(a, kWordSelect);
         Flag(a, kRightClickMoves);
         PaintedViewOptions(a);
         Flag(a, kPrint, "print the text after the script");
         File(a, kSave, "OUT");
         Choice(a, kEncoding, {"utf16", "utf8", "ansi", "keep"}, "of --save");
         File(a, kOutFile, "PNG");
       }},
      {"editor hint", "", "the editor's hint window: its picture (--out) or its timer's states (--trace)",
       [](Decl& a) {
         Word(a, kText);
         File(a, kOutFile, "PNG");
         Numbers(a, kAt, "X,Y", ',', {{0, kViewMax}, {0, kViewMax}});
         Font(a, kFont, 1, 1000, "the font and its size in points, 1-1000");
         Flag(a, kRtf);
         Number(a, kTraceMs, "MS", 0, 3600000, "milliseconds (0-3600000), instead of --out");
         Flag(a, kNotImmediate);
         Number(a, kLeaveAt, "MS", 0, 3600000);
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
         Value(a, kPage, "MONIKER", "the page it checks, such as 'Sys.Browser(\"chrome\").Page(\"*a11y.html\")'")
             ->required();
         Value(a, kChecks, "LIST",
               "indexes 0-9 or alt, mailto, sizes, title, tabindex, links, activex, applets, multimedia, "
               "serverimages joined by \",\"; all ten by default");
       }},
      {"checkpoint add comparison", "P.pwp",
       "a new comparison checkpoint of the page a browser opens at URL (--browser and --url) or of FILE (--html)",
       [](Decl& a) {
         Word(a, kName);
         Value(a, kPage, "MONIKER", "the page it checks")->required();
         auto* browser = Choice(a, kBrowser, {"chrome", "iexplore"});
         auto* url = Value(a, kUrl, "URL");
         auto* html = File(a, kHtml, "FILE");
         browser->needs(url);
         url->needs(browser);
         html->excludes(browser)->excludes(url);
         Flag(a, kRaw, "read by the server road");
         Value(a, kMode, "entire|structure|links,images,inputs");
       }},
      {"checkpoint list", "", "the checkpoints of a project", [](Decl& a) { Word(a, kProject); }},
      {"checkpoint update", "", "a comparison updated as a report's update link asks",
       [](Decl& a) {
         Positionals(a, {kProject, kLink});
       }},
      {"checkpoint edit", "",
       "the element's docked editor as the host opens it, the UI actions on it, its save and the workspace's "
       "picture; prints the element, the editor's commands and its controls",
       [](Decl& a) {
         Positionals(a, {kProject, kName});
         UiActions(a);
         Flag(a, kReadOnly);
         Flag(a, kRefuseChanges, "the host refuses the change");
         Number(a, kScheme, "N", 0, 6, "a user-interface scheme, 0-6");
         File(a, kPng, "FILE");
         auto* browser = Choice(a, kBrowser, {"chrome", "iexplore"}, "a tested browser opened first");
         Value(a, kUrl, "URL", "needs --browser")->needs(browser);
         Repeated(a, kCommand, "NAME", "a host edit command after the actions: Delete, Select All, Undo or Redo");
       }},
      {"checkpoint create", "",
       "the host's \"Add Checkpoint\": the kind's wizard played by the UI actions; exit 0 created, 1 cancelled or an "
       "action failed or ran out",
       [](Decl& a) {
         Word(a, kProject);
         Word(a, kKind, {"accessibility", "comparison"});
         auto* browser = Choice(a, kBrowser, {"chrome", "iexplore"});
         Value(a, kUrl, "URL", "needs --browser")->needs(browser);
         Value(a, kContext, "CALL", "a Check call whose element the wizard edits");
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
         Word(a, kItemFile);
         Value(a, kRename, "NAME");
       }},
      {"project watch", "", "follow item files, or a project and its items, for outside changes",
       [](Decl& a) {
         Words(a, kFiles, true, "item files, or one project file", "FILE...|P.pwp");
         Choice(a, kReload, {"yes", "no"});
         Number(a, kSeconds, "N", 0, 1000000000, "how long, 0 to 1000000000; 10 by default");
       }},
      {"project new", "", "a new project, with new items",
       [](Decl& a) {
         Word(a, kProject);
         Words(a, kNames, false);
       }},
      {"project tree", "", "the project's tree", [](Decl& a) { Word(a, kProject); }},
      {"project add", "", "the project's New Item",
       [](Decl& a) {
         Positionals(a, {kProject, kName});
       }},
      {"project add-existing", "", "the project's Existing Item",
       [](Decl& a) {
         Positionals(a, {kProject, kItemFile});
       }},
      {"project remove", "", "an item taken out of the project",
       [](Decl& a) {
         Positionals(a, {kProject, kName});
         Flag(a, kDeleteFiles, "its files deleted after the save");
       }},
      {"project rename", "", "an item renamed",
       [](Decl& a) {
         Positionals(a, {kProject, kOld, kNew});
       }},
      {"project events", "", "the project handles an event set (an interface id in braces or \"Web Testing Events\")",
       [](Decl& a) {
         Positionals(a, {kProject, kSet});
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
         Flag(a, kMap, "needs points");
         NumberOption(a, kPoints, "X,Y", {',', {{kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}}, ""},
                      "a point: two whole numbers", true);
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
         File(a, kPng, "FILE");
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
         File(a, kPng, "FILE");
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
  d.app->set_help_flag("-h,--help", "show this usage");
  for (const auto& lead : SplitWords(node.leading)) Word(d, TextName(lead == "P.pwp" ? arg::kProject.name : "?"));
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

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

int Say(std::FILE* err, const std::string& command, const std::string& what, const std::string& usage) {
  std::fprintf(err, "pwhost%s%s: %s\n%s", command.empty() ? "" : " ", command.c_str(), what.c_str(), usage.c_str());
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
  const bool afterEnd = end == extras.begin();
  if (end != extras.end()) extras.erase(end);
  if (!extras.empty() && (dynamic_cast<const CLI::ExtrasError*>(&e) || dynamic_cast<const CLI::RequiredError*>(&e))) {
    if (afterEnd || extras[0].rfind("-", 0) != 0 || extras[0].size() == 1)
      return "unexpected argument \"" + extras[0] + "\"";
    // The options are long ("--name"); a word with one "-" given to a command that takes words of
    // the user's (a value, a name) is more likely one of those: say where such a word goes.
    const auto options = app.get_options();
    const bool takesWords =
        extras[0].rfind("--", 0) != 0 &&
        std::any_of(options.begin(), options.end(), [](const CLI::Option* o) { return o->get_positional(); });
    return "unknown option \"" + extras[0] + "\"" + Meant(extras[0], app) +
           (takesWords ? " (a word that begins with \"-\" goes after \"--\")" : "");
  }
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
  // "--url requires --browser": one option needs the other.
  if (dynamic_cast<const CLI::RequiresError*>(&e)) {
    const std::size_t at = what.find(" requires ");
    if (at != std::string::npos) return what.substr(0, at) + " needs " + what.substr(at + 10);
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

bool IsHelpWord(const std::string& word) { return word == "--help" || word == "-h"; }

// The value of the option Name (its value shown as Shown) written at Words[At], "--log FILE" or
// "--log=FILE", where the options end at End (the first "--", or the line's end). The next word is
// the value unless it begins with "--": an option, or the "--" that ends them, is never another
// option's value (a value that begins with "--" is written "--log=--x", or "./--x" for a file).
// An empty value of an option that names a file (File) names none.
struct OptionValue {
  std::string value;
  std::size_t words = 0;  // the words it took, 1 or 2; 0: Problem says what is wrong
  std::string problem;
};
OptionValue TakeValue(const std::vector<std::string>& words, std::size_t at, std::size_t end, const std::string& name,
                      const std::string& shown, bool file) {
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
  if (file && v.value.empty()) return {"", 0, needs + ", not an empty one"};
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

int ParseArguments(const std::vector<std::string>& given, Arguments& parsed, std::FILE* out, std::FILE* err) {
  const std::string topUsage = kTopUsage;
  std::size_t at = 0;
  std::string module;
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
    if (name != arg::kModule.name) {
      const std::string meant = Closest(name, {arg::kModule.name, "--help"});
      return Say(err, "",
                 "unknown option \"" + word + "\"" + (meant.empty() ? "" : "; did you mean \"" + meant + "\"?"),
                 topUsage);
    }
    const auto end = static_cast<std::size_t>(
        std::find(given.begin() + static_cast<std::ptrdiff_t>(at), given.end(), "--") - given.begin());
    const OptionValue v = TakeValue(given, at, end, name, "FILE", true);
    if (!v.words) return Say(err, "", v.problem, topUsage);
    module = v.value;
    at += v.words;
  }
  // The command's words: each a command or subcommand of the one before, past its leading words.
  std::string words;
  std::vector<std::string> leading;
  if (at == given.size()) words = "plugins";
  // A "--" where a command's word or a leading word stands ends the options as well.
  const auto endHere = [&] {
    if (!ended && at < given.size() && given[at] == "--") ended = true, ++at;
  };
  const auto helpHere = [&] { return !ended && at < given.size() && IsHelpWord(given[at]); };
  while (words.empty() || !Find(words)->declare) {
    const std::vector<std::string> children = Children(words);
    const Node* group = words.empty() ? nullptr : Find(words);
    // Made only when it is shown, after a wrong word.
    const auto usage = [&] { return words.empty() ? topUsage : Usage(words); };
    for (std::size_t k = group ? SplitWords(group->leading).size() : 0; k > 0; --k) {
      endHere();
      if (helpHere()) break;
      if (!ended && at < given.size() && given[at].rfind("-", 0) == 0 && given[at].size() > 1)
        return Say(err, words, "unknown option \"" + given[at] + "\"", usage());
      if (at >= given.size()) return Say(err, words, "missing " + std::string(group->leading), usage());
      leading.push_back(given[at++]);
    }
    endHere();
    if (helpHere()) {
      std::fputs(words.empty() ? WholeHelp().c_str() : CommandHelp(words).c_str(), out);
      return 0;
    }
    const std::string kind = words.empty() ? "command" : "subcommand";
    if (at >= given.size()) return Say(err, words, "missing the " + kind + ": " + Joined(children), usage());
    const std::string& word = given[at];
    if (std::find(children.begin(), children.end(), word) == children.end()) {
      if (!ended && word.rfind("-", 0) == 0) return Say(err, words, "unknown option \"" + word + "\"", usage());
      std::string what = "unknown " + kind + " \"" + word + "\"";
      const std::string meant = Closest(word, children);
      if (!meant.empty()) what += "; did you mean \"" + meant + "\"?";
      else what += ": " + Joined(children);
      return Say(err, words, what,
                 words.empty() ? usage() + "       pwhost help    the commands and their arguments\n" : usage());
    }
    words = words.empty() ? word : words + " " + word;
    ++at;
  }
  const Node& node = *Find(words);
  std::vector<std::string> rest(leading);
  rest.insert(rest.end(), given.begin() + static_cast<std::ptrdiff_t>(at), given.end());
  auto declaration = Declared(node);
  auto& app = *declaration.app;
  // Before "--": --help or -h anywhere (where a value stands too) prints the usage, and a flag
  // takes no value ("--delete-files=false" is refused, not read as given).
  const auto end = ended ? rest.begin() : std::find(rest.begin(), rest.end(), "--");
  const auto helpOrValueHelp = [](const std::string& word) {
    const std::size_t equals = word.find('=');
    return IsHelpWord(word) ||
           (word.rfind("--", 0) == 0 && equals != std::string::npos && IsHelpWord(word.substr(equals + 1)));
  };
  if (std::any_of(rest.begin(), end, helpOrValueHelp)) {
    std::fputs(CommandHelp(words).c_str(), out);
    return 0;
  }
  for (auto word = rest.begin(); word != end; ++word) {
    const std::size_t equals = word->find('=');
    if (word->rfind("--", 0) != 0 || equals == std::string::npos) continue;
    const Extra* extra = declaration.Find(word->substr(0, equals));
    if (extra && extra->kind == ArgumentKind::Flag)
      return Say(err, words,
                 extra->name + " is a flag and takes no value, not \"" + word->substr(equals + 1) + "\" (give " +
                     extra->name + " alone, or leave it out)",
                 Usage(words));
  }
  // Each option's value, before "--", taken here by one rule (TakeValue) and handed to CLI11 as
  // its next word, so "--log=FILE" reads as "--log FILE" ("--log=" as "--log ''"); after "--"
  // every word is positional (CLI11 gets the "--" only before such words).
  std::vector<std::string> line;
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
    const OptionValue v =
        TakeValue(rest, k, stop, extra->name, app.get_option(extra->name)->get_type_name(), extra->file);
    if (!v.words) return Say(err, words, v.problem, Usage(words));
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
  parsed = Arguments{};
  TakeValues(declaration, words, parsed);
  parsed.declared[arg::kModule.name] = ArgumentKind::Text;
  if (!module.empty()) parsed.values[arg::kModule.name].texts = {module};
  if (words == "help") {
    const std::vector<std::string> asked = parsed.All(arg::kCommands);
    if (parsed.Has(arg::kList)) {
      std::fputs(Listing().c_str(), out);
      return 0;
    }
    if (asked.empty()) {
      std::fputs(WholeHelp().c_str(), out);
      return 0;
    }
    std::string command;
    for (const auto& w : asked) command += (command.empty() ? "" : " ") + w;
    if (!Find(command)) {
      std::vector<std::string> names;
      for (const auto& n : Nodes())
        if (std::string(n.words) != "help") names.push_back(n.words);
      const std::string meant = Closest(command, names);
      return Say(err, "help",
                 "unknown command \"" + command + "\"" + (meant.empty() ? "" : "; did you mean \"" + meant + "\"?"),
                 Usage("help"));
    }
    std::fputs(CommandHelp(command).c_str(), out);
    return 0;
  }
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
    if (extra) a.choices = extra->choices, a.sample = extra->sample, a.file = extra->file;
    found.push_back(a);
  }
  return found;
}

}  // namespace pw::host
