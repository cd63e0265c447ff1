/*
 * Applies a numbered user-interface scheme to a control tree. The scheme's constructor fills three
 * settings objects from a table row; ApplyToControl prepares them, walks owned components and then
 * windowed controls, offering each to the first settings object that takes it, and lastly walks
 * the owned components again for fonts. What a component's class alone decides is worked out once
 * and shared by the walks through a process-wide table. Low tag bits decide who is left out, and
 * the high bits remember a control's designed look between schemes. Settings must be prepared
 * before they are applied, and a component must be accepted before it is handed to Apply, which
 * casts without a test.
 */
#include "checkpoints/ui/ui_schemes.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "core/com/window_updates.h"
#include "platform/com/registry.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/filer.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/update_scope.h"

namespace pw::checkpoints {

using namespace forms;

namespace {

// Runs `last` after `body`, also when `body` raises (the error then passes on).
template <class Body, class Last>
void Finally(Body&& body, Last&& last) {
  // The call on the normal path sits outside the try block, so a `last` that raises there does not
  // run a second time. If `last` raises while an error is being handled, its error replaces the
  // first one.
  try {
    body();
  } catch (...) {
    last();
    throw;
  }
  last();
}

// The font properties the scheme sets besides "Font".
constexpr std::array<std::string_view, 13> kFontProperties = {
    "HeaderFont",    "PreviewFont",         "BandFont",          "GroupFont", "ItemFont",
    "GutterFont",    "CaptionFont",         "ActiveCaptionFont", "TabFont",   "ActiveTabFont",
    "HiddenTabFont", "ActiveHiddenTabFont", "TriangleTabFont"};

// What the walks ask of a component that its class alone answers, found at the first component
// of each class and kept: which kinds it is, where its Tag lives, what it publishes (names, kinds
// and declared classes come from the class's code, the same for every object of it), whether its
// published "Font" is the control's own font, and its class's font rules. The walks list an
// object's published properties only when its class has what they look for.
struct TClassFacts {
  // A copy of the class-wide part of a published property. The getter itself is not kept, because
  // it reads one particular object; only whether there was one is noted.
  struct Property {
    std::string name;
    TPropKind kind;
    TClass declared;
    bool readable;  // an object property with a getter
  };
  // Where the tag is read from. A component of kind None counts as tagged 0, which matches no
  // opt-out tag.
  enum class TagSource : std::uint8_t { None, Control, Published };
  TagSource tag = TagSource::None;
  bool control = false, winControl = false, frame = false;
  // A plain function and not a stored pointer, since these facts outlive the component they were
  // taken from and serve every object of its class.
  TPersistent* (*persistent)(TComponent*) = nullptr;  // nil: publishes nothing
  std::vector<Property> properties;                   // in list order
  bool controlFont = false;                           // "Font" is the control's own font (TControl::Font)
  bool label = false;                                 // a label's font keeps its size
  bool keepsFont = false;                             // a class whose "Font" the scheme leaves alone
  // The font properties it publishes as readable objects: bit i for kFontProperties[i], bit 13
  // for "Font".
  std::uint16_t fonts = 0;
  static constexpr std::uint16_t kFontBit = 1u << 13;
  static constexpr int kUnknown = -2;
  // An index into TcvCustomUIScheme::Settings(). It outlives a change of scheme, which works
  // because each scheme builds its settings in the same order.
  std::atomic<int> accepting{kUnknown};  // the scheme settings that take it (-1: none)

