/*
 * Implements the bar, docking, edit and button components: their published properties, how they
 * react to changes, and how they paint. Bars and dock panels register themselves with a manager,
 * which holds plain pointers to them and invalidates them when its settings change; free
 * notifications in both directions clear those pointers when either side dies. Containers, edits
 * and buttons own their style or look object and repaint, or first refit, from its change handler.
 * Painting reads the current manager or style each time, so nothing drawn is cached here.
 */
#include "platform/ui/forms/vendor_kinds.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

#include "platform/rtl/classes.h"
#include "platform/ui/colors.h"

namespace pw::forms {

// Each descriptor points at its parent's, and the chain has to follow the C++ base classes.
// CreateDockingUIStyle compares these addresses to tell the docking styles apart.
const TClassInfo TPublishedComponent::Class{u"TPublishedComponent", &TComponent::Class};
const TClassInfo TdxBarManager::Class{u"TdxBarManager", &TPublishedComponent::Class};
const TClassInfo TdxBarDockControl::Class{u"TdxBarDockControl", &TCustomControl::Class};
const TClassInfo TcvDockingUIStyle::Class{u"TcvDockingUIStyle", &TPersistent::Class};
const TClassInfo TcvDefaultUIStyle::Class{u"TcvDefaultUIStyle", &TcvDockingUIStyle::Class};
const TClassInfo TcvStandardUIStyle::Class{u"TcvStandardUIStyle", &TcvDockingUIStyle::Class};
const TClassInfo TcvEnhancedUIStyle::Class{u"TcvEnhancedUIStyle", &TcvDockingUIStyle::Class};
const TClassInfo TcvFlatUIStyle::Class{u"TcvFlatUIStyle", &TcvDockingUIStyle::Class};
const TClassInfo TcvThemedUIStyle::Class{u"TcvThemedUIStyle", &TcvDockingUIStyle::Class};
const TClassInfo TcvOfficeXPUIStyle::Class{u"TcvOfficeXPUIStyle", &TcvDockingUIStyle::Class};
const TClassInfo TVS2005DockingStyle::Class{u"TVS2005DockingStyle", &TcvDockingUIStyle::Class};
const TClassInfo TcvDockingManager::Class{u"TcvDockingManager", &TPublishedComponent::Class};
const TClassInfo TcvDockPanel::Class{u"TcvDockPanel", &TCustomControl::Class};
const TClassInfo TcxEditStyleController::Class{u"TcxEditStyleController", &TPublishedComponent::Class};
const TClassInfo TcxContainer::Class{u"TcxContainer", &TCustomControl::Class};
const TClassInfo TcxCustomEdit::Class{u"TcxCustomEdit", &TcxContainer::Class};
const TClassInfo TcxTextEdit::Class{u"TcxTextEdit", &TcxCustomEdit::Class};
const TClassInfo TcxCheckListBox::Class{u"TcxCheckListBox", &TcxContainer::Class};
const TClassInfo TcxButton::Class{u"TcxButton", &TButton::Class};
const TClassInfo TThemedHintWindow::Class{u"TThemedHintWindow", &THintWindow::Class};

namespace {

// The vendor's controls, the docking framework's styles and its manager are in the class
// registry from the start (the edit style class is registered by whoever needs it by name).
const bool kVendorRegistered = [] {
  // Statics within one source file are initialised from top to bottom, so the descriptors above
  // are complete by now; this block has to stay below them.
  for (TClass cls : {&TPublishedComponent::Class, &TdxBarManager::Class,
                     &TdxBarDockControl::Class,   &TcvDockingUIStyle::Class,
                     &TcvDefaultUIStyle::Class,   &TcvStandardUIStyle::Class,
                     &TcvEnhancedUIStyle::Class,  &TcvFlatUIStyle::Class,
                     &TcvThemedUIStyle::Class,    &TcvOfficeXPUIStyle::Class,
                     &TVS2005DockingStyle::Class, &TcvDockingManager::Class,
                     &TcvDockPanel::Class,        &TcxEditStyleController::Class,
                     &TcxContainer::Class,        &TcxCustomEdit::Class,
                     &TcxTextEdit::Class,         &TcxCheckListBox::Class,
                     &TcxButton::Class,           &TThemedHintWindow::Class})
    RegisterClass(cls);
  return true;
}();

constexpr std::uint32_t clBtnShadow = 0xFF000010;

}  // namespace

void TPublishedComponent::PublishedProperties(TPropList& list) {
  list.AddWideString(
      "Name", [this] { return name_; }, [this](const WideString& v) { name_ = v; });
  list.AddInteger(
      "Tag", 0, [this] { return static_cast<std::int32_t>(tag_); }, [this](std::int32_t v) { tag_ = v; });
}

// Controls and published components keep their tags in unrelated classes, so both are tried. A
// null pointer fails both casts and gives 0, the same as a component without a tag.
std::intptr_t ComponentTag(const TComponent* component) {
  if (auto* c = dynamic_cast<const TControl*>(component)) return c->Tag();
  if (auto* p = dynamic_cast<const TPublishedComponent*>(component)) return p->Tag();
  return 0;
}

// Does nothing for null or for a component of neither family, so a caller cannot tell from here
// whether the tag was stored.
void SetComponentTag(TComponent* component, std::intptr_t tag) {
  if (auto* c = dynamic_cast<TControl*>(component)) c->SetTag(tag);
  else if (auto* p = dynamic_cast<TPublishedComponent*>(component)) p->SetTag(tag);
}

TPersistent* AsPersistent(TComponent* component) { return dynamic_cast<TPersistent*>(component); }

// ---- Bar manager -----------------------------------------------------------------------------

TdxBarManager::TdxBarManager(TComponent* owner) : TPublishedComponent(owner) {
  font_.OnChange = [this](TObject*) { Repaint(); };
}

void TdxBarManager::PublishedProperties(TPropList& list) {
  TPublishedComponent::PublishedProperties(list);
  list.AddInteger(
      "Style", 0, [this] { return style_; }, [this](std::int32_t v) { SetStyle(v); });
  list.AddBoolean(
      "UseSystemFont", true, [this] { return useSystemFont_; }, [this](bool v) { SetUseSystemFont(v); });
  list.AddObject(
      "Font", [this] { return static_cast<TPersistent*>(&font_); }, &TFont::Class);
}

// The range 0 to 4 matches the cases in TdxBarDockControl::PaintWindow, where 0 is the default
// branch; a further look needs both changed.
void TdxBarManager::SetStyle(std::int32_t style) {
  style_ = std::clamp(style, 0, 4);
  Repaint();
}

void TdxBarManager::SetUseSystemFont(bool use) {
  useSystemFont_ = use;
  Repaint();
}

// Locks nest: after two locks, the first unlock only counts down and the second repaints. That
// repaint comes whether or not anything changed, because Repaint keeps no record of the calls it
// skipped. An unlock without a lock is ignored.
void TdxBarManager::LockUpdate(bool lock) {
  if (lock) ++locks_;
  else if (locks_ > 0 && --locks_ == 0) Repaint();
}

void TdxBarManager::Repaint() {
  if (locks_ > 0) return;
  for (TControl* bar : Bars) bar->Invalidate();
}

TdxBarDockControl::TdxBarDockControl(TComponent* owner) : TCustomControl(owner) {
  bounds_ = {0, 0, 200, 26};
  // The bar's height follows its item font, so it is refitted before it is redrawn.
  itemFont_.OnChange = [this](TObject*) {
    FitToContent();
    Invalidate();
  };
}

// One text line plus 8 pixels; a line of 18 gives 26, the height set in the constructor.
SIZE TdxBarDockControl::ContentSize() { return {0, MeasureText(itemFont_, u"X").cy + 8}; }

namespace {

// The gap between a bar's items: 14 pixels, half the items' line at a larger font.
std::int32_t ItemGap(std::int32_t line) { return std::max(14, line / 2); }

}  // namespace

// Has to add up what PaintWindow lays out: 8 pixels before the first item, a gap between items,
// and 8 after the last. Items 30 and 40 wide with a 16-pixel line give 16 + 30 + 14 + 40 = 100.
// Both use ShownCaption and ItemGap, so a change to the layout in one belongs in the other too.
std::int32_t TdxBarDockControl::ItemsWidth() {
  const std::int32_t gap = ItemGap(MeasureText(itemFont_, u"X").cy);
  std::int32_t width = 8 + 8;
  for (std::size_t i = 0; i < Items.size(); ++i)
    width += MeasureText(itemFont_, ShownCaption(Items[i])).cx + (i ? gap : 0);
  return width;
}

// Leaves the manager's list, which would otherwise keep a pointer to a destroyed bar and
// invalidate it at the next repaint.
TdxBarDockControl::~TdxBarDockControl() { SetBarManager(nullptr); }

// The old manager is left before the new one is joined, so setting the same manager again keeps a
// single entry and only moves it to the end. Null just detaches the bar.
void TdxBarDockControl::SetBarManager(TdxBarManager* manager) {
  if (manager_) {
    std::erase(manager_->Bars, this);
    RemoveFreeNotification(manager_);
  }
  manager_ = manager;
  if (manager_) {
    manager_->Bars.push_back(this);
    FreeNotification(manager_);
  }
  Invalidate();
}

// Only the pointer is dropped; the manager is going away, so its list is not touched. Without this
// the destructor would reach into a dead manager.
void TdxBarDockControl::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component == manager_) manager_ = nullptr;
  TCustomControl::Notification(component, operation);
}

