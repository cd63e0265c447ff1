// A painter over a text: the line storage with a built-in scheme coloured by role, the visual
// settings, a memory context with a bitmap as the control's canvas (Courier New 10), the plain
// paint driver and the recording tap on the off-screen context.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/control/paint_driver.h"
#include "editor/highlight/factory.h"
#include "editor/highlight/schemes.h"
#include "openapps/module_resources.h"
#include "platform/rtl/strings.h"

namespace pw::editor::testing {

class PainterFixture : public ::testing::Test {
 protected:
  void SetUp() override { RegisterModuleResources(&ModuleResourceTable()); }
  void TearDown() override {
    driver.reset();
    if (dc) {
      DeleteDC(dc);
      DeleteObject(bitmap);
    }
    if (TatePainter::BufferDC()) SetDrawingRecorder(TatePainter::BufferDC(), nullptr);
    RegisterModuleResources(nullptr);
  }

  // Loads `text` (lines split at LF) in scheme `kind` and makes a canvas of width x height.
  void Open(const std::u16string& text, int kind = 2, std::int32_t width = 400, std::int32_t height = 200) {
    highlighter.reset(CreateDefaultHighlighter());
    highlighter->CreateBuiltInParsers(static_cast<std::uint8_t>(kind), TateBuiltInStyleNames{});
    ColourStylesByRole(*highlighter);
    editor = std::make_unique<TateHeadlessEditor>(highlighter.get());
    source = std::make_unique<TateEditorSource>();
    source->SetEditor(editor.get());
    source->Strings().SetStartState(highlighter->GetRootState());
    source->Strings().SetText(text);
    source->ScanRows(0, source->Strings().GetCount() - 1, true);
    dc = CreateCompatibleDC(0);
    HDC screen = GetDC(0);
    bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(0, screen);
    SelectObject(dc, bitmap);
    canvas.SetHandle(dc);
    canvas.Font().SetName(u"Courier New");
    canvas.Font().SetSize(10);
    driver = std::make_unique<TatePaintDriver>(*source, highlighter.get(), props, &canvas);
    area = {0, 0, width, height};
  }

  // Paints the whole canvas once (so that the off-screen context exists), then again while
  // recording; answers the recorded lines.
  std::vector<std::string> Record() {
    driver->Paint(area);
    // The context keeps its state from paint to paint: start from values no paint sets.
    HDC buffer = TatePainter::BufferDC();
    SetBkMode(buffer, OPAQUE);
    SetBkColor(buffer, 0x010203);
    SetTextColor(buffer, 0x010203);
    std::vector<std::string> lines;
    SetDrawingRecorder(TatePainter::BufferDC(), [&lines](const std::string& l) { lines.push_back(l); });
    driver->Paint(area);
    SetDrawingRecorder(TatePainter::BufferDC(), nullptr);
    return lines;
  }

  // The lines that start with `prefix`.
  static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TatePainter& painter() { return driver->Painter(); }
  TateContext& context() { return driver->Context(); }
  TateHLStyle* Style(const char16_t* name) { return highlighter->GetStyles().FindOrAddStyle(name); }
  // The picture of the control's canvas.
  BitmapData Picture() {
    GdiFlush();
    BitmapData data;
    GetBitmapData(bitmap, data);
    return data;
  }

  std::unique_ptr<TateHighLighter> highlighter;
  std::unique_ptr<TateHeadlessEditor> editor;
  std::unique_ptr<TateEditorSource> source;
  TateVisualProperties props;
  forms::TCanvas canvas;
  HDC dc = 0;
  HBITMAP bitmap = 0;
  RECT area;
  std::unique_ptr<TatePaintDriver> driver;
};

}  // namespace pw::editor::testing