  // The first property of that name (as TPropList::Find finds it); nil when there is none.
  const Property* Find(std::string_view name) const {
    for (const auto& p : properties)
      if (SameTextIgnoringCase(std::string_view(p.name), name)) return &p;
    return nullptr;
  }
  // Whether it publishes a readable object property of that name declared of `cls` or a class
  // derived from it (nil: any).
  bool HasObject(std::string_view name, TClass cls = nullptr) const {
    // With a class given, a property with no declared class does not count; with nil, the declared
    // class is not looked at.
    const Property* p = Find(name);
    return p && p->kind == TPropKind::Object && p->readable &&
           (!cls || (p->declared && p->declared->InheritsFrom(cls)));
  }
};

// Returns the facts of the component's class, building them at the first call. Three stages answer
// in turn: this thread's recent entries, the shared table under its lock, then a fresh build.
// Entries are never removed and each is held by its own pointer, so a returned reference stays
// valid while the table grows. The component must not be nil, as its dynamic type is read.
TClassFacts& FactsOf(TComponent* component) {
  static std::mutex lock;
  static std::unordered_map<std::type_index, std::unique_ptr<TClassFacts>> known;
  // The classes asked for last answer at once: a walk over a form meets a handful of classes in
  // turn, and the table's lookup hashes the class's name under the lock.
  struct Recent {
    const std::type_info* type = nullptr;
    TClassFacts* facts = nullptr;
  };
  // A ring of 16 entries per thread, read without the lock. The seventeenth class overwrites the
  // oldest entry, which costs that class no more than a table lookup next time.
  thread_local std::array<Recent, 16> recent{};
  thread_local std::size_t nextRecent = 0;
  const std::type_info& info = typeid(*component);
  for (const Recent& r : recent)
    if (r.type == &info) return *r.facts;
  auto remember = [&](TClassFacts* facts) -> TClassFacts& {
    recent[nextRecent] = {&info, facts};
    nextRecent = (nextRecent + 1) % recent.size();
    return *facts;
  };
  const std::type_index type(info);
  {
    std::lock_guard guard(lock);
    if (auto at = known.find(type); at != known.end()) return remember(at->second.get());
  }
  // Built without holding the lock, because listing the properties and reading "Font" runs the
  // component's own code. Two threads may therefore build the same class at once; the insertion at
  // the end keeps the first and drops the other.
  auto facts = std::make_unique<TClassFacts>();
  auto* control = dynamic_cast<TControl*>(component);
  facts->control = control != nullptr;
  facts->winControl = dynamic_cast<TWinControl*>(component) != nullptr;
  facts->frame = dynamic_cast<TFrame*>(component) != nullptr;
  // TControl is tried first, so a component that is both kinds is read through TControl. LowTag's
  // static casts rely on this choice.
  facts->tag = control                                         ? TClassFacts::TagSource::Control
               : dynamic_cast<TPublishedComponent*>(component) ? TClassFacts::TagSource::Published
                                                               : TClassFacts::TagSource::None;
  if (TPersistent* object = AsPersistent(component)) {
    facts->persistent = [](TComponent* c) { return AsPersistent(c); };
    TPropList list;
    object->PublishedProperties(list);
    for (const auto& p : list.Items())
      facts->properties.push_back({p.Name, p.Kind, p.ObjectClass, p.Kind == TPropKind::Object && bool(p.GetObject)});
    // Compares addresses: when the getter returns the very object that TControl::Font() gives,
    // ApplyFontsToComponent can reach the font directly and need not list the properties.
    if (control && facts->HasObject("Font"))
      facts->controlFont = list.Find("Font")->GetObject() == static_cast<TPersistent*>(&control->Font());
    TClass cls = object->ClassType();
    facts->label = ClassMatchesName(cls, u"TLabel");
    facts->keepsFont = ClassMatchesName(cls, u"TSyntaxMemo") || ClassMatchesName(cls, u"TdxBarManager") ||
                       ClassMatchesName(cls, u"TdxBarPopupMenu") ||
                       object->ClassName().find(u"TdxBar") != WideString::npos || ClassMatchesName(cls, u"TEasyEdit") ||
                       ClassMatchesName(cls, u"TcxEasyEdit");
  }
  for (std::size_t i = 0; i < kFontProperties.size(); ++i)
    if (facts->HasObject(kFontProperties[i])) facts->fonts |= static_cast<std::uint16_t>(1u << i);
  // A set bit means a readable object property with that name. Whether the object really is a
  // TFont is tested at each component when the font is set.
  if (facts->HasObject("Font")) facts->fonts |= TClassFacts::kFontBit;
  std::lock_guard guard(lock);
  // When another thread was first, the insertion leaves its entry in place, and the facts returned
  // and remembered are the ones in the table.
  return remember(known.try_emplace(type, std::move(facts)).first->second.get());
}

// Drops the high half, where a saved look may be. A tag of 0x8021270F gives 0x270F, which is 9999,
// so the opt-out is still seen after a scheme has been applied.
std::int32_t Low(std::intptr_t tag) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(tag) & 0xFFFF); }

