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

namespace pw::host {

namespace {

using namespace pw::editor;

int Misused(std::FILE* err, const char* what) {
  std::fprintf(err, "pwhost editor: %s\n%s", what, kEditorUsage);
  return 2;
}

// What an entry handed back: its text on `out`, or its reasons after the command's name.
int Report(const TStatus& status, const std::string& output, std::FILE* out, std::FILE* err) {
  for (const auto& reason : status.reasons) std::fprintf(err, "pwhost editor: %s\n", reason.text.c_str());
  if (status.IsDone() && !output.empty()) std::fwrite(output.data(), 1, output.size(), out);
  return status.ExitCode();
}

int Load(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string file, tabs = "4";
  bool list = false, print = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--list") {
      list = true;
    } else if (args[i] == "--print") {
      print = true;
    } else if (args[i] == "--tabs" && i + 1 < args.size()) {
      tabs = args[++i];
    } else if (file.empty() && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      return Misused(err, ("unexpected argument " + args[i]).c_str());
    }
  }
  if (file.empty()) return Misused(err, "no file given");
  std::string output;
  const TStatus status = LoadEditorFile(file, list, tabs, print, output);
  return Report(status, output, out, err);
}

int Save(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::vector<std::string> files;
  std::string encodingName;
  bool list = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--list") {
      list = true;
    } else if (args[i] == "--encoding" && i + 1 < args.size()) {
      encodingName = args[++i];
    } else if (args[i].rfind("--", 0) != 0) {
      files.push_back(args[i]);
    } else {
      return Misused(err, ("unexpected argument " + args[i]).c_str());
    }
  }
  if (files.size() != 2) return Misused(err, "give IN and OUT");
  TateTextEncoding encoding;
  if (encodingName == "utf16")
    encoding = teUtf16;
  else if (encodingName == "utf8")
    encoding = teUtf8;
  else if (encodingName == "ansi")
    encoding = teAnsi;
  else if (encodingName == "keep")
    encoding = teKeep;
  else
    return Misused(err, "--encoding takes utf16, utf8, ansi or keep");
  return Report(SaveEditorFile(files[0], files[1], list, encoding), {}, out, err);
}

int Highlight(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string file, scheme;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--scheme" && i + 1 < args.size())
      scheme = args[++i];
    else if (file.empty() && args[i].rfind("--", 0) != 0)
      file = args[i];
    else
      return Misused(err, ("unexpected argument " + args[i]).c_str());
  }
  const int kind = BuiltInSchemeKind(scheme);
  if (kind < 0) return Misused(err, "--scheme takes one of the scheme names");
  if (file.empty()) return Misused(err, "no file given");
  std::string output;
  const TStatus status = HighlightEditorFile(file, kind, output);
  return Report(status, output, out, err);
}

// The file as the editor's copy feeds the RTF writer: a paragraph per line, runs in the styles'
// attributes (with a scheme: its font styles, the role's colour), Courier New 10.
int ToRtf(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string file, scheme;
  bool numbers = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--scheme" && i + 1 < args.size())
      scheme = args[++i];
    else if (args[i] == "--line-numbers")
      numbers = true;
    else if (file.empty() && args[i].rfind("--", 0) != 0)
      file = args[i];
    else
      return Misused(err, ("unexpected argument " + args[i]).c_str());
  }
  const int kind = BuiltInSchemeKind(scheme);
  if (!scheme.empty() && kind < 0) return Misused(err, "--scheme takes one of the scheme names");
  if (file.empty()) return Misused(err, "no file given");
  std::string rtf;
  const TStatus status = EditorFileToRtf(file, kind, numbers, rtf);
  return Report(status, rtf, out, err);
}

// The text an RTF file holds (UTF-8, breaks as delivered), or its events one per line.
int FromRtf(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string file;
  bool runs = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--runs")
      runs = true;
    else if (file.empty() && args[i].rfind("--", 0) != 0)
      file = args[i];
    else
      return Misused(err, ("unexpected argument " + args[i]).c_str());
  }
  if (file.empty()) return Misused(err, "no file given");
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

