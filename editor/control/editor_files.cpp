/*
 * Reads a text file into an editor source, a plain string list or an RTF importer and turns it
 * into a report, a re-encoded file, RTF or plain text. Each entry builds its own objects and drops
 * them on return, so calls share no state. The two styled entries attach a highlighter, load the
 * text, scan every row and then cut each line into runs of equal style. Text results are appended
 * to the caller's string, while the RTF document replaces it.
 */
#include "editor/control/editor_files.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "editor/control/paint_driver.h"
#include "editor/highlight/factory.h"
#include "editor/highlight/highlighter.h"
#include "editor/highlight/schemes.h"
#include "editor/rtf/rtf_exporter.h"
#include "editor/rtf/rtf_importer.h"
#include "editor/source/editor_source.h"
#include "editor/text/wide_strings.h"
#include "platform/rtl/strings.h"

namespace pw::editor {

namespace {

// The text of a file through one of the two loaders.
class Loaded {
 public:
  // Exactly one of the two pointers is set here, and the other methods choose the loader by
  // testing list_.
  explicit Loaded(bool list) {
    if (list) list_ = std::make_unique<TWideStrings>();
    else source_ = std::make_unique<TateEditorSource>();
  }
  bool Load(const WideString& name) {
    return list_ ? list_->LoadFromFile(name) : source_->Strings().LoadFromFile(name);
  }
  TateTextEncoding Encoding() const { return list_ ? list_->LoadedFormat : source_->Strings().LoadedEncoding; }
  std::int32_t Count() const { return list_ ? list_->GetCount() : source_->Strings().GetCount(); }
  const WideString& Line(std::int32_t i) const { return list_ ? list_->Get(i) : source_->Strings().Get(i); }
  void Save(const WideString& name, TateTextEncoding encoding) {
    if (list_) {
      // The encoding is a setting of the object, not an argument of the save, so it has to be set
      // first.
      list_->SaveFormat = encoding;
      list_->SaveToFile(name);
    } else {
      source_->Strings().SaveEncoding = encoding;
      source_->Strings().SaveToFile(name);
    }
  }