std::int32_t LowTag(TComponent* component, const TClassFacts& facts) {
  switch (facts.tag) {
    case TClassFacts::TagSource::Control: return Low(static_cast<TControl*>(component)->Tag());
    case TClassFacts::TagSource::Published: return Low(static_cast<TPublishedComponent*>(component)->Tag());
    case TClassFacts::TagSource::None: break;
  }
  return 0;
}

// A component is left out by its own tag when that is `self` or `both`, and a windowed control
// also when any ancestor is tagged `inside` or `both`. The ancestor search starts at the parent,
// so a panel tagged 8888 is still a scheme target itself while the windowed controls in it are
// not. Components without a window are judged by their own tag alone.
bool IsTarget(TComponent* component, const TClassFacts& facts, std::int32_t self, std::int32_t both,
              std::int32_t inside) {
  const std::int32_t tag = LowTag(component, facts);
  if (tag == self || tag == both) return false;
  if (!facts.winControl) return true;
  for (TWinControl* parent = static_cast<TWinControl*>(component)->Parent(); parent; parent = parent->Parent()) {
    const std::int32_t t = Low(parent->Tag());
    if (t == inside || t == both) return false;
  }
  return true;
}

// The published object property of a component whose declared class inherits from `cls` (the
// published properties listed only when the component's class has such a property).
TPersistent* ObjectProperty(TComponent* component, std::string_view name, TClass cls) {
  // The class facts turn away most components without listing anything. The object is then asked
  // itself, since the property may hold nil or an object of another class than declared; both give
  // nil here.
  const TClassFacts& facts = FactsOf(component);
  if (!facts.persistent || !facts.HasObject(name, cls)) return nullptr;
  TPersistent* p = facts.persistent(component);
  TPropList list;
  p->PublishedProperties(list);
  const TPropInfo* info = list.Find(name);
  if (!info || info->Kind != TPropKind::Object || !info->ObjectClass || !info->ObjectClass->InheritsFrom(cls) ||
      !info->GetObject)
    return nullptr;
  TPersistent* value = info->GetObject();
  return value && value->ClassType()->InheritsFrom(cls) ? value : nullptr;
}

}  // namespace

namespace {
bool IsSchemeTargetOf(TComponent* component, const TClassFacts& facts) {
  return IsTarget(component, facts, kTagNoScheme, kTagNoSchemeAtAll, kTagNoSchemeInside);
}
bool IsFontTargetOf(TComponent* component, const TClassFacts& facts) {
  return IsTarget(component, facts, kTagNoFont, kTagNoFontAtAll, kTagNoFontInside);
}
}  // namespace

bool IsSchemeTarget(TComponent* component) { return IsSchemeTargetOf(component, FactsOf(component)); }

bool IsFontTarget(TComponent* component) { return IsFontTargetOf(component, FactsOf(component)); }

// ---- Settings --------------------------------------------------------------------------------

void TcvControlSettings::Assign(TcvControlSettings*) { throw Exception(WideString(ClassName()) + u".Assign failed"); }

void TcvBarManagerSettings::Assign(TcvControlSettings* source) {
  auto* other = dynamic_cast<TcvBarManagerSettings*>(source);
  // A nil source fails this cast as well, and so raises like settings of another kind.
  if (!other) return TcvControlSettings::Assign(source);
  BarStyle = other->BarStyle;
  Font.Assign(&other->Font);
  VS2005 = other->VS2005;
}

bool TcvBarManagerSettings::Accepts(TComponent* component) { return dynamic_cast<TdxBarManager*>(component); }

void TcvBarManagerSettings::Apply(TComponent* component) {
  auto* manager = static_cast<TdxBarManager*>(component);
  manager->LockUpdate(true);
  // The colours are refreshed for style 4 before the style is set, all under one update lock that
  // is released even if a call raises. Font matters only when UseSystemFont has been turned off.
  Finally(
      [&] {
        if (BarStyle == 4) {
          if (VS2005) manager->RefreshOffice11Colors(0);
          else manager->RefreshOffice11Colors();
        }
        manager->SetStyle(BarStyle);
        if (UseSystemFont) manager->SetUseSystemFont(true);
        else manager->Font().Assign(&Font);
      },
      [&] { manager->LockUpdate(false); });
}