// One of the view options of render and query at args[i] (which moves past its value): 1 taken,
// 0 not a view option, -1 misused (reported).
int ViewOption(const std::vector<std::string>& args, std::size_t& i, TateRenderSettings& settings, std::string& scheme,
               std::FILE* err) {
  std::vector<std::int32_t> n;
  constexpr std::int64_t kMax = 0x7FFFFFFB;
  const std::string& a = args[i];
  const bool value = i + 1 < args.size();
  auto misused = [&](const char* what) {
    Misused(err, what);
    return -1;
  };
  {
    if (a == "--size" && value) {
      if (!ParseNumbers(args[++i], 'x', n, 100000) || n.size() != 2 || n[0] < 1 || n[1] < 1)
        return misused("--size takes WxH");
      settings.Width = n[0];
      settings.Height = n[1];
    } else if (a == "--scheme" && value) {
      scheme = args[++i];
    } else if (a == "--font" && value) {
      if (!ParseFont(args[++i], settings.FontName, settings.FontSize)) return misused("--font takes NAME:SIZE");
    } else if (a == "--tabs" && value) {
      settings.TabStops = Utf8ToWide(args[++i]);
    } else if (a == "--top" && value) {
      if (!ParseNumbers(args[++i], ',', n, kMax) || n.size() != 1 || n[0] < 1)
        return misused("--top takes a line number from 1");
      settings.TopLine = n[0] - 1;
    } else if (a == "--left" && value) {
      if (!ParseNumbers(args[++i], ',', n, kMax) || n.size() != 1) return misused("--left takes a column count");
      settings.LeftColumn = n[0];
    } else if (a == "--marks") {
      settings.Marks = true;
    } else if (a == "--wrap") {
      settings.Wrap = true;
    } else if (a == "--readonly") {
      settings.ReadOnly = true;
    } else if (a == "--disabled") {
      settings.Disabled = true;
    } else if (a == "--window") {
      settings.WholeWindow = true;
    } else if (a == "--framed") {
      settings.Framed = true;
    } else if (a == "--caret" && value) {
      if (!ParseNumbers(args[++i], ',', n, kMax) || n.size() != 2 || n[0] < 1 || n[1] < 1)
        return misused("--caret takes X,Y counted from 1");
      settings.Caret = {n[0] - 1, n[1] - 1};
    } else if (a == "--scroll" && value) {
      static const std::map<std::string, std::pair<bool, std::int32_t>> codes = {
          {"up", {true, 0}},    {"down", {true, 1}},   {"pageup", {true, 2}},    {"pagedown", {true, 3}},
          {"top", {true, 6}},   {"bottom", {true, 7}}, {"lineleft", {false, 0}}, {"lineright", {false, 1}},
          {"left", {false, 6}}, {"right", {false, 7}},
      };
      const std::string text = args[++i];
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
    } else if (a == "--no-gutter") {
      settings.Gutter = false;
    } else if (a == "--no-line-numbers") {
      settings.LineNumbers = false;
    } else if (a == "--margin" && value) {
      if (!ParseNumbers(args[++i], ',', n, kMax) || n.size() != 1) return misused("--margin takes pixels");
      settings.Margin = n[0];
    } else if (a == "--select" && value) {
      std::string text = args[++i];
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
    } else if (a == "--caret-line" && value) {
      if (!ParseNumbers(args[++i], ',', n, kMax) || n.size() != 1 || n[0] < 1)
        return misused("--caret-line takes a line number from 1");
      settings.CaretLine = n[0] - 1;
    } else {
      return 0;
    }
  }
  return 1;
}

// What every view command checks once its options are read: the scheme's name, a file, the tab
// stops. 0, or the exit code of a misuse.
int CheckView(TateRenderSettings& settings, const std::string& scheme, const std::string& file, std::FILE* err) {
  settings.SchemeKind = BuiltInSchemeKind(scheme);
  if (settings.SchemeKind < 0) return Misused(err, "--scheme takes one of the scheme names");
  if (file.empty()) return Misused(err, "no file given");
  try {
    TateTabStopList check(settings.TabStops);
  } catch (const Exception& e) {
    std::fprintf(err, "pwhost editor: %s\n", e.what());
    return 2;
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

int Render(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string file, png, scheme = "empty";
  TateRenderSettings settings;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--out" && i + 1 < args.size()) {
      png = args[++i];
      continue;
    }
    const int taken = ViewOption(args, i, settings, scheme, err);
    if (taken < 0) return 2;
    if (taken > 0) continue;
    if (file.empty() && a.rfind("--", 0) != 0) file = a;
    else return Misused(err, ("unexpected argument " + a).c_str());
  }
  if (const int misuse = CheckView(settings, scheme, file, err)) return misuse;
  if (png.empty()) return Misused(err, "--out PNG is required");
  TateRenderResult result;
  if (const int failed = OpenViewFile(file, err, [&] { return RenderEditorFile(Utf8ToWide(file), settings, result); }))
    return failed;
  const auto bytes = graphics::WritePng(result.Picture, 9);
  WriteFileAtomically(png, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  PrintRenderReport(out, result);
  return 0;
}

int Query(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string file, scheme = "empty";
  TateRenderSettings settings;
  std::vector<TateQueryMessage> messages;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const int taken = ViewOption(args, i, settings, scheme, err);
    if (taken < 0) return 2;
    if (taken > 0) continue;
    if (a.rfind("--", 0) == 0) return Misused(err, ("unexpected argument " + a).c_str());
    if (file.empty()) {
      file = a;
      continue;
    }
    TateQueryMessage m;
    if (!ParseEditorMessage(a, m)) return Misused(err, ("unknown message or arguments " + a).c_str());
    messages.push_back(m);
  }
  if (settings.Framed) return Misused(err, "--framed is for render and replay");
  if (const int misuse = CheckView(settings, scheme, file, err)) return misuse;
  std::vector<std::string> report;
  if (const int failed =
          OpenViewFile(file, err, [&] { return QueryEditorFile(Utf8ToWide(file), settings, messages, report); }))
    return failed;
  for (const std::string& line : report) std::fprintf(out, "%s\n", line.c_str());
  return 0;
}

