// The names the host prints for a tested page's objects, evaluated back (CTest
// "checkpoints_engine"), on a page of every element type with frames in frames: every name below
// the page gives its own node to a script, and the pick at the point of what it names picks that
// node or one inside it (a frame whose point shows only its document's body: the frame); every
// full name a run prints evaluates in a run's script to the object of that name, and the pick of
// the checkpoint editor (`pick EXPR`) takes it, in the frame it is in.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "checkpoints/host/checkpoint_session.h"
#include "host/browsers/browsers.h"
#include "host/browsers/child_calls.h"
#include "host/script/script_engine.h"
#include "openapps/namemapping/name_mapping.h"
#include "platform/rtl/strings.h"
#include "tests/checkpoints/engine_suite.h"
#include "tests/support/engine_tests.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::checkpoints {
namespace {

// Frames in frames (a frame of the page, one of that frame's document named by its name, one
// named by its index), elements named by their id, by their name and by their index, an id that
// needs escaping, a child whose type is also the name of a member of its parent element (a
// fieldset's "form"), every type of element node.
constexpr const char* kFramedPage = R"(<!DOCTYPE html><html><head><title>Names</title>
<style>body { margin: 0; font: 12px sans-serif; } iframe { border: 2px solid #888; padding: 3px; }</style></head>
<body>
<a id='top' href='#t'>top</a> <button id='b'>b</button> <input id='t' type='text'> <input type='password' name='pw'>
<input type='checkbox'> <input type='radio' id='r'> <textarea id='ta' rows='1'></textarea>
<select id='s'><option>a</option></select> <img id='i' alt='i' width='12' height='12'>
<table id='tb'><tr><td>cell</td></tr></table>
<form id='f'><label id='l'>label</label></form>
<fieldset id='fs'><form id='inner'><input id='in2'></form></fieldset>
<ul id='u'><li>one</li><li id='two'>two</li></ul>
<h2 id='h'>heading</h2>
<div>first</div><div>second</div><span id='q"\&#252;'>escaped</span>
<iframe id='fr' width='420' height='220' srcdoc="&lt;body style='margin:0'&gt;&lt;a id='inner' href='#i'&gt;inner&lt;/a&gt;&lt;div&gt;block&lt;/div&gt;&lt;iframe name='deep' width='300' height='120' srcdoc=&quot;&amp;lt;body style='margin:0'&amp;gt;&amp;lt;img id='pic' alt='p' width='20' height='20'&amp;gt;&amp;lt;a href='#d'&amp;gt;deep link&amp;lt;/a&amp;gt;&quot;&gt;&lt;/iframe&gt;&lt;iframe width='80' height='40' srcdoc='&amp;lt;b id=x&amp;gt;x&amp;lt;/b&amp;gt;'&gt;&lt;/iframe&gt;"></iframe>
</body></html>)";

// Whether what lies at a node's centre is the node itself: an element without element children.
bool ShowsItself(host::TSysNode& node) { return node.Children().empty(); }

class RealEngineNames : public TEngineSuite<RealEngineNames> {};

TEST_F(RealEngineNames, EveryNameBelowAFramedPageGivesItsNodeToAScriptAndThePick) {
  std::ofstream(dir_->Utf8File("framed.html")) << kFramedPage;
  host_->Browsers().Navigate(*browser_, "file://" + dir_->Utf8File("framed.html"));
  const ComPtr<host::TSysNode> page = browser_->node;
  ASSERT_EQ(page->Refresh(), S_OK);
  host_->RuntimeObjects().Register(u"page", static_cast<IpwSysNodeEx*>(page.Get()));
  // The browser's window on screen as large as the page's viewport.
  const auto window = static_cast<std::int32_t>(browser_->window);
  host_->Windows().SetWindowRects(window, {100, 50, 900, 650}, {100, 50, 900, 650});
  struct Unplaced {
    host::TestHost& host;
    std::int32_t window;
    ~Unplaced() { host.Windows().SetWindowRects(window, {}, {}); }
  } unplaced{*host_, window};
  host::ScriptEngine engine(host_->RuntimeObjects());

  // Every node below the page, depth first.
  std::vector<ComPtr<host::TSysNode>> nodes;
  const std::function<void(host::TSysNode&)> walk = [&](host::TSysNode& n) {
    for (const auto& child : n.Children()) {
      nodes.push_back(child);
      walk(*child);
    }
  };
  walk(*page);
  std::set<WideString> types;
  for (const auto& n : nodes) types.insert(n->MemberValue(u"ObjectType").AsString());
  EXPECT_EQ(types.size(), host::kElementNodeTypes.size());  // the three frames' documents included

  const WideString prefix = page->FullNameText() + u".";
  std::set<WideString> names;
  int picked = 0;
  for (const auto& node : nodes) {
    const WideString name = node->FullNameText();
    SCOPED_TRACE(WideToUtf8(name));
    EXPECT_TRUE(names.insert(name).second) << "the name of two nodes";
    ASSERT_TRUE(name.starts_with(prefix));
    const std::string expression = "page." + WideToUtf8(name.substr(prefix.size()));
    OleVariant value;
    host::ScriptError error;
    ASSERT_TRUE(engine.Evaluate(expression, value, error)) << error.Text();
    ASSERT_EQ(value.Type(), VT_DISPATCH);
    EXPECT_EQ(GetNodeKey(value.Get().pdispVal), node->Key());
    // The pick at its point: the node, or one inside it (a frame's element there, a list's item);
    // an option of a closed list shows nowhere.
    std::string reason;
    const auto point = host::PickPointOf(*host_, engine, expression, reason);
    ASSERT_TRUE(point) << reason;
    if (node->MemberValue(u"tagName").AsString() == u"OPTION") continue;
    ComPtr<IpwSysNode> there;
    ASSERT_EQ(host_->ObjectTree().GetObjectAtPoint(point->x, point->y, there.Put()), S_OK);
    ASSERT_TRUE(there);
    const auto at = page->FindByKey(GetNodeKey(there.Get()));
    ASSERT_TRUE(at);
    bool inside = false;
    for (auto n = at; n && !inside; n = n->Parent()) inside = n.Get() == node.Get();
    EXPECT_TRUE(inside) << WideToUtf8(at->FullNameText());
    if (!ShowsItself(*node)) continue;
    EXPECT_EQ(at.Get(), node.Get()) << WideToUtf8(at->FullNameText());
    ++picked;
  }
  EXPECT_EQ(nodes.size(), 34u);
  EXPECT_EQ(picked, 22);

  // A name of no child fails with the name it asked for; a member of the element keeps its name.
  for (const char* missing :
       {"page.Link(\"nothing\")", "page.Panel(\"fs\").Form(\"f\")", "page.Panel(99)", "page.Panel(\"1\")"}) {
    SCOPED_TRACE(missing);
    OleVariant value;
    host::ScriptError error;
    EXPECT_FALSE(engine.Evaluate(missing, value, error));
    EXPECT_EQ(error.message, u"The object " + prefix + Utf8ToWide(std::string(missing).substr(5)) + u" was not found.");
  }
  const std::pair<const char*, const char16_t*> members[] = {
      {"String(page.Textbox(\"t\").form === null)", u"true"},
      {"page.Form(\"f\").id", u"f"},
      {"String(page.Panel(\"fs\").form === null)", u"true"},
      {"typeof page.Textbox(\"t\").select", u"function"},
      {"String(page.link('top').FullName === page.Link('top').FullName)", u"true"},
  };
  for (const auto& [expression, expected] : members) {
    SCOPED_TRACE(expression);
    OleVariant value;
    host::ScriptError error;
    ASSERT_TRUE(engine.Evaluate(expression, value, error)) << error.Text();
    EXPECT_EQ(value.AsString(), expected);
  }
}

// What a run prints is what its script and the editor's pick take: the names of every node of
// the page's tree as `pwhost run` prints them, each evaluated back in the same script, then each
// picked by the finder of `pwhost checkpoint edit`, whose page is then the frame the picked object
// is in.
TEST(RealEngineNamesInRuns, EveryFullNameARunPrintsIsTakenByItsScriptAndByThePick) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string host = test::HostDir(), page = dir.Utf8File("framed.html"), script = dir.Utf8File("names.js");
  std::ofstream(page) << kFramedPage;
  std::ofstream(script) << R"(var seen = {}, count = 0;
function walk(n) {
  var name = n.FullName;
  if (seen[name]) Log.Error('twice ' + name);
  seen[name] = true;
  ++count;
  var back = null;
  try { back = eval(name); } catch (e) { Log.Error('refused ' + name + ': ' + e.message); }
  if (back && back.FullName !== name) Log.Error('other ' + name + ': ' + back.FullName);
  var alone = n.ChildCount == 0 && n.tagName != 'OPTION';
  Log.Message((alone ? 'alone\t' : 'name\t') + name + '\t' + (n.ObjectType == 'Frame' ? name : ''));
  for (var i = 0; i < n.ChildCount; i++) walk(n.Child(i));
}
walk(Sys.Browser('chrome').Page('*framed.html'));
Log.Message('names ' + count);
)";
  int status = 0;
  const std::string out =
      test::RunCommand(host + "/pwhost run " + script + " --browser chrome --url " + page + " 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
  // The names, with the frame (or page) each lies in.
  struct Named {
    std::string name, frame;
    bool alone;
  };
  std::vector<Named> named;
  std::map<std::string, std::string> frameOf;  // a node's frame, by the node's name
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const bool alone = line.starts_with("Message: alone\t");
    if (!alone && !line.starts_with("Message: name\t")) continue;
    const std::string rest = line.substr(line.find('\t') + 1);
    const std::string name = rest.substr(0, rest.find('\t')), own = rest.substr(rest.find('\t') + 1);
    // A frame is its own; any other node is in its parent's (the page is its own: no parent here).
    const std::string parent = name.substr(0, name.rfind(").") + 1);
    const std::string frame = !own.empty() ? own : frameOf.count(parent) ? frameOf[parent] : name;
    frameOf[name] = frame;
    named.push_back({name, frame, alone});
  }
  ASSERT_EQ(named.size(), 35u) << out;  // the page and what is below it
  EXPECT_NE(out.find("Message: names " + std::to_string(named.size()) + "\n"), std::string::npos) << out;

  const std::string project = dir.Utf8File("p/P.pwp");
  std::string added =
      test::RunCommand(host + "/pwhost checkpoint add " + project +
                           " accessibility Names --page 'Sys.Browser(\"chrome\").Page(\"*framed.html\")'",
                       status);
  ASSERT_EQ(status, 0) << added;
  // One pick a name; after the pick of a node that shows itself, the page is the frame it is in.
  const std::string actions = dir.Utf8File("picks.txt");
  {
    std::ofstream file(actions);
    auto quoted = [](const std::string& text) {
      std::string q = "\"";
      for (char c : text) q += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
      return q + "\"";
    };
    for (const auto& n : named) {
      file << "pick " << n.name << "\n";
      if (n.alone) file << "expect edURL Text " << quoted(n.frame) << "\n";
    }
  }
  const std::string edited =
      test::RunCommand(host + "/pwhost checkpoint edit " + project + " Names --browser chrome --url " + page +
                           " --ui " + actions + " 2>&1",
                       status);
  EXPECT_EQ(status, 0) << edited;
  // Every pick picked (the finder pressed again right after its last pick: a double click).
  std::size_t picks = 0;
  for (std::size_t at = 0; (at = edited.find("host\tafter pick\n", at)) != std::string::npos; ++at) ++picks;
  EXPECT_EQ(picks, named.size()) << edited;
}

}  // namespace
}  // namespace pw::checkpoints
