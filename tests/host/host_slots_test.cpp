// The host's operations sit in the slots that callers in the module reach them by: the slot
// numbers that the module's code relies on, read back from the host's type library (which is
// generated from the same description as the C++ interfaces).
#include <gtest/gtest.h>

#include "core/automation/automation.h"
#include "host/test_host.h"
#include "platform/rtl/strings.h"

namespace pw {
namespace {

// The slot of the interface's member with that name and kind; -1 when there is none.
int SlotOf(const IID& iid, WideStringView name, INVOKEKIND kind) {
  // The lookup goes by IID into the registered type libraries and never touches an object's
  // vtable, so the answer is what the library describes. The walk below stays within this one type
  // info and does not climb to a base interface. An inherited member is therefore found only if
  // this interface's own function list includes it, as the check for Invoke on IpwSysNode further
  // down requires.
  ComPtr<ITypeInfo> info = TypeLibraries()->GetTypeInfoOfGuid(iid);
  TYPEATTR* attr = nullptr;
  // The attributes belong to the type info and have to be handed back through ReleaseTypeAttr.
  // That is why the function count is copied out first and the pointer is not used after the
  // release.
  OleCheck(info->GetTypeAttr(&attr));
  WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  // The index is only a position in the description's function list, valid from 0 to count - 1. It
  // is not the slot, which comes from each function's own descriptor.
  for (WORD i = 0; i < count; ++i) {
    FUNCDESC* f = nullptr;
    OleCheck(info->GetFuncDesc(i, &f));
    BString member;
    std::uint32_t names = 0;
    // GetNames puts the member's own name first and its parameters' names after it, so asking for
    // a single name is enough to identify the function.
    OleCheck(info->GetNames(f->memid, member.Put(), 1, &names));
    // oVft is a byte offset into the vtable, so dividing by the pointer size gives the slot: with
    // 8-byte pointers, offset 56 is slot 7. The cast keeps the division in signed int instead of
    // letting sizeof turn it unsigned.
    int slot = f->oVft / static_cast<int>(sizeof(void*));
    // The name alone is not enough, because a property's getter and setter share it: Value of
    // IpwTableSetting is expected at 21 for the get and at 22 for the put. Both this result and
    // the slot are taken while the descriptor is still held.
    bool match = f->invkind == kind && member.View() == name;
    // The release comes before the early return, so a matching descriptor is given back just as a
    // passed-over one is.
    info->ReleaseFuncDesc(f);
    if (match) return slot;
  }
  // No real slot is negative, so a missing member fails its expectation below, both the exact
  // comparisons and the range checks, and the failure message shows -1.
  return -1;
}

// One expected slot. Op fills this with a braced list in declaration order, so reordering the
// fields means reordering that list too.
struct Given {
  // Used only to label a failure; the lookup itself goes by the IID.
  const char* interfaceName;
  IID iid;
  const char16_t* member;
  INVOKEKIND kind;
  // Counted from 0 at QueryInterface, so 3 is the first slot after IUnknown's methods and 7 the
  // first after IDispatch's.
  int slot;
};

// Takes the IID from the interface type itself, so a row cannot carry a mistyped one. The printed
// name is a separate string and has to be kept the same as the template argument by hand.
template <Interface I>
Given Op(const char* name, const char16_t* member, int slot, INVOKEKIND kind = INVOKE_FUNC) {
  return {name, I::iid, member, kind, slot};
}

TEST(HostSlots, OperationsSitWhereTheirCallersReachThem) {
  // It has to outlive every SlotOf call, including those in the loops after the table, so it stays
  // in the test's outermost scope.
  host::TestHost host;  // the host's own type library is registered while a host runs
  // Only rows that pass one of these look for a property accessor. The others use Op's default, so
  // a member such as GetCell is looked up as an ordinary method in spite of its name.
  const INVOKEKIND get = INVOKE_PROPERTYGET, put = INVOKE_PROPERTYPUT;
  // Rows are independent and their order does not matter. An interface may appear in several
  // places, and a property takes one row for each accessor that is checked.
  const Given given[] = {
      Op<IcvBaseManager>("IcvBaseManager", u"GetHostMode", 7),
      Op<IcvBaseManager>("IcvBaseManager", u"GetService", 11),
      Op<IcvBaseManager>("IcvBaseManager", u"GetInformation", 12),
      Op<IpwSettingsManager>("IpwSettingsManager", u"GetSetting", 11),
      Op<IpwSettingsGroups>("IpwSettingsGroups", u"CreateGroup", 3),
      Op<IpwSettingsGroups>("IpwSettingsGroups", u"FindGroup", 6),
      Op<IpwSettingsGroup>("IpwSettingsGroup", u"GetPath", 4),
      Op<IpwSettingsGroup>("IpwSettingsGroup", u"GetItems", 5),
      Op<IpwSettingsGroup>("IpwSettingsGroup", u"CreateSetting", 6),
      Op<IpwSettingsGroup>("IpwSettingsGroup", u"AddSetting", 9),
      Op<IpwSettingsNotifier>("IpwSettingsNotifier", u"AddListener", 17),
      Op<IpwSettingsNotifier>("IpwSettingsNotifier", u"RemoveListener", 18),
      Op<IpwSettingsNotifier>("IpwSettingsNotifier", u"CreateItemContainer", 19),
      Op<IpwSettingsNotifier>("IpwSettingsNotifier", u"AddKeyListener", 20),
      Op<IpwSettingsNotifier>("IpwSettingsNotifier", u"RemoveKeyListener", 21),
      Op<IpwSettingsIterator>("IpwSettingsIterator", u"HasNext", 4),
      Op<IpwSettingsIterator>("IpwSettingsIterator", u"Next", 6),
      Op<IpwSettingsItemContainer>("IpwSettingsItemContainer", u"Add", 3),
      Op<IpwOptionsPages>("IpwOptionsPages", u"CreatePage", 3),
      Op<IpwTableSetting>("IpwTableSetting", u"BeginUpdate", 7),
      Op<IpwTableSetting>("IpwTableSetting", u"EndUpdate", 8),
      Op<IpwTableSetting>("IpwTableSetting", u"GetKind", 10),
      Op<IpwTableSetting>("IpwTableSetting", u"Value", 21, get),
      Op<IpwTableSetting>("IpwTableSetting", u"Value", 22, put),
      Op<IpwTableSetting>("IpwTableSetting", u"AppendRow", 25),
      Op<IpwTableSetting>("IpwTableSetting", u"GetRowCount", 29),
      Op<IpwTableSetting>("IpwTableSetting", u"GetCell", 30),
      Op<IpwTableSetting>("IpwTableSetting", u"SetCell", 31),
      Op<IpwTableSetting>("IpwTableSetting", u"SetCurrentRow", 33),
      Op<IcvTableSettingSchema_DVS>("IcvTableSettingSchema_DVS", u"AddColumn", 3),
      Op<IcvTableSettingSchema_DVS>("IcvTableSettingSchema_DVS", u"GetColumnCount", 4),
      Op<IcvTableSettingSchema_DVS>("IcvTableSettingSchema_DVS", u"GetColumnKind", 5),
      Op<IcvTableSettingSchema_DVS>("IcvTableSettingSchema_DVS", u"SetColumnCaption", 9),
      Op<IcvTableSettingSchemaInternal>("IcvTableSettingSchemaInternal", u"SetColumnOption", 16),
      Op<IcvTableSettingSchemaInternal>("IcvTableSettingSchemaInternal", u"SetColumnAttribute", 18),
      Op<IcvSettingInternal>("IcvSettingInternal", u"ToggleFlags", 5),
      Op<IcvSettingInternal>("IcvSettingInternal", u"SetParamID", 11),
      Op<IcvSettingInternal>("IcvSettingInternal", u"SetAttribute", 17),
      Op<IpwActionService>("IpwActionService", u"RegisterActionProvider", 16),
      Op<IpwActionService>("IpwActionService", u"UnregisterActionProvider", 17),
      Op<IcvRTDDWizardStep>("IcvRTDDWizardStep", u"CanLeave", 5),
      Op<IcvRTDDWizardStep>("IcvRTDDWizardStep", u"PageActivated", 13),
      Op<IcvMessenger>("IcvMessenger", u"Confirm", 11),
      Op<IcvMessenger>("IcvMessenger", u"ShowError", 17),
      Op<IcvMessenger>("IcvMessenger", u"Ask", 27),
      Op<IpwHostObjectProvider>("IpwHostObjectProvider", u"GetIndicator", 17),
      Op<IpwIndicatorInternal>("IpwIndicatorInternal", u"BeginUpdate", 3),
      Op<IpwIndicatorInternal>("IpwIndicatorInternal", u"EndUpdate", 4),
      Op<IpwIndicatorInternal>("IpwIndicatorInternal", u"StartProgress", 23),
      Op<IpwIndicatorInternal>("IpwIndicatorInternal", u"StopProgress", 24),
      Op<IpwIndicatorInternal>("IpwIndicatorInternal", u"UpdateProgress", 25),
      Op<IpwTestEngineState>("IpwTestEngineState", u"GetRunState", 3),
      Op<IpwStopRequestService>("IpwStopRequestService", u"IsStopping", 4),
      Op<IpwRuntimeObjectService>("IpwRuntimeObjectService", u"GetRuntimeObject", 13),
      Op<IcvSyntaxManager>("IcvSyntaxManager", u"CreateObject", 11),
      Op<IcvSyntaxCodeInvokeExpression>("IcvSyntaxCodeInvokeExpression", u"Name", 15, get),
      Op<IcvSyntaxCodeInvokeExpression>("IcvSyntaxCodeInvokeExpression", u"Name", 16, put),
      Op<IcvSyntaxCodeInvokeExpression>("IcvSyntaxCodeInvokeExpression", u"Arguments", 17, get),
      Op<IcvSyntaxCodeInvokeExpression>("IcvSyntaxCodeInvokeExpression", u"Arguments", 18, put),
      Op<IcvSyntaxCodeInvokeExpression>("IcvSyntaxCodeInvokeExpression", u"Qualifier", 19, get),
      Op<IcvSyntaxCodeInvokeExpression>("IcvSyntaxCodeInvokeExpression", u"HasArgumentList", 22, put),
      Op<IcvSyntaxExpressionCollection>("IcvSyntaxExpressionCollection", u"GetCount", 3),
      Op<IcvSyntaxExpressionCollection>("IcvSyntaxExpressionCollection", u"Add", 4),
      Op<IcvSyntaxExpressionCollection>("IcvSyntaxExpressionCollection", u"GetItem", 8),
      Op<IcvSyntaxConstantExpression>("IcvSyntaxConstantExpression", u"Value", 14, put),
      Op<IpwSysNode>("IpwSysNode", u"GetParent", 10),
      Op<IpwSysNodeHighlight>("IpwSysNodeHighlight", u"ResetHighlight", 5),
      Op<IpwProjectNode>("IpwProjectNode", u"GetKey", 3),
      Op<IpwProjectNode>("IpwProjectNode", u"GetTypeKey", 6),
      Op<IpwProjectNode>("IpwProjectNode", u"GetParent", 11),
      Op<IpwProjectNodeRegistry>("IpwProjectNodeRegistry", u"IsSuiteOpen", 12),
      Op<IpwProjectNodeRegistry>("IpwProjectNodeRegistry", u"GetCurrentNode", 19),
      Op<IpwProject>("IpwProject", u"GetLanguageKey", 3),
      Op<IcvWindowsManagerEx>("IcvWindowsManagerEx", u"GetProcessWindows", 6),
      Op<IcvWindowsManagerEx>("IcvWindowsManagerEx", u"UpdateWindows", 78),
      Op<IcvWindowsManagerEx>("IcvWindowsManagerEx", u"CropPicture", 79),
      Op<IcvWindowsManagerEx>("IcvWindowsManagerEx", u"ClearHighlight", 90),
      // What the checkpoint wizards and factories reach.
      Op<IcvSyntaxManager>("IcvSyntaxManager", u"ParseStatements", 13),
      Op<IcvSyntaxManager>("IcvSyntaxManager", u"LastParseFailed", 23),
      Op<IcvSyntaxCodeInvokeExpression>("IcvSyntaxCodeInvokeExpression", u"CallName", 13, get),
      Op<IcvSyntaxExpressionStatement>("IcvSyntaxExpressionStatement", u"Expression", 13, get),
      Op<IcvSyntaxParenthesized>("IcvSyntaxParenthesized", u"Inner", 13, get),
      Op<IpwCheckpointCode>("IpwCheckpointCode", u"GetExpression", 3),
      Op<IcvWindowsManager>("IcvWindowsManager", u"BringWindowToFront", 44),
      Op<IcvWindowsManager>("IcvWindowsManager", u"GetClientRect", 51),
      Op<IpwSetting>("IpwSetting", u"SetEnabled", 17),
      Op<IcvSettingError>("IcvSettingError", u"ShowParameterError", 8),
      Op<IpwProjectNodeRegistry>("IpwProjectNodeRegistry", u"CanEdit", 34),
      Op<IpwProjectNodeRegistry>("IpwProjectNodeRegistry", u"BeginEdit", 35),
      Op<IcvMainWindowService>("IcvMainWindowService", u"GetMainWindow", 12),
      Op<IcvMainWindowService>("IcvMainWindowService", u"Minimize", 13),
      Op<IcvMainWindowService>("IcvMainWindowService", u"Restore", 15),
      Op<IcvMainWindowPick>("IcvMainWindowPick", u"BeforePick", 29),
      Op<IcvHostHelp>("IcvHostHelp", u"ShowHelpContext", 3),
      Op<IcvRTDDWizardEx>("IcvRTDDWizardEx", u"SetVisible", 17),
      Op<IcvMessenger>("IcvMessenger", u"ShowMessage", 16),
      Op<IpwCheckpointFactory>("IpwCheckpointFactory", u"GetKey", 3),
      Op<IpwCheckpointFactory>("IpwCheckpointFactory", u"GetName", 4),
      Op<IpwCheckpointFactory>("IpwCheckpointFactory", u"GetIdentifier", 9),
      Op<IpwCheckpointFactory>("IpwCheckpointFactory", u"GetIcon", 10),
      Op<IpwCheckpointFactory>("IpwCheckpointFactory", u"CreateCheckpoint", 11),
      Op<IpwCheckpointFactory>("IpwCheckpointFactory", u"CanCreate", 12),
      Op<IpwCheckpointFactory>("IpwCheckpointFactory", u"CreateCheckpointEx", 13),
      Op<IpwWebCheckpointWizardFactory>("IpwWebCheckpointWizardFactory", u"CreateWizardData", 3),
      Op<IpwWebCheckpointWizardFactory>("IpwWebCheckpointWizardFactory", u"CreateStepProvider", 5),
      Op<IpwWebCheckpointWizardFactory>("IpwWebCheckpointWizardFactory", u"CreateItem", 6),
  };
  // A failed EXPECT lets the loop go on, so one run reports every slot that has moved, each
  // labelled with its interface and member.
  for (const auto& g : given)
    EXPECT_EQ(SlotOf(g.iid, g.member, g.kind), g.slot) << g.interfaceName << "." << WideToUtf8(g.member);

  // A node's interfaces: IpwSysNode is IDispatch's (slots 3 to 6) with its own from 7 to 24,
  // and IpwSysNodeEx continues it from 25 to 34.
  EXPECT_EQ(SlotOf(IpwSysNode::iid, u"Invoke", INVOKE_FUNC), 6);
  // These members are held to a range instead of an exact slot: they may trade places within the
  // interface's own part of the vtable without failing the test.
  for (const char16_t* own : {u"GetPropertyValue", u"GetMappedNameElement", u"GetChildren", u"GetNodeKey",
                              u"GetContextObject", u"GetChildCount", u"Refresh", u"GetObjectTypeKey"}) {
    int slot = SlotOf(IpwSysNodeEx::iid, own, INVOKE_FUNC);
    // Accepts 25 to 27 and 29 to 34, nine slots for the eight names. A member that is not found
    // gives -1 and fails the lower bound.
    EXPECT_TRUE(slot >= 25 && slot <= 34 && slot != 28) << WideToUtf8(own) << " at " << slot;
  }
  // These two are looked up on IpwSysNode itself, so their range starts at 7, right after Invoke
  // at 6.
  for (const char16_t* own : {u"GetExtensionCount", u"GetExtension"}) {
    int slot = SlotOf(IpwSysNode::iid, own, INVOKE_FUNC);
    // Of the 18 slots from 7 to 24, four are ruled out, which leaves 14. Slot 10 is the one the
    // table above expects for GetParent.
    EXPECT_TRUE(slot >= 7 && slot <= 24 && slot != 10 && slot != 13 && slot != 16 && slot != 19)
        << WideToUtf8(own) << " at " << slot;
  }
}

}  // namespace
}  // namespace pw
