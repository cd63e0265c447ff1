/*
 * Builds a small form in code and wires its two buttons. The horizontal layout is computed from
 * the requested width, and anchors then tie the edit and the buttons to the right edge. The click
 * handlers share the edit and the status label through captured pointers.
 */
#include "host/ui/sample_form.h"

namespace pw::uihost {

std::unique_ptr<forms::TForm> MakeSampleForm(std::int32_t width, std::int32_t height) {
  using namespace forms;
  auto form = std::make_unique<TForm>(nullptr);
  form->SetName(u"SampleForm");
  form->SetCaption(u"Sample");
  form->SetBounds(100, 100, width, height);

  auto* label = new TLabel(form.get());
  label->SetName(u"Label1");
  label->SetCaption(u"&Name:");
  label->SetBounds(8, 12, 60, 16);
  label->SetParent(form.get());

  // The buttons stand 2 pixels inside the right edge; the edit ends 18 pixels before them.
  const std::int32_t buttonLeft = width - 2 - 88;
  // At the default width of 360 buttonLeft is 270 and the edit is 180 wide, ending at 252; at 300
  // they are 210 and 120, ending at 192.
  auto* edit = new TEdit(form.get());
  edit->SetName(u"Edit1");
  edit->SetBounds(72, 8, buttonLeft - 18 - 72, 21);
  edit->SetAnchors(akLeft | akTop | akRight);
  edit->SetParent(form.get());

  auto* check = new TCheckBox(form.get());
  check->SetName(u"CheckBox1");
  check->SetCaption(u"&Remember");
  check->SetBounds(72, 36, 120, 17);
  check->SetParent(form.get());

  auto* greet = new TButton(form.get());
  greet->SetName(u"GreetButton");
  greet->SetCaption(u"&Greet");
  greet->SetHint(u"Writes a greeting into the label");
  greet->SetShowHint(true);
  greet->SetDefault(true);
  greet->SetBounds(buttonLeft, 8, 80, 25);
  greet->SetAnchors(akTop | akRight);
  greet->SetParent(form.get());

  auto* clear = new TButton(form.get());
  clear->SetName(u"ClearButton");
  clear->SetCaption(u"&Clear");
  clear->SetBounds(buttonLeft, 38, 80, 25);
  clear->SetAnchors(akTop | akRight);
  clear->SetParent(form.get());

  auto* panel = new TPanel(form.get());
  panel->SetName(u"Panel1");
  panel->SetAlign(TAlign::alBottom);
  panel->SetBounds(0, 0, width, 60);
  panel->SetBevelOuter(TBevelCut::bvLowered);
  panel->SetParent(form.get());

  // Owned by the form but placed in the panel, so its position counts from the panel's corner.
  auto* status = new TLabel(form.get());
  status->SetName(u"StatusLabel");
  status->SetCaption(u"Ready");
  status->SetBounds(8, 8, 200, 16);
  status->SetParent(panel);

  // The captured raw pointers stay valid because the form owns the edit and the label as well as
  // the button.
  greet->OnClick = [edit, status](TObject*) { status->SetCaption(u"Hello, " + edit->Text()); };
  clear->OnClick = [edit](TObject*) { edit->SetText(u""); };
  return form;
}

}  // namespace pw::uihost
