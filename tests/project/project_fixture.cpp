/*
 * Builds the surroundings of a project test: three item types, a project node at the root, and
 * helpers that make nodes below it. The type provider keeps descriptions that point at the
 * constants below and wraps one in a new info object on each request. It is registered with the
 * host before the test body runs, and the destructor empties the project before it clears the
 * host's registry. MakeNode gives a node its parent without listing it there, while AddSibling
 * does both.
 */
#include "tests/project/project_fixture.h"

#include "host/common/com_support.h"
#include "tests/support/host_project_node.h"

namespace pw::test {

namespace {
// The descriptions store the addresses of these constants, so they need static storage; locals of
// the constructor would leave dangling pointers.
const GUID kWidgetTypeValue = kWidgetType;
const GUID kSingleTypeValue = kSingleType;
const GUID kFixedTypeValue = kFixedType;
const GUID kProjectTypeValue = keys::kProjectNodeType;
const WideString kWidget = u"Widget", kWidgetCaption = u"Widget Item", kWidgetDescription = u"A widget.";
const WideString kWidgetExtension = u".wdg";
const WideString kSingle = u"Single", kSingleCaption = u"Single Item";
const WideString kFixed = u"Settings", kFixedCaption = u"Settings Item";
const WideString kPlugin = u"Tests";
}  // namespace

TTestItemTypes::TTestItemTypes(IcvBaseManager* manager) : manager_(manager) {
  project::TProjectNodeInfo widget;
  widget.typeKey = &kWidgetTypeValue;
  widget.typeName = &kWidget;
  widget.caption = &kWidgetCaption;
  widget.description = &kWidgetDescription;
  widget.parentTypeKey = &kProjectTypeValue;
  widget.numberedNames = true;
  widget.configClass = &project::ConfigInfoClass<project::TpwFileProjectNodeConfigInfo>;
  widget.defaultFileName = &kWidget;
  widget.fileExtension = &kWidgetExtension;
  widget.pluginName = &kPlugin;
  // The vector takes a copy, so widget can go on serving as the pattern for the next two types,
  // which override only what differs.
  types_.push_back(widget);
  project::TProjectNodeInfo single = widget;
  single.typeKey = &kSingleTypeValue;
  single.typeName = &kSingle;
  single.caption = &kSingleCaption;
  single.singleInstance = true;
  single.defaultFileName = &kSingle;
  types_.push_back(single);
  project::TProjectNodeInfo fixed = widget;
  fixed.typeKey = &kFixedTypeValue;
  fixed.typeName = &kFixed;
  fixed.caption = &kFixedCaption;
  fixed.singleInstance = true;
  fixed.numberedNames = false;
  fixed.configClass = &project::ConfigInfoClass<project::TpwNamedProjectNodeConfigInfo>;
  types_.push_back(fixed);
}

HRESULT TTestItemTypes::GetKey(GUID* key) {
  *key = MakeGuid("{0B1D1C39-6D0E-4E0B-8A0B-8C1E5E2C00FF}");
  return S_OK;
}
HRESULT TTestItemTypes::GetItemTypeCount(std::int32_t* count) {
  *count = static_cast<std::int32_t>(types_.size());
  return S_OK;
}
HRESULT TTestItemTypes::GetItemTypeInfo(std::int32_t index, IpwProjectNodeInfo** info) {
  // With three types 0 to 2 pass; -1 and 3 are refused and leave the result untouched.
  if (index < 0 || index >= static_cast<std::int32_t>(types_.size())) return E_INVALIDARG;
  ComPtr<IpwProjectNodeInfo> made =
      MakeObject<project::TpwFileProjectNodeInfo>(manager_, types_[static_cast<std::size_t>(index)]);
  *info = made.Detach();
  return S_OK;
}

ProjectTest::ProjectTest() {
  types = MakeObject<TTestItemTypes>(host.Manager());
  host.Projects().AddItemTypes(types.Get());
  project = MakeObject<host::THostProjectNode>(nullptr, keys::kProjectNodeType, u"Project1");
}

ProjectTest::~ProjectTest() {
  // Runs while the members still exist; they go afterwards in reverse order, the host last.
  project->ClearChildren();
  host.Projects().Clear();
}

ComPtr<TTestNode> ProjectTest::MakeNode(const GUID& type, IpwProjectNode* parent, WideStringView name) {
  GUID key{};
  OleCheck(CreateGuid(key));
  auto node = MakeObject<TTestNode>(parent, type, key);
  OleCheck(node->Initialize(host.Manager()));
  // Naming inside an update skips rules, messages and events. An empty name is not applied at all,
  // so the test's own ChangeName is then the first naming.
  if (!name.empty()) {
    node->BeginUpdate();
    node->ChangeName(name);
    node->EndUpdate();
  }
  return node;
}

ComPtr<host::THostProjectNode> ProjectTest::AddSibling(WideStringView name, const GUID& type) {
  auto sibling = MakeObject<host::THostProjectNode>(project.Get(), type, name);
  project->AddChild(sibling.Get());
  return sibling;
}

std::vector<WideString> ProjectTest::MessageTexts() const {
  std::vector<WideString> texts;
  // The cast is needed to reach the messenger from a const method. Texts of questions and errors
  // are copied alike, in recorded order.
  for (const auto& m : const_cast<host::TestHost&>(host).Messenger().Messages()) texts.push_back(m.text);
  return texts;
}

}  // namespace pw::test
