// The web checkpoint wizards and factories over the test host: the wizard data as made, the
// options' mapping, the captions, a page picked (its name in either language, three highlight
// rounds), the comparison's page text read again, the editing context read back, the factories'
// texts, the node registry's pair around the element's creation, the element written in order,
// the script call, a cancelled wizard, the page picker's decisions, and the Stores page's whole
// rows along every road of scrolling.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "checkpoints/accessibility_item.h"
#include "checkpoints/checkpoint_factories.h"
#include "checkpoints/comparison_item.h"
#include "checkpoints/wizard/wizard_frame.h"
#include "graphics/compare.h"
#include "graphics/png.h"
#include "host/common/code_model.h"
#include "host/settings.h"
#include "host/tree/node_context.h"
#include "host/ui/ui_runner.h"
#include "platform/com/registry.h"
#include "platform/kernel/clock.h"
#include "project/container/child_items.h"
#include "project/container/item_helpers.h"
#include "project/types/name_rules.h"
#include "tests/checkpoints/checkpoint_run.h"
#include "tests/checkpoints/wizard_project.h"
#include "tests/support/golden.h"
#include "tests/support/page_node.h"
#include "tests/support/scratch_dir.h"

namespace pw::checkpoints {
namespace {

// A clock that moves by itself to the end of each wait and records the waits.
class TWizardClock final : public Clock {
 public:
  std::uint64_t NowMs() override { return now_; }
  std::chrono::milliseconds RealSlice(std::uint64_t remainingMs) override {
    waits.push_back(remainingMs);
    now_ += remainingMs;
    return std::chrono::milliseconds(0);
  }
  std::vector<std::uint64_t> waits;

