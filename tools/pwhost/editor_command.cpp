/*
 * Runs the editor commands on files without a window of the host: load, save, highlight, RTF both
 * ways, render, query, replay and hint. RunEditorCommand picks a function by the command words.
 * The file and RTF conversions hand a status to Report, which prints and gives the exit code;
 * render, query and replay first fill the view settings through ViewOptions, then open the file
 * through OpenViewFile, which words the failures they share. Values are used as the declaration
 * checked them, and exceptions that get past these functions are printed by RunEditorCommand.
 */
#include "tools/pwhost/editor_command.h"

#include <algorithm>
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
#include "platform/ui/resources.h"
#include "platform/ui/text_measure.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/number_text.h"
#include "tools/pwhost/editor_scroll_codes.h"

namespace pw::host {

namespace {

using namespace pw::editor;

// The encoding --encoding names (its declaration takes these names alone).
std::int32_t EncodingNamed(const std::string& name) {
  // Built once, on the first call. A name outside the table makes at() throw std::out_of_range,
  // which RunEditorCommand prints and turns into exit 1.
  static const std::map<std::string, std::int32_t> encodings = {
      {"utf16", teUtf16}, {"utf8", teUtf8}, {"ansi", teAnsi}, {"keep", teKeep}};
  return encodings.at(name);
}

// What an entry handed back: its text on `out`, or its reasons after the command's name.
int Report(const TStatus& status, const std::string& output, std::FILE* out, std::FILE* err) {
  // Reasons are printed whatever the status, so a command that is done can still leave notes on
  // `err`; the output is held back unless it is done.
  status.PrintReasons(err, "pwhost editor: ");
  // Written by length, so that zero bytes in the text do not cut it short, and with no line break
  // added.
  if (status.IsDone() && !output.empty()) std::fwrite(output.data(), 1, output.size(), out);
  return status.ExitCode();
}

int Load(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text(arg::kFile), tabs = a.Text(arg::kTabs, "4");
  const bool list = a.Has(arg::kList), print = a.Has(arg::kPrint);
  std::string output;
  const TStatus status = LoadEditorFile(file, list, tabs, print, output);
  return Report(status, output, out, err);
}

int Save(const Arguments& a, std::FILE* out, std::FILE* err) {
  // No fallback name here, unlike Replay's "keep": the encoding has to be one of the names
  // EncodingNamed knows.
  const auto encoding = static_cast<TateTextEncoding>(EncodingNamed(a.Text(arg::kEncoding)));
  return Report(SaveEditorFile(a.Text(arg::kIn), a.Text(arg::kOut), a.Has(arg::kList), encoding), {}, out, err);
}

// The declaration took only the scheme names for --scheme.
int Highlight(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text(arg::kFile), scheme = a.Text(arg::kSchemeName);
  const int kind = BuiltInSchemeKind(scheme);
  std::string output;
  const TStatus status = HighlightEditorFile(file, kind, output);
  return Report(status, output, out, err);
}

// The file as the editor's copy feeds the RTF writer: a paragraph per line, runs in the styles'
// attributes (with a scheme: its font styles, the role's colour), Courier New 10.
int ToRtf(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text(arg::kFile), scheme = a.Text(arg::kSchemeName);
  const bool numbers = a.Has(arg::kLineNumbers);
  const int kind = BuiltInSchemeKind(scheme);
  std::string rtf;
  const TStatus status = EditorFileToRtf(file, kind, numbers, rtf);
  return Report(status, rtf, out, err);
}

// The text an RTF file holds (UTF-8, breaks as delivered), or its events one per line.
int FromRtf(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text(arg::kFile);
  const bool runs = a.Has(arg::kRuns);
  std::string output;
  const TStatus status = EditorRtfText(file, runs, output);
  return Report(status, output, out, err);
}

void PrintRenderReport(std::FILE* out, const editor::TateRenderResult& r) {
  std::fprintf(out, "size\t%d\t%d\ngutter\t%d\nrows\t%d\t%d\n", r.Picture.width(), r.Picture.height(), r.GutterWidth,
               r.FirstLine < 0 ? 0 : r.FirstLine + 1, r.LastLine < 0 ? 0 : r.LastLine + 1);
}

// The view options of render, query and replay into Settings. The declaration checked their
// numbers and ranges, the scheme's name, the tab stops and the scroll codes.
void ViewOptions(const Arguments& a, TateRenderSettings& settings) {
  // Narrows without a check; the declared ranges are what keeps the value unchanged.
  const auto int32 = [](std::int64_t n) { return static_cast<std::int32_t>(n); };
  // An option that is absent gives an empty list, and the settings keep their own width and
  // height.
  if (const auto size = a.Numbers(arg::kSize); !size.empty()) {
    settings.Width = int32(size[0]);
    settings.Height = int32(size[1]);
  }
  // Set on each call, unlike the options around it: without a scheme name the "empty" scheme
  // replaces what the settings held.
  settings.SchemeKind = BuiltInSchemeKind(a.Text(arg::kSchemeName, "empty"));
  if (a.Has(arg::kFont)) {
    const FontArgument font = a.Font(arg::kFont);
    settings.FontName = Utf8ToWide(font.face);
    settings.FontSize = font.size;
  }
  if (a.Has(arg::kTabs)) settings.TabStops = Utf8ToWide(a.Text(arg::kTabs));
  // Lines count from 1 on the command line and from 0 in the settings, so --top 1 becomes 0. The
  // left column just below is taken as given.
  if (a.Has(arg::kTop)) settings.TopLine = int32(a.Number(arg::kTop)) - 1;
  if (a.Has(arg::kLeft)) settings.LeftColumn = int32(a.Number(arg::kLeft));
  // These switches can turn a setting on but not off, so a default that is already true survives a
  // missing option. The two "no" options further down work the other way.
  settings.Marks = settings.Marks || a.Has(arg::kMarks);
  settings.Wrap = settings.Wrap || a.Has(arg::kWrap);
  settings.ReadOnly = settings.ReadOnly || a.Has(arg::kReadOnly);
  settings.Disabled = settings.Disabled || a.Has(arg::kDisabled);
  settings.WholeWindow = settings.WholeWindow || a.Has(arg::kWindow);
  if (a.Has(arg::kNoGutter)) settings.Gutter = false;
  if (a.Has(arg::kNoLineNumbers)) settings.LineNumbers = false;
  // Both numbers go from counting from 1 to counting from 0: 3,5 becomes 2,4.
  if (const auto caret = a.Numbers(arg::kCaret); !caret.empty())
    settings.Caret = {int32(caret[0]) - 1, int32(caret[1]) - 1};
  // Each --scroll is a code name with an optional ":COUNT", and becomes COUNT equal entries, in
  // the order given. NAME:3 adds three; a bare name adds one, because substr(0, npos) is then the
  // whole text; a count of 0 adds none. Both the found code and the parsed count are dereferenced
  // without a test, so a text that the declaration let through with an unknown name or a count
  // outside 0 to 100000 would be undefined behaviour.
  for (const std::string& text : a.All(arg::kScroll)) {
    const std::size_t colon = text.find(':');
    const auto code = std::find_if(std::begin(kEditorScrollCodes), std::end(kEditorScrollCodes),
                                   [&](const EditorScrollCode& c) { return text.substr(0, colon) == c.name; });
    const std::int64_t times = colon == std::string::npos ? 1 : *ParseWholeNumber(text.substr(colon + 1), 0, 100000);
    for (std::int64_t k = 0; k < times; ++k) settings.Scrolls.push_back({code->vertical, code->code});
  }
  if (a.Has(arg::kMargin)) settings.Margin = int32(a.Number(arg::kMargin));
  if (const auto n = a.Numbers(arg::kSelect); !n.empty()) {
    // A suffix on the option's value asks for a column block instead of running text.
    const bool column = a.Suffixed(arg::kSelect);
    // Caret positions: column X stands before the X-th character; rows are display rows.
    TPoint a1{int32(n[0]) - 1, int32(n[1]) - 1}, a2{int32(n[2]) - 1, int32(n[3]) - 1};
    // Puts the ends in reading order, by row and then by column: 5,3,2,1 becomes (4,2) and (1,0),
    // which are swapped to run from (1,0) to (4,2).
    if (a2.Y < a1.Y || (a2.Y == a1.Y && a2.X < a1.X)) std::swap(a1, a2);
    // Ordering by row can leave the left edge in the second point, so a block sorts its columns
    // separately: 5,1,2,3 gives (4,0) and (1,2), and the block spans columns 1 to 4 in rows 0 to
    // 2.
    if (column) settings.Selection = {std::min(a1.X, a2.X), a1.Y, std::max(a1.X, a2.X), a2.Y};
    else settings.Selection = {a1.X, a1.Y, a2.X, a2.Y};
    settings.SelectionMode = column ? 2 : 1;
  }
  if (a.Has(arg::kCaretLine)) settings.CaretLine = int32(a.Number(arg::kCaretLine)) - 1;
}

// Runs `open` (which answers whether the file's content is text) with the module's resources
// registered (the painter's glyphs are among them): 0, or 1 with the reason printed.
template <class F>
int OpenViewFile(const std::string& file, std::FILE* err, F&& open) {
  RegisterModuleResources(&ModuleResourceTable());
  try {
    // `open` is called once, before this function returns, so callers may capture their locals by
    // reference. Only a font failure is worded here; other exceptions go on to RunEditorCommand.
    if (open()) return 0;
  } catch (const ui::FontError& e) {
    std::fprintf(err, "pwhost editor: %s\n", e.what());
    return 1;
  }
  std::fprintf(err, "pwhost editor: %s: the content is not text in a known encoding\n", file.c_str());
  return 1;
}

int Render(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text(arg::kFile), png = a.Text(arg::kOutFile);
  TateRenderSettings settings;
  ViewOptions(a, settings);
  settings.Framed = settings.Framed || a.Has(arg::kFramed);
  TateRenderResult result;
  // On failure nothing has been written yet, so a picture already at the output path stays as it
  // was.
  if (const int failed = OpenViewFile(file, err, [&] { return RenderEditorFile(Utf8ToWide(file), settings, result); }))
    return failed;
  const auto bytes = graphics::WritePng(result.Picture, 9);
  // The view borrows the encoded bytes without copying them, so `bytes` must outlive the call. The
  // report follows the write, so that an exception from writing leaves no report on `out`.
  WriteFileAtomically(png, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  PrintRenderReport(out, result);
  return 0;
}

int Query(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text(arg::kFile);
  TateRenderSettings settings;
  std::vector<TateQueryMessage> messages;
  ViewOptions(a, settings);
  // The declaration took only messages that parse.
  for (const std::string& text : a.All(arg::kMessages)) {
    TateQueryMessage m;
    // The answer is not looked at, because a message that does not parse should have ended at the
    // declaration. Messages keep their order on the command line.
    ParseEditorMessage(text, m);
    messages.push_back(m);
  }
  // Collected first and printed after the whole query, so a file that fails to open prints no part
  // of a report.
  std::vector<std::string> report;
  if (const int failed =
          OpenViewFile(file, err, [&] { return QueryEditorFile(Utf8ToWide(file), settings, messages, report); }))
    return failed;
  for (const std::string& line : report) std::fprintf(out, "%s\n", line.c_str());
  return 0;
}

int Replay(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string file = a.Text(arg::kFile), script = a.Text(arg::kScriptFile), png = a.Text(arg::kOutFile),
                    save = a.Text(arg::kSave), encodingName = a.Text(arg::kEncoding, "keep");
  TateRenderSettings settings;
  TateReplayOptions options;
  // Any word but "default" turns the default keys off; without the option the record's own choice
  // stays.
  if (a.Has(arg::kKeys)) options.DefaultKeys = a.Text(arg::kKeys) == "default";
  options.Layout = a.Text(arg::kLayout, options.Layout);
  options.WantTabs = options.WantTabs || a.Has(arg::kWantTabs);
  if (a.Has(arg::kNoWantReturns)) options.WantReturns = false;
  options.WordSelect = options.WordSelect || a.Has(arg::kWordSelect);
  options.RightClickMoves = options.RightClickMoves || a.Has(arg::kRightClickMoves);
  options.Print = options.Print || a.Has(arg::kPrint);
  ViewOptions(a, settings);
  settings.Framed = settings.Framed || a.Has(arg::kFramed);
  options.SaveEncoding = EncodingNamed(encodingName);
  options.SaveTo = Utf8ToWide(save);
  // The final picture is asked for only when there is a file to write it to.
  options.Picture = !png.empty();
  // The declaration took only a layout the system has a key map for.
  std::string text;
  // The script is read before the edited file is opened, so an unreadable script exits 1 with no
  // step run and nothing saved.
  try {
    text = ReadRegularUtf8File(script);
  } catch (const FileReadError& e) {
    std::fprintf(err, "pwhost editor: %s: the script cannot be read: %s\n", script.c_str(), e.what());
    return 1;
  }
  // A line that cannot be read ends the script there: the lines before it run.
  std::vector<TateReplayStep> steps;
  std::string error;
  // The result is kept for later instead of returning at once, because the steps read so far still
  // have to run.
  const bool parsed = ParseReplayScript(text, steps, error);
  TateReplayResult result;
  int code = 0;
  // Code 1 means that the content is not text, and goes back as false so that OpenViewFile prints
  // that reason. Code 2 counts as opened here and is dealt with below, where result.Error is at
  // hand.
  if (const int failed = OpenViewFile(file, err, [&] {
        code = ReplayEditorFile(Utf8ToWide(file), settings, options, steps, result);
        return code != 1;
      }))
    return failed;
  // Printed before either script error is looked at, so that the output of the steps that did run
  // is not lost.
  for (const std::string& line : result.Report) std::fprintf(out, "%s\n", line.c_str());
  // Tested before the replay's own failure: when both happen, only the parse error is printed.
  // Either one exits 1 before the picture is written.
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
  const std::string text = a.Text(arg::kText), png = a.Text(arg::kOutFile);
  // The option is a negative, so its absence means an immediate hint.
  const bool rich = a.Has(arg::kRtf), immediate = !a.Has(arg::kNotImmediate), trace = a.Has(arg::kTraceMs),
             haveAt = a.Has(arg::kAt);
  WideString fontName = u"Tahoma";
  std::int32_t fontSize = 8;
  // The declaration checked the numbers: --at X,Y from 0, milliseconds 0-3600000.
  POINT at{};
  if (haveAt) {
    const auto xy = a.Numbers(arg::kAt);
    at = {static_cast<std::int32_t>(xy[0]), static_cast<std::int32_t>(xy[1])};
  }
  if (a.Has(arg::kFont)) {
    const FontArgument font = a.Font(arg::kFont);
    fontName = Utf8ToWide(font.face);
    // Face and size come together from one argument; without it the hint uses Tahoma 8.
    fontSize = font.size;
  }
  // The declaration took --out or --trace, one of them, and each's own options with it alone.
  const std::int64_t ms = a.Number(arg::kTraceMs, 0), leaveAt = a.Number(arg::kLeaveAt, -1);
  // A trace prints one line per step, its time and state, and ends here: no picture is made, and
  // the font and position are not used.
  if (trace) {
    for (const auto& step : TraceHint(Utf8ToWide(text), ms, immediate, leaveAt))
      std::fprintf(out, "%lld\t%s\n", static_cast<long long>(step.Ms), step.State.c_str());
    return 0;
  }
  TateHintPicture picture;
  try {
    // A null position tells "not given" apart from --at 0,0, which is a real point.
    picture = ShowHintPicture(Utf8ToWide(text), rich, fontName, fontSize, haveAt ? &at : nullptr);
  } catch (const ui::FontError& e) {
    std::fprintf(err, "pwhost editor: %s\n", e.what());
    return 1;
  }
  // A picture without width is how an empty text shows up, so it is refused before there is
  // anything to encode or write.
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

// Replay takes what no test matched, so a new command needs its test above it. The catch covers
// std::exception, wider than the checkpoint commands' one, so failures get the "pwhost editor: "
// prefix here and do not reach RunPwhost's own handler. FailureText adds the file or command
// concerned when the message does not name it.
int RunEditorCommand(const Arguments& a, const CommandContext& context) {
  std::FILE* out = context.out;
  std::FILE* err = context.err;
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
    std::fprintf(err, "pwhost editor: %s\n", FailureText(a, e).c_str());
    return 1;
  }
}

}  // namespace pw::host
