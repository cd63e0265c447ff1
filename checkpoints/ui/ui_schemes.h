// User-interface schemes: a scheme number becomes one settings object per kind of control (the
// bar manager, the docking manager, the vendor edits and containers), and a walk over a form
// hands each of its components to the settings object that accepts it, then walks it again to
// give it the scheme's font. Everything runs on the user-interface thread.
//
// Tags (the low 16 bits of a component's Tag; the high half may hold saved look-and-feel bits):
// 9999 keeps the component out of the scheme, 8888 keeps the windowed controls inside it out,
// 7777 both; 9998, 8887, 7776 the same for the fonts. The first application of a scheme saves a
// vendor control's look-and-feel state in the high half of its tag (bit 31 saved, bit 16 kind
// assigned, bit 17 native style assigned, bits 20-23 the kind, bits 24-27 the native style), so a
// kind or native style its designer set survives every later scheme. The opt-out tags are tested
// on the low 16 bits, so a saved state never turns an opt-out off.
//
// Failures: a bad docking UI style class name raises "Invalid style class name: "NAME"" and
// keeps the style; Assign between settings of different kinds raises "CLASS.Assign failed";
// ApplyToControl restores the active control, sends message 1040 and unlocks window updates
// whatever happens in its walks, then passes the error on.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/kernel/environment.h"
#include "platform/rtl/rtl_component.h"
#include "platform/ui/forms/vendor_kinds.h"

namespace pw::checkpoints {

// The message a scheme application sends to its target and every frame in it (wParam: the
// scheme index).
inline constexpr unsigned kSchemeAppliedMessage = 0x0400 + 16;

inline constexpr std::int32_t kTagNoScheme = 9999, kTagNoSchemeInside = 8888, kTagNoSchemeAtAll = 7777;
inline constexpr std::int32_t kTagNoFont = 9998, kTagNoFontInside = 8887, kTagNoFontAtAll = 7776;

class TcvCustomUIScheme;

class TcvControlSettings {
 public:
  explicit TcvControlSettings(TcvCustomUIScheme* scheme) : scheme_(scheme) {}
  virtual ~TcvControlSettings() = default;
  TcvControlSettings(const TcvControlSettings&) = delete;
  TcvControlSettings& operator=(const TcvControlSettings&) = delete;
  virtual const char16_t* ClassName() const = 0;
  // Copies from settings of the same kind; the base raises "CLASS.Assign failed".
  virtual void Assign(TcvControlSettings* source);
  virtual void Prepare() {}
  virtual bool Accepts(TComponent* component) = 0;
  virtual void Apply(TComponent* component) = 0;
  TcvCustomUIScheme* Scheme() const { return scheme_; }

 private:
  TcvCustomUIScheme* scheme_;
};

class TcvBarManagerSettings : public TcvControlSettings {
 public:
  using TcvControlSettings::TcvControlSettings;
  const char16_t* ClassName() const override { return u"TcvBarManagerSettings"; }
  void Assign(TcvControlSettings* source) override;
  bool Accepts(TComponent* component) override;
  void Apply(TComponent* component) override;
  std::uint8_t BarStyle = 1;
  forms::TFont Font;
  bool UseSystemFont = true;
  bool VS2005 = false;
};

// The name of a docking style kind on a system: 0 "Native", 1 "VS2005" (before Windows 2000:
// "Native", kind 0), any other the empty name. The kind is updated.
WideString DockingKindName(std::int32_t& kind, const SystemVersion& system, bool ntFamily = true);

class TcvDockingSettings : public TcvControlSettings {
 public:
  explicit TcvDockingSettings(TcvCustomUIScheme* scheme);
  const char16_t* ClassName() const override { return u"TcvDockingSettings"; }
  void Assign(TcvControlSettings* source) override;
  bool Accepts(TComponent* component) override;
  void Apply(TComponent* component) override;
  void SetKind(std::int32_t kind);
  std::int32_t Kind() const { return kind_; }
  const WideString& DockingStyleClassName() const { return dockingClassName_; }
  void SetStyleClassName(const WideString& name);
  WideString StyleClassName() const { return style_->ClassName(); }
  forms::TcvDockingUIStyle& Style() { return *style_; }