 private:
  std::uint64_t now_ = 1000;
};

TEST(WebWizardData, StartsWithEveryCheckAndTheEntirePage) {
  TpwWebAccessiblityCheckpointWizardData acc(nullptr, nullptr);
  for (std::int32_t i = 0; i < 10; ++i) EXPECT_EQ(acc.GetFlag(i), VARIANT_TRUE) << i;
  EXPECT_EQ(acc.GetFlag(10), VARIANT_FALSE);
  EXPECT_EQ(acc.GetFlag(-1), VARIANT_FALSE);
  acc.SetFlag(3, VARIANT_FALSE);
  EXPECT_EQ(acc.GetFlag(3), VARIANT_FALSE);
  TpwWebComparisonCheckpointWizardData cmp(nullptr, nullptr);
  EXPECT_EQ(cmp.GetMode(), 1);
  EXPECT_EQ(cmp.GetModeIndex(), 0);
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(cmp.GetOptionValue(i), VARIANT_FALSE) << i;
  BString name;
  static_cast<IcvDisposableObject*>(&acc)->GetDisposableName(name.Put());
  EXPECT_EQ(name.View(), u"TpwWebAccessiblityCheckpointWizardData");
  // Mode, its index and the option values.
  struct Case {
    std::int32_t mode, index;
    bool links, images, inputs;
  } cases[] = {{1, 0, false, false, false}, {2, 1, false, false, false}, {8, 2, false, true, false},
               {28, 2, true, true, true},   {4, 2, true, false, false},  {0, 2, false, false, false}};
  for (const auto& c : cases) {
    cmp.SetMode(c.mode);
    EXPECT_EQ(cmp.GetModeIndex(), c.index) << c.mode;
    EXPECT_EQ(cmp.GetOptionValue(0) != 0, c.links) << c.mode;
    EXPECT_EQ(cmp.GetOptionValue(1) != 0, c.images) << c.mode;
    EXPECT_EQ(cmp.GetOptionValue(2) != 0, c.inputs) << c.mode;
  }
  cmp.SetRawRetrieval(VARIANT_TRUE);
  EXPECT_EQ(cmp.GetOptionValue(3), VARIANT_TRUE);
}

TEST(WebWizardData, TheModeComesFromTheRowAndTheKinds) {
  struct Case {
    std::int32_t row;
    bool links, images, inputs;
    std::int32_t mode;
  } cases[] = {{0, true, true, true, 1},  {1, true, false, false, 2}, {2, false, true, false, 8},
               {2, true, true, true, 28}, {2, true, false, true, 20}, {2, false, false, false, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(TpwWebComparisonCheckpointStepProvider::ModeOf(c.row, c.links, c.images, c.inputs), c.mode);
}

TEST(WebWizardData, AnEditingContextIsACheckOfAWebTestingElement) {
  struct Case {
    const char16_t* context;
    bool accepted;
    const char16_t* element;
    const char16_t* page;
  } cases[] = {
      {u"WebTesting.WebAccessibility1.Check(Sys.Browser(\"chrome\").Page(\"*a11y.html\"))", true, u"WebAccessibility1",
       u"Sys.Browser(\"chrome\").Page(\"*a11y.html\")"},
      {u"Call webtesting.Cmp.CHECK(p)", true, u"Cmp", u"p"},
      {u"WebTesting.A.Check()", true, u"A", u""},
      {u"WebTesting.A.Compare(p)", false, u"", u""},
      {u"Stores.A.Check(p)", false, u"", u""},
      {u"WebTesting.Check(p)", false, u"", u""},
      {u"Check(p)", false, u"", u""},
  };
  for (const auto& c : cases) {
    auto data = MakeObject<TpwWebAccessiblityCheckpointWizardData>(nullptr, nullptr);
    auto call = host::ParseCallStatement(c.context);
    ASSERT_TRUE(call) << WideToUtf8(c.context);
    EXPECT_EQ(FillWizardDataFromContext(nullptr, data.Get(), call.Get()), c.accepted) << WideToUtf8(c.context);
    EXPECT_EQ(data->GetUseExisting() != 0, c.accepted);
    EXPECT_EQ(DataElementName(data.Get()), c.element);
    ComPtr<IUnknown> page, second;
    data->GetPageObject(page.Put());
    data->GetSecondExpression(second.Put());
    EXPECT_EQ(page.Get(), second.Get());
    const WideString text =
        page ? host::RenderSyntaxElement(QueryAs<IcvSyntaxElement>(page.Get()).Get(), host::kJavaScriptLanguageKey)
             : WideString();
    EXPECT_EQ(text, c.page);
  }
  auto data = MakeObject<TpwWebAccessiblityCheckpointWizardData>(nullptr, nullptr);
  EXPECT_FALSE(FillWizardDataFromContext(nullptr, data.Get(), nullptr));
  EXPECT_FALSE(FillWizardDataFromContext(nullptr, data.Get(), static_cast<IcvDisposableObject*>(data.Get())));
}

TEST(WebFactories, AnswerTheirTextsNumbersIconsAndKeys) {
  struct Case {
    std::int32_t index;
    const char* key;
    const char16_t *name, *description, *caption, *hint, *second;
    std::int32_t number;
    const char16_t* icon;
  } cases[] = {
      {0, "{8809F8C3-7287-48BA-8708-E86BCA6E6D13}", u"Web Accessibility",
       u"A WebAccessibility element of the WebTesting collection.", u"Create Web Accessibility Checkpoint",
       u"Displays the Create Web  Accessibility Checkpoint dialog that creates a new WebAccessibility project "
       u"element and  generates code for verifying web pages.",
       u"Create Web Accessibility Checkpoint", 9530, u"ICON_WEBACC"},
      {1, "{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}", u"Web Comparison",
       u"A WebComparison element of the WebTesting collection.", u"Create Web Comparison Checkpoint",
       u"Displays the Create Web \u0421omparison Checkpoint dialog that creates a new WebComparison project element "
       u"and generates code for comparing web pages.",
       u"Create Web Comparison Checkpoint", 9531, u"ICON_WEBCMP"},
  };
  host::TestHostOptions o;
  o.interactive = false;
  host::TestHost host(o);
  auto plugin = CreateWebCheckpointsPlugin();
  ASSERT_EQ(plugin->Initialize(host.Manager()), S_OK);
  auto list = QueryAs<IpwCheckpointFactoryList>(plugin.Get());
  ASSERT_TRUE(list);
  for (const auto& c : cases) {
    ComPtr<IUnknown> made;
    list->GetFactory(c.index, made.Put());
    ASSERT_TRUE(made);
    auto f = QueryAs<IpwCheckpointFactory>(made.Get());
    ASSERT_TRUE(f);
    EXPECT_TRUE(QueryAs<IpwWebCheckpointWizardFactory>(made.Get()));
    EXPECT_TRUE(QueryAs<IcvKeyItem>(made.Get()));
    GUID key{};
    ASSERT_EQ(f->GetKey(&key), S_OK);
    EXPECT_EQ(GuidToString(key), c.key);
    GUID listed{};
    list->GetFactoryKey(c.index, &listed);
    EXPECT_EQ(listed, key);
    auto text = [&](HRESULT (IpwCheckpointFactory::*get)(BSTR*)) {
      BString t;
      EXPECT_EQ((f.Get()->*get)(t.Put()), S_OK);
      return WideString(t.View());
    };
    EXPECT_EQ(text(&IpwCheckpointFactory::GetName), c.name);
    EXPECT_EQ(text(&IpwCheckpointFactory::GetDescription), c.description);
    EXPECT_EQ(text(&IpwCheckpointFactory::GetCommandCaption), c.caption);
    EXPECT_EQ(text(&IpwCheckpointFactory::GetCommandHint), c.hint);
    EXPECT_EQ(text(&IpwCheckpointFactory::GetSecondCaption), c.second);
    std::int32_t number = 0, instance = -1;
    ASSERT_EQ(f->GetIdentifier(&number), S_OK);
    EXPECT_EQ(number, c.number);
    BString icon;
    VARIANT_BOOL has = VARIANT_FALSE;
    ASSERT_EQ(f->GetIcon(&instance, icon.Put(), &has), S_OK);
    EXPECT_TRUE(has);
    EXPECT_EQ(icon.View(), c.icon);
    // Any context may create: an unknown one starts the wizard fresh.
    VARIANT_BOOL can = VARIANT_FALSE;
    EXPECT_EQ(f->CanCreate(nullptr, &can), S_OK);
    EXPECT_TRUE(can);
  }
  ComPtr<IUnknown> none;
  list->GetFactory(2, none.Put());
  EXPECT_FALSE(none);
  plugin->Finalize();
}

// A wizard made over an open project, with a page node of the host's tree.
class WebWizard : public WizardProject {
 protected:
  void MakeTree() {
    browser_ = host_->Sys().AddChild(u"Browser", {OleVariant(u"chrome")});
    page_ = pw::test::AddPageNode(*browser_, u"page", u"Page", u"file:///a11y.html");
    button_ = page_->AddChild(u"Button", {OleVariant(u"go")});
    frame_ = pw::test::AddPageNode(*page_, u"frame", u"Frame", u"about:srcdoc");
    link_ = frame_->AddChild(u"Link", {OleVariant(u"song")});
    archive_ = pw::test::AddPageNode(*browser_, u"page", u"Page", u"MHTML:{file:///saved.mht}");
    archived_ = archive_->AddChild(u"Image", {OleVariant(u"logo")});
    desktop_ = host_->Sys().AddChild(u"Process", {OleVariant(u"desktop")})->AddChild(u"Button", {OleVariant(u"OK")});
  }
  // A provider of the kind over the data, its settings declared.
  ComPtr<TpwBaseWebCheckpointStepProvider> Provider(TWebWizardKind kind, IpwWebCheckpointData* data) {
    auto p = CreateWebStepProvider(Manager(), kind, nullptr, data);
    p->Register(kind == TWebWizardKind::Accessibility ? kAccessibilityWizardKey : kComparisonWizardKey,
                kWebTestingCollectionType);
    providers_.push_back(p);
    return p;
  }
  void TearDown() override {
    for (auto& p : providers_) p->Dispose();
    providers_.clear();
    WizardProject::TearDown();
  }
  // Both wizards walked page by page (a page picked, the Stores page of a fresh project), each
  // page compared by its pixels with the goldens NAME_page and NAME_stores.
  void ShootBothWizards() {
    std::filesystem::create_directories(dir_.Utf8File("shots"));
    for (TWebWizardKind kind : {TWebWizardKind::Accessibility, TWebWizardKind::Comparison}) {
      const bool acc = kind == TWebWizardKind::Accessibility;
      SCOPED_TRACE(acc ? "accessibility" : "comparison");
      auto data = acc ? ComPtr<IpwWebCheckpointData>(CreateAccessibilityWizardData(Manager()).Get())
                      : ComPtr<IpwWebCheckpointData>(CreateComparisonWizardData(Manager()).Get());
      auto provider = Provider(kind, data.Get());
      {
        TWizardClock clock;
        ScopedClock use(clock);
        provider->PagePicked(Node(page_.Get()));
      }
      if (!acc)
        CastHostObject<IpwWebComparisonCheckpointWizardData>(data.Get())->SetPageText(BString(u"<html></html>").Get());
      auto frame = wizard::TcvRTDDWizard::Create(Manager(), acc ? kAccessibilityWizardKey : kComparisonWizardKey);
      frame->SetCaption(BString(provider->GetWizardCaption()).Get());
      frame->AddStep(static_cast<IcvRTDDWizardStep*>(provider.Get()));
      const std::string first = dir_.Utf8File(acc ? "shots/acc1.png" : "shots/cmp1.png");
      const std::string second = dir_.Utf8File(acc ? "shots/acc2.png" : "shots/cmp2.png");
      host_->Ui().Queue(uihost::ParseUiActions("png '" + first + "'\nclick Next\npng '" + second + "'\nclick Cancel"));
      VARIANT_BOOL finished = VARIANT_TRUE;
      ASSERT_EQ(frame->Execute(&finished), S_OK);
      EXPECT_FALSE(finished);
      EXPECT_TRUE(host_->Ui().Failures().empty()) << host_->Ui().Failures().front();
      const std::string name = acc ? "wizard_acc" : "wizard_cmp";
      for (const auto& [file, golden] :
           {std::pair{first, name + "_page.png"}, std::pair{second, name + "_stores.png"}}) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << file;
        pw::testing::CheckGolden(graphics::ReadPng(bytes), "tests/checkpoints/golden", golden);
      }
      if (acc) {
        // The Options list at the designed size: eight whole rows, then the page's face down to
        // the page's end (the ninth row shows when the page scrolls to it).
        const std::string bytes = test::ReadFileBytes(second);
        const auto stores = graphics::ReadPng(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        for (std::int32_t y = 393; y < 401; ++y)
          for (std::int32_t x = 1; x < 560; ++x)
            ASSERT_EQ(stores.GetPixel(x, y) & 0xFFFFFF, 0xF0F0F0u) << x << "," << y;
      }
      frame->Dispose();
      providers_.clear();
    }
  }
  ComPtr<host::TSetting> Setting(const wizard::TcvRTDDWizardParam& p) { return host_->Settings().FindSetting(p.Key); }
  WideString PageName() { return Setting(wizard::GetCheckpointParamTables().pageObject[0])->CurrentValue().AsString(); }
  IpwSysNode* Node(host::TSysNode* n) { return static_cast<IpwSysNodeEx*>(n); }

  ComPtr<host::TSysNode> browser_, page_, button_, frame_, link_, archive_, archived_, desktop_;
  std::vector<ComPtr<TpwBaseWebCheckpointStepProvider>> providers_;
};

TEST_F(WebWizard, APickedPageIsNamedInTheProjectsLanguageAndHighlightedThreeTimes) {
  for (const char16_t* language : {u"JavaScript", u"VBScript"}) {
    SCOPED_TRACE(WideToUtf8(language));
    StartHost(false);
    host_->Settings().DefineSetting(kCurrentLanguageSettingKey, host::kSettingText, u"Language", OleVariant(language));
    Open(dir_.Utf8File(WideToUtf8(language) + "/P.pwp"));
    MakeTree();
    auto data = CreateAccessibilityWizardData(Manager());
    auto provider = Provider(TWebWizardKind::Accessibility, data.Get());
    EXPECT_EQ(PageName(), u"[Select a page object]");
    // The finder sets the page's name: the text shows it read-only.
    EXPECT_TRUE(Setting(wizard::GetCheckpointParamTables().pageObject[0])->ReadOnly());
    EXPECT_EQ(provider->GetWizardCaption(), u"Create Web Accessibility Checkpoint");
    TWizardClock clock;
    {
      ScopedClock use(clock);
      provider->PagePicked(Node(page_.Get()));
    }
    EXPECT_EQ(PageName(), u"Sys.Browser(\"chrome\").Page(\"file:///a11y.html\")");
    BString name;
    data->GetPageObjectName(name.Put());
    EXPECT_EQ(name.View(), PageName());
    EXPECT_EQ(page_->HighlightValues(), (std::vector<std::int32_t>{255, 255, 255}));
    EXPECT_EQ(clock.waits, (std::vector<std::uint64_t>{60, 20, 60, 20, 60, 20}));
    providers_.clear();
    provider = nullptr;
    TearDown();
  }
}

TEST_F(WebWizard, TheAccessibilityStoresPageCarriesTheTenChecksAndTheirState) {
  const std::string file = MakeProject({"Old"}, {});
  StartHost(false);
  Open(file);
  auto data = CreateAccessibilityWizardData(Manager());
  data->SetFlag(2, VARIANT_FALSE);
  auto provider = Provider(TWebWizardKind::Accessibility, data.Get());
  auto options = Setting(wizard::GetCheckpointParamTables().accessibilityStores[0]);
  const auto rows = options->Rows();
  ASSERT_EQ(rows.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(rows[i][0].AsBool(), i != 2) << i;
    EXPECT_EQ(rows[i][1].AsString(), kAccessibilityChecks[i].caption);
  }
  EXPECT_TRUE(options->Enabled());
  auto tables = wizard::GetCheckpointParamTables();
  // The exclusive pair is shown as radio buttons.
  EXPECT_TRUE(Setting(tables.stores[kStoresCreateNew])->Radio());
  EXPECT_TRUE(Setting(tables.stores[kStoresUseExisting])->Radio());
  ASSERT_EQ(Setting(tables.stores[kStoresUseExisting])->put_Value(OleVariant(true).Get()), S_OK);
  EXPECT_FALSE(options->Enabled());
  ASSERT_EQ(Setting(tables.stores[kStoresCreateNew])->put_Value(OleVariant(true).Get()), S_OK);
  EXPECT_TRUE(options->Enabled());
  // Next on the page-object page without a page: the message at "Page object:", the page kept.
  ASSERT_EQ(provider->SetCurrentPage(kAccessibilityPageObjectPageKey), S_OK);
  VARIANT_BOOL leave = VARIANT_TRUE;
  ASSERT_EQ(provider->CanLeave(wizard::kLeaveNext, &leave), S_OK);
  EXPECT_FALSE(leave);
  auto errors = Setting(tables.pageObject[0])->Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message,
            u"The Page object is not specified.\r\n\r\nPlease use the Finder tool to select the desired web page or "
            u"its element.");
  ASSERT_EQ(provider->CanLeave(wizard::kLeaveBack, &leave), S_OK);
  EXPECT_TRUE(leave);
  // Finish on the Stores page copies the checks into the data.
  ASSERT_EQ(provider->SetCurrentPage(wizard::kAccessibilityStoresPageKey), S_OK);
  ASSERT_EQ(options->SetCell(0, 5, OleVariant(false).Get()), S_OK);
  ASSERT_EQ(provider->CanLeave(wizard::kLeaveFinish, &leave), S_OK);
  EXPECT_TRUE(leave);
  EXPECT_EQ(data->GetFlag(5), VARIANT_FALSE);
  EXPECT_EQ(data->GetFlag(2), VARIANT_FALSE);
  EXPECT_EQ(data->GetFlag(0), VARIANT_TRUE);
  EXPECT_EQ(DataElementName(data.Get()), u"WebAccessibility1");
  VARIANT_BOOL finish = VARIANT_FALSE;
  ASSERT_EQ(provider->CanFinish(&finish), S_OK);
  EXPECT_TRUE(finish);
}

TEST_F(WebWizard, TheComparisonStoresPageMapsItsOptionsAndRefusesNoKinds) {
  const std::string file = MakeProject({}, {"OldCmp"});
  StartHost(false);
  Open(file);
  MakeTree();
  auto data = CreateComparisonWizardData(Manager());
  auto provider = Provider(TWebWizardKind::Comparison, data.Get());
  auto cmp = wizard::GetCheckpointParamTables().comparisonStores;
  auto mode = Setting(cmp[0]);
  std::int32_t row = -1;
  mode->GetCurrentRow(&row);
  EXPECT_EQ(row, 0);
  for (std::size_t i = 1; i <= 4; ++i) EXPECT_FALSE(Setting(cmp[i])->CurrentValue().AsBool());
  for (std::size_t i : {1u, 2u, 3u}) EXPECT_FALSE(Setting(cmp[i])->Enabled());
  EXPECT_TRUE(Setting(cmp[4])->Enabled());
  mode->ChooseRow(2);  // "Compare only specified tags": the kinds open up
  for (std::size_t i : {1u, 2u, 3u}) EXPECT_TRUE(Setting(cmp[i])->Enabled());
  // A page whose HTML cannot be read: the page text stays empty, the error goes to the messenger.
  TWizardClock clock;
  {
    ScopedClock use(clock);
    provider->PagePicked(Node(page_.Get()));
  }
  BString text;
  data->GetPageText(text.Put());
  EXPECT_TRUE(text.View().empty());
  ASSERT_FALSE(host_->Messenger().Messages().empty());
  const WideString readError = host_->Messenger().Messages().back().text;
  EXPECT_TRUE(readError.starts_with(u"Unable to read the HTML of the page: ")) << WideToUtf8(readError);
  // "Read content from the server" changed: the page is read again (by the server road).
  const std::size_t reads = host_->Messenger().Messages().size();
  ASSERT_EQ(Setting(cmp[4])->put_Value(OleVariant(true).Get()), S_OK);
  ASSERT_EQ(host_->Messenger().Messages().size(), reads + 1);
  ASSERT_EQ(Setting(cmp[4])->put_Value(OleVariant(false).Get()), S_OK);
  ASSERT_EQ(provider->SetCurrentPage(wizard::kComparisonStoresPageKey), S_OK);
  VARIANT_BOOL leave = VARIANT_TRUE;
  ASSERT_EQ(provider->CanLeave(wizard::kLeaveFinish, &leave), S_OK);  // no kind chosen
  EXPECT_FALSE(leave);
  auto errors = Setting(cmp[0])->Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message,
            u"The comparison settings are invalid.\r\n\r\nPlease specify the objects to be compared.");
  ASSERT_EQ(Setting(cmp[2])->put_Value(OleVariant(true).Get()), S_OK);  // Images only
  ASSERT_EQ(provider->CanLeave(wizard::kLeaveFinish, &leave), S_OK);
  EXPECT_FALSE(leave);  // a new element without page text is refused on the page shown, at "Mode:"
  EXPECT_EQ(data->GetMode(), 8);
  EXPECT_TRUE(Setting(wizard::GetCheckpointParamTables().pageObject[0])->Errors().empty());
  const auto modeErrors = Setting(cmp[0])->Errors();
  ASSERT_EQ(modeErrors.size(), 2u);
  EXPECT_EQ(modeErrors[1].message, readError);
  // With the page text read (here set), Finish goes through; the server option is copied.
  data->SetPageText(BString(u"<html></html>").Get());
  ASSERT_EQ(provider->CanLeave(wizard::kLeaveFinish, &leave), S_OK);
  EXPECT_TRUE(leave);
  EXPECT_EQ(DataElementName(data.Get()), u"WebComparison1");
  EXPECT_EQ(data->GetRawRetrieval(), VARIANT_FALSE);
  EXPECT_EQ(provider->GetWizardCaption(), u"Create Web Comparison Checkpoint");
  data->SetUseExisting(VARIANT_TRUE);
  EXPECT_EQ(provider->GetWizardCaption(), u"Edit Web Comparison Checkpoint");
}

// A new element's name whose file the project would refuse is refused on the Stores page, with
// the reason, before the wizard closes: exactly the names the making refuses.
TEST_F(WebWizard, ANameWhoseFileWouldBeTooLongIsRefusedOnTheStoresPage) {
  const std::string file = MakeProject({"Old"}, {});
  StartHost(false);
  Open(file);
  MakeTree();
  auto collection = FindStoresCollection(Project(), kWebTestingCollectionType);
  ASSERT_TRUE(collection);
  // The longest name whose file fits: the file of a one-letter name tells the rest of the path.
  const std::size_t overhead =
      project::NewChildItemFileName(Manager(), collection.Get(), kWebAccessibilityType, u"A").size() - 1;
  ASSERT_LT(overhead, project::kMaxNameLength);
  const std::size_t longest = project::kMaxNameLength - overhead;
  auto factory = MakeObject<TpwWebAccCheckpointFactory>(Manager());
  auto tables = wizard::GetCheckpointParamTables();
  auto data = CreateAccessibilityWizardData(Manager());
  auto provider = Provider(TWebWizardKind::Accessibility, data.Get());
  {
    TWizardClock clock;
    ScopedClock use(clock);
    provider->PagePicked(Node(page_.Get()));
  }
  ASSERT_EQ(provider->SetCurrentPage(wizard::kAccessibilityStoresPageKey), S_OK);
  auto nameText = Setting(tables.stores[kStoresNameText]);
  for (std::size_t length : {longest - 1, longest, longest + 1, std::size_t{255}, std::size_t{261}}) {
    SCOPED_TRACE(length);
    const WideString name(length, u'N');
    const std::size_t errorsBefore = nameText->Errors().size();
    ASSERT_EQ(nameText->put_Value(OleVariant(name).Get()), S_OK);
    VARIANT_BOOL leave = VARIANT_FALSE;
    ASSERT_EQ(provider->CanLeave(wizard::kLeaveFinish, &leave), S_OK);
    const bool fits = length <= longest;
    EXPECT_EQ(leave != VARIANT_FALSE, fits);
    const auto errors = nameText->Errors();
    if (fits) {
      EXPECT_EQ(errors.size(), errorsBefore);
      // What the page let through, the project makes.
      EXPECT_TRUE(factory->MakeItem(data.Get()));
    } else {
      ASSERT_EQ(errors.size(), errorsBefore + 1);
      // A name past the name's limit is too long itself; a shorter one is refused by its file's
      // whole name, which the message names.
      const WideString expected = length > project::kMaxNameLength
                                      ? WideString(u"The element name is too long.")
                                      : project::FileNameTooLongMessage(project::NewChildItemFileName(
                                            Manager(), collection.Get(), kWebAccessibilityType, name));
      EXPECT_EQ(errors.back().message, expected);
      EXPECT_EQ(errors.back().context, 4137);
      // What the page refused, the project would refuse too (without dialogs its message raises).
      data->SetElementName(BString(name).Get());
      bool made = true;
      try {
        made = factory->MakeItem(data.Get()) != nullptr;
      } catch (const Exception& e) {
        made = false;
        EXPECT_EQ(e.Message(), expected);
      }
      EXPECT_FALSE(made);
    }
    // The name typed stays on the page.
    EXPECT_EQ(nameText->CurrentValue().AsString(), name);
  }
}

// The node registry's answers and what it was told.
TEST_F(WebWizard, MakingTheElementIsBracketedAndWritesTheNewElement) {
  const std::string file = MakeProject({"Existing"}, {});
  StartHost(false);
  Open(file);
  MakeTree();
  auto factory = MakeObject<TpwWebAccCheckpointFactory>(Manager());
  auto data = CreateAccessibilityWizardData(Manager());
  data->SetElementName(BString(u"Fresh").Get());
  data->SetFlag(0, VARIANT_FALSE);
  {
    TWizardClock clock;
    ScopedClock use(clock);
    auto provider = Provider(TWebWizardKind::Accessibility, data.Get());
    provider->PagePicked(Node(page_.Get()));
  }
  // Refused: nothing is made, and the pair is not closed.
  host_->Projects().SetCanEdit(false);
  EXPECT_FALSE(factory->MakeItem(data.Get()));
  EXPECT_FALSE(
      project::FindChildItemByName(FindStoresCollection(Project(), kWebTestingCollectionType).Get(), u"Fresh"));
  EXPECT_TRUE(host_->Projects().EditsBegun().empty());
  host_->Projects().SetCanEdit(true);
  auto code = factory->MakeItem(data.Get());
  ASSERT_TRUE(code);
  EXPECT_EQ(host_->Projects().EditsBegun().size(), 1u);
  auto collection = FindStoresCollection(Project(), kWebTestingCollectionType);
  auto element = project::FindChildItemByName(collection.Get(), u"Fresh");
  ASSERT_TRUE(element);
  auto acc = QueryAs<IpwWebAccessibilityItem>(element.Get());
  BString page;
  acc->GetPageMoniker(page.Put());
  EXPECT_EQ(page.View(), u"Sys.Browser(\"chrome\").Page(\"file:///a11y.html\")");
  EXPECT_EQ(acc->HasTask(kAccessibilityChecks[0].key), VARIANT_FALSE);
  EXPECT_EQ(acc->HasTask(kAccessibilityChecks[1].key), VARIANT_TRUE);
  // The call of a new element names no page: the element finds its own.
  auto render = [&](IUnknown* c) {
    ComPtr<IcvSyntaxElement> e;
    EXPECT_EQ(CastHostObject<IpwCheckpointCode>(c)->GetExpression(e.Put()), S_OK);
    return host::RenderSyntaxElement(e.Get(), host::kJavaScriptLanguageKey);
  };
  EXPECT_EQ(render(code.Get()), u"WebTesting.Fresh.Check()");
  // A name taken only in letter case is no new element: nothing is made, the old one untouched.
  data->SetElementName(BString(u"EXISTING").Get());
  EXPECT_FALSE(factory->MakeItem(data.Get()));
  EXPECT_EQ(host_->Projects().EditsBegun().size(), 2u);  // the pair closes also when nothing was made
  BString oldPage;
  QueryAs<IpwWebAccessibilityItem>(project::FindChildItemByName(collection.Get(), u"Existing").Get())
      ->GetPageMoniker(oldPage.Put());
  EXPECT_EQ(oldPage.View(), u"Sys.Page");
  // A reused element of another page names the wizard's page; of the same page none; the
  // editing context's second expression wins.
  data->SetUseExisting(VARIANT_TRUE);
  data->SetElementName(BString(u"Existing").Get());
  EXPECT_EQ(render(factory->MakeItem(data.Get()).Get()),
            u"WebTesting.Existing.Check(Sys.Browser(\"chrome\").Page(\"file:///a11y.html\"))");
  data->SetElementName(BString(u"Fresh").Get());
  EXPECT_EQ(render(factory->MakeItem(data.Get()).Get()), u"WebTesting.Fresh.Check()");
  auto second = host::ParseCallStatement(u"a(Aliases.page)");
  ComPtr<IcvSyntaxElement> arg;
  ASSERT_TRUE(GetCallArgument(second.Get(), 0, arg));
  data->SetSecondExpression(arg.Get());
  EXPECT_EQ(render(factory->MakeItem(data.Get()).Get()), u"WebTesting.Fresh.Check(Aliases.page)");
  // A reused element that is gone: nothing.
  data->SetElementName(BString(u"Gone").Get());
  EXPECT_FALSE(factory->MakeItem(data.Get()));
}

// A command killed after writing the new element's file leaves a file no collection names: the
// next creation of the name replaces it (an item file of the type that the project's record of new
// item files names and no element names); anything else in its place is kept (a link, a file of
// another kind, a copy of an element file that no command of this project made), and the creation
// says which file is in the way.
TEST_F(WebWizard, AnOrphanedElementFileIsReplacedAndAFileInTheWayIsNamed) {
  const std::string file = MakeProject({"Existing"}, {});
  const std::filesystem::path folder = std::filesystem::path(file).parent_path() / "WebTesting";
  ASSERT_TRUE(AddKilledBeforeSaveOf(file, "Fresh", "WebTesting.pwWtc"));  // the orphan
  ASSERT_TRUE(std::filesystem::exists(folder / "Fresh.pwWat"));
  std::filesystem::copy_file(folder / "Existing.pwWat", folder / "Copied.pwWat");
  std::filesystem::create_symlink("Existing.pwWat", folder / "Linked.pwWat");
  std::ofstream(folder / "Other.pwWat") << "not an item file";
  StartHost(false);
  Open(file);
  MakeTree();
  auto factory = MakeObject<TpwWebAccCheckpointFactory>(Manager());
  auto data = CreateAccessibilityWizardData(Manager());
  {
    TWizardClock clock;
    ScopedClock use(clock);
    auto provider = Provider(TWebWizardKind::Accessibility, data.Get());
    provider->PagePicked(Node(page_.Get()));
  }
  data->SetElementName(BString(u"Fresh").Get());
  ASSERT_TRUE(factory->MakeItem(data.Get()));
  auto collection = FindStoresCollection(Project(), kWebTestingCollectionType);
  auto fresh = project::FindChildItemByName(collection.Get(), u"Fresh");
  ASSERT_TRUE(fresh);
  BString page;
  QueryAs<IpwWebAccessibilityItem>(fresh.Get())->GetPageMoniker(page.Put());
  EXPECT_EQ(page.View(), u"Sys.Browser(\"chrome\").Page(\"file:///a11y.html\")");
  const std::string existing = test::ReadFileBytes((folder / "Existing.pwWat").string());
  for (const char* name : {"Linked", "Other", "Copied"}) {
    SCOPED_TRACE(name);
    data->SetElementName(BString(Utf8ToWide(name)).Get());
    WideString message;
    try {
      factory->MakeItem(data.Get());
    } catch (const Exception& e) {
      message = e.Message();
    }
    EXPECT_NE(message.find(Utf8ToWide(std::string(name) + ".pwWat' already exists")), WideString::npos)
        << WideToUtf8(message);
    EXPECT_FALSE(project::FindChildItemByName(collection.Get(), Utf8ToWide(name)));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "Linked.pwWat"));
  EXPECT_EQ(test::ReadFileBytes((folder / "Existing.pwWat").string()), existing);
  EXPECT_EQ(test::ReadFileBytes((folder / "Other.pwWat").string()), "not an item file");
  EXPECT_EQ(test::ReadFileBytes((folder / "Copied.pwWat").string()), existing);
}

TEST_F(WebWizard, ACancelledWizardMakesNothingAndLeavesTheFlag) {
  const std::string file = MakeProject({"One"}, {});
  StartHost(true);
  Open(file);
  auto factory = MakeObject<TpwWebCompareCheckpointFactory>(Manager());
  host_->Ui().Queue(uihost::ParseUiActions("click Cancel"));
  VARIANT_BOOL flag = 7;
  ComPtr<IUnknown> code;
  ASSERT_EQ(factory->CreateCheckpoint(nullptr, &flag, code.Put()), S_OK);
  EXPECT_FALSE(code);
  EXPECT_EQ(flag, 7);
  // Next without a page keeps the page with the message, Cancel ends it.
  host_->Ui().Queue(uihost::ParseUiActions("click Next\nclick Cancel"));
  ASSERT_EQ(factory->CreateCheckpointEx(nullptr, nullptr, code.Put()), S_OK);
  EXPECT_FALSE(code);
  EXPECT_TRUE(host_->Ui().Failures().empty());
  auto errors = host_->Settings().FindSetting(wizard::GetCheckpointParamTables().pageObject[0].Key)->Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().message, kPageNotSpecifiedText);
}

