/*
 * Setters and record conversions for the RTF formatting objects. Each setter stores first and then
 * calls the virtual Changed, so an override already reads the new value. The Assign and
 * AssignRecord methods go through the same setters inside one update scope, which lets a derived
 * class gather the single notifications between BeginUpdate and EndUpdate. ToRecord is the way
 * back to plain values that can be compared and passed around without the object.
 */
#include "editor/rtf/editor_attributes.h"
#include "platform/rtl/update_scope.h"

namespace pw::editor {

// ---- TateCustomEditorAttributes

void TateCustomEditorAttributes::Mark(std::uint16_t bits) {
  // Bits only add up here, until ClearChangeMask empties the mask. The mask is complete before
  // Changed runs, so an override can read it there.
  mask_ = static_cast<std::uint16_t>(mask_ | bits);
  Changed();
}

void TateCustomEditorAttributes::SetCharset(std::uint8_t v) { Store(charset_, v, amCharset); }

void TateCustomEditorAttributes::SetColor(std::int32_t v) { Store(color_, v, amColor); }

void TateCustomEditorAttributes::SetBackColor(std::int32_t v) { Store(backColor_, v, amBackColor); }

void TateCustomEditorAttributes::SetName(const WideString& v) { Store(name_, v, amName); }

void TateCustomEditorAttributes::SetPitch(std::uint8_t v) { Store(pitch_, v, amPitch); }

void TateCustomEditorAttributes::SetSize(std::int32_t v) { Store(size_, v, amSize); }

// The detail bits name only styles that are on in the new value. Going from bold (1) to italic (2)
// adds 0x1000 and 0x80; a bold bit 0x40 from an earlier call stays, and the loss of bold shows
// only through amStyle and Style().
void TateCustomEditorAttributes::SetStyle(std::uint8_t v) {
  if (Unchanged(v == style_, amStyle)) return;
  style_ = v;
  std::uint16_t bits = amStyle;
  if (v & kStyleBold) bits |= amBold;
  if (v & kStyleItalic) bits |= amItalic;
  if (v & kStyleUnderline) bits |= amUnderline;
  if (v & kStyleStrikeOut) bits |= amStrikeOut;
  Mark(bits);
}

void TateCustomEditorAttributes::SetPosition(std::uint8_t v) {
  if (Unchanged(v == position_, amPosition)) return;
  position_ = v;
  // Without this clearing, subscript followed by superscript would leave both detail bits set:
  // 0x2C00 instead of 0x2800.
  mask_ = static_cast<std::uint16_t>(mask_ & ~(amSubscript | amSuperscript));
  std::uint16_t bits = amPosition;
  if (v == 1) bits |= amSubscript;
  if (v == 2) bits |= amSuperscript;
  Mark(bits);
}

void TateCustomEditorAttributes::SetValue(std::int32_t v) { Store(value_, v, amValue); }

void TateCustomEditorAttributes::Assign(TPersistent* source) {
  auto* from = dynamic_cast<TateCustomEditorAttributes*>(source);
  if (!from) {
    TPersistent::Assign(source);
    return;
  }
  // Assigning an object to itself ends before the scope opens, so it neither marks nor notifies.
  if (from == this) return;
  TUpdateScope update(*this);
  SetColor(from->color_);
  SetBackColor(from->backColor_);
  SetName(from->name_);
  SetCharset(from->charset_);
  SetSize(from->size_);
  SetStyle(from->style_);
  SetPitch(from->pitch_);
  SetPosition(from->position_);
  SetValue(from->value_);
}

TateRtfAttributes TateCustomEditorAttributes::ToRecord() const {
  TateRtfAttributes r;
  r.FontName = name_;
  r.Charset = charset_;
  r.Pitch = pitch_;
  r.Size = size_;
  r.Color = color_;
  r.Background = backColor_;
  r.Style = style_;
  r.Vertical = position_;
  return r;
}

// The record has no counterpart for Value, so value_ and its mask bit stay as they were.
void TateCustomEditorAttributes::AssignRecord(const TateRtfAttributes& r) {
  TUpdateScope update(*this);
  SetColor(r.Color);
  SetBackColor(r.Background);
  SetName(r.FontName);
  SetCharset(r.Charset);
  SetSize(r.Size);
  SetStyle(r.Style);
  SetPitch(r.Pitch);
  SetPosition(r.Vertical);
}

// ---- TateCustomParagraph

void TateCustomParagraph::SetLeftIndent(std::int32_t v) { Set(left_, v); }
void TateCustomParagraph::SetFirstIndent(std::int32_t v) { Set(first_, v); }
void TateCustomParagraph::SetRightIndent(std::int32_t v) { Set(right_, v); }
void TateCustomParagraph::SetNumbered(bool v) { Set(numbered_, v); }
void TateCustomParagraph::SetAlignment(std::int32_t v) { Set(alignment_, v); }
void TateCustomParagraph::SetNumber(std::int32_t v) { Set(number_, v); }

// The three presets are written straight to the fields, not through their setters, so switching
// the flag gives one Changed in place of up to four.
void TateCustomParagraph::SetList(bool v) {
  if (list_ == v) return;
  list_ = v;
  if (v) {
    left_ = 48;
    first_ = -24;
    number_ = 1;
  }
  Changed();
}

void TateCustomParagraph::Assign(TPersistent* source) {
  auto* from = dynamic_cast<TateCustomParagraph*>(source);
  if (!from) {
    TPersistent::Assign(source);
    return;
  }
  if (from == this) return;
  TUpdateScope update(*this);
  SetList(from->list_);
  SetLeftIndent(from->left_);
  SetFirstIndent(from->first_);
  SetRightIndent(from->right_);
  SetNumbered(from->numbered_);
  SetAlignment(from->alignment_);
  SetNumber(from->number_);
}

TateRtfParagraph TateCustomParagraph::ToRecord() const {
  TateRtfParagraph r;
  r.Alignment = alignment_;
  // Numbered wins when both flags are set. Such a paragraph becomes 2, and AssignRecord turns that
  // into Numbered alone, so List does not survive the round trip.
  r.Numbering = numbered_ ? 2 : list_ ? 1 : 0;
  r.Number = number_;
  r.FirstIndent = first_;
  r.LeftIndent = left_;
  r.RightIndent = right_;
  return r;
}

void TateCustomParagraph::AssignRecord(const TateRtfParagraph& r) {
  TUpdateScope update(*this);
  // Must come before the indents and the number: for a bullet record with LeftIndent 20 this call
  // may first set 48, and SetLeftIndent below then puts 20 in its place.
  SetList(r.Numbering == 1);
  SetNumbered(r.Numbering == 2);
  SetLeftIndent(r.LeftIndent);
  SetFirstIndent(r.FirstIndent);
  SetRightIndent(r.RightIndent);
  SetAlignment(r.Alignment);
  SetNumber(r.Number);
}

// ---- TateCustomEditorObject

void TateCustomEditorObject::SetWidth(std::int32_t v) {
  if (width_ == v) return;
  width_ = v;
  Changed(false);
}

void TateCustomEditorObject::SetHeight(std::int32_t v) {
  if (height_ == v) return;
  height_ = v;
  Changed(true);
}

void TateCustomEditorObject::SetUnscaled(bool v) {
  if (unscaled_ == v) return;
  unscaled_ = v;
  Changed(true);
}

}  // namespace pw::editor