// The other half of the link: a bar being removed is taken out of the list. Comparing as
// TComponent pointers lets any removed component be tested without knowing its class.
void TdxBarManager::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) std::erase_if(Bars, [&](TControl* c) { return static_cast<TComponent*>(c) == component; });
  TPublishedComponent::Notification(component, operation);
}

void TdxBarDockControl::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddObject(
      "ItemFont", [this] { return static_cast<TPersistent*>(&itemFont_); }, &TFont::Class);
}

void TdxBarDockControl::PaintWindow(TCanvas& canvas) {
  RECT r = ClientRect();
  // A bar without a manager is drawn like style 0, with a raised edge.
  const std::int32_t style = manager_ ? manager_->Style() : 0;
  switch (style) {
    case 1: FillGradient(canvas, r, RGB(0xFF, 0xFF, 0xFF), clBtnFace); break;
    case 2:
      canvas.Brush().SetColor(clBtnShadow);
      canvas.FrameRect(r);
      break;
    case 3: FillGradient(canvas, r, RGB(0xFC, 0xFC, 0xF9), RGB(0xE1, 0xDE, 0xD6)); break;
    case 4: FillGradient(canvas, r, RGB(0xDD, 0xEC, 0xFE), RGB(0x81, 0xA9, 0xE2)); break;
    default: DrawEdge(canvas.Handle(), r, EDGE_RAISED, BF_RECT); break;
  }
  // The item font is copied into the canvas and coloured there. Colouring itemFont_ itself would
  // fire its change handler, which refits and invalidates the bar during its own painting. The
  // colour comes after Assign, which would overwrite it.
  canvas.Font().Assign(&itemFont_);
  canvas.Font().SetColor(EnabledWithParents() ? clBtnText : clGrayText);
  std::int32_t x = 8;
  const std::int32_t th = canvas.TextHeight(u"X");
  for (const WideString& item : Items) {
    const WideString shown = ShownCaption(item);
    canvas.TextOut(x, (Height() - th) / 2, shown);
    x += canvas.TextWidth(shown) + ItemGap(th);
  }
}