// Every page of both wizards as a user sees it (a page picked, the Stores page of a fresh
// project), compared by its pixels.
TEST_F(WebWizard, EveryPageOfBothWizardsLooksAsDesigned) {
  StartHost(true);
  Open(dir_.Utf8File("pictures/P.pwp"));
  MakeTree();
  ShootBothWizards();
}

// The same pages under each user-interface scheme the host can set (0-6): the schemes restyle
// the vendor kinds of the docked editors, and the wizards' standard controls keep their look.
TEST_F(WebWizard, EveryPageOfBothWizardsLooksAsDesignedUnderEachScheme) {
  StartHost(true);
  Open(dir_.Utf8File("schemes/P.pwp"));
  MakeTree();
  for (std::int32_t scheme = 0; scheme <= 6; ++scheme) {
    SCOPED_TRACE("scheme " + std::to_string(scheme));
    ASSERT_EQ(host_->Ui().NotifySchemeChanged(2, host_->Ui().DockingKind(), scheme, 0), S_OK);
    ShootBothWizards();
  }
}

// The innermost shown controls of a page (those a scroll box of whole rows takes as its rows)
// with their spans in the page's client area.
void PageRows(const forms::TWinControl* parent, std::int32_t dy,
              std::vector<std::pair<const forms::TControl*, std::pair<std::int32_t, std::int32_t>>>& rows) {
  for (std::int32_t i = 0; i < parent->ControlCount(); ++i) {
    const forms::TControl* c = parent->Controls(i);
    if (!c->Visible()) continue;
    const auto* w = c->AsWinControl();
    bool inner = false;
    for (std::int32_t j = 0; w && j < w->ControlCount() && !inner; ++j) inner = w->Controls(j)->Visible();
    if (inner) PageRows(w, dy + c->Top(), rows);
    else rows.push_back({c, {dy + c->Top(), dy + c->Top() + c->Height()}});
  }
}