 private:
  std::unique_ptr<forms::TcvDockingUIStyle> style_;
  WideString dockingClassName_;
  std::int32_t kind_ = 0;
};

class TcvControl4Settings : public TcvControlSettings {
 public:
  explicit TcvControl4Settings(TcvCustomUIScheme* scheme);
  const char16_t* ClassName() const override { return u"TcvControl4Settings"; }
  void Assign(TcvControlSettings* source) override;
  void Prepare() override;
  bool Accepts(TComponent* component) override;
  void Apply(TComponent* component) override;
  forms::TcxEditStyleController& Controller() { return controller_; }

 private:
  struct LookNotes {
    std::int32_t assigned, kind;
    bool native;
  };
  static LookNotes Note(forms::TcxLookAndFeel& lf) { return {lf.AssignedValues(), lf.Kind(), lf.NativeStyle()}; }
  void AssignEditStyle(forms::TcxContainerStyle& source, forms::TcxContainerStyle& target, TComponent* control);
  void AssignLookAndFeel(forms::TcxLookAndFeel& source, forms::TcxLookAndFeel& target, LookNotes notes,
                         TComponent* control);
  forms::TcxEditStyleController controller_{nullptr};
  forms::TFont font_;
};

class TcvCustomUIScheme {
 public:
  // Without an index (-1): the construction state, nothing applied.
  TcvCustomUIScheme();
  explicit TcvCustomUIScheme(std::int32_t index);
  std::int32_t Index() const { return index_; }
  const WideString& Name() const { return name_; }
  bool Defined() const { return defined_; }
  forms::TFont& Font() { return *font_; }
  // The settings in their order: bar manager, docking, edit.
  const std::vector<std::unique_ptr<TcvControlSettings>>& Settings() const { return settings_; }
  TcvBarManagerSettings& BarManager() { return static_cast<TcvBarManagerSettings&>(*settings_[0]); }
  TcvDockingSettings& Docking() { return static_cast<TcvDockingSettings&>(*settings_[1]); }
  TcvControl4Settings& Edits() { return static_cast<TcvControl4Settings&>(*settings_[2]); }

 private:
  friend void ApplyUIScheme(TcvCustomUIScheme& scheme);
  std::vector<std::unique_ptr<TcvControlSettings>> settings_;
  WideString name_;
  bool defined_ = false;
  std::int32_t index_ = -1;
  std::unique_ptr<forms::TFont> font_;
};

// Fills the scheme's settings by its index (0-4, 6); 5 and others keep the construction state.
void ApplyUIScheme(TcvCustomUIScheme& scheme);

// The default user-interface font: the system's default GUI font, its face "Tahoma", or the
// "MS Shell Dlg 2" entry of HKLM's "\SOFTWARE\Microsoft\Windows NT\CurrentVersion\FontSubstitutes"
// when that key opens (an empty entry leaves the GUI font's face).
std::unique_ptr<forms::TFont> CreateDefaultUIFont();

bool IsSchemeTarget(TComponent* component);
bool IsFontTarget(TComponent* component);

class TcvCustomUISettingsManager {
 public:
  TcvCustomUISettingsManager() : scheme_(std::make_unique<TcvCustomUIScheme>()) {}
  TcvCustomUIScheme* Scheme() const { return scheme_.get(); }
  // A new scheme for another index; the same index keeps the scheme object.
  void SetSchemeIndex(std::int32_t index);
  void ApplyToControl(forms::TWinControl* target);

 private:
  void Offer(TComponent* component);
  void ComponentWalk(TComponent* owner);
  void ControlWalk(forms::TWinControl* control);
  void FontWalk(TComponent* component);
  void ApplyFontsToComponent(TComponent* component);
  std::unique_ptr<TcvCustomUIScheme> scheme_;
};

}  // namespace pw::checkpoints