// ---- Docking framework -----------------------------------------------------------------------

TcvDockingUIStyle::TcvDockingUIStyle()
    : gradientStart_(RGB(0x80, 0x80, 0x80)), gradientEnd_(RGB(0xC0, 0xC0, 0xC0)), frame_(RGB(0x80, 0x80, 0x80)) {
  // Dock panels take their caption text colour from Font1 but its typeface from Font2. White suits
  // the darker gradients; the styles with light captions set black instead.
  font1_.SetColor(RGB(0xFF, 0xFF, 0xFF));
}

void TcvDockingUIStyle::PublishedProperties(TPropList& list) {
  list.AddObject(
      "Font1", [this] { return static_cast<TPersistent*>(&font1_); }, &TFont::Class);
  list.AddObject(
      "Font2", [this] { return static_cast<TPersistent*>(&font2_); }, &TFont::Class);
  // No default is given for the gradient colours, as each style class may start from its own.
  // Writing them only stores the value, so panels show it at their next paint.
  list.AddColour(
      "GradientStart", std::nullopt, [this] { return gradientStart_; },
      [this](std::uint32_t v) { gradientStart_ = v; });
  list.AddColour(
      "GradientEnd", std::nullopt, [this] { return gradientEnd_; }, [this](std::uint32_t v) { gradientEnd_ = v; });
  list.AddInteger(
      "ShowAccelChar", 0, [this] { return showAccelChar_; }, [this](std::int32_t v) { showAccelChar_ = v; });
}

// The cast is to the base class, so colours and fonts can be copied between different style
// classes; the target keeps its own class.
void TcvDockingUIStyle::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TcvDockingUIStyle*>(source)) {
    font1_.Assign(&other->font1_);
    font2_.Assign(&other->font2_);
    gradientStart_ = other->gradientStart_;
    gradientEnd_ = other->gradientEnd_;
    frame_ = other->frame_;
    showAccelChar_ = other->showAccelChar_;
    return;
  }
  TPersistent::Assign(source);
}

TcvDefaultUIStyle::TcvDefaultUIStyle() = default;

TcvStandardUIStyle::TcvStandardUIStyle() {
  gradientStart_ = RGB(0x00, 0x00, 0x80);
  gradientEnd_ = RGB(0x10, 0x84, 0xD0);
  frame_ = RGB(0x40, 0x40, 0x40);
}

TcvEnhancedUIStyle::TcvEnhancedUIStyle() {
  gradientStart_ = RGB(0x0A, 0x24, 0x6A);
  gradientEnd_ = RGB(0xA6, 0xCA, 0xF0);
  frame_ = RGB(0x0A, 0x24, 0x6A);
}