WideString DockingKindName(std::int32_t& kind, const SystemVersion& system, bool ntFamily) {
  // Lowers the caller's kind too, so name and number agree: kind 1 on a system of major version 4
  // becomes 0 and the result is "Native".
  if (kind == 1 && (!ntFamily || system.major < 5)) kind = 0;
  return kind == 0 ? u"Native" : kind == 1 ? u"VS2005" : u"";
}

TcvDockingSettings::TcvDockingSettings(TcvCustomUIScheme* scheme)
    : TcvControlSettings(scheme), style_(std::make_unique<TcvDefaultUIStyle>()) {
  SetKind(1);
}

void TcvDockingSettings::Assign(TcvControlSettings* source) {
  auto* other = dynamic_cast<TcvDockingSettings*>(source);
  if (!other) return TcvControlSettings::Assign(source);
  // The class is matched first, so that the values are then copied between two styles of the same
  // class.
  SetStyleClassName(other->StyleClassName());
  style_->Assign(other->style_.get());
}

void TcvDockingSettings::SetKind(std::int32_t kind) {
  // The name must be worked out before the kind is stored, because the call may lower `kind` from
  // 1 to 0.
  dockingClassName_ = DockingKindName(kind, GetSystemVersion());
  kind_ = kind;
}

// Swaps in a new style object of the named class. The same name returns at once and keeps the
// present object with its values. The new object is complete before the old one is released, so a
// failed call changes nothing. References from Style() end with the swap.
void TcvDockingSettings::SetStyleClassName(const WideString& name) {
  if (style_->ClassName() == name) return;
  TClass cls = GetClass(name);
  std::unique_ptr<TcvDockingUIStyle> made;
  if (cls && cls->InheritsFrom(&TcvDockingUIStyle::Class)) made = CreateDockingUIStyle(cls);
  if (!made) throw Exception(u"Invalid style class name: \"" + name + u"\"");
  style_ = std::move(made);
}

bool TcvDockingSettings::Accepts(TComponent* component) { return dynamic_cast<TcvDockingManager*>(component); }

void TcvDockingSettings::Apply(TComponent* component) {
  auto* manager = static_cast<TcvDockingManager*>(component);
  manager->DisableUpdate();
  Finally(
      [&] {
        // The manager gets its own style object of the same class, filled from the scheme's. If
        // none could be added, the copy is skipped and the docking style and caption buttons are
        // still set.
        manager->ClearStyles();
        TcvDockingUIStyle* added = manager->AddStyle(style_->ClassType());
        if (added) {
          added->Assign(style_.get());
          manager->SetStyle(added);
        }
        // The cursor and option are read before the docking class name is set and written back
        // afterwards, so they carry over to the docking style in place by then. Without a docking
        // style beforehand, 0 and true are used.
        std::int32_t cursor = 0;
        bool option = true;
        if (TcvDockingStyle* d = manager->DockingStyle()) cursor = d->Cursor, option = d->Option;
        manager->SetDockingStyleClassName(dockingClassName_);
        if (TcvDockingStyle* d = manager->DockingStyle()) d->Cursor = cursor, d->Option = option;
        // Bit 5 (value 32) of the caption buttons is set under an Office XP style and cleared
        // under any other; the other bits stay. This reads the manager's current style, so it has
        // to follow SetStyle.
        const bool office = manager->Style() && dynamic_cast<TcvOfficeXPUIStyle*>(manager->Style());
        manager->SetCaptionButtons(office ? manager->CaptionButtons() | (1 << 5)
                                          : manager->CaptionButtons() & ~(1 << 5));
      },
      [&] {
        // Updates are enabled again before the docking is refreshed, on failure as well as on
        // success.
        manager->EnableUpdate();
        manager->UpdateDocking(false, true);
      });
}

TcvControl4Settings::TcvControl4Settings(TcvCustomUIScheme* scheme) : TcvControlSettings(scheme) {
  // The test keeps the second and later schemes from registering the class again.
  if (!GetClass(u"TcxCustomEditStyle")) RegisterClass(&TcxCustomEditStyle::Class);
}

