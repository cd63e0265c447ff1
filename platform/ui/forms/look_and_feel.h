// The look-and-feel objects of the vendor kinds and the styles of their edits and containers:
// plain persistent objects holding what a user-interface scheme sets, and the painting helpers
// that read them, so a scheme's effect is in the picture.
//
// - TcxLookAndFeel: Kind (0 flat, 1 standard, 2 ultra-flat, 3 office), NativeStyle, and the
//   assigned values (bit 1: the kind was set, bit 2: the native style was set). Setting a
//   value marks it assigned; Reset clears the marks and gives back the vendor's defaults
//   (standard, not native). A native look paints the themed frame whatever the kind.
// - TcxContainerStyle (and TcxCustomEditStyle, the edits'): border style, edges, colour, font,
//   look and feel and assigned values (svBorderStyle 1, svColor 2, svEdges 4, svFont 8). Changes
//   inside BeginUpdate / EndUpdate tell the owner once, at the outer EndUpdate.
#pragma once

#include <cstdint>

#include "platform/ui/forms/controls.h"

namespace pw::forms {

enum TcxLookAndFeelKind : std::int32_t { lfFlat = 0, lfStandard = 1, lfUltraFlat = 2, lfOffice11 = 3 };
inline constexpr std::int32_t lfvKind = 1, lfvNativeStyle = 2;

class TcxLookAndFeel : public TGraphicsObject {
 public:
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void Assign(TPersistent* source) override;

  std::int32_t Kind() const { return kind_; }
  void SetKind(std::int32_t kind);
  bool NativeStyle() const { return native_; }
  void SetNativeStyle(bool native);
  std::int32_t AssignedValues() const { return assigned_; }
  void SetAssignedValues(std::int32_t values);
  void Reset();

 private:
  std::int32_t kind_ = lfStandard;
  bool native_ = false;
  std::int32_t assigned_ = 0;
};

enum TcxEditBorderStyle : std::int32_t { ebsNone, ebsSingle, ebsThick, ebsFlat, ebs3D, ebsUltraFlat, ebsOffice11 };
inline constexpr std::int32_t bLeft = 1, bTop = 2, bRight = 4, bBottom = 8, kAllEdges = 15;
inline constexpr std::int32_t svBorderStyle = 1, svColor = 2, svEdges = 4, svFont = 8;

class TcxContainerStyle : public TGraphicsObject {
 public:
  TcxContainerStyle();
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void Assign(TPersistent* source) override;

  std::int32_t BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(std::int32_t style);
  std::int32_t Edges() const { return edges_; }
  void SetEdges(std::int32_t edges);
  std::uint32_t Color() const { return color_; }
  void SetColor(std::uint32_t color);
  TFont& Font() { return font_; }
  TcxLookAndFeel& LookAndFeel() { return lookAndFeel_; }
  std::int32_t AssignedValues() const { return assigned_; }
  void SetAssignedValues(std::int32_t values);
  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  std::int32_t UpdateCount() const { return updating_; }

 protected:
  void StyleChanged();

 private:
  std::int32_t borderStyle_ = ebs3D, edges_ = kAllEdges, assigned_ = 0;
  std::uint32_t color_ = clWindow;
  TFont font_;
  TcxLookAndFeel lookAndFeel_;
  std::int32_t updating_ = 0;
  bool pending_ = false;
};

class TcxCustomEditStyle : public TcxContainerStyle {
 public:
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
};

// The face colour and the frame of a look and feel (sunken: an edit's frame, else a button's).
std::uint32_t LookAndFeelFace(const TcxLookAndFeel& lf, bool sunken);
// Paints the frame inside `rect` and shrinks `rect` to what lies inside it.
void PaintLookAndFeelFrame(TCanvas& canvas, RECT& rect, const TcxLookAndFeel& lf, bool sunken, bool pressed = false);
// An edit style's frame: its border style (on its edges), else its look and feel.
void PaintStyleFrame(TCanvas& canvas, RECT& rect, TcxContainerStyle& style);
// A vertical gradient from `top` to `bottom` (module colours).
void FillGradient(TCanvas& canvas, const RECT& rect, std::uint32_t top, std::uint32_t bottom);

}  // namespace pw::forms