TcvFlatUIStyle::TcvFlatUIStyle() {
  // Equal ends make FillGradient paint a plain face-coloured caption.
  gradientStart_ = clBtnFace;
  gradientEnd_ = clBtnFace;
  frame_ = clBtnShadow;
  font1_.SetColor(RGB(0, 0, 0));
}

TcvThemedUIStyle::TcvThemedUIStyle() {
  gradientStart_ = RGB(0xC4, 0xD5, 0xFF);
  gradientEnd_ = RGB(0xFF, 0xFF, 0xFF);
  frame_ = RGB(0x7F, 0x9D, 0xB9);
  font1_.SetColor(RGB(0x00, 0x00, 0x00));
}

TVS2005DockingStyle::TVS2005DockingStyle() {
  gradientStart_ = RGB(0xF0, 0xEF, 0xE8);
  gradientEnd_ = RGB(0xCC, 0xC7, 0xBA);
  frame_ = RGB(0xAC, 0xA8, 0x99);
  font1_.SetColor(RGB(0, 0, 0));
}

TcvOfficeXPUIStyle::TcvOfficeXPUIStyle() {
  font1_.SetColor(RGB(0, 0, 0));
  Recolour();
}

// The base call has already copied the finished colours, so no Recolour is needed. From another
// style class only the colours arrive: the scheme and tint stay, and the next SetScheme or
// SetSchemeTint replaces the copied colours with those of the scheme.
void TcvOfficeXPUIStyle::Assign(TPersistent* source) {
  TcvDockingUIStyle::Assign(source);
  if (auto* other = dynamic_cast<TcvOfficeXPUIStyle*>(source)) {
    scheme_ = other->scheme_;
    tint_ = other->tint_;
  }
}

void TcvOfficeXPUIStyle::SetScheme(std::int32_t scheme) {
  scheme_ = scheme;
  Recolour();
}

void TcvOfficeXPUIStyle::SetSchemeTint(std::int32_t tint) {
  tint_ = tint;
  Recolour();
}

void TcvOfficeXPUIStyle::Recolour() {
  // Colour scheme 0 blue, 1 olive, 2 silver; the tint lightens the end of the gradient.
  static constexpr std::array<std::array<std::uint32_t, 3>, 3> kSchemes = {{
      {RGB(0x59, 0x87, 0xD6), RGB(0xC3, 0xDA, 0xF9), RGB(0x00, 0x2D, 0x96)},
      {RGB(0x90, 0xA8, 0x5C), RGB(0xF1, 0xF0, 0xD0), RGB(0x60, 0x80, 0x58)},
      {RGB(0x99, 0x97, 0xB5), RGB(0xF3, 0xF3, 0xF7), RGB(0x7C, 0x7C, 0x94)},
  }};
  // The clamp applies to the lookup and not to the stored number, so scheme 7 paints with row 2
  // while scheme_ still holds 7.
  const auto& c = kSchemes[static_cast<std::size_t>(std::clamp(scheme_, 0, 2))];
  gradientStart_ = c[0];
  // Any tint other than 0 has the same effect, a white end. Start and frame depend on the scheme
  // alone.
  gradientEnd_ = tint_ == 0 ? c[1] : RGB(0xFF, 0xFF, 0xFF);
  frame_ = c[2];
}

// Matches the exact class by address and gives the caller ownership. A class not named here,
// derived ones included, yields null, so a new style class needs a line here as well as its
// registration.
std::unique_ptr<TcvDockingUIStyle> CreateDockingUIStyle(TClass cls) {
  if (cls == &TcvDefaultUIStyle::Class) return std::make_unique<TcvDefaultUIStyle>();
  if (cls == &TcvStandardUIStyle::Class) return std::make_unique<TcvStandardUIStyle>();
  if (cls == &TcvEnhancedUIStyle::Class) return std::make_unique<TcvEnhancedUIStyle>();
  if (cls == &TcvFlatUIStyle::Class) return std::make_unique<TcvFlatUIStyle>();
  if (cls == &TcvThemedUIStyle::Class) return std::make_unique<TcvThemedUIStyle>();
  if (cls == &TcvOfficeXPUIStyle::Class) return std::make_unique<TcvOfficeXPUIStyle>();
  if (cls == &TVS2005DockingStyle::Class) return std::make_unique<TVS2005DockingStyle>();
  if (cls == &TcvDockingUIStyle::Class) return std::make_unique<TcvDockingUIStyle>();
  return nullptr;
}

// Starts with a style of its own, so panels that join get the manager's look before anyone calls
// SetStyle.
TcvDockingManager::TcvDockingManager(TComponent* owner) : TPublishedComponent(owner) {
  style_ = AddStyle(&TcvDefaultUIStyle::Class);
}