void TcvControl4Settings::Assign(TcvControlSettings* source) {
  auto* other = dynamic_cast<TcvControl4Settings*>(source);
  if (!other) return TcvControlSettings::Assign(source);
  controller_.Style().Assign(&other->controller_.Style());
}

// Copies the face, size and character set of the scheme's font into the shared edit style, leaving
// its font colour and style flags. Settings without a scheme use the default font. Apply reads
// this style, so this has to run before the walks.
void TcvControl4Settings::Prepare() {
  std::unique_ptr<TFont> font;
  if (Scheme()) {
    font = std::make_unique<TFont>();
    font->Assign(&Scheme()->Font());
  } else {
    font = CreateDefaultUIFont();
  }
  TFont& target = controller_.Style().Font();
  target.SetName(font->Name());
  target.SetSize(font->Size());
  target.SetCharset(font->Charset());
}

bool TcvControl4Settings::Accepts(TComponent* component) {
  if (dynamic_cast<TcxCustomEdit*>(component) || dynamic_cast<TcxContainer*>(component)) return true;
  // This part depends on the object the property holds, while Offer keeps the first answer for the
  // whole class. Apply therefore reads the property again and does nothing on nil.
  return ObjectProperty(component, "LookAndFeel", &TcxLookAndFeel::Class) != nullptr;
}

void TcvControl4Settings::Apply(TComponent* component) {
  TcxCustomEditStyle& source = controller_.Style();
  if (auto* edit = dynamic_cast<TcxCustomEdit*>(component)) {
    AssignEditStyle(source, edit->EditStyle(), component);
    return;
  }
  if (auto* container = dynamic_cast<TcxContainer*>(component)) {
    TcxContainerStyle& style = container->Style();
    // The state is noted before anything is assigned, because AssignLookAndFeel starts by
    // resetting the target.
    const LookNotes notes = Note(style.LookAndFeel());
    TUpdateScope update(style);
    AssignLookAndFeel(source.LookAndFeel(), style.LookAndFeel(), notes, component);
    if (auto* check =
            dynamic_cast<TcxContainerStyle*>(ObjectProperty(component, "CheckStyle", &TcxCustomEditStyle::Class)))
      AssignEditStyle(source, *check, component);
    return;
  }
  auto* lf = dynamic_cast<TcxLookAndFeel*>(ObjectProperty(component, "LookAndFeel", &TcxLookAndFeel::Class));
  if (!lf) return;
  AssignLookAndFeel(source.LookAndFeel(), *lf, Note(*lf), component);
  if (auto* button = dynamic_cast<TcxButton*>(component)) button->SetPaintStyle(0);
}

// Gives the target the scheme's style, then puts back what was set on the control itself. A red
// font of normal style ends with the scheme's face and size, the scheme's style flags and its own
// red. Everything to be kept must be read before the Assign call, which overwrites it.
void TcvControl4Settings::AssignEditStyle(TcxContainerStyle& source, TcxContainerStyle& target, TComponent* control) {
  const std::int32_t edges = target.Edges(), border = target.BorderStyle(), assigned = target.AssignedValues();
  const std::uint32_t fontColor = target.Font().Color(), color = target.Color();
  const std::int32_t fontStyle = target.Font().Style();
  const LookNotes notes = Note(target.LookAndFeel());
  // A member used as scratch space: its content counts only until the end of this call.
  font_.Assign(&target.Font());
  TUpdateScope update(target);
  target.Assign(&source);
  AssignLookAndFeel(source.LookAndFeel(), target.LookAndFeel(), notes, control);
  // A border comes back only if it was marked as assigned. Edges, font colour and font style have
  // no such test here, so a value that differs from the usual one is taken as chosen.
  if (assigned & svBorderStyle) target.SetBorderStyle(border);
  if (edges != kAllEdges) target.SetEdges(edges);
  if (fontColor != clWindowText) target.Font().SetColor(fontColor);
  if (fontStyle != 0) target.Font().SetStyle(fontStyle);
  // A control that opts out of fonts gets back its whole old font and its background colour,
  // overriding the partial restores above.
  if (!IsFontTarget(control)) {
    target.Font().Assign(&font_);
    target.SetColor(color);
  }
}