// The accessibility wizard's Stores page, its options scrolled to the last one along every road a
// user takes (the runner's click on it, the wheel, the bar's arrows both ways, its end and pages,
// every thumb position, Tab through the options, Shift+Tab back, the radio button above and back), at
// the designed height and at taller frames (seeded): after every step each row shows whole or
// not at all, what shows is what a full repaint shows, and a control tabbed to is scrolled into
// view whole. The options tabbed through to the last one are compared by their pixels.
TEST_F(WebWizard, TheStoresPageShowsWholeRowsAlongEveryRoadOfScrolling) {
  StartHost(true);
  Open(dir_.Utf8File("roads/P.pwp"));
  MakeTree();
  // A step's check; `focusShows`: the control with the focus shows whole (after keys moved it).
  using Step = std::function<void(const std::string&, bool focusShows)>;
  struct Road {
    const char* name;
    std::function<void(forms::TCustomForm&, forms::TScrollBox&, uihost::UiRunner&, const Step&)> run;
  };
  const char* last = "'Check se&rver-side images'";
  auto scroll = [](forms::TScrollBox& page, WPARAM code) { SendMessageW(page.Handle(), WM_VSCROLL, code, 0); };
  const Road roads[] = {
      {"click the last option",
       [&](auto&, auto&, auto& runner, const Step& check) {
         EXPECT_EQ(runner.Run(uihost::ParseUiActions(std::string("click ") + last)), 0) << runner.Failure();
         check("clicked", false);
       }},
      {"the wheel",
       [](auto&, auto& page, auto&, const Step& check) {
         for (int i = 0; i < 6; ++i) {
           SendMessageW(page.Handle(), WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<std::uint16_t>(-120)) << 16, 0);
           check("wheel " + std::to_string(i), false);
         }
       }},
      {"the bar's arrows",
       [&](auto&, auto& page, auto&, const Step& check) {
         for (int i = 0; i < 8; ++i) scroll(page, SB_LINEDOWN), check("down " + std::to_string(i), false);
         for (int i = 0; i < 8; ++i) scroll(page, SB_LINEUP), check("up " + std::to_string(i), false);
       }},
      {"the bar's end and pages",
       [&](auto&, auto& page, auto&, const Step& check) {
         scroll(page, SB_BOTTOM), check("end", false);
         scroll(page, SB_PAGEUP), check("page up", false);
         scroll(page, SB_PAGEDOWN), check("page down", false);
       }},
      {"the thumb",
       [](auto&, auto& page, auto&, const Step& check) {
         for (int at = 0; at <= 120; ++at) {
           SendMessageW(page.Handle(), WM_VSCROLL, SB_THUMBTRACK | (static_cast<WPARAM>(at) << 16), 0);
           check("thumb at " + std::to_string(at), false);
         }
       }},
      {"Tab through the options and back",
       [&](auto& form, auto&, auto& runner, const Step& check) {
         EXPECT_EQ(
             runner.Run(uihost::ParseUiActions("key 'Check \"&alt\" attribute' '[Tab][Tab][Tab][Tab][Tab][Tab]'")), 0);
         check("six tabs", true);
         EXPECT_EQ(runner.Run(uihost::ParseUiActions("key 'Check m&ultimedia links' '[Tab]'")), 0);
         check("to the last", true);
         EXPECT_EQ(form.ActiveControl()->Name(), u"Check se&rver-side images");
         EXPECT_EQ(runner.Run(uihost::ParseUiActions(
                       std::string("key ") + last +
                       " '+[Tab]+[Tab]+[Tab]+[Tab]+[Tab]+[Tab]+[Tab]+[Tab]+[Tab]+[Tab]+[Tab]+[Tab]'")),
                   0);
         check("back up", true);
       }},
      {"the radio button above and back",
       [&](auto&, auto&, auto& runner, const Step& check) {
         EXPECT_EQ(runner.Run(uihost::ParseUiActions(std::string("click ") + last +
                                                     "\nclick 'Create new item in stores'\n"
                                                     "click " +
                                                     last)),
                   0)
             << runner.Failure();
         check("radios", false);
       }},
  };
  // The frame's stored height, as the other tests find it, comes back whatever happens here.
  const WideString store =
      u"Software\\Probewright\\WizardParameters\\" + Utf8ToWide(GuidToString(kAccessibilityWizardKey));
  struct KeptHeight {
    WideString path;
    std::optional<std::int32_t> was;
    ~KeptHeight() {
      TRegistry reg;
      if (!reg.OpenKey(path, false)) return;
      if (was) reg.WriteInteger(u"ClassicWizardHeight", *was);
      else reg.DeleteValue(u"ClassicWizardHeight");
    }
  } kept{store, {}};
  if (TRegistry reg; reg.OpenKeyReadOnly(store) && reg.ValueExists(u"ClassicWizardHeight"))
    kept.was = reg.ReadInteger(u"ClassicWizardHeight");
  std::optional<std::int32_t> pageAtDesign;
  std::srand(110);
  std::vector<int> heights{442};
  for (int i = 0; i < 5; ++i) heights.push_back(443 + std::rand() % 200);
  for (int height : heights) {
    for (const Road& road : roads) {
      SCOPED_TRACE("height " + std::to_string(height) + ", " + road.name);
      {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(store, true));
        reg.WriteInteger(u"ClassicWizardHeight", height);
      }
      auto data = ComPtr<IpwWebCheckpointData>(CreateAccessibilityWizardData(Manager()).Get());
      auto provider = Provider(TWebWizardKind::Accessibility, data.Get());
      {
        TWizardClock clock;
        ScopedClock use(clock);
        provider->PagePicked(Node(page_.Get()));
      }
      auto frame = wizard::TcvRTDDWizard::Create(Manager(), kAccessibilityWizardKey);
      frame->SetCaption(BString(provider->GetWizardCaption()).Get());
      frame->AddStep(static_cast<IcvRTDDWizardStep*>(provider.Get()));
      host_->Ui().Queue(uihost::ParseUiActions("click Next"));
      const auto runQueued = forms::ModalHooks().Shown;
      bool ran = false;
      forms::ModalHooks().Shown = [&](forms::TCustomForm& form) {
        runQueued(form);  // to the Stores page
        ran = true;
        auto* page = dynamic_cast<forms::TScrollBox*>(forms::FindChildControl(&form, u"PageWindow"));
        ASSERT_TRUE(page);
        ASSERT_TRUE(forms::FindChildControl(&form, u"Check se&rver-side images"));
        if (!pageAtDesign) pageAtDesign = page->Height();
        EXPECT_EQ(page->Height(), *pageAtDesign + height - 442);  // the frame's height reached the page
        auto check = [&](const std::string& step, bool focusShows) {
          SCOPED_TRACE(step);
          uihost::UiRunner::Pump();
          std::vector<std::pair<const forms::TControl*, std::pair<std::int32_t, std::int32_t>>> rows;
          PageRows(page, 0, rows);
          const std::int32_t end = page->ClientRect().bottom;
          for (const auto& [c, span] : rows) {
            const auto [top, bottom] = span;
            EXPECT_TRUE(bottom <= 0 || top >= end || (top >= 0 && bottom <= end))
                << WideToUtf8(c->Name()) << " at " << top << ".." << bottom << " of 0.." << end;
          }
          auto* focused = form.ActiveControl();
          if (focusShows && focused && forms::FindChildControl(page, focused->Name()) == focused) {
            std::int32_t top = 0;
            for (const forms::TControl* at = focused; at != page; at = at->Parent()) top += at->Top();
            EXPECT_TRUE(top >= 0 && top + focused->Height() <= end) << "the focused " << WideToUtf8(focused->Name());
          }
        };
        ManualClock clock(1000);
        uihost::UiRunner runner(form, clock);
        road.run(form, *page, runner, check);
        // What shows is what a full repaint shows.
        const auto shown = CaptureWindow(form.Handle(), false);
        RedrawWindow(form.Handle(), nullptr, 0,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        const auto repainted = CaptureWindow(form.Handle(), false);
        graphics::MatchRules exact;
        EXPECT_TRUE(graphics::CompareBitmaps(shown, repainted, exact, false).equal);
        if (height == 442 && std::string(road.name) == "Tab through the options and back") {
          EXPECT_EQ(runner.Run(uihost::ParseUiActions(std::string("key 'Check \"&alt\" attribute' "
                                                                  "'[Tab][Tab][Tab][Tab][Tab][Tab][Tab][Tab][Tab]'"))),
                    0);
          check("tabbed to the last option", true);
          pw::testing::CheckGolden(runner.Picture(), "tests/checkpoints/golden", "wizard_acc_stores_tabbed.png");
        }
        form.SetModalResult(forms::mrCancel);
      };
      VARIANT_BOOL finished = VARIANT_TRUE;
      EXPECT_EQ(frame->Execute(&finished), S_OK);
      forms::ModalHooks().Shown = runQueued;
      EXPECT_TRUE(ran);
      frame->Dispose();
      for (auto& p : providers_) p->Dispose();
      providers_.clear();
    }
  }
}

