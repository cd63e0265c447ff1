/*
 * Two jobs meet here: lookups that walk from a project through its Stores item to checkpoint
 * nodes, and queries that take apart expressions of the host's code model. Script text becomes an
 * expression by being wrapped in a dummy call, parsed and unwrapped again, with
 * GetFirstStatementExpression as the middle step. FindInnermostTarget and IsCallNamed then
 * classify expressions, IsRuntimeObjectCall building on the first. Nothing is remembered between
 * calls. A missing or unsuitable shape comes back as nil or false, while a failing host syntax
 * call mostly raises through SafeCallCheck.
 */
#include "checkpoints/checkpoint_wizard_data.h"

#include <array>

#include "core/host/host_services.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/rtl/strings.h"
#include "project/container/item_helpers.h"

namespace pw::checkpoints {

ComPtr<IpwProjectNode> FindStoresCollection(IpwProjectNode* project, const GUID& itemType) {
  if (!project) return nullptr;
  auto stores = project::FindChildItemByType(project, keys::kStoresItemType);
  return stores ? project::FindChildItemByType(stores.Get(), itemType) : nullptr;
}

ComPtr<IpwProjectNode> FindDeepestCheckpointNode(IpwProjectNode* project, const GUID& itemType, WideStringView name) {
  // The result trails the walk: node moves down only once a level has been found, so every early
  // return hands back the last good level. It is nil only for a nil project.
  ComPtr<IpwProjectNode> node(project);
  if (!project) return node;
  auto stores = project::FindChildItemByType(project, keys::kStoresItemType);
  if (!stores) return node;
  node = stores;
  auto collection = project::FindChildItemByType(stores.Get(), itemType);
  if (!collection) return node;
  node = collection;
  if (auto element = project::FindChildItemByName(collection.Get(), name)) node = element;
  return node;
}

ComPtr<IpwProjectNode> DataStoresCollection(IpwCheckpointData* data) {
  ComPtr<IUnknown> node;
  // The getter returns no status, so a missing collection shows only as a node left nil; the test
  // below keeps that nil away from the cast.
  if (data) data->GetStoresCollection(node.Put());
  return node ? CastHostObject<IpwProjectNode>(node.Get()) : nullptr;
}

ComPtr<IpwProjectNode> DataProject(IpwCheckpointData* data) {
  ComPtr<IUnknown> node;
  if (data) data->GetProject(node.Put());
  return node ? CastHostObject<IpwProjectNode>(node.Get()) : nullptr;
}

WideString DataElementName(IpwCheckpointData* data) {
  // Null data gives an empty name, the same answer as data whose name was not set, so callers
  // cannot tell the two apart.
  BString name;
  if (data) data->GetElementName(name.Put());
  return WideString(name.View());
}

bool GetFirstStatementExpression(IcvSyntaxExpressionCollection* statements, ComPtr<IcvSyntaxElement>& expression) {
  std::int32_t count = 0;
  // A failing count is treated as an empty list, but once the count is known, a failing GetItem
  // raises.
  if (!statements || Failed(statements->GetCount(&count)) || count < 1) return false;
  ComPtr<IcvSyntaxElement> item;
  SafeCallCheck(statements->GetItem(0, item.Put()));
  auto statement = QueryAs<IcvSyntaxExpressionStatement>(item.Get());
  if (!statement) return false;
  ComPtr<IcvSyntaxElement> e;
  SafeCallCheck(statement->get_Expression(e.Put()));
  if (!e) return false;
  // Written only on success: after false the caller's variable still holds its earlier value,
  // unlike in ParseCallArgument, which clears it first.
  expression = e;
  return true;
}

bool ParseCallArgument(IcvSyntaxManager* syntax, const GUID& language, WideStringView text,
                       ComPtr<IcvSyntaxElement>& expression) {
  expression = nullptr;
  if (!syntax) return false;
  // The wrapper turns a bare expression into a statement: x + 1 is parsed as a(x + 1), and the
  // argument is then read back out. Text holding a comma, such as 1, 2, makes two arguments, of
  // which only the first is returned.
  const WideString wrapped = (language == kCallStatementLanguageKey ? u"Call a(" : u"a(") + WideString(text) + u")";
  BString source(wrapped);
  ComPtr<IcvSyntaxExpressionCollection> statements;
  SafeCallCheck(syntax->ParseStatements(language, source.Get(), statements.Put()));
  // Starts as true so that the parse counts as failed unless the host says otherwise. The question
  // concerns the language's last parse, so no other parse may come between ParseStatements and
  // this call.
  VARIANT_BOOL failed = VARIANT_TRUE;
  SafeCallCheck(syntax->LastParseFailed(language, &failed));
  std::int32_t count = 0;
  if (failed || !statements) return false;
  SafeCallCheck(statements->GetCount(&count));
  ComPtr<IcvSyntaxElement> e;
  // Exactly one statement is required because the text may close the dummy call itself: x); b(y
  // would become a(x); b(y), two statements where the language separates them with semicolons.
  if (count != 1 || !GetFirstStatementExpression(statements.Get(), e)) return false;
  auto call = QueryAs<IcvSyntaxCodeInvokeExpression>(e.Get());
  if (!call) return false;
  ComPtr<IcvSyntaxExpressionCollection> args;
  SafeCallCheck(call->get_Arguments(args.Put()));
  std::int32_t argCount = 0;
  if (!args) return false;
  SafeCallCheck(args->GetCount(&argCount));
  if (argCount < 1) return false;
  SafeCallCheck(args->GetItem(0, expression.Put()));
  return expression != nullptr;
}

std::int32_t GetCallArgumentCount(IcvSyntaxCodeInvokeExpression* call) {
  if (!call) return 0;
  ComPtr<IcvSyntaxExpressionCollection> args;
  SafeCallCheck(call->get_Arguments(args.Put()));
  std::int32_t count = 0;
  if (args) SafeCallCheck(args->GetCount(&count));
  return count;
}

bool GetCallArgument(IcvSyntaxElement* expression, std::int32_t index, ComPtr<IcvSyntaxElement>& argument) {
  auto call = QueryAs<IcvSyntaxCodeInvokeExpression>(expression);
  // A call without an argument list counts as 0, so passing this test with index 0 or above also
  // means the list exists; that is why args is used below without a null check.
  if (!call || index < 0 || GetCallArgumentCount(call.Get()) <= index) return false;
  ComPtr<IcvSyntaxExpressionCollection> args;
  SafeCallCheck(call->get_Arguments(args.Put()));
  ComPtr<IcvSyntaxElement> item;
  SafeCallCheck(args->GetItem(index, item.Put()));
  if (!item) return false;
  argument = item;
  return true;
}

namespace {

WideString CallName(IcvSyntaxCodeInvokeExpression* call) {
  BString name;
  SafeCallCheck(call->get_CallName(name.Put()));
  return WideString(name.View());
}

WideString SecondName(IcvSyntaxCodeInvokeExpression* call) {
  BString name;
  SafeCallCheck(call->get_Name(name.Put()));
  return WideString(name.View());
}

}  // namespace

ComPtr<IcvSyntaxElement> FindInnermostTarget(IcvSyntaxManager* syntax, IcvSyntaxElement* expression) {
  ComPtr<IcvSyntaxElement> e(expression);
  // A chain of targets is followed in a loop; a chain that returns to an element it passed
  // ends there instead of recursing for ever.
  for (int depth = 0; e && depth < 100000; ++depth) {
    if (auto call = QueryAs<IcvSyntaxCodeInvokeExpression>(e.Get())) {
      ComPtr<IcvSyntaxElement> target;
      SafeCallCheck(call->get_Qualifier(target.Put()));
      // A target outranks the call's own names: those are read only at the end of the chain, where
      // no target is left.
      if (target) {
        e = target;
        continue;
      }
      WideString name = CallName(call.Get());
      if (name.empty()) {
        if (GetCallArgumentCount(call.Get()) > 0) return e;
        name = SecondName(call.Get());
      }
      // Syntax is needed only to build the reference, so a null one raises only when the walk ends
      // at a call that must become a name; other expressions work without it.
      if (!syntax) throw EOleSysError(u"The host has no code model", E_POINTER);
      ComPtr<IUnknown> made;
      SafeCallCheck(syntax->CreateObject(IcvSyntaxRawText::iid, made.Put()));
      auto reference = CastHostObject<IcvSyntaxRawText>(made.Get());
      BString text(name);
      SafeCallCheck(reference->put_Text(text.Get()));
      return CastHostObject<IcvSyntaxElement>(reference.Get());
    }
    if (auto parenthesized = QueryAs<IcvSyntaxParenthesized>(e.Get())) {
      ComPtr<IcvSyntaxElement> inner;
      SafeCallCheck(parenthesized->get_Inner(inner.Put()));
      // A parenthesized element with no inner expression makes e nil, which ends the loop and
      // gives a nil result.
      e = inner;
      continue;
    }
    return e;
  }
  // Reached with nil, or with the element the walk had got to when the step limit ran out.
  return e;
}

bool IsCallNamed(IcvSyntaxElement* expression, WideStringView name, WideStringView qualifier) {
  auto call = QueryAs<IcvSyntaxCodeInvokeExpression>(expression);
  if (!call) return false;
  // The qualifier is compared with the outer call's second name, the name with what stands before
  // it. A call with second name B on the name reference A thus matches name A and qualifier B. An
  // empty qualifier skips this test.
  if (!qualifier.empty() && !SameTextIgnoringCase(SecondName(call.Get()), qualifier)) return false;
  ComPtr<IcvSyntaxElement> target;
  SafeCallCheck(call->get_Qualifier(target.Put()));
  WideString compared;
  if (!target) {
    compared = CallName(call.Get());
  } else if (auto reference = QueryAs<IcvSyntaxRawText>(target.Get())) {
    BString text;
    SafeCallCheck(reference->get_Text(text.Put()));
    compared = WideString(text.View());
  } else if (auto inner = QueryAs<IcvSyntaxCodeInvokeExpression>(target.Get())) {
    compared = SecondName(inner.Get());
  } else {
    // Other kinds of target, a parenthesized one included, are not unwrapped here as
    // FindInnermostTarget would do; the call simply does not match.
    return false;
  }
  return SameTextIgnoringCase(compared, name);
}

bool IsRuntimeObjectCall(IcvSyntaxManager* syntax, IcvSyntaxElement* expression) {
  // Only the root of the chain counts, so a call many levels below Sys answers as one made
  // directly on it. A call without a target that is itself named Sys matches too, since the walk
  // turns it into a name reference.
  auto target = FindInnermostTarget(syntax, expression);
  auto reference = QueryAs<IcvSyntaxRawText>(target.Get());
  if (!reference) return false;
  BString text;
  SafeCallCheck(reference->get_Text(text.Put()));
  static constexpr std::array<WideStringView, 5> kNames{u"Sys", u"PDA", u"NameMapping", u"Aliases", u"Regions"};
  for (auto n : kNames)
    if (SameTextIgnoringCase(text.View(), n)) return true;
  return false;
}

}  // namespace pw::checkpoints