void TcvControl4Settings::AssignLookAndFeel(TcxLookAndFeel& source, TcxLookAndFeel& target, LookNotes notes,
                                            TComponent* control) {
  target.Reset();
  auto tag = static_cast<std::uint32_t>(ComponentTag(control));
  // Bit 31 clear means no scheme has been here yet, so the noted state is the designer's and is
  // packed into the tag. With tag 5, an assigned kind 2 and no native style, the tag becomes
  // 0x80210005. Kinds are kept in four bits, 0 to 15. The bits are ORed in, which relies on the
  // high half being free before.
  if (!(tag & 0x80000000u)) {
    tag |= 0x80000000u | ((notes.assigned & lfvKind) ? 1u << 16 : 0u) |
           ((notes.assigned & lfvNativeStyle) ? 1u << 17 : 0u) | (static_cast<std::uint32_t>(notes.kind) & 0xF) << 20 |
           (notes.native ? 1u : 0u) << 24;
    SetComponentTag(control, static_cast<std::int32_t>(tag));
  } else {
    // On later runs the target holds what an earlier scheme set, so the state is read back from
    // the tag: 0x80210005 gives kind assigned, kind 2, and a native style left to the scheme.
    notes.assigned = ((tag >> 16) & 1 ? lfvKind : 0) | ((tag >> 17) & 1 ? lfvNativeStyle : 0);
    notes.kind = static_cast<std::int32_t>((tag >> 20) & 0xF);
    notes.native = ((tag >> 24) & 0xF) != 0;
  }
  const std::int32_t kind = (notes.assigned & lfvKind) ? notes.kind : source.Kind();
  const bool native = (notes.assigned & lfvNativeStyle) ? notes.native : source.NativeStyle();
  target.SetKind(kind);
  target.SetNativeStyle(native);
}

// ---- Schemes ---------------------------------------------------------------------------------

std::unique_ptr<TFont> CreateDefaultUIFont() {
  auto font = std::make_unique<TFont>();
  // The handle comes first, as it supplies the whole font; the name set afterwards changes only
  // the face.
  font->SetHandle(GetStockObject(DEFAULT_GUI_FONT));
  TRegistry registry(RootKey::LocalMachine);
  if (registry.OpenKeyReadOnly(u"\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes"))
    font->SetName(registry.ReadString(u"MS Shell Dlg 2"));
  else font->SetName(u"Tahoma");
  return font;
}

TcvCustomUIScheme::TcvCustomUIScheme() : font_(CreateDefaultUIFont()) {
  // The order is fixed: BarManager(), Docking() and Edits() cast by position without a test, and
  // Offer keeps positions per class across schemes.
  settings_.push_back(std::make_unique<TcvBarManagerSettings>(this));
  settings_.push_back(std::make_unique<TcvDockingSettings>(this));
  settings_.push_back(std::make_unique<TcvControl4Settings>(this));
  BarManager().BarStyle = 1;
  BarManager().VS2005 = false;
  Docking().SetStyleClassName(u"TcvDefaultUIStyle");
}

TcvCustomUIScheme::TcvCustomUIScheme(std::int32_t index) : TcvCustomUIScheme() {
  // Must be set before the call below, which picks its table row by Index().
  index_ = index;
  ApplyUIScheme(*this);
}

