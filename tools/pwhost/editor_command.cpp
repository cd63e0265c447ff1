#include "tools/pwhost/editor_command.h"

#include <map>
#include <memory>

#include "editor/control/editor_files.h"
#include "editor/control/editor_query.h"
#include "editor/control/editor_replay.h"
#include "editor/control/hint.h"
#include "editor/control/paint_driver.h"
#include "editor/highlight/schemes.h"
#include "editor/text/text_encoding.h"
#include "graphics/png.h"
#include "openapps/module_resources.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/regular_file.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/resources.h"
#include "platform/ui/text_measure.h"
#include "platform/rtl/strings.h"
#include "tools/pwhost/arguments.h"

namespace pw::host {

namespace {

using namespace pw::editor;

// A value its command cannot take: what is wrong, then the command's usage.
int Misused(const Arguments& a, std::FILE* err, const std::string& what) {
  return WrongArguments(err, a.command, what);
}

// The encoding --encoding names (its declaration takes these names alone).
std::int32_t EncodingNamed(const std::string& name) {
  static const std::map<std::string, std::int32_t> encodings = {
      {"utf16", teUtf16}, {"utf8", teUtf8}, {"ansi", teAnsi}, {"keep", teKeep}};
  return encodings.at(name);
}

// What an entry handed back: its text on `out`, or its reasons after the command's name.
int Report(const TStatus& status, const std::string& output, std::FILE* out, std::FILE* err) {
  for (const auto& reason : status.reasons) std::fprintf(err, "pwhost editor: %s\n", reason.text.c_str());
  if (status.IsDone() && !output.empty()) std::fwrite(output.data(), 1, output.size(), out);
  return status.ExitCode();
}

int Load(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text("FILE"), tabs = a.Text("--tabs", "4");
  const bool list = a.Has("--list"), print = a.Has("--print");
  std::string output;
  const TStatus status = LoadEditorFile(file, list, tabs, print, output);
  return Report(status, output, out, err);
}

int Save(const Arguments& a, std::FILE* out, std::FILE* err) {
  const auto encoding = static_cast<TateTextEncoding>(EncodingNamed(a.Text("--encoding")));
  return Report(SaveEditorFile(a.Text("IN"), a.Text("OUT"), a.Has("--list"), encoding), {}, out, err);
}

int Highlight(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text("FILE"), scheme = a.Text("--scheme");
  const int kind = BuiltInSchemeKind(scheme);
  if (kind < 0) return Misused(a, err, "--scheme takes one of the scheme names");
  std::string output;
  const TStatus status = HighlightEditorFile(file, kind, output);
  return Report(status, output, out, err);
}

// The file as the editor's copy feeds the RTF writer: a paragraph per line, runs in the styles'
// attributes (with a scheme: its font styles, the role's colour), Courier New 10.
int ToRtf(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text("FILE"), scheme = a.Text("--scheme");
  const bool numbers = a.Has("--line-numbers");
  const int kind = BuiltInSchemeKind(scheme);
  if (!scheme.empty() && kind < 0) return Misused(a, err, "--scheme takes one of the scheme names");
  std::string rtf;
  const TStatus status = EditorFileToRtf(file, kind, numbers, rtf);
  return Report(status, rtf, out, err);
}

// The text an RTF file holds (UTF-8, breaks as delivered), or its events one per line.
int FromRtf(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text("FILE");
  const bool runs = a.Has("--runs");
  std::string output;
  const TStatus status = EditorRtfText(file, runs, output);
  return Report(status, output, out, err);
}

// Whole numbers separated by `separator`, each in 0..max; false for anything else.
bool ParseNumbers(const std::string& text, char separator, std::vector<std::int32_t>& out, std::int64_t max) {
  out.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (piece.empty() || piece.size() > 10 || piece.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::int64_t v = std::stoll(piece);
    if (v > max) return false;
    out.push_back(static_cast<std::int32_t>(v));
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// NAME:SIZE (the last colon separates the size).
bool ParseFont(const std::string& text, WideString& name, std::int32_t& size) {
  const std::size_t colon = text.rfind(':');
  std::vector<std::int32_t> n;
  if (colon == std::string::npos || colon == 0 || !ParseNumbers(text.substr(colon + 1), ',', n, 1000) ||
      n.size() != 1 || n[0] < 1)
    return false;
  name = Utf8ToWide(text.substr(0, colon));
  size = n[0];
  return true;
}

void PrintRenderReport(std::FILE* out, const editor::TateRenderResult& r) {
  std::fprintf(out, "size\t%d\t%d\ngutter\t%d\nrows\t%d\t%d\n", r.Picture.width(), r.Picture.height(), r.GutterWidth,
               r.FirstLine < 0 ? 0 : r.FirstLine + 1, r.LastLine < 0 ? 0 : r.LastLine + 1);
}

// The view options of render, query and replay into Settings and Scheme: false after a misuse
// (reported).
bool ViewOptions(const Arguments& a, TateRenderSettings& settings, std::string& scheme, std::FILE* err) {
  std::vector<std::int32_t> n;
  constexpr std::int64_t kMax = 0x7FFFFFFB;
  auto misused = [&](const char* what) {
    Misused(a, err, what);
    return false;
  };
  if (a.Has("--size")) {
    if (!ParseNumbers(a.Text("--size"), 'x', n, 100000) || n.size() != 2 || n[0] < 1 || n[1] < 1)
      return misused("--size takes WxH");
    settings.Width = n[0];
    settings.Height = n[1];
  }
  scheme = a.Text("--scheme", scheme);
  if (a.Has("--font") && !ParseFont(a.Text("--font"), settings.FontName, settings.FontSize))
    return misused("--font takes NAME:SIZE");
  if (a.Has("--tabs")) settings.TabStops = Utf8ToWide(a.Text("--tabs"));
  if (a.Has("--top")) {
    if (!ParseNumbers(a.Text("--top"), ',', n, kMax) || n.size() != 1 || n[0] < 1)
      return misused("--top takes a line number from 1");
    settings.TopLine = n[0] - 1;
  }
  if (a.Has("--left")) {
    if (!ParseNumbers(a.Text("--left"), ',', n, kMax) || n.size() != 1) return misused("--left takes a column count");
    settings.LeftColumn = n[0];
  }
  settings.Marks = settings.Marks || a.Has("--marks");
  settings.Wrap = settings.Wrap || a.Has("--wrap");
  settings.ReadOnly = settings.ReadOnly || a.Has("--readonly");
  settings.Disabled = settings.Disabled || a.Has("--disabled");
  settings.WholeWindow = settings.WholeWindow || a.Has("--window");
  settings.Framed = settings.Framed || a.Has("--framed");
  if (a.Has("--no-gutter")) settings.Gutter = false;
  if (a.Has("--no-line-numbers")) settings.LineNumbers = false;
  if (a.Has("--caret")) {
    if (!ParseNumbers(a.Text("--caret"), ',', n, kMax) || n.size() != 2 || n[0] < 1 || n[1] < 1)
      return misused("--caret takes X,Y counted from 1");
    settings.Caret = {n[0] - 1, n[1] - 1};
  }
  for (const std::string& text : a.All("--scroll")) {
    static const std::map<std::string, std::pair<bool, std::int32_t>> codes = {
        {"up", {true, 0}},    {"down", {true, 1}},   {"pageup", {true, 2}},    {"pagedown", {true, 3}},
        {"top", {true, 6}},   {"bottom", {true, 7}}, {"lineleft", {false, 0}}, {"lineright", {false, 1}},
        {"left", {false, 6}}, {"right", {false, 7}},
    };
    const std::size_t colon = text.find(':');
    const auto code = codes.find(text.substr(0, colon));
    std::int32_t times = 1;
    if (colon != std::string::npos) {
      if (!ParseNumbers(text.substr(colon + 1), ',', n, 100000) || n.size() != 1)
        return misused("--scroll takes CODE[:N]");
      times = n[0];
    }
    if (code == codes.end()) return misused("--scroll takes CODE[:N]");
    for (std::int32_t k = 0; k < times; ++k) settings.Scrolls.push_back(code->second);
  }
  if (a.Has("--margin")) {
    if (!ParseNumbers(a.Text("--margin"), ',', n, kMax) || n.size() != 1) return misused("--margin takes pixels");
    settings.Margin = n[0];
  }
  if (a.Has("--select")) {
    std::string text = a.Text("--select");
    bool column = false;
    if (text.size() > 7 && text.compare(text.size() - 7, 7, ",column") == 0) {
      column = true;
      text.resize(text.size() - 7);
    }
    if (!ParseNumbers(text, ',', n, kMax) || n.size() != 4 || n[0] < 1 || n[1] < 1 || n[2] < 1 || n[3] < 1)
      return misused("--select takes X1,Y1,X2,Y2[,column] counted from 1");
    // Caret positions: column X stands before the X-th character; rows are display rows.
    TPoint a1{n[0] - 1, n[1] - 1}, a2{n[2] - 1, n[3] - 1};
    if (a2.Y < a1.Y || (a2.Y == a1.Y && a2.X < a1.X)) std::swap(a1, a2);
    if (column) settings.Selection = {std::min(a1.X, a2.X), a1.Y, std::max(a1.X, a2.X), a2.Y};
    else settings.Selection = {a1.X, a1.Y, a2.X, a2.Y};
    settings.SelectionMode = column ? 2 : 1;
  }
  if (a.Has("--caret-line")) {
    if (!ParseNumbers(a.Text("--caret-line"), ',', n, kMax) || n.size() != 1 || n[0] < 1)
      return misused("--caret-line takes a line number from 1");
    settings.CaretLine = n[0] - 1;
  }
  return true;
}

// What every view command checks once its options are read: the scheme's name and the tab stops.
// 0, or the exit code of a misuse.
int CheckView(const Arguments& a, TateRenderSettings& settings, const std::string& scheme, std::FILE* err) {
  settings.SchemeKind = BuiltInSchemeKind(scheme);
  if (settings.SchemeKind < 0) return Misused(a, err, "--scheme takes one of the scheme names");
  try {
    TateTabStopList check(settings.TabStops);
  } catch (const Exception& e) {
    return Misused(a, err, e.what());
  }
  return 0;
}

// Runs `open` (which answers whether the file's content is text) with the module's resources
// registered (the painter's glyphs are among them): 0, or 1 with the reason printed.
template <class F>
int OpenViewFile(const std::string& file, std::FILE* err, F&& open) {
  RegisterModuleResources(&ModuleResourceTable());
  try {
    if (open()) return 0;
  } catch (const ui::FontError& e) {
    std::fprintf(err, "pwhost editor: %s\n", e.what());
    return 1;
  }
  std::fprintf(err, "pwhost editor: %s: the content is not text in a known encoding\n", file.c_str());
  return 1;
}

int Render(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text("FILE"), png = a.Text("--out");
  std::string scheme = "empty";
  TateRenderSettings settings;
  if (!ViewOptions(a, settings, scheme, err)) return 2;
  if (const int misuse = CheckView(a, settings, scheme, err)) return misuse;
  TateRenderResult result;
  if (const int failed = OpenViewFile(file, err, [&] { return RenderEditorFile(Utf8ToWide(file), settings, result); }))
    return failed;
  const auto bytes = graphics::WritePng(result.Picture, 9);
  WriteFileAtomically(png, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  PrintRenderReport(out, result);
  return 0;
}

int Query(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text("FILE");
  std::string scheme = "empty";
  TateRenderSettings settings;
  std::vector<TateQueryMessage> messages;
  if (!ViewOptions(a, settings, scheme, err)) return 2;
  for (const std::string& text : a.All("MSG")) {
    TateQueryMessage m;
    if (!ParseEditorMessage(text, m)) return Misused(a, err, "unknown message or arguments " + text);
    messages.push_back(m);
  }
  if (settings.Framed) return Misused(a, err, "--framed is for render and replay");
  if (const int misuse = CheckView(a, settings, scheme, err)) return misuse;
  std::vector<std::string> report;
  if (const int failed =
          OpenViewFile(file, err, [&] { return QueryEditorFile(Utf8ToWide(file), settings, messages, report); }))
    return failed;
  for (const std::string& line : report) std::fprintf(out, "%s\n", line.c_str());
  return 0;
}

int Replay(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text("FILE"), script = a.Text("--script"), png = a.Text("--out"), save = a.Text("--save"),
                    encodingName = a.Text("--encoding", "keep");
  std::string scheme = "empty";
  TateRenderSettings settings;
  TateReplayOptions options;
  if (a.Has("--keys")) options.DefaultKeys = a.Text("--keys") == "default";
  options.Layout = a.Text("--layout", options.Layout);
  options.WantTabs = options.WantTabs || a.Has("--want-tabs");
  if (a.Has("--no-want-returns")) options.WantReturns = false;
  options.WordSelect = options.WordSelect || a.Has("--word-select");
  options.RightClickMoves = options.RightClickMoves || a.Has("--right-click-moves");
  options.Print = options.Print || a.Has("--print");
  if (!ViewOptions(a, settings, scheme, err)) return 2;
  if (const int misuse = CheckView(a, settings, scheme, err)) return misuse;
  options.SaveEncoding = EncodingNamed(encodingName);
  options.SaveTo = Utf8ToWide(save);
  options.Picture = !png.empty();
  try {
    ui::KeyboardLayout layout(options.Layout);
  } catch (const std::exception& e) {
    return Misused(a, err, e.what());
  }
  std::string text;
  try {
    text = ReadRegularUtf8File(script);
  } catch (const FileReadError& e) {
    std::fprintf(err, "pwhost editor: %s: the script cannot be read: %s\n", script.c_str(), e.what());
    return 1;
  }
  // A line that cannot be read ends the script there: the lines before it run.
  std::vector<TateReplayStep> steps;
  std::string error;
  const bool parsed = ParseReplayScript(text, steps, error);
  TateReplayResult result;
  int code = 0;
  if (const int failed = OpenViewFile(file, err, [&] {
        code = ReplayEditorFile(Utf8ToWide(file), settings, options, steps, result);
        return code != 1;
      }))
    return failed;
  for (const std::string& line : result.Report) std::fprintf(out, "%s\n", line.c_str());
  if (!parsed) {
    std::fprintf(err, "pwhost editor: %s: %s\n", script.c_str(), error.c_str());
    return 1;
  }
  if (code == 2) {
    std::fprintf(err, "pwhost editor: %s: %s\n", script.c_str(), result.Error.c_str());
    return 1;
  }
  if (!png.empty()) {
    const auto bytes = graphics::WritePng(result.FinalPicture, 9);
    WriteFileAtomically(png, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return 0;
}

int Hint(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string text = a.Text("TEXT"), png = a.Text("--out");
  const bool rich = a.Has("--rtf"), immediate = !a.Has("--not-immediate"), trace = a.Has("--trace"),
             haveAt = a.Has("--at");
  WideString fontName = u"Tahoma";
  std::int32_t fontSize = 8;
  std::int64_t ms = 0, leaveAt = -1;
  POINT at;
  std::vector<std::int32_t> n;
  constexpr std::int64_t kMax = 0x7FFFFFFB;
  if (haveAt) {
    if (!ParseNumbers(a.Text("--at"), ',', n, kMax) || n.size() != 2) return Misused(a, err, "--at takes X,Y");
    at = {n[0], n[1]};
  }
  if (a.Has("--font") && !ParseFont(a.Text("--font"), fontName, fontSize))
    return Misused(a, err, "--font takes NAME:SIZE");
  if (trace) {
    if (!ParseNumbers(a.Text("--trace"), ',', n, 3600000) || n.size() != 1)
      return Misused(a, err, "--trace takes milliseconds");
    ms = n[0];
  }
  if (a.Has("--leave-at")) {
    if (!ParseNumbers(a.Text("--leave-at"), ',', n, 3600000) || n.size() != 1)
      return Misused(a, err, "--leave-at takes milliseconds");
    leaveAt = n[0];
  }
  if (trace == !png.empty()) return Misused(a, err, "give --out PNG or --trace MS");
  if (trace) {
    for (const auto& step : TraceHint(Utf8ToWide(text), ms, immediate, leaveAt))
      std::fprintf(out, "%lld\t%s\n", static_cast<long long>(step.Ms), step.State.c_str());
    return 0;
  }
  TateHintPicture picture;
  try {
    picture = ShowHintPicture(Utf8ToWide(text), rich, fontName, fontSize, haveAt ? &at : nullptr);
  } catch (const ui::FontError& e) {
    std::fprintf(err, "pwhost editor: %s\n", e.what());
    return 1;
  }
  if (picture.Picture.width() == 0) {
    std::fprintf(err, "pwhost editor: an empty text shows no hint\n");
    return 1;
  }
  const auto bytes = graphics::WritePng(picture.Picture, 9);
  WriteFileAtomically(png, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::fprintf(out, "window\t%d\t%d\t%d\t%d\n", picture.Window.left, picture.Window.top, picture.Window.Width(),
               picture.Window.Height());
  return 0;
}

}  // namespace

int RunEditorCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Arguments a;
  if (const int code = ParseArguments("editor", args, a, out, err); code >= 0) return code;
  try {
    if (a.command == "editor load") return Load(a, out, err);
    if (a.command == "editor save") return Save(a, out, err);
    if (a.command == "editor highlight") return Highlight(a, out, err);
    if (a.command == "editor to-rtf") return ToRtf(a, out, err);
    if (a.command == "editor from-rtf") return FromRtf(a, out, err);
    if (a.command == "editor render") return Render(a, out, err);
    if (a.command == "editor hint") return Hint(a, out, err);
    if (a.command == "editor query") return Query(a, out, err);
    return Replay(a, out, err);
  } catch (const std::exception& e) {
    std::fprintf(err, "pwhost editor: %s\n", e.what());
    return 1;
  }
}

}  // namespace pw::host
