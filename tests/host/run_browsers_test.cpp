// The test run's browsers (the runtime object "Browsers"), the tracking of processes, the
// process path of process nodes, and the attributes the extended log makes and keeps.
#include <gtest/gtest.h>

#include "core/automation/dispatch_helpers.h"
#include "core/host/host_services.h"
#include "host/test_host.h"
#include "platform/rtl/strings.h"

namespace pw {
namespace {

using host::TestHost;

ComPtr<IpwBrowserList> BrowsersObject(TestHost& host) {
  auto runtime = GetHostService<IpwRuntimeObjectService>(host.Manager(), services::kRuntimeObjects);
  ComPtr<IUnknown> object;
  BString name(u"browsers");
  OleCheck(runtime->GetRuntimeObject(name.Get(), GUID_NULL, object.Put()));
  return QueryAs<IpwBrowserList>(object.Get());
}

std::vector<ComPtr<IDispatch>> Walk(IpwVariantEnumerator* items) {
  std::vector<ComPtr<IDispatch>> out;
  for (;;) {
    OleVariant value;
    VARIANT_BOOL fetched = VARIANT_FALSE;
    EXPECT_EQ(items->Next(value.Put(), &fetched), S_OK);
    if (!fetched) {
      EXPECT_TRUE(value.IsEmpty());
      return out;
    }
    out.push_back(VarToDispatch(value.Get()));
  }
}

std::pair<std::int32_t, bool> CurrentProcess(IpwBrowserList* list) {
  std::int32_t pid = -1;
  VARIANT_BOOL found = VARIANT_TRUE;
  EXPECT_EQ(list->GetCurrentProcessId(&pid, &found), S_OK);
  return {pid, found != VARIANT_FALSE};
}

TEST(HostRunBrowsers, ItemsTheCurrentItemAndLinks) {
  TestHost host;
  auto list = BrowsersObject(host);
  ASSERT_TRUE(list);
  // No run item: nil, no current process.
  ComPtr<IDispatch> item;
  ASSERT_EQ(list->GetRunItem(item.Put()), S_OK);
  EXPECT_FALSE(item);
  EXPECT_EQ(CurrentProcess(list.Get()), std::make_pair(0, false));

  auto& run = host.RunBrowsers();
  auto chrome = run.AddItem({-3, u"/usr/lib/chromium/chrome.exe", 4100, {}});
  auto firefox = run.AddItem({-2, u"/opt/firefox/firefox.exe", 4200, std::make_pair(3, 6)});
  run.SetCurrentItem(chrome);
  ASSERT_EQ(list->GetRunItem(item.Put()), S_OK);
  auto current = QueryAs<IpwBrowserRunItem>(item.Get());
  ASSERT_TRUE(current);
  std::int32_t kind = 0, pid = 0;
  BString path;
  ASSERT_EQ(current->GetBrowserKind(&kind), S_OK);
  ASSERT_EQ(current->GetBrowserProcessId(&pid), S_OK);
  ASSERT_EQ(current->GetBrowserPath(path.Put()), S_OK);
  EXPECT_EQ(kind, -3);
  EXPECT_EQ(pid, 4100);
  EXPECT_EQ(path.View(), u"/usr/lib/chromium/chrome.exe");
  ComPtr<IDispatch> version;
  ASSERT_EQ(current->GetBrowserVersion(version.Put()), S_OK);
  EXPECT_FALSE(version);
  EXPECT_EQ(CurrentProcess(list.Get()), std::make_pair(4100, true));

  // The items in order, as dispatch objects of run items; the version by IpwFileVersionInfo.
  ComPtr<IpwVariantEnumerator> items;
  ASSERT_EQ(list->GetRunItems(items.Put()), S_OK);
  auto walked = Walk(items.Get());
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(QueryAs<IUnknown>(walked[1].Get()).Get(), QueryAs<IUnknown>(static_cast<IDispatch*>(firefox.Get())).Get());
  ASSERT_EQ(QueryAs<IpwBrowserRunItem>(walked[1].Get())->GetBrowserVersion(version.Put()), S_OK);
  auto numbers = QueryAs<IpwFileVersionInfo>(version.Get());
  ASSERT_TRUE(numbers);
  std::int32_t major = 0, minor = 0;
  ASSERT_EQ(numbers->get_MajorPart(&major), S_OK);
  ASSERT_EQ(numbers->get_MinorPart(&minor), S_OK);
  EXPECT_EQ(std::make_pair(major, minor), std::make_pair(3, 6));
  // A walk is of the items as they were; Reset starts it again.
  run.AddItem({-1, u"iexplore.exe", 4300, {}});
  ASSERT_EQ(items->Reset(), S_OK);
  EXPECT_EQ(Walk(items.Get()).size(), 2u);

  // A link makes its item the current browser; the same link again is recorded once; an object
  // that is no run item is recorded and changes nothing.
  ASSERT_EQ(list->LinkRunItem(walked[1].Get(), -2), S_OK);
  ASSERT_EQ(list->LinkRunItem(walked[1].Get(), -2), S_OK);
  EXPECT_EQ(CurrentProcess(list.Get()), std::make_pair(4200, true));
  ASSERT_EQ(list->LinkRunItem(host.Log().Dispatch(), 5), S_OK);
  EXPECT_EQ(CurrentProcess(list.Get()), std::make_pair(4200, true));
  auto links = run.Links();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].kind, -2);
  EXPECT_EQ(links[1].kind, 5);
  // The run ends: its current item goes, the link stays until the list is cleared.
  run.SetCurrentItem(nullptr);
  ASSERT_EQ(list->GetRunItem(item.Put()), S_OK);
  EXPECT_FALSE(item);
  EXPECT_EQ(CurrentProcess(list.Get()), std::make_pair(4200, true));
  run.Clear();
  EXPECT_EQ(CurrentProcess(list.Get()), std::make_pair(0, false));
  EXPECT_TRUE(run.Links().empty());
  // Bad out pointers are refused.
  EXPECT_EQ(list->GetCurrentProcessId(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(list->GetRunItems(nullptr), E_POINTER);
}

TEST(HostProcesses, NodesAskToBeTrackedAndTellTheirProgramPath) {
  TestHost host;
  ProcessDescription described{4102, u"chrome.exe", {}, {}, 0, u"/usr/lib/chromium/"};
  auto process = host.Processes().Add(described);
  auto plain = host.Processes().Add({4103, u"notepad.exe", {}, {}});
  auto service = GetHostService<IpwProcessInfoService>(host.Manager(), services::kProcessInfo);
  ASSERT_TRUE(service);
  auto tracked = [&](std::int32_t pid) {
    VARIANT_BOOL answer = VARIANT_TRUE;
    EXPECT_EQ(service->IsProcessTracked(pid, &answer), S_OK);
    return answer != VARIANT_FALSE;
  };
  EXPECT_FALSE(tracked(4102));
  // The node (its own native object of the process kind) answers the tracking request.
  auto node = static_cast<IpwSysNodeEx*>(process->Node().Get());
  auto tracking = QueryAs<IpwProcessTracking>(node);
  ASSERT_TRUE(tracking);
  ASSERT_EQ(tracking->Track(-1), S_OK);
  EXPECT_TRUE(process->Tracked());
  EXPECT_TRUE(tracked(4102));
  EXPECT_FALSE(tracked(4103));
  EXPECT_FALSE(tracked(9999));
  ASSERT_EQ(tracking->Track(0), S_OK);  // 0 ends the tracking
  EXPECT_FALSE(tracked(4102));

  BString path;
  ASSERT_EQ(QueryAs<IpwSysObjectProcess>(node)->GetPath(path.Put()), S_OK);
  EXPECT_EQ(path.View(), u"/usr/lib/chromium/chrome.exe");
  ASSERT_EQ(QueryAs<IpwSysObjectProcess>(static_cast<IpwSysNodeEx*>(plain->Node().Get()))->GetPath(path.Put()), S_OK);
  EXPECT_EQ(path.View(), u"notepad.exe");  // no folder known: the name
}

TEST(HostLog, TheExtendedLogMakesAttributesAndKeepsThemWithTheEntry) {
  TestHost host;
  auto extended = QueryAs<IpwExtendedTestLog>(GetLogObject(host.Manager()).Get());
  ASSERT_TRUE(extended);
  ComPtr<IpwLogAttributes> attributes;
  ASSERT_EQ(extended->CreateAttributes(attributes.Put()), S_OK);
  ASSERT_TRUE(attributes);
  std::int32_t style = -1;
  ASSERT_EQ(attributes->GetFontStyle(&style), S_OK);
  EXPECT_EQ(style, 0);  // plain when made
  ASSERT_EQ(attributes->SetFontStyle(3), S_OK);

  OleVariant text(u"Look"), none, zero(0);
  OleVariant given(static_cast<IUnknown*>(attributes.Get()));
  ASSERT_EQ(extended->Warning(text.Get(), none.Get(), 300, given.Get(), none.Get(), -1), S_OK);
  ASSERT_EQ(attributes->SetFontStyle(1), S_OK);  // a later change is not the posted entry's
  ASSERT_EQ(extended->Error(text.Get(), none.Get(), 300, zero.Get(), none.Get(), -1), S_OK);
  // Attributes of another kind are none.
  OleVariant other(static_cast<IUnknown*>(host.Log().Identity()));
  ASSERT_EQ(extended->Message(text.Get(), none.Get(), 300, other.Get(), none.Get(), -1), S_OK);

  auto entries = host.Log().Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].fontStyle, 3);
  EXPECT_EQ(entries[0].attributes.Get(), attributes.Get());
  EXPECT_EQ(entries[1].fontStyle, std::nullopt);
  EXPECT_FALSE(entries[1].attributes);
  EXPECT_EQ(entries[2].fontStyle, std::nullopt);
  EXPECT_EQ(extended->CreateAttributes(nullptr), E_POINTER);
}

}  // namespace
}  // namespace pw