void ApplyUIScheme(TcvCustomUIScheme& scheme) {
  struct Row {
    const char16_t* name;
    std::uint8_t barStyle;
    bool vs2005;
    const char16_t* dockingClass;
    bool nativeStyle;
    // With -1 the look-and-feel keeps the kind it already has; the rows that use native style do
    // this.
    std::int32_t kind;  // -1: untouched
  };
  static const Row kRows[] = {
      {u"Standard", 0, false, u"TcvStandardUIStyle", false, 1},
      {u"Enhanced", 1, false, u"TcvEnhancedUIStyle", false, 0},
      {u"Flat", 2, false, u"TcvFlatUIStyle", false, 2},
      {u"Themed", 3, false, u"TcvThemedUIStyle", true, -1},
      {u"Office 2003", 4, false, u"TcvOfficeXPUIStyle", false, 3},
      {nullptr, 0, false, nullptr, false, -1},
      {u"MS Visual Studio 2005", 4, true, u"TVS2005DockingStyle", true, -1},
  };
  const std::int32_t index = scheme.Index();
  // Index 5 has a row without a name and ends here like an index out of range: the settings keep
  // their constructed values, Defined() stays false and the name empty, though Index() still
  // returns 5.
  if (index < 0 || index > 6 || !kRows[index].name) return;
  const Row& row = kRows[index];
  scheme.BarManager().BarStyle = row.barStyle;
  // Only ever turned on here; the constructor's false stands for the other rows.
  if (row.vs2005) scheme.BarManager().VS2005 = true;
  TcvDockingSettings& docking = scheme.Docking();
  docking.SetStyleClassName(row.dockingClass);
  // Taken after the class name is set, since that call may replace the style object and leave an
  // earlier reference dangling.
  TcvDockingUIStyle& style = docking.Style();
  // Adds bold to whatever flags the font has.
  auto bold = [&] { style.Font2().SetStyle(style.Font2().Style() | fsBold); };
  switch (index) {
    case 0:
    case 1:
      bold();
      style.SetShowAccelChar(2);
      break;
    case 2:
      style.SetGradientStart(0xFF000002);  // the active caption's system colour
      style.Font1().SetColor(0xFF000009);  // the caption text's
      bold();
      style.SetShowAccelChar(2);
      break;
    case 4:
      if (auto* office = dynamic_cast<TcvOfficeXPUIStyle*>(&style)) {
        office->SetScheme(0);
        office->SetSchemeTint(0);
      }
      break;
    default: style.SetShowAccelChar(2); break;
  }
  TcxLookAndFeel& lf = scheme.Edits().Controller().Style().LookAndFeel();
  lf.SetNativeStyle(row.nativeStyle);
  if (row.kind >= 0) lf.SetKind(row.kind);
  // Set last, so a docking class name that raises leaves the scheme not marked as defined.
  scheme.name_ = row.name;
  scheme.defined_ = true;
}

// ---- Applying --------------------------------------------------------------------------------

void TcvCustomUISettingsManager::SetSchemeIndex(std::int32_t index) {
  if (scheme_ && scheme_->Index() == index) return;
  // The old scheme is released before the new one is built, so pointers from Scheme() end here. If
  // the constructor raises, the manager has no scheme: ApplyToControl then does nothing, and a new
  // call with the same index tries again.
  scheme_.reset();
  scheme_ = std::make_unique<TcvCustomUIScheme>(index);
}

void TcvCustomUISettingsManager::Offer(TComponent* component) {
  // Which of the scheme's settings take a component depends on its class alone (the kinds it is
  // and what it publishes): asked once per class.
  TClassFacts& facts = FactsOf(component);
  const auto& all = scheme_->Settings();
  int accepting = facts.accepting.load();
  if (accepting == TClassFacts::kUnknown) {
    // The first settings object that accepts wins. Threads meeting here at once would store the
    // same kind of answer, so the atomic value needs no lock.
    accepting = -1;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i]->Accepts(component)) {
        accepting = static_cast<int>(i);
        break;
      }
    facts.accepting.store(accepting);
  }
  if (accepting >= 0 && static_cast<std::size_t>(accepting) < all.size())
    all[static_cast<std::size_t>(accepting)]->Apply(component);
}

// Follows ownership and offers only components that are not controls; those that are controls are
// left to ControlWalk. It still descends into every component, also controls and opted-out ones,
// because they may own others that take the scheme. The owner itself is not offered.
void TcvCustomUISettingsManager::ComponentWalk(TComponent* owner) {
  for (std::int32_t i = 0; i < owner->ComponentCount(); ++i) {
    TComponent* component = owner->Components(i);
    if (const TClassFacts& facts = FactsOf(component); !facts.control && IsSchemeTargetOf(component, facts))
      Offer(component);
    ComponentWalk(component);
  }
}

// Follows parents, starting with the control itself. Controls without a window are offered by
// neither walk and get only fonts. An opted-out control is still descended into: under a panel
// tagged 9999 the children are offered, while 8888 or 7777 on it makes IsSchemeTarget turn them
// away.
void TcvCustomUISettingsManager::ControlWalk(TWinControl* control) {
  if (IsSchemeTarget(control)) Offer(control);
  for (std::int32_t i = 0; i < control->ControlCount(); ++i)
    if (auto* child = control->Controls(i)->AsWinControl()) ControlWalk(child);
}