int Replay(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string file, script, png, save, encodingName = "keep", scheme = "empty";
  TateRenderSettings settings;
  TateReplayOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool value = i + 1 < args.size();
    if (a == "--script" && value) {
      script = args[++i];
    } else if (a == "--keys" && value) {
      const std::string keys = args[++i];
      if (keys != "default" && keys != "custom") return Misused(err, "--keys takes default or custom");
      options.DefaultKeys = keys == "default";
    } else if (a == "--layout" && value) {
      options.Layout = args[++i];
    } else if (a == "--want-tabs") {
      options.WantTabs = true;
    } else if (a == "--no-want-returns") {
      options.WantReturns = false;
    } else if (a == "--word-select") {
      options.WordSelect = true;
    } else if (a == "--right-click-moves") {
      options.RightClickMoves = true;
    } else if (a == "--print") {
      options.Print = true;
    } else if (a == "--save" && value) {
      save = args[++i];
    } else if (a == "--encoding" && value) {
      encodingName = args[++i];
    } else if (a == "--out" && value) {
      png = args[++i];
    } else {
      const int taken = ViewOption(args, i, settings, scheme, err);
      if (taken < 0) return 2;
      if (taken > 0) continue;
      if (file.empty() && a.rfind("--", 0) != 0) file = a;
      else return Misused(err, ("unexpected argument " + a).c_str());
    }
  }
  if (const int misuse = CheckView(settings, scheme, file, err)) return misuse;
  if (script.empty()) return Misused(err, "--script S is required");
  static const std::map<std::string, std::int32_t> encodings = {
      {"utf16", teUtf16}, {"utf8", teUtf8}, {"ansi", teAnsi}, {"keep", teKeep}};
  const auto encoding = encodings.find(encodingName);
  if (encoding == encodings.end()) return Misused(err, "--encoding takes utf16, utf8, ansi or keep");
  options.SaveEncoding = encoding->second;
  options.SaveTo = Utf8ToWide(save);
  options.Picture = !png.empty();
  try {
    ui::KeyboardLayout layout(options.Layout);
  } catch (const std::exception& e) {
    std::fprintf(err, "pwhost editor: %s\n", e.what());
    return 2;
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

int Hint(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string text, png;
  bool haveText = false, rich = false, immediate = true, trace = false, haveAt = false;
  WideString fontName = u"Tahoma";
  std::int32_t fontSize = 8;
  std::int64_t ms = 0, leaveAt = -1;
  POINT at;
  std::vector<std::int32_t> n;
  constexpr std::int64_t kMax = 0x7FFFFFFB;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool value = i + 1 < args.size();
    if (a == "--out" && value) {
      png = args[++i];
    } else if (a == "--at" && value) {
      if (!ParseNumbers(args[++i], ',', n, kMax) || n.size() != 2) return Misused(err, "--at takes X,Y");
      at = {n[0], n[1]};
      haveAt = true;
    } else if (a == "--font" && value) {
      if (!ParseFont(args[++i], fontName, fontSize)) return Misused(err, "--font takes NAME:SIZE");
    } else if (a == "--rtf") {
      rich = true;
    } else if (a == "--trace" && value) {
      if (!ParseNumbers(args[++i], ',', n, 3600000) || n.size() != 1) return Misused(err, "--trace takes milliseconds");
      ms = n[0];
      trace = true;
    } else if (a == "--not-immediate") {
      immediate = false;
    } else if (a == "--leave-at" && value) {
      if (!ParseNumbers(args[++i], ',', n, 3600000) || n.size() != 1)
        return Misused(err, "--leave-at takes milliseconds");
      leaveAt = n[0];
    } else if (!haveText && (a.rfind("--", 0) != 0 || a == "--")) {
      text = a;
      haveText = true;
    } else {
      return Misused(err, ("unexpected argument " + a).c_str());
    }
  }
  if (!haveText) return Misused(err, "no text given");
  if (trace == !png.empty()) return Misused(err, "give --out PNG or --trace MS");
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
  if (args.empty()) return Misused(err, "no command given");
  try {
    if (args[0] == "load") return Load(args, out, err);
    if (args[0] == "save") return Save(args, out, err);
    if (args[0] == "highlight") return Highlight(args, out, err);
    if (args[0] == "to-rtf") return ToRtf(args, out, err);
    if (args[0] == "from-rtf") return FromRtf(args, out, err);
    if (args[0] == "render") return Render(args, out, err);
    if (args[0] == "hint") return Hint(args, out, err);
    if (args[0] == "query") return Query(args, out, err);
    if (args[0] == "replay") return Replay(args, out, err);
  } catch (const std::exception& e) {
    std::fprintf(err, "pwhost editor: %s\n", e.what());
    return 1;
  }
  return Misused(err, ("unknown command " + args[0]).c_str());
}

}  // namespace pw::host