 private:
  std::unique_ptr<TWideStrings> list_;
  std::unique_ptr<TateEditorSource> source_;
};

TStatus NotText(const std::string& file) {
  return TStatus::Failure(file + ": the content is not text in a known encoding");
}

// A line as a terminal gets it: cut at a NUL.
std::string Line(std::string text) {
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text + "\n";
}

}  // namespace

TStatus LoadEditorFile(const std::string& file, bool list, const std::string& tabs, bool print, std::string& output) {
  std::unique_ptr<TateTabStopList> stops;
  try {
    // The stops are parsed before the file is touched, so a bad list is reported as misuse even
    // when the file could not be loaded either.
    stops = std::make_unique<TateTabStopList>(Utf8ToWide(tabs));
  } catch (const Exception& e) {
    return TStatus::Failure(e.what(), StatusCode::Misused);
  }
  Loaded text(list);
  if (!text.Load(Utf8ToWide(file))) return NotText(file);
  // Added only once the load has succeeded; a failure leaves the caller's string as it was.
  output +=
      "encoding\t" + std::string(EncodingName(text.Encoding())) + "\nlines\t" + std::to_string(text.Count()) + "\n";
  if (print)
    for (std::int32_t i = 0; i < text.Count(); ++i) output += Line(WideToUtf8(stops->ExpandTabs(text.Line(i))));
  return {};
}

TStatus SaveEditorFile(const std::string& in, const std::string& out, bool list, TateTextEncoding encoding) {
  Loaded text(list);
  if (!text.Load(Utf8ToWide(in)))
    return TStatus::Failure(in + ": the content is not text in a known encoding; " + out + " was not written");
  text.Save(Utf8ToWide(out), encoding);
  return {};
}

TStatus HighlightEditorFile(const std::string& file, int schemeKind, std::string& output) {
  // The order of these locals matters: the editor holds a plain pointer to the highlighter and the
  // source one to the editor, so the source must be destroyed first and the highlighter last.
  std::unique_ptr<TateHighLighter> highlighter(CreateDefaultHighlighter());
  highlighter->CreateBuiltInParsers(static_cast<std::uint8_t>(schemeKind), TateBuiltInStyleNames{});
  TateHeadlessEditor editor(highlighter.get());
  TateEditorSource source;
  source.SetEditor(&editor);
  auto& strings = source.Strings();
  // Needs the parsers created above, and comes before the load so that the first line starts in
  // the root state.
  strings.SetStartState(highlighter->GetRootState());
  if (!strings.LoadFromFile(Utf8ToWide(file))) return NotText(file);
  // The loop below reads styles from the rows, so all of them are scanned beforehand.
  source.ScanRows(0, strings.GetCount() - 1, true);
  auto& styles = highlighter->GetStyles();
  for (std::int32_t y = 0; y < strings.GetCount(); ++y) {
    // Measured with tabs expanded, because StyleAt takes 1-based columns and not character
    // positions. An empty line has length 0 and yields no output.
    const std::int32_t length = static_cast<std::int32_t>(source.TabStops().ExpandTabs(strings.Get(y)).size());
    TateHLRow* row = strings.GetRow(y);
    for (std::int32_t i = 1; i <= length;) {
      const std::uint16_t style = row->StyleAt(i);
      std::int32_t j = i;
      while (j <= length && row->StyleAt(j) == style) ++j;
      const TateHLStyle* s = styles.GetStyleSafe(style);
      const std::string name = s && !s->Name.empty() ? WideToUtf8(s->Name) : "-";
      output += Line(std::to_string(y + 1) + "\t" + std::to_string(i) + "\t" + std::to_string(j - i) + "\t" +
                     std::string(name.c_str()));
      i = j;
    }
  }
  return {};
}

TStatus EditorFileToRtf(const std::string& file, int schemeKind, bool numbers, std::string& rtf) {
  const int kind = schemeKind;
  std::unique_ptr<TateHighLighter> highlighter(CreateDefaultHighlighter());
  // A negative kind means plain text: no parsers, no editor on the source and no scan. The
  // highlighter is still created because its style list is fetched below.
  if (kind >= 0) {
    highlighter->CreateBuiltInParsers(static_cast<std::uint8_t>(kind), TateBuiltInStyleNames{});
    ColourStylesByRole(*highlighter);
  }
  TateHeadlessEditor editor(highlighter.get());
  TateEditorSource source;
  if (kind >= 0) source.SetEditor(&editor);
  auto& strings = source.Strings();
  if (kind >= 0) strings.SetStartState(highlighter->GetRootState());
  if (!strings.LoadFromFile(Utf8ToWide(file))) return NotText(file);
  if (kind >= 0) source.ScanRows(0, strings.GetCount() - 1, true);
  TateCustomEditorAttributes font;
  font.SetName(u"Courier New");
  font.SetSize(10);
  font.SetColor(static_cast<std::int32_t>(clWindowText));
  font.SetBackColor(static_cast<std::int32_t>(clNone));
  TMemoryStream stream;
  TateRTF_Exporter exporter(stream, font);
  exporter.ShowLineNumbers = numbers;
  auto& styles = highlighter->GetStyles();
  for (std::int32_t y = 0; y < strings.GetCount(); ++y) {
    // Called between lines, so the first line has no break before it and the last none after it.
    if (y > 0) exporter.NewLine(true, nullptr);
    const WideString& line = strings.Get(y);
    TateHLRow* row = kind >= 0 ? strings.GetRow(y) : nullptr;
    // Each character's style, read at its column with the tabs expanded (stops "4").
    std::vector<std::uint16_t> style(line.size(), 0);
    std::int32_t col = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (row) style[i] = row->StyleAt(col + 1);
      // A tab moves on to the next stop, and by at least one column if there is none further on.
      // For "a", a tab and "b" with stops every 4, the styles are read at columns 1, 2 and 5.
      col = line[i] == u'\t' ? std::max(source.TabStops().NextTabStop(col), col + 1) : col + 1;
    }
    // The run loop does nothing for an empty line, so the writer is given an empty text to know of
    // it.
    if (line.empty()) exporter.WriteText(u"", nullptr, nullptr);
    for (std::size_t i = 0; i < line.size();) {
      std::size_t j = i;
      while (j < line.size() && style[j] == style[i]) ++j;
      TateCustomEditorAttributes a;
      // Each run starts from the base font, so one without a style keeps the font's colours and
      // nothing carries over from the run before.
      a.Assign(&font);
      if (const TateHLStyle* s = row ? styles.GetStyleSafe(style[i]) : nullptr) {
        a.SetColor(static_cast<std::int32_t>(s->GetColor()));
        a.SetStyle(s->GetFontStyle());
        a.SetBackColor(static_cast<std::int32_t>(s->GetBackColor()));
      }
      exporter.WriteText(WideStringView(line).substr(i, j - i), &a, nullptr);
      i = j;
    }
  }
  // Completes the document, so the stream's memory and size may be read only after it.
  exporter.Finish();
  rtf.assign(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
  return {};
}

TStatus EditorRtfText(const std::string& file, bool runs, std::string& output) {
  std::string bytes;
  try {
    bytes = ReadFileBytes(Utf8ToWide(file));
  } catch (const Exception& e) {
    return TStatus::Failure(e.what());
  }
  TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  TateRTF_Importer importer;
  if (!importer.CanImport(stream))
    return TStatus::Failure(file + ": not an RTF document (it does not start with {\\rtf)");
  // Collected apart from the caller's string, so an import that fails halfway adds nothing to it.
  std::string text;
  // Must be set before Import, which delivers the text through it. It captures locals by
  // reference, which works because the importer does not outlive this function.
  importer.OnText = [&](TateCustomImporter*, WideStringView t, const TateCustomEditorAttributes* a,
                        const TateCustomEditorObject* p, const TateCustomParagraph* g) {
    if (runs) text += RtfEventLine(t, a, p, g) + "\n";
    else text += WideToUtf8(t);
  };
  try {
    importer.Import(stream);
  } catch (const Exception& e) {
    return TStatus::Failure(file + ": " + e.what());
  }
  output += text;
  return {};
}

}  // namespace pw::editor