// Follows ownership, starting with the component itself. A control placed in the form but owned
// outside it gets its look from ControlWalk and no font from here.
void TcvCustomUISettingsManager::FontWalk(TComponent* component) {
  ApplyFontsToComponent(component);
  for (std::int32_t i = 0; i < component->ComponentCount(); ++i) FontWalk(component->Components(i));
}

void TcvCustomUISettingsManager::ApplyFontsToComponent(TComponent* component) {
  const TClassFacts& facts = FactsOf(component);
  // Both tests must pass, so a component kept out of the scheme keeps its fonts as well, whereas
  // one tagged 9998 loses only the font step.
  if (!facts.persistent || !IsSchemeTargetOf(component, facts) || !IsFontTargetOf(component, facts)) return;
  // The class's facts say which of the fourteen names it has; one reading of the published
  // properties, made only when a font is not the control's own, serves them all.
  std::optional<TPropList> list;
  const TFont& font = scheme_->Font();
  auto set = [&](std::string_view name) {
    TFont* target = nullptr;
    if (facts.controlFont && name == "Font") {
      target = &static_cast<TControl*>(component)->Font();
    } else {
      if (!list) {
        list.emplace();
        facts.persistent(component)->PublishedProperties(*list);
      }
      const TPropInfo* p = list->Find(name);
      if (!p || p->Kind != TPropKind::Object || !p->GetObject) return;
      target = dynamic_cast<TFont*>(p->GetObject());
    }
    if (!target) return;
    // Only face, size and character set are written; colour and style flags such as bold stay. A
    // label keeps its size too.
    target->SetName(font.Name());
    if (!facts.label) target->SetSize(font.Size());
    target->SetCharset(font.Charset());
  };
  // The class exception covers "Font" alone; such a component still gets the scheme's font in its
  // other font properties.
  if (!facts.keepsFont && (facts.fonts & TClassFacts::kFontBit)) set("Font");
  for (std::size_t i = 0; i < kFontProperties.size(); ++i)
    if (facts.fonts & (1u << i)) set(kFontProperties[i]);
}

void TcvCustomUISettingsManager::ApplyToControl(TWinControl* target) {
  // The order matters: whether the target is still live is asked before it is called. A missing
  // scheme also ends the call quietly.
  if (!target || !IsLiveComponent(target) || target->Destroying() || !scheme_) return;
  auto* form = dynamic_cast<TCustomForm*>(target);
  TWinControl* active = form ? form->ActiveControl() : nullptr;
  // Read once, so that the lock and the unlock match even if visibility changes during the walks.
  const bool visible = target->Visible();
  if (visible) BeginLockWindowUpdate(target->Handle());
  Finally(
      [&] {
        // All settings are prepared before the first component is offered, since Apply copies from
        // what Prepare sets.
        for (const auto& settings : scheme_->Settings()) settings->Prepare();
        ComponentWalk(target);
        ControlWalk(target);
        FontWalk(target);
      },
      [&] {
        // The walks may have destroyed or disabled the control that was active, so it is checked
        // for being live before it is asked anything.
        if (active && visible && target->Enabled() && IsLiveComponent(active) && active->CanFocus())
          form->SetActiveControl(active);
        // Goes through 32 unsigned bits, so index -1 arrives as 0xFFFFFFFF also where WPARAM is 64
        // bits wide.
        const auto index = static_cast<WPARAM>(static_cast<std::uint32_t>(scheme_->Index()));
        target->Perform(kSchemeAppliedMessage, index, 0);
        // Visits the tree without recursion, parents before children. Children are pushed last to
        // first so that they come off in their own order, and they are read after the frame's
        // message, so controls its handler adds are visited too.
        std::vector<TWinControl*> stack{target};
        while (!stack.empty()) {
          TWinControl* at = stack.back();
          stack.pop_back();
          if (FactsOf(at).frame) at->Perform(kSchemeAppliedMessage, index, 0);
          for (std::int32_t i = at->ControlCount() - 1; i >= 0; --i)
            if (auto* child = at->Controls(i)->AsWinControl()) stack.push_back(child);
        }
        if (visible) EndLockWindowUpdate();
      });
}

}  // namespace pw::checkpoints
