// Class references, the class registry and published properties by name on the control base.
#include "platform/rtl/classes.h"

#include <gtest/gtest.h>

#include "platform/rtl/strings.h"
#include "platform/ui/forms/controls.h"

namespace pw::forms {
namespace {

TEST(ClassesTest, ClassReferencesNameTheClassAndItsAncestors) {
  TForm form(nullptr);
  auto* label = new TLabel(&form);
  auto* button = new TButton(&form);
  EXPECT_EQ(label->ClassName(), u"TLabel");
  EXPECT_EQ(form.ClassName(), u"TForm");
  EXPECT_EQ(button->Font().ClassName(), u"TFont");
  struct Case {
    TClass cls, ancestor;
    bool inherits;
  } cases[] = {
      {label->ClassType(), &TGraphicControl::Class, true},
      {label->ClassType(), &TControl::Class, true},
      {label->ClassType(), &TComponent::Class, true},
      {label->ClassType(), &TPersistent::Class, true},
      {label->ClassType(), &TWinControl::Class, false},
      {button->ClassType(), &TCustomControl::Class, true},
      {button->ClassType(), &TLabel::Class, false},
      {form.ClassType(), &TCustomForm::CustomFormClass, true},
      {&TControl::Class, &TLabel::Class, false},
      {&TFont::Class, &TGraphicsObject::Class, true},
      {&TFont::Class, nullptr, false},
  };
  // Ancestry is also asked the wrong way round, TControl from TLabel, and with a null ancestor;
  // both answer false.
  for (const Case& c : cases)
    EXPECT_EQ(c.cls->InheritsFrom(c.ancestor), c.inherits)
        << WideToUtf8(c.cls->Name) << " " << (c.ancestor ? WideToUtf8(c.ancestor->Name) : "nil");
}

// The registry hands back the very address it was given, so a class info has to outlive its
// registration. Ancestry is the chain of parent pointers: kStyleDerived, kStyleBase, TPersistent.
const TClassInfo kStyleBase{u"TTestStyle", &TPersistent::Class};
const TClassInfo kStyleDerived{u"TTestStyleDerived", &kStyleBase};
// Same name and parent as kStyleBase but another address, which makes it a different class to the
// registry.
const TClassInfo kImpostor{u"TTestStyle", &TPersistent::Class};

TEST(ClassesTest, TheRegistryFindsClassesByExactName) {
  EXPECT_EQ(GetClass(u"TButton"), &TButton::Class);
  EXPECT_EQ(GetClass(u"TForm"), &TCustomForm::Class);
  EXPECT_EQ(GetClass(u"tbutton"), nullptr);
  EXPECT_EQ(GetClass(u"TTestStyle"), nullptr);
  RegisterClass(&kStyleBase);
  RegisterClass(&kStyleBase);  // the same class again: nothing
  EXPECT_EQ(GetClass(u"TTestStyle"), &kStyleBase);
  // Caught by hand instead of with EXPECT_THROW, so that the message text can be compared too.
  try {
    RegisterClass(&kImpostor);
    ADD_FAILURE() << "a second class of one name was taken";
  } catch (const EFilerError& e) {
    EXPECT_EQ(e.Message(), u"A class named TTestStyle already exists");
  }
  // The refused registration leaves the first class in place.
  EXPECT_EQ(GetClass(u"TTestStyle"), &kStyleBase);
  try {
    // Throws for an unknown name, where GetClass answers null.
    FindClass(u"TNoSuchClass");
    ADD_FAILURE() << "an unknown class was found";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), u"Class TNoSuchClass not found");
  }
  UnRegisterClass(&kImpostor);  // not the registered one: nothing
  EXPECT_EQ(FindClass(u"TTestStyle"), &kStyleBase);
  UnRegisterClass(&kStyleBase);
  EXPECT_EQ(GetClass(u"TTestStyle"), nullptr);
}

// A name matches in two ways: it is the class's own name, registered or not, or it is the
// registered name of an ancestor. kStyleDerived, which is not registered, takes
// "TTestStyleDerived" the first way and "TTestStyle" the second.
TEST(ClassesTest, ClassMatchingByNameTakesTheNameOrARegisteredAncestor) {
  RegisterClass(&kStyleBase);
  struct Case {
    TClass cls;
    const char16_t* name;
    bool matches;
  } cases[] = {
      {&TLabel::Class, u"TLabel", true},
      {&TLabel::Class, u"TControl", true},           // registered ancestor
      {&TLabel::Class, u"TWinControl", false},       // registered, not an ancestor
      {&TLabel::Class, u"tlabel", false},            // exact names only
      {&kStyleDerived, u"TTestStyleDerived", true},  // its own name, though not registered
      {&kStyleDerived, u"TTestStyle", true},
      {&kStyleBase, u"TTestStyleDerived", false},  // not registered
      {&TButton::Class, u"TUnknown", false},
      {nullptr, u"TButton", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassMatchesName(c.cls, c.name), c.matches) << WideToUtf8(c.name);
  // The registry outlasts the test, and the registry test above expects this name to be unknown
  // when it starts, whatever the order of the tests.
  UnRegisterClass(&kStyleBase);
}

TEST(ClassesTest, PublishedPropertiesByNameComeFromTheStreamTable) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  // The lookup ignores case, and the answer carries the published spelling. It is also bound to
  // the button, so SetString needs no object.
  auto caption = GetPropInfo(button, "caption");
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->Name, "Caption");
  EXPECT_EQ(caption->Kind, TPropKind::WideString);
  caption->SetString(u"Go");
  EXPECT_EQ(button->Caption(), u"Go");
  EXPECT_FALSE(GetPropInfo(button, "Text"));
  EXPECT_FALSE(GetPropInfo(nullptr, "Caption"));
  // The last argument lists the accepted kinds; a property of another kind is answered as if it
  // did not exist.
  EXPECT_TRUE(GetPropInfo(button, "Font", {TPropKind::Object}));
  EXPECT_FALSE(GetPropInfo(button, "Caption", {TPropKind::Object, TPropKind::Integer}));
  EXPECT_TRUE(GetPropInfo(button, "Visible", {TPropKind::Boolean}));

  EXPECT_EQ(GetObjectPropClass(button, "Font"), &TFont::Class);
  // A property that holds no object and a name that is not there both give null.
  EXPECT_EQ(GetObjectPropClass(button, "Caption"), nullptr);
  EXPECT_EQ(GetObjectPropClass(button, "Missing"), nullptr);
  EXPECT_EQ(GetObjectProp(button, "Font"), &button->Font());
  // With a class given, the object is returned only if it inherits from that class: TFont descends
  // from TGraphicsObject, but not from TBrush.
  EXPECT_EQ(GetObjectProp(button, "Font", &TGraphicsObject::Class), &button->Font());
  EXPECT_EQ(GetObjectProp(button, "Font", &TBrush::Class), nullptr);
  EXPECT_EQ(GetObjectProp(button, "Caption"), nullptr);
  // What the schemes do with a control's font.
  auto* font = static_cast<TFont*>(GetObjectProp(button, "Font", GetClass(u"TFont")));
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(ClassMatchesName(font->ClassType(), u"TGraphicsObject"));
}

}  // namespace
}  // namespace pw::forms
