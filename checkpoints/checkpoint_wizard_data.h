// What the checkpoint wizards and editors share: the base of the data a checkpoint-creation
// wizard fills (TpwBaseCheckpointWizardData, seen through IpwCheckpointData), the lookups of a
// checkpoint's collection and element under the project's Stores item, the script text turned
// into an expression of the host's code model, and the queries that recognise an existing
// checkpoint call.
//
// The lookups answer nil for a missing level and never raise for one; FindDeepestCheckpointNode
// stops at the deepest level that exists. The call queries answer False for what is not a call.
// UI thread only.
#pragma once

#include "core/com/interfaced_object.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/pwWebTesting.h"
#include "platform/automation/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/guid.h"
#include "project/nodes/project_helpers.h"

namespace pw::checkpoints {

// The language whose statements are written "Call a(...)"; every other language "a(...)". It is
// the language whose identifiers must begin with a letter (one key, declared by the project).
inline constexpr const GUID& kCallStatementLanguageKey = project::kLetterFirstLanguageKey;

// The first child of Project of the Stores type, then its first child of ItemType; nil when
// either is missing (or Project is nil).
ComPtr<IpwProjectNode> FindStoresCollection(IpwProjectNode* project, const GUID& itemType);
// The deepest existing node on the path project, Stores item, collection of ItemType, element
// named Name (ignoring case); Project itself when there is no Stores item.
ComPtr<IpwProjectNode> FindDeepestCheckpointNode(IpwProjectNode* project, const GUID& itemType, WideStringView name);

// The data's fields and IpwCheckpointData over any interface that derives from it (the web
// wizards' data add their own); IcvDisposableObject answers the class name given.
template <class Intf>
class TpwCheckpointWizardDataOf : public Implements<TcvInterfacedObject, Intf, IcvDisposableObject> {
 public:
  TpwCheckpointWizardDataOf(IpwProjectNode* project, const GUID& itemType, WideStringView className)
      : project_(project), itemType_(itemType), className_(className) {}

  IpwProjectNode* Project() const { return project_.Get(); }
  const GUID& ItemType() const { return itemType_; }
  bool UseExisting() const { return useExisting_; }
  const WideString& ElementName() const { return elementName_; }

  // IpwCheckpointData
  void GetProject(IUnknown** node) override {
    if (node) *node = project_ ? (project_->AddRef(), static_cast<IUnknown*>(project_.Get())) : nullptr;
  }
  void GetStoresCollection(IUnknown** node) override {
    if (!node) return;
    *node = FindStoresCollection(project_.Get(), itemType_).Detach();
  }
  void SetUseExisting(VARIANT_BOOL value) override { useExisting_ = value != 0; }
  VARIANT_BOOL GetUseExisting() override { return useExisting_ ? VARIANT_TRUE : VARIANT_FALSE; }
  void SetElementName(BSTR name) override { elementName_ = WideString(BstrView(name)); }
  void GetElementName(BSTR* name) override {
    if (name) *name = SysAllocStringLen(elementName_.data(), static_cast<unsigned>(elementName_.size()));
  }
  // IcvDisposableObject
  HRESULT GetDisposableName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocStringLen(className_.data(), static_cast<unsigned>(className_.size()));
    return S_OK;
  }
  HRESULT Dispose() override { return S_OK; }

 private:
  ComPtr<IpwProjectNode> project_;
  GUID itemType_{};
  WideString className_;
  bool useExisting_ = false;
  WideString elementName_;
};

class TpwBaseCheckpointWizardData final : public TpwCheckpointWizardDataOf<IpwCheckpointData> {
 public:
  TpwBaseCheckpointWizardData(IpwProjectNode* project, const GUID& itemType)
      : TpwCheckpointWizardDataOf(project, itemType, u"TpwBaseCheckpointWizardData") {}
};

// The data's Stores collection (nil without one).
ComPtr<IpwProjectNode> DataStoresCollection(IpwCheckpointData* data);
ComPtr<IpwProjectNode> DataProject(IpwCheckpointData* data);
WideString DataElementName(IpwCheckpointData* data);

// Text as the one argument of a dummy call ("Call a(%s)" for the language above, "a(%s)" for
// the others) parsed by the host: True with the argument's expression when the host read exactly
// one statement, that statement is an expression statement holding a call with at least one
// argument, and the language's last parse did not fail.
bool ParseCallArgument(IcvSyntaxManager* syntax, const GUID& language, WideStringView text,
                       ComPtr<IcvSyntaxElement>& expression);
// Item 0 of the statements when it is an expression statement with an expression.
bool GetFirstStatementExpression(IcvSyntaxExpressionCollection* statements, ComPtr<IcvSyntaxElement>& expression);

// The number of arguments of a call (0 without a list).
std::int32_t GetCallArgumentCount(IcvSyntaxCodeInvokeExpression* call);
// Argument Index of a call; False when Expression is no call, has no such argument or it is nil.
bool GetCallArgument(IcvSyntaxElement* expression, std::int32_t index, ComPtr<IcvSyntaxElement>& argument);
// The innermost target of an expression: a call's target followed down; a call without target
// becomes a name reference made through Syntax (its name, or its second name when the name is
// empty and it has no arguments; a nameless call with arguments is its own target); a
// parenthesized expression gives its inner one; anything else is itself.
ComPtr<IcvSyntaxElement> FindInnermostTarget(IcvSyntaxManager* syntax, IcvSyntaxElement* expression);
// A call whose target's name (a name reference's text, a call target's second name, without
// target the call's own name) equals Name ignoring case; with a Qualifier the call's second name
// must equal it too.
bool IsCallNamed(IcvSyntaxElement* expression, WideStringView name, WideStringView qualifier);
// The innermost target is a name reference naming one of the host's run-time objects ("Sys",
// "PDA", "NameMapping", "Aliases", "Regions", ignoring case).
bool IsRuntimeObjectCall(IcvSyntaxManager* syntax, IcvSyntaxElement* expression);

}  // namespace pw::checkpoints