void TcvDockingManager::PublishedProperties(TPropList& list) {
  TPublishedComponent::PublishedProperties(list);
  list.AddWideString(
      "DockingStyleClassName", [this] { return dockingClassName_; },
      [this](const WideString& v) { SetDockingStyleClassName(v); });
  list.AddInteger(
      "CaptionButtons", 0x0F, [this] { return captionButtons_; }, [this](std::int32_t v) { SetCaptionButtons(v); });
}

// Reaching zero does not repaint, unlike LockUpdate of the bar manager. Repaints skipped meanwhile
// are not made up for; the panels are next invalidated by a call such as UpdateDocking or
// SetStyle.
void TcvDockingManager::EnableUpdate() {
  if (disabled_ > 0) --disabled_;
}

// The pair is recorded even while updates are disabled; only the repaint is held back.
void TcvDockingManager::UpdateDocking(bool a, bool b) {
  updates_.emplace_back(a, b);
  Repaint();
}

// The current style may be one of those about to be destroyed, so its pointer goes first. Panels
// then draw with their own fallback until another style is set.
void TcvDockingManager::ClearStyles() {
  style_ = nullptr;
  styles_.clear();
}

// The manager owns the new style, and the returned pointer stays good as the list grows because
// each style is a separate heap object; ClearStyles ends its life. Adding a style does not select
// it. An unknown class adds nothing and returns null.
TcvDockingUIStyle* TcvDockingManager::AddStyle(TClass cls) {
  auto style = CreateDockingUIStyle(cls);
  if (!style) return nullptr;
  styles_.push_back(std::move(style));
  return styles_.back().get();
}

// The pointer is borrowed, so the style has to live for as long as it is selected. Null is allowed
// and sends panels to their fallback.
void TcvDockingManager::SetStyle(TcvDockingUIStyle* style) {
  style_ = style;
  Repaint();
}

// The name is kept whatever it is, but only these two exact spellings create a style object;
// another name, or an empty one, removes the object there was.
void TcvDockingManager::SetDockingStyleClassName(const WideString& name) {
  dockingClassName_ = name;
  if (name == u"Native" || name == u"VS2005") dockingStyle_ = std::make_unique<TcvDockingStyle>(name);
  else dockingStyle_.reset();
}

void TcvDockingManager::Repaint() {
  if (disabled_ > 0) return;
  for (TControl* panel : Panels) panel->Invalidate();
}

TcvDockPanel::TcvDockPanel(TComponent* owner) : TCustomControl(owner) { bounds_ = {0, 0, 160, 120}; }

// Detaches for the same reason as a bar: the manager's Panels list holds a plain pointer to this
// panel.
TcvDockPanel::~TcvDockPanel() { SetManager(nullptr); }

// Works as SetBarManager does: leave the old list, join the new one, and ask to be told when the
// manager is freed. Joining the same manager twice leaves one entry.
void TcvDockPanel::SetManager(TcvDockingManager* manager) {
  if (manager_) {
    std::erase(manager_->Panels, this);
    RemoveFreeNotification(manager_);
  }
  manager_ = manager;
  if (manager_) {
    manager_->Panels.push_back(this);
    FreeNotification(manager_);
  }
  Invalidate();
}

void TcvDockPanel::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component == manager_) manager_ = nullptr;
  TCustomControl::Notification(component, operation);
}

// Drops a freed panel from the list, so that a later Repaint does not invalidate a control that is
// gone.
void TcvDockingManager::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove)
    std::erase_if(Panels, [&](TControl* c) { return static_cast<TComponent*>(c) == component; });
  TPublishedComponent::Notification(component, operation);
}

void TcvDockPanel::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddWideString(
      "Caption", [this] { return text_; }, [this](const WideString& v) { SetText(v); });
}

namespace {

// The 8 x 8 glyphs of the caption buttons by kind, a row of eight pixels a string ('#' drawn).
constexpr const char* kCaptionGlyphs[8][8] = {
    // 0 close
    {"##....##", ".##..##.", "..####..", "...##...", "..####..", ".##..##.", "##....##", "........"},
    // 1 maximize
    {"########", "########", "#......#", "#......#", "#......#", "#......#", "#......#", "########"},
    // 2 auto hide (a pin)
    {"..####..", "..#..#..", "..#..#..", "..#..#..", ".######.", "....#...", "....#...", "....#..."},
    // 3 menu
    {"........", "........", "#######.", ".#####..", "..###...", "...#....", "........", "........"},
    // 4 minimize
    {"........", "........", "........", "........", "........", "........", "######..", "######.."},
    // 5 restore
    {"..######", "..######", "..#....#", "######.#", "######.#", "#....###", "#....#..", "######.."},
    // 6 help
    {"..####..", ".##..##.", ".....##.", "....##..", "...##...", "........", "...##...", "...##..."},
    // 7 float (a window out of the dock)
    {"#####...", "#...#...", "#...#...", "#####...", "....#...", "....####", "....####", "........"},
};

// Paints the glyph of a caption button of that kind (0-7) at the 8 x 8 box whose top-left corner
// is given, in the canvas's brush colour.
void PaintCaptionButtonGlyph(TCanvas& canvas, std::int32_t kind, std::int32_t left, std::int32_t top) {
  // The kind indexes the table without a check, so it has to be 0 to 7, as the loop in PaintWindow
  // ensures. Blank pixels are skipped, which leaves the caption gradient showing between the
  // strokes.
  for (std::int32_t y = 0; y < 8; ++y)
    for (std::int32_t x = 0; x < 8; ++x)
      if (kCaptionGlyphs[kind][y][x] == '#') canvas.FillRect({left + x, top + y, left + x + 1, top + y + 1});
}

}  // namespace