TEST(WebPagePicker, HidesTheHostTheWizardOrItsForm) {
  EXPECT_EQ(PickerHideStep(true, true), TPickerHideStep::MinimizeHost);
  EXPECT_EQ(PickerHideStep(true, false), TPickerHideStep::MinimizeHost);
  EXPECT_EQ(PickerHideStep(false, true), TPickerHideStep::HideWizard);
  EXPECT_EQ(PickerHideStep(false, false), TPickerHideStep::HideForm);
  EXPECT_FALSE(IsWindowMinimized(0));
}

TEST_F(WebWizard, ThePickerReportsThePageOrFrameAndRestoresWhateverHappens) {
  StartHost(false);
  Open(dir_.Utf8File("picker/P.pwp"));
  MakeTree();
  forms::TForm form(nullptr);
  TpwWebPagePicker picker(nullptr, Manager(), nullptr);
  picker.SetParent(&form);
  ComPtr<host::TSysNode> picked;
  bool raise = false;
  picker.SetPicker([&](IcvBaseManager*) -> ComPtr<IpwSysNode> {
    if (raise) throw std::runtime_error("the pick failed");
    return picked ? ComPtr<IpwSysNode>(Node(picked.Get())) : nullptr;
  });
  std::vector<IpwSysNode*> reported;
  picker.OnPicked = [&](IpwSysNode* n) { reported.push_back(n); };
  struct Case {
    host::TSysNode* picked;
    IpwSysNode* page;  // nil: the message
  } cases[] = {{button_.Get(), Node(page_.Get())}, {link_.Get(), Node(frame_.Get())}, {page_.Get(), Node(page_.Get())},
               {archived_.Get(), nullptr},         {desktop_.Get(), nullptr},         {nullptr, nullptr}};
  for (const auto& c : cases) {
    reported.clear();
    picked = c.picked;
    const std::size_t messages = host_->Messenger().Messages().size();
    const std::size_t calls = host_->Ui().Calls().size();
    picker.Pick();
    if (c.page) {
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_EQ(reported[0], c.page);
      EXPECT_EQ(host_->Messenger().Messages().size(), messages);
    } else {
      EXPECT_TRUE(reported.empty());
      ASSERT_EQ(host_->Messenger().Messages().size(), messages + 1);
      EXPECT_EQ(host_->Messenger().Messages().back().text,
                u"The selected object is not a web page or a web page element.\r\n\r\n"
                u"Please use the Finder tool to select the desired web page or its element.");
    }
    // The host was shown: minimized, then restored.
    EXPECT_TRUE(picker.HostWasShown());
    auto all = host_->Ui().Calls();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(calls), all.end()),
              (std::vector<std::string>{"minimize", "restore", "before pick"}));
    EXPECT_TRUE(picker.Finder()->Visible());
  }
  // A pick that raises still restores the host and the finder.
  raise = true;
  const std::size_t calls = host_->Ui().Calls().size();
  EXPECT_THROW(picker.Pick(), std::runtime_error);
  EXPECT_EQ(host_->Ui().Calls().size(), calls + 3);
  EXPECT_TRUE(picker.Finder()->Visible());
  EXPECT_EQ(forms::Screen().Cursor(), 0);
  // With the host already minimized, the form is hidden and shown again and brought to the front.
  raise = false;
  picked = page_;
  auto main = GetHostService<IcvMainWindowService>(Manager(), services::kMainWindow);
  ASSERT_EQ(main->Minimize(), S_OK);
  const std::size_t fronts = host_->Windows().FrontWindows().size();
  picker.Pick();
  EXPECT_FALSE(picker.HostWasShown());
  EXPECT_EQ(host_->Windows().FrontWindows().size(), fronts + 1);
}

