// The declaration of every pwhost command's arguments and what comes of it: the parser (CLI11),
// the usage, the help and the listing. The only unit that includes CLI11, a heavy header.
#include "tools/pwhost/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <memory>

namespace pw::host {

namespace {

using App = CLI::App;

// ---- The words of a declaration

// A positional argument that must be given: Shown is how the usage writes it.
CLI::Option* Word(App& app, const char* name, const char* help = "", const char* shown = nullptr) {
  return app.add_option(name)->description(help)->required()->type_name(shown ? shown : name);
}
// Positional arguments that must be given, in order.
void Positionals(App& app, std::initializer_list<const char*> names) {
  for (const char* name : names) Word(app, name);
}
// One or more (Required) or any number of positional words.
CLI::Option* Words(App& app, const char* name, bool required, const char* help = "", const char* shown = nullptr) {
  auto* o = app.add_option(name)
                ->description(help)
                ->type_name(shown ? shown : name)
                ->expected(CLI::detail::expected_max_vector_size)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  if (required) o->required();
  return o;
}
// An option with a value (the last one given counts).
CLI::Option* Value(App& app, const char* name, const char* value, const char* help = "") {
  return app.add_option(name)->description(help)->type_name(value)->expected(1)->multi_option_policy(
      CLI::MultiOptionPolicy::TakeLast);
}
// An option that may be given again and again, each with its value.
CLI::Option* Repeated(App& app, const char* name, const char* value, const char* help = "") {
  return app.add_option(name)->description(help)->type_name(value)->expected(1)->multi_option_policy(
      CLI::MultiOptionPolicy::TakeAll);
}
CLI::Option* Flag(App& app, const char* name, const char* help = "") { return app.add_flag(name)->description(help); }

// A value among Choices (the usage writes them "a|b").
CLI::Validator OneOf(std::vector<std::string> choices) {
  std::string joined;
  for (const auto& c : choices) joined += (joined.empty() ? "" : "|") + c;
  return CLI::Validator(
      [choices, joined](std::string& value) -> std::string {
        if (std::find(choices.begin(), choices.end(), value) != choices.end()) return {};
        return "takes " + joined + ", not \"" + value + "\"";
      },
      "", "");
}
CLI::Option* Choice(App& app, const char* name, std::vector<std::string> choices, const char* help = "") {
  std::string shown;
  for (const auto& c : choices) shown += (shown.empty() ? "" : "|") + c;
  return Value(app, name, "", help)->type_name(shown)->check(OneOf(std::move(choices)));
}

// ---- The commands

// The options of `--do ACTION`, `--ui FILE` of every command that runs UI actions.
void UiActions(App& app) {
  Repeated(app, "--do", "ACTION", "a UI action (platform/README.md, \"The UI action language\"), run in order");
  Value(app, "--ui", "FILE", "a file of UI actions, one a line, run in order with the --do actions");
}

// The view options of editor render, query and replay.
void ViewOptions(App& app) {
  Value(app, "--size", "WxH", "the control's size in pixels");
  Value(app, "--scheme", "NAME",
        "a highlighting scheme: empty pascal cpp csharp java basic cobol fortran asm fsharp script");
  Value(app, "--font", "NAME:SIZE", "the font and its size in points");
  Value(app, "--tabs", "STOPS", "the tab stops");
  Value(app, "--top", "LINE", "the first line shown, from 1");
  Value(app, "--left", "COLUMNS", "columns scrolled to the left");
  Flag(app, "--marks");
  Flag(app, "--no-gutter");
  Flag(app, "--no-line-numbers");
  Value(app, "--margin", "PX", "the right margin's place");
  Value(app, "--select", "X1,Y1,X2,Y2[,column]", "a selection, columns and rows from 1");
  Value(app, "--caret-line", "N", "the line of the caret, from 1");
  Flag(app, "--wrap");
  Value(app, "--caret", "X,Y", "the caret, column and row from 1");
  Repeated(app, "--scroll", "CODE[:N]",
           "a scroll: up down pageup pagedown top bottom lineleft lineright left right, N times");
  Flag(app, "--readonly");
  Flag(app, "--disabled");
  Flag(app, "--window", "the whole window, not only its client area");
  Flag(app, "--framed", "render and replay: the window with its frame");
}

// A command or a group of subcommands: its words, the positional words that stand between its name
// and its subcommand's ("project folder P.pwp add"), what it does, and for a command the
// declaration of its arguments.
struct Node {
  const char* words;
  const char* leading;
  const char* description;
  std::function<void(App&)> declare;
};

const std::vector<Node>& Nodes() {
  static const std::vector<Node> nodes = {
      {"plugins", "", "load the module, list its plug-ins and drive their life against the host (the default)",
       [](App&) {}},
      {"main", "", "load the module, disconnect its exposed objects, unload it", [](App&) {}},
      {"run", "",
       "run a test script: the log is printed and written to FILE; --timeout stops the script after SECONDS; a "
       "tested browser is opened before it (at URL) and closed after; a project's objects join the script's "
       "globals (--ide: and the host's \"IDE\") and its changes are saved; report pages are written to DIR as "
       "N.html. Exit 0 passed (no error in the log), 1 the test failed (the log has errors), 2 wrong arguments, 3 "
       "the run did not start or did not run to its end (a script error, a stop, a file not written)",
       [](App& a) {
         Word(a, "SCRIPT.js");
         Value(a, "--log", "FILE");
         Value(a, "--timeout", "SECONDS", "a number of seconds above 0");
         auto* browser = Choice(a, "--browser", {"chrome", "iexplore"});
         Value(a, "--url", "URL", "needs --browser; a URL without a scheme is a file")->needs(browser);
         auto* project = Value(a, "--project", "P.pwp");
         Flag(a, "--ide", "needs --project")->needs(project);
         Value(a, "--reports", "DIR");
       }},
      {"record", "", "analyze and describe a recording; --out writes it back",
       [](App& a) {
         Word(a, "FILE");
         Value(a, "--out", "FILE");
         Value(a, "--language", "JavaScript|VBScript", "in any case");
       }},
      {"options", "", "show or change an options file", nullptr},
      {"options dump", "",
       "print the options XML file FILE as a tree: one line per node (node PATH) and per property (prop PATH TYPE "
       "VALUE, and the field compressed after a Binary value stored packed), fields separated by tabs",
       [](App& a) { Word(a, "FILE"); }},
      {"options set", "",
       "set the property PATH (nodes and property name joined by /) of FILE to VALUE of TYPE (Integer, String, "
       "Double, Int64, Binary as hexadecimal, Boolean) and save FILE; missing nodes and a missing FILE are created",
       [](App& a) {
         Positionals(a, {"FILE", "PATH", "TYPE", "VALUE"});
       }},
      {"picture", "", "search, compare or convert images", nullptr},
      {"picture find", "",
       "print where NEEDLE first occurs in IMAGE (left, top, width, height), or why it was not found (exit 1)",
       [](App& a) {
         Positionals(a, {"IMAGE", "NEEDLE"});
         Value(a, "--left", "N", "where the search begins");
         Value(a, "--top", "N");
         Flag(a, "--transparent", "NEEDLE's top-left colour does not count");
         Value(a, "--pixels", "N", "differing pixels tolerated, 0 or more");
         Value(a, "--colors", "N", "how far a colour channel may differ, 0-255");
         Value(a, "--mask", "FILE", "black pixels of FILE do not count");
       }},
      {"picture compare", "",
       "print \"equal\" or \"different\" (exit 1) with the number of differing pixels and the largest difference of "
       "a colour channel",
       [](App& a) {
         Positionals(a, {"A", "B"});
         Flag(a, "--transparent");
         Value(a, "--pixels", "N", "differing pixels tolerated, 0 or more");
         Value(a, "--colors", "N", "how far a colour channel may differ, 0-255");
         Value(a, "--mask", "FILE", "black pixels of FILE do not count");
         Value(a, "--diff", "OUT", "the difference picture (A in dim grey, differing pixels red)");
       }},
      {"picture convert", "",
       "load IN, take a part of it, resize or stretch it, save OUT in the format of its extension: bmp, dib or png",
       [](App& a) {
         Positionals(a, {"IN", "OUT"});
         Value(a, "--rect", "X,Y,W,H");
         Value(a, "--size", "WxH");
         Value(a, "--stretch", "WxH");
         Flag(a, "--halftone", "with --stretch");
       }},
      {"editor", "", "the code editor's text files, pictures and input", nullptr},
      {"editor load", "", "load a text file as the editor does: its encoding and lines",
       [](App& a) {
         Word(a, "FILE");
         Flag(a, "--list", "through the editor's plain list");
         Flag(a, "--print", "print the lines");
         Value(a, "--tabs", "STOPS");
       }},
      {"editor save", "", "load IN and save it as OUT in an encoding",
       [](App& a) {
         Positionals(a, {"IN", "OUT"});
         Choice(a, "--encoding", {"utf16", "utf8", "ansi", "keep"})->required();
         Flag(a, "--list");
       }},
      {"editor highlight", "", "the styled runs of FILE under a scheme",
       [](App& a) {
         Value(a, "--scheme", "NAME", "empty pascal cpp csharp java basic cobol fortran asm fsharp script")->required();
         Word(a, "FILE");
       }},
      {"editor to-rtf", "", "FILE as RTF, as the editor's copy writes it",
       [](App& a) {
         Word(a, "FILE");
         Value(a, "--scheme", "NAME");
         Flag(a, "--line-numbers");
       }},
      {"editor from-rtf", "", "the text an RTF file holds, or its events (--runs)",
       [](App& a) {
         Word(a, "FILE");
         Flag(a, "--runs");
       }},
      {"editor render", "", "paint FILE as the editor shows it into the PNG",
       [](App& a) {
         Word(a, "FILE");
         Value(a, "--out", "PNG")->required();
         ViewOptions(a);
       }},
      {"editor query", "", "send messages to the editor control over FILE and print its answers",
       [](App& a) {
         Word(a, "FILE");
         ViewOptions(a);
         Words(a, "MSG", true, "a message and its parameters", "MSG[:WPARAM[:LPARAM]]");
       }},
      {"editor replay", "", "replay an input script on the editor over FILE",
       [](App& a) {
         Word(a, "FILE");
         Value(a, "--script", "S")->required();
         Choice(a, "--keys", {"default", "custom"});
         Value(a, "--layout", "NAME", "a keyboard layout");
         Flag(a, "--want-tabs");
         Flag(a, "--no-want-returns");
         Flag(a, "--word-select");
         Flag(a, "--right-click-moves");
         ViewOptions(a);
         Flag(a, "--print", "print the text after the script");
         Value(a, "--save", "OUT");
         Choice(a, "--encoding", {"utf16", "utf8", "ansi", "keep"}, "of --save");
         Value(a, "--out", "PNG");
       }},
      {"editor hint", "", "the editor's hint window: its picture (--out) or its timer's states (--trace)",
       [](App& a) {
         Word(a, "TEXT");
         Value(a, "--out", "PNG");
         Value(a, "--at", "X,Y");
         Value(a, "--font", "NAME:SIZE");
         Flag(a, "--rtf");
         Value(a, "--trace", "MS", "milliseconds, instead of --out");
         Flag(a, "--not-immediate");
         Value(a, "--leave-at", "MS");
       }},
      {"checkpoint", "",
       "the web checkpoints of a project file: their item types, a new checkpoint, the list, a comparison updated "
       "from a report's link, a checkpoint's docked editor, a checkpoint made by its wizard",
       nullptr},
      {"checkpoint types", "", "the web checkpoints' item types", [](App&) {}},
      {"checkpoint add", "P.pwp", "a new checkpoint in the project (made when missing)", nullptr},
      {"checkpoint add accessibility", "P.pwp", "a new accessibility checkpoint",
       [](App& a) {
         Word(a, "NAME");
         Value(a, "--page", "MONIKER", "the page it checks, such as 'Sys.Browser(\"chrome\").Page(\"*a11y.html\")'")
             ->required();
         Value(a, "--checks", "LIST",
               "indexes 0-9 or alt, mailto, sizes, title, tabindex, links, activex, applets, multimedia, "
               "serverimages joined by \",\"; all ten by default");
       }},
      {"checkpoint add comparison", "P.pwp",
       "a new comparison checkpoint of the page a browser opens at URL (--browser and --url) or of FILE (--html)",
       [](App& a) {
         Word(a, "NAME");
         Value(a, "--page", "MONIKER", "the page it checks")->required();
         auto* browser = Choice(a, "--browser", {"chrome", "iexplore"});
         auto* url = Value(a, "--url", "URL");
         auto* html = Value(a, "--html", "FILE");
         browser->needs(url);
         url->needs(browser);
         html->excludes(browser)->excludes(url);
         Flag(a, "--raw", "read by the server road");
         Value(a, "--mode", "entire|structure|links,images,inputs");
       }},
      {"checkpoint list", "", "the checkpoints of a project", [](App& a) { Word(a, "P.pwp"); }},
      {"checkpoint update", "", "a comparison updated as a report's update link asks",
       [](App& a) {
         Positionals(a, {"P.pwp", "LINK"});
       }},
      {"checkpoint edit", "",
       "the element's docked editor as the host opens it, the UI actions on it, its save and the workspace's "
       "picture; prints the element, the editor's commands and its controls",
       [](App& a) {
         Positionals(a, {"P.pwp", "NAME"});
         UiActions(a);
         Flag(a, "--readonly");
         Flag(a, "--refuse-changes", "the host refuses the change");
         Value(a, "--scheme", "N", "a user-interface scheme, 0-6");
         Value(a, "--png", "FILE");
         auto* browser = Choice(a, "--browser", {"chrome", "iexplore"}, "a tested browser opened first");
         Value(a, "--url", "URL", "needs --browser")->needs(browser);
         Repeated(a, "--command", "NAME", "a host edit command after the actions: Delete, Select All, Undo or Redo");
       }},
      {"checkpoint create", "",
       "the host's \"Add Checkpoint\": the kind's wizard played by the UI actions; exit 0 created, 1 cancelled or an "
       "action failed or ran out",
       [](App& a) {
         Word(a, "P.pwp");
         Word(a, "KIND", "", "accessibility|comparison")->check(OneOf({"accessibility", "comparison"}));
         auto* browser = Choice(a, "--browser", {"chrome", "iexplore"});
         Value(a, "--url", "URL", "needs --browser")->needs(browser);
         Value(a, "--context", "CALL", "a Check call whose element the wizard edits");
         UiActions(a);
         Value(a, "--png-dir", "DIR", "each page left by Next or Finish as N-SUBTITLE.png");
       }},
      {"project", "",
       "the host's item types, item files and the project explorer over a project file and its item files", nullptr},
      {"project types", "", "the item types the host knows", [](App&) {}},
      {"project validate", "", "check a new item's creation parameters",
       [](App& a) {
         Positionals(a, {"TYPE", "NAME"});
         Value(a, "--location", "DIR");
       }},
      {"project item", "", "open an item file (made when missing), rename it",
       [](App& a) {
         Word(a, "FILE.pwi");
         Value(a, "--rename", "NAME");
       }},
      {"project watch", "", "follow item files, or a project and its items, for outside changes",
       [](App& a) {
         Words(a, "FILE", true, "item files, or one project file", "FILE...|P.pwp");
         Choice(a, "--reload", {"yes", "no"});
         Value(a, "--seconds", "N", "how long, 0 to 1000000000; 10 by default");
       }},
      {"project new", "", "a new project, with new items",
       [](App& a) {
         Word(a, "P.pwp");
         Words(a, "NAME", false);
       }},
      {"project tree", "", "the project's tree", [](App& a) { Word(a, "P.pwp"); }},
      {"project add", "", "the project's New Item",
       [](App& a) {
         Positionals(a, {"P.pwp", "NAME"});
       }},
      {"project add-existing", "", "the project's Existing Item",
       [](App& a) {
         Positionals(a, {"P.pwp", "FILE.pwi"});
       }},
      {"project remove", "", "an item taken out of the project",
       [](App& a) {
         Positionals(a, {"P.pwp", "NAME"});
         Flag(a, "--delete-files", "its files deleted after the save");
       }},
      {"project rename", "", "an item renamed",
       [](App& a) {
         Positionals(a, {"P.pwp", "OLD", "NEW"});
       }},
      {"project events", "", "the project handles an event set (an interface id in braces or \"Web Testing Events\")",
       [](App& a) {
         Positionals(a, {"P.pwp", "SET"});
       }},
      {"project folder", "P.pwp",
       "the project's logical folders (FOLDER: names joined by \"/\"; TARGET \"/\" is the top)", nullptr},
      {"project folder add", "P.pwp", "a new folder",
       [](App& a) {
         Word(a, "NAME");
         Value(a, "--in", "FOLDER");
       }},
      {"project folder rename", "P.pwp", "a folder renamed",
       [](App& a) {
         Positionals(a, {"FOLDER", "NEW"});
       }},
      {"project folder move", "P.pwp", "a folder moved into another",
       [](App& a) {
         Positionals(a, {"FOLDER", "TARGET"});
       }},
      {"project folder ref", "P.pwp", "an item referred to by a folder",
       [](App& a) {
         Positionals(a, {"FOLDER", "ITEM"});
       }},
      {"project folder unref", "P.pwp", "an item no longer referred to by a folder",
       [](App& a) {
         Positionals(a, {"FOLDER", "ITEM"});
       }},
      {"project folder remove", "P.pwp", "a folder removed with its items",
       [](App& a) {
         Word(a, "FOLDER");
         Flag(a, "--delete-files", "the items' files deleted after the save");
       }},
      {"pick", "",
       "list the sample desktop's pickable objects, or pick at each point (with --map: map each into a fresh "
       "project's name mapping)",
       [](App& a) {
         Flag(a, "--map", "needs points");
         Words(a, "POINT", false, "a point: two whole numbers", "X,Y");
       }},
      {"web", "", "the web testing settings and dynamic identifiers of a sample project", nullptr},
      {"web settings", "",
       "build the web settings as a project load does, apply each change as the user's and print each publication "
       "and message, then the arrays the hook of an \"iexplore.exe\" gets",
       [](App& a) { Words(a, "CHANGE", false, "a setting's caption and its new value", "CAPTION=VALUE"); }},
      {"web ids", "", "edit the dynamic identifier table and print it with its hook text",
       [](App& a) { Words(a, "STEP", false, "row=N, add-group, add-item, remove, up, down, yes, no or test=ID"); }},
      {"ui", "", "the sample form of the platform's window layer", nullptr},
      {"ui sample", "", "build the sample form, run UI actions, print its controls, write its picture",
       [](App& a) {
         Value(a, "--size", "WxH", "from 300x150 to 4000x4000; 360x200 by default");
         UiActions(a);
         Value(a, "--png", "FILE");
         Flag(a, "--trace", "print every message delivered");
       }},
      {"forms", "", "the sample form of every control kind of the module's forms", nullptr},
      {"forms sample", "",
       "build the sample form of every control kind, apply a user-interface scheme, run UI actions, print its "
       "controls, write its picture",
       [](App& a) {
         Value(a, "--scheme", "0-6", "a user-interface scheme");
         Value(a, "--then-scheme", "N", "a scheme notice sent after the actions, 0-6");
         Value(a, "--font", "FACE,SIZE", "the controls' font, a size 1-72");
         UiActions(a);
         Value(a, "--png", "FILE");
       }},
      {"wizard", "", "the test host's sample wizard", nullptr},
      {"wizard sample", "",
       "run the sample wizard in the classic frame, print each page shown and the final values; exit 1 when it was "
       "cancelled",
       [](App& a) {
         UiActions(a);
         Value(a, "--png-dir", "DIR", "each page as the user leaves it, as N-TITLE.png");
         Flag(a, "--customize", "open the \"Customize Wizard\" panel");
       }},
      {"help", "",
       "show the commands and their arguments, or one command's usage (--list: each command and its options, a line "
       "each)",
       [](App& a) {
         Words(a, "COMMAND", false);
         Flag(a, "--list");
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
std::unique_ptr<App> Declared(const Node& node) {
  auto app = std::make_unique<App>("", std::string("pwhost ") + node.words);
  app->set_help_flag("-h,--help", "show this usage");
  for (const auto& lead : SplitWords(node.leading)) Word(*app, lead.c_str());
  node.declare(*app);
  return app;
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
  const auto app = Declared(node);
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
  const auto app = Declared(node);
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

// `pwhost help --list`: a line per command, its words, a tab and its options.
std::string Listing() {
  std::string text;
  for (const Node* leaf : Leaves("")) {
    std::string options;
    const auto app = Declared(*leaf);
    for (const auto* o : app->get_options())
      if (!o->get_positional())
        for (const auto& name : o->get_lnames()) options += (options.empty() ? "--" : " --") + name;
    text += std::string(leaf->words) + "\t" + options + "\n";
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

// What CLI11 refused, in the words of the usage.
std::string Problem(const CLI::ParseError& e, App& app) {
  // A word that fits nowhere first (CLI11 checks what is missing before it), then what is missing.
  const auto extras = app.remaining();
  if (!extras.empty() && (dynamic_cast<const CLI::ExtrasError*>(&e) || dynamic_cast<const CLI::RequiredError*>(&e))) {
    if (extras[0].rfind("-", 0) != 0 || extras[0].size() == 1) return "unexpected argument \"" + extras[0] + "\"";
    // The options are long ("--name"); a word with one "-" given to a command that takes words of
    // the user's (a value, a name) is more likely one of those: say where such a word goes.
    const auto options = app.get_options();
    const bool takesWords =
        extras[0].rfind("--", 0) != 0 &&
        std::any_of(options.begin(), options.end(), [](const CLI::Option* o) { return o->get_positional(); });
    return "unknown option \"" + extras[0] + "\"" +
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

std::string Arguments::Text(const std::string& name, const std::string& fallback) const {
  const auto found = values.find(name);
  return found == values.end() || found->second.empty() ? fallback : found->second.back();
}

std::vector<std::string> Arguments::All(const std::string& name) const {
  const auto found = values.find(name);
  return found == values.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> Arguments::Words(const std::vector<std::string>& names) const {
  std::vector<std::string> words;
  for (const auto& [name, value] : inOrder)
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      words.push_back(name);
      words.push_back(value);
    }
  return words;
}

int ParseArguments(const std::vector<std::string>& given, Arguments& parsed, std::FILE* out, std::FILE* err) {
  const std::string topUsage = kTopUsage;
  std::size_t at = 0;
  std::string module;
  // The top level: --module FILE, --help before a command.
  while (at < given.size() && given[at].rfind("-", 0) == 0) {
    if (given[at] == "--help" || given[at] == "-h") {
      std::fputs(WholeHelp().c_str(), out);
      return 0;
    }
    if (given[at] != "--module") return Say(err, "", "unknown option \"" + given[at] + "\"", topUsage);
    if (at + 1 >= given.size()) return Say(err, "", "--module needs its value FILE", topUsage);
    module = given[at + 1];
    at += 2;
  }
  // The command's words: each a command or subcommand of the one before, past its leading words.
  std::string words;
  std::vector<std::string> leading;
  if (at == given.size()) words = "plugins";
  while (words.empty() || !Find(words)->declare) {
    const std::vector<std::string> children = Children(words);
    const Node* group = words.empty() ? nullptr : Find(words);
    // Made only when it is shown, after a wrong word.
    const auto usage = [&] { return words.empty() ? topUsage : Usage(words); };
    for (std::size_t k = group ? SplitWords(group->leading).size() : 0; k > 0; --k) {
      if (at < given.size() && (given[at] == "--help" || given[at] == "-h")) break;
      if (at < given.size() && given[at].rfind("-", 0) == 0 && given[at].size() > 1)
        return Say(err, words, "unknown option \"" + given[at] + "\"", usage());
      if (at >= given.size()) return Say(err, words, "missing " + std::string(group->leading), usage());
      leading.push_back(given[at++]);
    }
    if (at < given.size() && (given[at] == "--help" || given[at] == "-h")) {
      std::fputs(words.empty() ? WholeHelp().c_str() : CommandHelp(words).c_str(), out);
      return 0;
    }
    const std::string kind = words.empty() ? "command" : "subcommand";
    if (at >= given.size()) return Say(err, words, "missing the " + kind + ": " + Joined(children), usage());
    const std::string& word = given[at];
    if (std::find(children.begin(), children.end(), word) == children.end()) {
      if (word.rfind("-", 0) == 0) return Say(err, words, "unknown option \"" + word + "\"", usage());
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
  auto app = Declared(node);
  try {
    std::vector<std::string> reversed(rest.rbegin(), rest.rend());
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(CommandHelp(words).c_str(), out);
    return 0;
  } catch (const CLI::ParseError& e) {
    return Say(err, words, Problem(e, *app), Usage(words));
  }
  parsed = Arguments{};
  parsed.command = words;
  if (!module.empty()) parsed.values["--module"] = {module};
  std::map<const CLI::Option*, std::size_t> taken;
  for (const auto* o : app->parse_order()) {
    const std::size_t n = taken[o]++;
    const std::string name = o->get_name();
    const auto& results = o->results();
    if (IsFlag(o)) {
      parsed.values[name].push_back("");
      parsed.inOrder.emplace_back(name, "");
    } else if (o->get_positional()) {
      if (n == 0) parsed.values[name] = results;
    } else if (n < results.size()) {
      parsed.values[name].push_back(results[n]);
      parsed.inOrder.emplace_back(name, results[n]);
    }
  }
  if (words == "help") {
    const std::vector<std::string> asked = parsed.All("COMMAND");
    if (parsed.Has("--list")) {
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

int ParseArguments(const char* command, const std::vector<std::string>& args, Arguments& parsed, std::FILE* out,
                   std::FILE* err) {
  std::vector<std::string> words{command};
  words.insert(words.end(), args.begin(), args.end());
  return ParseArguments(words, parsed, out, err);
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

}  // namespace pw::host