// Looked up afresh at each call because the manager may change or clear its style at any time. The
// reference should not be kept across a call to ClearStyles.
TcvDockingUIStyle& TcvDockPanel::Style() { return manager_ && manager_->Style() ? *manager_->Style() : fallback_; }

std::int32_t TcvDockPanel::CaptionHeight() {
  // Measured with Font2, the font the caption is drawn in, so a large font raises the caption; a
  // small one cannot push it below kCaptionHeight.
  return std::max(kCaptionHeight, MeasureText(Style().Font2(), u"X").cy + 4);
}

void TcvDockPanel::PaintWindow(TCanvas& canvas) {
  TcvDockingUIStyle* style = &Style();
  const RECT all = ClientRect();
  canvas.Brush().SetColor(style->FrameColor());
  canvas.FrameRect(all);
  const std::int32_t height = CaptionHeight();
  // The caption lies inside the one-pixel frame: in a panel 160 wide it covers columns 1 to 158.
  const RECT caption{1, 1, all.right - 1, 1 + height};
  FillGradient(canvas, caption, style->GradientStart(), style->GradientEnd());
  canvas.Font().Assign(&style->Font2());
  canvas.Font().SetColor(style->Font1().Color());
  // The caption without its "&" marks; its accelerator underlined unless the style hides it (2).
  const std::int32_t textTop = caption.top + (height - canvas.TextHeight(u"X")) / 2;
  canvas.TextRect(caption, caption.left + 4, textTop, ShownCaption(text_));
  if (style->ShowAccelChar() != 2) UnderlineAccelerator(canvas, caption.left + 4, textTop, text_);
  // The caption buttons from the right, each its glyph in the caption text's colour.
  const std::int32_t buttons = manager_ ? manager_->CaptionButtons() : 0x0F;
  canvas.Brush().SetColor(style->Font1().Color());
  // Buttons run leftwards from the right end, the lowest kind outermost. In a panel 160 wide
  // caption.right is 159, so x starts at 155 and the first two glyphs are at 145 and 135: eight
  // pixels of glyph and two of gap. A kind that is switched off takes no room.
  std::int32_t x = caption.right - 4;
  for (std::int32_t kind = 0; kind < 8; ++kind) {
    if (!(buttons & (1 << kind))) continue;
    x -= 10;
    PaintCaptionButtonGlyph(canvas, kind, x, caption.top + (height - 8) / 2);
  }
}

// ---- Edits, containers and buttons -----------------------------------------------------------

void TcxEditStyleController::PublishedProperties(TPropList& list) {
  TPublishedComponent::PublishedProperties(list);
  list.AddObject(
      "Style", [this] { return static_cast<TPersistent*>(&style_); }, &TcxCustomEditStyle::Class);
}

TcxContainer::TcxContainer(TComponent* owner) : TCustomControl(owner) {
  bounds_ = {0, 0, 121, 80};
  color_ = clWindow;
  style_.OnChange = [this](TObject*) { Invalidate(); };
}

void TcxContainer::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddObject(
      "Style", [this] { return static_cast<TPersistent*>(&Style()); }, &TcxContainerStyle::Class);
}

// The old inner control is only released from the notification; it is neither freed nor given
// another parent here. Null leaves the container empty, and Place then does nothing.
void TcxContainer::SetInnerControl(TWinControl* inner) {
  if (inner_) RemoveFreeNotification(inner_);
  inner_ = inner;
  if (inner_) {
    FreeNotification(inner_);
    inner_->SetParent(this);
  }
  Place();
}

void TcxContainer::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component == inner_) inner_ = nullptr;
  TCustomControl::Notification(component, operation);
}

// Place reads Width() and Height(), so the base has to store the new size first.
void TcxContainer::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  TCustomControl::SetBounds(left, top, width, height);
  Place();
}