// A wizard frame that records its visibility.
class TRecordingWizard final : public Implements<ComObject, IcvRTDDWizardEx> {
 public:
  HRESULT GetDisposableName(BSTR*) override { return E_NOTIMPL; }
  HRESULT Dispose() override { return S_OK; }
  HRESULT AddStep(IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetData(IUnknown**) override { return E_NOTIMPL; }
  HRESULT SetData(IUnknown*) override { return E_NOTIMPL; }
  HRESULT Execute(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetController(IcvRTDDWizardController**) override { return E_NOTIMPL; }
  HRESULT GetCaption(BSTR*) override { return E_NOTIMPL; }
  HRESULT SetCaption(BSTR) override { return E_NOTIMPL; }
  HRESULT GetWidth(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT SetWidth(std::int32_t) override { return E_NOTIMPL; }
  HRESULT GetHeight(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT SetHeight(std::int32_t) override { return E_NOTIMPL; }
  HRESULT GetWindowHandle(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT SetVisible(VARIANT_BOOL visible) override {
    shown.push_back(visible != 0);
    return S_OK;
  }
  HRESULT GetVisible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  std::vector<bool> shown;
};

TEST_F(WebWizard, AMinimizedHostHidesTheWizardAShortDragPicksNothingAndAQuickSecondPressPicks) {
  StartHost(false);
  Open(dir_.Utf8File("drag/P.pwp"));
  MakeTree();
  auto main = GetHostService<IcvMainWindowService>(Manager(), services::kMainWindow);
  std::int32_t handle = 0;
  ASSERT_EQ(main->GetMainWindow(&handle), S_OK);
  EXPECT_FALSE(IsWindowMinimized(static_cast<HWND>(static_cast<std::uint32_t>(handle))));
  ASSERT_EQ(main->Minimize(), S_OK);
  EXPECT_TRUE(IsWindowMinimized(static_cast<HWND>(static_cast<std::uint32_t>(handle))));
  auto wizard = MakeObject<TRecordingWizard>();
  forms::TForm form(nullptr);
  auto owned = std::make_unique<TpwWebPagePicker>(nullptr, Manager(), wizard.Get());
  TpwWebPagePicker& picker = *owned;
  picker.SetParent(&form);
  picker.SetBounds(0, 0, 60, 60);
  // The picker goes before its form, out of the form first.
  struct Drop {
    std::unique_ptr<TpwWebPagePicker>& picker;
    ~Drop() {
      picker->SetParent(nullptr);
      picker.reset();
    }
  } drop{owned};
  int picks = 0;
  picker.SetPicker([&](IcvBaseManager*) -> ComPtr<IpwSysNode> {
    ++picks;
    return ComPtr<IpwSysNode>(Node(page_.Get()));
  });
  std::vector<IpwSysNode*> reported;
  picker.OnPicked = [&](IpwSysNode* n) { reported.push_back(n); };
  TFinderButton& finder = *picker.Finder();
  auto send = [&](unsigned message, std::int32_t x, std::int32_t y) {
    LPARAM l =
        static_cast<LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF));
    LRESULT r = 0;
    finder.WndProc(message, message == WM_MOUSEMOVE ? 1 : 0, l, r);
  };
  // Released within 5 pixels of the finder: no pick.
  send(WM_LBUTTONDOWN, 16, 16);
  send(WM_MOUSEMOVE, finder.Width() + 4, -5);
  send(WM_MOUSEMOVE, -5, finder.Height() + 4);
  send(WM_LBUTTONUP, -5, finder.Height() + 4);
  EXPECT_EQ(picks, 0);
  // Out of the enlarged rectangle: the pick, with the wizard hidden and shown again (the host stays
  // minimized) and its form brought to the front.
  const std::size_t fronts = host_->Windows().FrontWindows().size();
  const std::size_t calls = host_->Ui().Calls().size();
  send(WM_LBUTTONDOWN, 16, 16);
  send(WM_MOUSEMOVE, finder.Width() + 5, 16);
  EXPECT_EQ(picks, 1);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], Node(page_.Get()));
  EXPECT_FALSE(picker.HostWasShown());
  EXPECT_EQ(wizard->shown, (std::vector<bool>{false, true}));
  EXPECT_EQ(host_->Ui().Calls().size(), calls);  // neither minimized nor restored
  ASSERT_EQ(host_->Windows().FrontWindows().size(), fronts + 1);
  EXPECT_EQ(host_->Windows().FrontWindows().back(), static_cast<std::int32_t>(GetAncestorRoot(form.Handle())));
  // A press right after the last one comes as a double click: a press all the same, the next pick.
  send(WM_LBUTTONDBLCLK, 16, 16);
  send(WM_MOUSEMOVE, finder.Width() + 5, 16);
  EXPECT_EQ(picks, 2);
  EXPECT_EQ(reported.size(), 2u);
}

// An element that records the order of what is written into it.
class TWrittenElement final : public Implements<ComObject, IpwProjectNode, IpwWebAccessibilityItem, IpwWebCmpItemData> {
 public:
  HRESULT GetKey(GUID* key) override { return *key = GUID_NULL, S_OK; }
  HRESULT GetName(BSTR* name) override { return *name = SysAllocString(u"Written"), S_OK; }
  HRESULT SetName(BSTR) override { return E_NOTIMPL; }
  HRESULT GetTypeKey(GUID* type) override { return *type = kWebComparisonType, S_OK; }
  HRESULT GetAttribute(std::int32_t, VARIANT*) override { return E_NOTIMPL; }
  HRESULT SetAttribute(std::int32_t, const VARIANT&) override { return E_NOTIMPL; }
  HRESULT GetGuidAttribute(std::int32_t, GUID*) override { return E_NOTIMPL; }
  HRESULT SetGuidAttribute(std::int32_t, const GUID&) override { return E_NOTIMPL; }
  HRESULT GetParent(IpwProjectNode** parent) override { return *parent = nullptr, S_OK; }
  HRESULT GetChildren(IpwProjectNodeIterator** children) override { return *children = nullptr, S_OK; }
  HRESULT HasTests(VARIANT_BOOL* result) override { return *result = VARIANT_FALSE, S_OK; }
  HRESULT GetTestContext(IUnknown** context) override { return *context = nullptr, S_OK; }
  HRESULT GetTests(IpwTestIterator** tests) override { return *tests = nullptr, S_OK; }
  void SetPageMoniker(BSTR v) override { log.push_back(u"page " + WideString(BstrView(v))); }
  void GetPageMoniker(BSTR* v) override { *v = SysAllocString(u""); }
  void ClearTasks() override { log.push_back(u"clear"); }
  VARIANT_BOOL HasTask(const GUID&) override { return VARIANT_FALSE; }
  void AddTask(const GUID& t) override { log.push_back(u"add " + GuidToWideString(t)); }
  void RemoveTask(const GUID&) override {}
  void SetMode(std::int32_t v) override { log.push_back(u"mode " + IntToWide(v)); }
  std::int32_t GetMode() override { return 0; }
  void SetHTML(BSTR v) override { log.push_back(u"html " + WideString(BstrView(v))); }
  void GetHTML(BSTR* v) override { *v = SysAllocString(u""); }
  void SetRawRetrieval(VARIANT_BOOL v) override { log.push_back(v ? u"raw true" : u"raw false"); }
  VARIANT_BOOL GetRawRetrieval() override { return VARIANT_FALSE; }
  void GetSourcePage(BSTR* v) override { *v = SysAllocString(u""); }
  void SetSourcePage(BSTR v) override { log.push_back(u"source " + WideString(BstrView(v))); }
  std::vector<WideString> log;
};

TEST(WebWizardData, IsWrittenIntoTheElementInOrder) {
  host::TestHostOptions o;
  o.interactive = false;
  host::TestHost host(o);
  auto page = host::ParseCallStatement(u"a(Sys.Page)");
  ComPtr<IcvSyntaxElement> pageObject;
  ASSERT_TRUE(GetCallArgument(page.Get(), 0, pageObject));
  auto cmp = MakeObject<TpwWebComparisonCheckpointWizardData>(host.Manager(), nullptr);
  cmp->SetPageObject(pageObject.Get());
  cmp->SetMode(20);
  cmp->SetPageText(BString(u"<p>").Get());
  cmp->SetRawRetrieval(VARIANT_TRUE);
  auto element = MakeObject<TWrittenElement>();
  WriteWizardData(cmp.Get(), static_cast<IpwProjectNode*>(element.Get()));
  EXPECT_EQ(element->log, (std::vector<WideString>{u"mode 20", u"html <p>", u"raw true", u"source Sys.Page"}));
  auto acc = MakeObject<TpwWebAccessiblityCheckpointWizardData>(host.Manager(), nullptr);
  acc->SetPageObject(pageObject.Get());
  for (std::int32_t i = 0; i < 10; ++i) acc->SetFlag(i, i == 3 || i == 7 ? VARIANT_TRUE : VARIANT_FALSE);
  element->log.clear();
  WriteWizardData(acc.Get(), static_cast<IpwProjectNode*>(element.Get()));
  EXPECT_EQ(element->log, (std::vector<WideString>{u"page Sys.Page", u"clear",
                                                   u"add " + GuidToWideString(kAccessibilityChecks[3].key),
                                                   u"add " + GuidToWideString(kAccessibilityChecks[7].key)}));
}

TEST_F(WebWizard, TheWizardSideOfTheFactoriesMakesDataProvidersAndItems) {
  const std::string file = MakeProject({"Old"}, {});
  StartHost(false);
  Open(file);
  for (std::int32_t index : {0, 1}) {
    auto made = CreateWebCheckpointFactory(Manager(), index);
    auto side = QueryAs<IpwWebCheckpointWizardFactory>(made.Get());
    ASSERT_TRUE(side);
    EXPECT_EQ(side->Operation4(), S_OK);
    ComPtr<IUnknown> data;
    ASSERT_EQ(side->CreateWizardData(nullptr, data.Put()), S_OK);
    EXPECT_EQ(QueryAs<IpwWebAccessibilityWizardData>(data.Get()) != nullptr, index == 0);
    EXPECT_EQ(QueryAs<IpwWebComparisonCheckpointWizardData>(data.Get()) != nullptr, index == 1);
    ComPtr<IUnknown> provider;
    ASSERT_EQ(side->CreateStepProvider(nullptr, data.Get(), provider.Put()), S_OK);
    EXPECT_TRUE(QueryAs<IcvRTDDWizardStep>(provider.Get()));
    // The other kind's data is refused.
    ComPtr<IUnknown> other, none;
    ASSERT_EQ(CastHostObject<IpwWebCheckpointWizardFactory>(CreateWebCheckpointFactory(Manager(), 1 - index).Get())
                  ->CreateWizardData(nullptr, other.Put()),
              S_OK);
    EXPECT_NE(side->CreateStepProvider(nullptr, other.Get(), none.Put()), S_OK);
    EXPECT_NE(side->CreateItem(other.Get(), none.Put()), S_OK);
    // An existing element is reused by name.
    auto web = QueryAs<IpwWebCheckpointData>(data.Get());
    web->SetUseExisting(VARIANT_TRUE);
    web->SetElementName(BString(u"Old").Get());
    ComPtr<IUnknown> code;
    ASSERT_EQ(side->CreateItem(data.Get(), code.Put()), S_OK);
    ASSERT_TRUE(code);
    EXPECT_TRUE(QueryAs<IpwCheckpointCode>(code.Get()));
  }
}

}  // namespace
}  // namespace pw::checkpoints