// Focus on any window inside the container counts as its own, so moving from the container to its
// inner control reports nothing. The handler runs only when the answer differs from the last one,
// and a container without a window handle counts as unfocused.
void TcxContainer::FocusChanged() {
  const HWND focus = GetFocus();
  const bool focused = focus && handle_ && (focus == handle_ || IsChild(handle_, focus));
  if (focused == focused_) return;
  focused_ = focused;
  if (OnFocusChanged) OnFocusChanged(static_cast<TComponent*>(this));
}

// The handler gets `handled` as false and sets it to stop the message; with no handler the wheel
// goes on to the base.
bool TcxContainer::DoMouseWheel(TShiftState shift, std::int32_t delta, POINT at) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(static_cast<TComponent*>(this), shift, delta, at, handled);
  return handled;
}

void TcxContainer::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The base handles the focus message first, and FocusChanged then asks Windows who holds the
      // focus now.
      TCustomControl::WndProc(message, wParam, lParam, result);
      FocusChanged();
      return;
    case WM_MOUSEWHEEL: {
      // Both halves are read as signed 16-bit numbers. A pointer on a monitor to the left may have
      // x 0xFFF6, meaning -10, and the wheel turned backwards one notch gives 0xFF88, meaning
      // -120; read unsigned, both would be large positive values.
      const POINT at{static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
      if (DoMouseWheel(MouseShiftState(wParam), static_cast<std::int16_t>((wParam >> 16) & 0xFFFF), at)) {
        result = 1;
        return;
      }
      break;
    }
    default: break;
  }
  TCustomControl::WndProc(message, wParam, lParam, result);
}

void TcxContainer::Place() {
  // Two pixels on each side stay free for the frame, so a container of 121 by 80 gives its inner
  // control 117 by 76. A container under four pixels gives 0 and not a negative size.
  if (inner_) inner_->SetBounds(2, 2, std::max(0, Width() - 4), std::max(0, Height() - 4));
}

// The background is filled first and the frame drawn over it, since most frames paint lines only
// and would otherwise be covered.
void TcxContainer::PaintWindow(TCanvas& canvas) {
  RECT r = ClientRect();
  canvas.Brush().SetColor(Style().Color());
  canvas.FillRect(r);
  PaintStyleFrame(canvas, r, Style());
}

TcxCustomEdit::TcxCustomEdit(TComponent* owner) : TcxContainer(owner) {
  bounds_ = {0, 0, 121, 21};
  tabStop_ = true;
  // An edit's height depends on its style's font, so a style change refits it, where a plain
  // container only repaints.
  editStyle_.OnChange = [this](TObject*) {
    FitToContent();
    Invalidate();
  };
}

// One line of the style's font plus 8 pixels; a 13-pixel line gives the 21 of the constructor.
SIZE TcxCustomEdit::ContentSize() { return {0, MeasureText(editStyle_.Font(), u"X").cy + 8}; }

void TcxCustomEdit::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  if (message == CM_FONTCHANGED) FitToContent();
  TcxContainer::WndProc(message, wParam, lParam, result);
}

void TcxCustomEdit::PublishedProperties(TPropList& list) {
  // Starts from TWinControl's list and passes over TcxContainer's, which would add a second
  // property named Style.
  TWinControl::PublishedProperties(list);
  list.AddObject(
      "Style", [this] { return static_cast<TPersistent*>(&editStyle_); }, &TcxCustomEditStyle::Class);
}

void TcxTextEdit::PublishedProperties(TPropList& list) {
  TcxCustomEdit::PublishedProperties(list);
  list.AddWideString(
      "Text", [this] { return text_; }, [this](const WideString& v) { SetText(v); });
  list.AddBoolean(
      "ReadOnly", false, [this] { return readOnly_; }, [this](bool v) { readOnly_ = v; });
}

void TcxTextEdit::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  // Typing edits only the end of the text: 8 is backspace and takes off the last character, other
  // codes below 0x20 are dropped, and the rest is appended. The message ends here even when the
  // edit is read-only or disabled. OnChange fires only if the text really changed, so backspace in
  // an empty edit stays silent.
  if (message == WM_CHAR) {
    if (!InputEnabled() || readOnly_) return;
    const auto c = static_cast<char16_t>(wParam);
    WideString next = text_;
    if (c == 8 && !next.empty()) next.pop_back();
    else if (c >= 0x20) next += c;
    if (next != text_) {
      SetText(next);
      if (OnChange) OnChange(static_cast<TComponent*>(this));
    }
    return;
  }
  TcxCustomEdit::WndProc(message, wParam, lParam, result);
  // The caret moves after the base has handled the message, so it is placed according to the new
  // state.
  if (CaretMessage(message)) CaretFollows(message);
}

TcxTextEdit::TcxTextEdit(TComponent* owner) : TcxCustomEdit(owner) {
  // The caret follows the style's font too.
  EditStyle().OnChange = [this, fit = EditStyle().OnChange](TObject* sender) {
    fit(sender);
    UpdateCaret();
  };
}

// Four pixels before the text, one for the caret and two for the frame. Text 50 wide needs 57, and
// there UpdateCaret's limit, 57 - 3 = 54, is just where the text ends.
std::int32_t TcxTextEdit::TextFitWidth() { return 4 + MeasureText(EditStyle().Font(), text_).cx + 1 + 2; }

void TcxTextEdit::UpdateCaret() {
  if (!Focused()) return;
  // In a client area 121 wide, text of 200 pixels would put the caret at 204, so it stops at 118.
  // Measured with the style's font, as PaintWindow draws with it.
  const std::int32_t width = MeasureText(EditStyle().Font(), text_).cx, line = MeasureText(EditStyle().Font(), u"X").cy;
  const RECT r = ClientRect();
  // After the text, kept inside the frame (2 pixels) when the text reaches past it.
  PlaceCaret(std::max(2, std::min(4 + width, r.right - 3)), (r.Height() - line) / 2, line);
}

void TcxTextEdit::PaintWindow(TCanvas& canvas) {
  TcxContainer::PaintWindow(canvas);
  canvas.Font().Assign(&EditStyle().Font());
  // The grey goes on the canvas's copy after Assign, so the style's font keeps its own colour for
  // when the edit is enabled again.
  if (!EnabledWithParents()) canvas.Font().SetColor(clGrayText);
  const RECT r = ClientRect();
  // The clip leaves two pixels on each side, so long text cannot run over the frame.
  canvas.TextRect({2, 2, r.right - 2, r.bottom - 2}, 4, (r.Height() - canvas.TextHeight(u"X")) / 2, text_);
}

// The list box is created with this control as its owner, which frees it; SetInnerControl then
// makes it a child window and fits it inside the frame.
TcxCheckListBox::TcxCheckListBox(TComponent* owner) : TcxContainer(owner), list_(new TCheckListBox(this)) {
  checkStyle_.OnChange = [this](TObject*) { Invalidate(); };
  SetInnerControl(list_);
}

void TcxCheckListBox::PublishedProperties(TPropList& list) {
  TcxContainer::PublishedProperties(list);
  list.AddObject(
      "CheckStyle", [this] { return static_cast<TPersistent*>(&checkStyle_); }, &TcxCustomEditStyle::Class);
}

TcxButton::TcxButton(TComponent* owner) : TButton(owner) {
  lookAndFeel_.OnChange = [this](TObject*) { Invalidate(); };
}

void TcxButton::PublishedProperties(TPropList& list) {
  TButton::PublishedProperties(list);
  list.AddObject(
      "LookAndFeel", [this] { return static_cast<TPersistent*>(&lookAndFeel_); }, &TcxLookAndFeel::Class);
  list.AddInteger(
      "PaintStyle", 0, [this] { return paintStyle_; },
      [this](std::int32_t v) { paintStyle_ = static_cast<std::uint8_t>(v); });
}

// The pressed state is set before the base runs, so painting it causes already shows the new
// state. The second press of a double click arrives as WM_LBUTTONDBLCLK, hence both messages.
// Release clears the state even when input is disabled, so a button disabled while held does not
// stay down.
void TcxButton::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) && InputEnabled()) down_ = true;
  if (message == WM_LBUTTONUP) down_ = false;
  TButton::WndProc(message, wParam, lParam, result);
}

void TcxButton::PaintWindow(TCanvas& canvas) {
  RECT r = ClientRect();
  canvas.Brush().SetColor(LookAndFeelFace(lookAndFeel_, false));
  // The face is painted before the frame, because the native and office frames lay their gradient
  // over it; the other kinds leave it visible.
  canvas.FillRect(r);
  PaintLookAndFeelFrame(canvas, r, lookAndFeel_, false, down_);
  canvas.Font().SetColor(EnabledWithParents() ? clBtnText : clGrayText);
  const WideString shown = ShownCaption(text_);
  const std::int32_t w = canvas.TextWidth(shown), h = canvas.TextHeight(shown);
  // A pressed button moves its text one pixel right and down: in a button 75 wide, text of 31
  // starts at 22, or at 23 when pressed.
  const std::int32_t x = (Width() - w) / 2 + (down_ ? 1 : 0), y = (Height() - h) / 2 + (down_ ? 1 : 0);
  // By now `r` is the inside of the frame, so a caption that is too wide is cut at the frame and
  // does not cross it.
  canvas.TextRect(r, x, y, shown);
  // Takes the raw caption because the accelerator mark is gone from `shown`, but the same x and y,
  // so that the line sits under the drawn letter.
  UnderlineAccelerator(canvas, x, y, text_);
}

}  // namespace pw::forms
