// `pwhost forms sample`: exit codes, the tree, golden pictures of every scheme 0-6 (compared
// at colour tolerance 16 and at most 0.2 % of the pixels; PW_UPDATE_GOLDENS=1 rewrites them and
// fails, `pwhost forms sample --scheme N --png tests/checkpoints_ui/golden/forms_schemeN.png`
// makes the same picture), schemes that differ visibly and a control tagged 9999 that keeps its
// look through every scheme.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "checkpoints/ui/sample/forms_sample.h"
#include "checkpoints/ui/ui_settings_manager.h"
#include "graphics/compare.h"
#include "graphics/png.h"
#include "host/test_host.h"
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/forms_command.h"
#include "platform/rtl/strings.h"
#include "platform/ui/forms/controls.h"
#include "tests/support/form_layout.h"
#include "tests/support/golden.h"
#include "tests/support/build_paths.h"

namespace pw::uihost {
namespace {

struct CommandRun {
  int code;
  std::string text;
};

CommandRun RunForms(std::vector<std::string> args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CommandRun r{host::RunPwhostCommand("forms", args, out, err), {}};
  for (std::FILE* f : {out, err}) {
    std::rewind(f);
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) r.text.append(buffer, n);
    std::fclose(f);
  }
  return r;
}

graphics::Bitmap ReadPicture(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return graphics::ReadPng(bytes);
}

graphics::Bitmap SchemePicture(std::int32_t scheme) {
  const std::string png = ::testing::TempDir() + "pw_forms_" + std::to_string(scheme) + ".png";
  const CommandRun r = RunForms({"sample", "--scheme", std::to_string(scheme), "--png", png});
  EXPECT_EQ(r.code, 0) << r.text;
  auto picture = ReadPicture(png);
  std::remove(png.c_str());
  return picture;
}

TEST(FormsSampleCommandTest, ExitCodesAndTheTree) {
  const std::string png = ::testing::TempDir() + "pw_forms_sample.png";
  struct Case {
    std::vector<std::string> args;
    int code;
    bool picture;
    const char* says;
  } cases[] = {
      {{"sample", "--do", "select BrowserCombo Firefox", "--do", "click VendorButton", "--png", png},
       0,
       true,
       "text\tStatusLabel\tDetails of Firefox\n"},
      {{"sample", "--do", "tab Pages Cells", "--do", "cell Grid1 1 1 home", "--png", png},
       0,
       true,
       "text\tStatusLabel\tCell 1,1: home\n"},
      {{"sample", "--do", "type DateEdit 1a2b31122026"}, 0, false, "text\tDateEdit\t12-31-1220\n"},
      {{"sample", "--do", "answer no", "--do", "click OkButton"}, 0, false, "Confirmation: Store the checkpoint?\n"},
      {{"sample", "--do", "answer no", "--do", "click OkButton"}, 0, false, "text\tStatusLabel\tNot stored\n"},
      {{"sample", "--do", "click OkButton"}, 0, false, "text\tStatusLabel\tNo answer: Store the checkpoint?\n"},
      {{"sample"}, 0, false, "FixedLookEdit\tTcxTextEdit\t90,182,120,21\tvisible,enabled,tag=9999\n"},
      {{"sample"}, 0, false, "ReadOnlyEdit\tTEdit\t90,60,120,21\tvisible,enabled,read-only\n"},
      {{"sample", "--do", "expect StoreCheck Checked false", "--png", png}, 1, true, "expected \"false\""},
      {{"sample", "--do", "type ReadOnlyEdit x", "--do", "expect ReadOnlyEdit Text 'fixed text'"}, 0, false, ""},
      {{"sample", "--do", "tab Pages Nowhere"}, 1, false, "no tab \"Nowhere\""},
      {{"sample", "--do", "click OkButton", "--do", "cell Grid1 x 1 v", "--png", png}, 2, false, "line 1, column 12"},
      {{"sample", "--scheme", "7"}, 2, false, "--scheme takes a whole number from 0 to 6, not \"7\""},
      {{"sample", "--scheme", "4294967297"}, 2, false, "--scheme takes a whole number from 0 to 6"},
      {{"sample", "--then-scheme", "-1"}, 2, false, "--then-scheme"},
      {{"sample", "--font", "Verdana"}, 2, false, "--font takes NAME:SIZE (or NAME,SIZE), a size from 1 to 72"},
      {{"sample", "--font", "Verdana,0"}, 2, false, "--font takes NAME:SIZE (or NAME,SIZE), a size from 1 to 72"},
      {{"sample", "--font", "Verdana:73"}, 2, false, "--font takes NAME:SIZE (or NAME,SIZE), a size from 1 to 72"},
      {{"sample", "--bogus"}, 2, false, "pwhost forms sample: unknown option \"--bogus\"\nusage: pwhost forms sample"},
      {{"other"}, 2, false, "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] + " " + c.args.back() : c.args[0]);
    std::remove(png.c_str());
    const CommandRun r = RunForms(c.args);
    EXPECT_EQ(r.code, c.code) << r.text;
    EXPECT_NE(r.text.find(c.says), std::string::npos) << r.text;
    EXPECT_EQ(std::ifstream(png).good(), c.picture);
  }
  std::remove(png.c_str());
}

// `--do ACTION` and `--ui FILE` are read as every command that runs UI actions reads them: the
// actions of both in order, a text or a file that does not parse refused with exit 2 and the
// reader's words after the command's name.
TEST(FormsSampleCommandTest, ActionArgumentsAsEveryCommandReadsThem) {
  const std::string good = ::testing::TempDir() + "pw_forms_good.ui";
  const std::string bad = ::testing::TempDir() + "pw_forms_bad.ui";
  std::ofstream(good) << "select BrowserCombo Firefox\n";
  std::ofstream(bad) << "click OkButton\ncell Grid1 x 1 v\n";
  const std::string missing = ::testing::TempDir() + "pw_forms_missing.ui";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"sample", "--ui", good, "--do", "click VendorButton"}, 0, "text\tStatusLabel\tDetails of Firefox\n"},
      {{"sample", "--ui", bad}, 2, "pwhost forms sample: " + bad + ": line 2, column 12: "},
      {{"sample", "--ui", missing}, 2, "pwhost forms sample: cannot read " + missing + ": No such file or directory\n"},
      {{"sample", "--do", "cell Grid1 x 1 v"}, 2, "pwhost forms sample: --do 1: line 1, column 12: "},
      {{"sample", "--ui"}, 2, "pwhost forms sample: --ui needs its value FILE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CommandRun r = RunForms(c.args);
    EXPECT_EQ(r.code, c.code) << r.text;
    EXPECT_NE(r.text.find(c.says), std::string::npos) << r.text;
  }
  std::remove(good.c_str());
  std::remove(bad.c_str());
}

TEST(FormsSampleCommandTest, FontAndALaterScheme) {
  // The host's font (flag 4) reaches the texts: another picture than the scheme's own font.
  const std::string png = ::testing::TempDir() + "pw_forms_then.png";
  ASSERT_EQ(RunForms({"sample", "--font", "Courier New,11", "--png", png}).code, 0);
  const auto fonted = ReadPicture(png);
  graphics::MatchRules exact;
  EXPECT_FALSE(graphics::CompareBitmaps(fonted, SchemePicture(0), exact, false).equal);
  // A later notice with flag 2 gives the new scheme's picture.
  ASSERT_EQ(RunForms({"sample", "--scheme", "0", "--then-scheme", "4", "--png", png}).code, 0);
  const auto then = ReadPicture(png);
  std::remove(png.c_str());
  const auto direct = SchemePicture(4);
  graphics::MatchRules rules;
  EXPECT_TRUE(graphics::CompareBitmaps(then, direct, rules, false).equal);
}

TEST(FormsSampleCommandTest, SchemesDifferAndATaggedControlKeepsItsLook) {
  std::vector<graphics::Bitmap> pictures;
  for (std::int32_t s = 0; s <= 6; ++s) pictures.push_back(SchemePicture(s));
  const std::int32_t x0 = 1 + 90, y0 = 1 + forms::TCustomForm::kCaptionHeight + 182;  // FixedLookEdit
  for (std::size_t a = 0; a < pictures.size(); ++a) {
    for (std::size_t b = a + 1; b < pictures.size(); ++b) {
      SCOPED_TRACE(std::to_string(a) + " against " + std::to_string(b));
      if (a == 5 || b == 5) continue;  // 5 is no scheme: the construction state
      int differ = 0;
      for (std::int32_t y = 0; y < pictures[a].height(); ++y)
        for (std::int32_t x = 0; x < pictures[a].width(); ++x)
          differ += pictures[a].GetPixel(x, y) != pictures[b].GetPixel(x, y);
      EXPECT_GT(differ, 200);
    }
  }
  for (std::size_t s = 1; s < pictures.size(); ++s)
    for (std::int32_t y = 0; y < 21; ++y)
      for (std::int32_t x = 0; x < 120; ++x)
        ASSERT_EQ(pictures[s].GetPixel(x0 + x, y0 + y), pictures[0].GetPixel(x0 + x, y0 + y))
            << "scheme " << s << " at " << x << "," << y;
}

// Per control, a face and a border pixel (client coordinates) that two schemes paint apart.
TEST(FormsSampleCommandTest, EachControlsFaceOrBorderFollowsTheScheme) {
  const auto standard = SchemePicture(0), office = SchemePicture(4);
  struct Probe {
    const char* what;
    std::int32_t x, y;
    bool differ;
  } probes[] = {
      {"bar face", 300, 13, true},
      {"dock panel caption", 380, 38, true},
      {"dock panel frame", 250, 80, true},
      {"vendor edit border", 90, 166, true},
      {"vendor button face", 471, 356, true},
      {"vendor button border", 434, 356, true},
      {"container border", 8, 260, true},
      {"active tab face", 262, 300, true},
      {"kept edit border", 90, 192, false},
      {"kept edit face", 150, 186, false},
      {"plain button face", 300, 350, false},
  };
  const std::int32_t cx = 1, cy = 1 + forms::TCustomForm::kCaptionHeight;
  for (const auto& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(standard.GetPixel(cx + p.x, cy + p.y) != office.GetPixel(cx + p.x, cy + p.y), p.differ)
        << std::hex << standard.GetPixel(cx + p.x, cy + p.y) << " " << office.GetPixel(cx + p.x, cy + p.y);
  }
}

// The controls' bounds of a printed tree ("name\tclass\tleft,top,width,height\t...").
std::map<std::string, RECT> TreeBounds(const std::string& tree) {
  std::map<std::string, RECT> bounds;
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name, cls, box;
    std::getline(fields, name, '\t');
    std::getline(fields, cls, '\t');
    std::getline(fields, box, '\t');
    std::int32_t l, t, w, h;
    if (name == "text" || std::sscanf(box.c_str(), "%d,%d,%d,%d", &l, &t, &w, &h) != 4) continue;
    bounds[name] = {l, t, l + w, t + h};
  }
  return bounds;
}

// Every control's bounds under a form (the form's own too), by name.
std::map<std::u16string, RECT> AllBounds(forms::TWinControl& root) {
  std::map<std::u16string, RECT> all;
  std::vector<forms::TWinControl*> stack{&root};
  while (!stack.empty()) {
    forms::TWinControl* at = stack.back();
    stack.pop_back();
    all[at->Name()] = at->BoundsRect();
    for (std::int32_t i = 0; i < at->ControlCount(); ++i) {
      all[at->Controls(i)->Name()] = at->Controls(i)->BoundsRect();
      if (auto* w = at->Controls(i)->AsWinControl()) stack.push_back(w);
    }
  }
  return all;
}

// At 14 points the form lays itself out from its controls: the fields, the combo box and the
// check boxes are as high as the font's line needs, the combo box as wide as its longest item,
// each check box as wide as its caption; the rows of the group do not overlap and stay inside
// the group; the group, the check list, the objects panel, the pages and the buttons' panel do
// not overlap and stay inside the form; the lists show all their rows. Labels keep their size
// (a scheme gives them its face, not its size). The picture matches its golden.
TEST(FormsSampleCommandTest, AtALargerFontTheFormLaysItselfOutFromItsControls) {
  const std::string png = ::testing::TempDir() + "pw_forms_font14.png";
  const CommandRun r = RunForms({"sample", "--font", "DejaVu Sans,14", "--png", png});
  ASSERT_EQ(r.code, 0) << r.text;
  const auto picture = ReadPicture(png);
  std::remove(png.c_str());
  auto b = TreeBounds(r.text);
  ASSERT_EQ(b.count("FormsSample"), 1u) << r.text;
  forms::TFont font;
  font.SetName(u"DejaVu Sans");
  font.SetSize(14);
  const std::int32_t line = forms::MeasureText(font, u"X").cy;
  auto width = [&](const char16_t* text) { return forms::MeasureText(font, text).cx; };
  auto inside = [](const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
  };
  auto overlap = [](const RECT& a, const RECT& c) {
    return a.left < c.right && c.left < a.right && a.top < c.bottom && c.top < a.bottom;
  };
  for (const char* field : {"DateEdit", "ReadOnlyEdit", "BrowserCombo", "VendorEdit"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(b[field].Height(), line + 8);
  }
  EXPECT_EQ(b["FixedLookEdit"].Height(), 21);  // kept out of the scheme: the design font
  EXPECT_GE(b["BrowserCombo"].Width(), width(u"Chromium") + 26);
  EXPECT_GE(b["StoreCheck"].Width(), 19 + width(u"Store the page"));
  EXPECT_GE(b["ImagesCheck"].Width(), 19 + width(u"Images"));
  for (const char* label : {"DateLabel", "ReadOnlyLabel", "BrowserLabel", "VendorLabel", "StatusLabel"})
    EXPECT_EQ(b[label].Height(), 16) << label;
  const char* rows[] = {"DateLabel",    "DateEdit",   "ReadOnlyLabel", "ReadOnlyEdit", "BrowserLabel", "BrowserCombo",
                        "FinderButton", "StoreCheck", "ImagesCheck",   "VendorLabel",  "VendorEdit",   "FixedLookEdit"};
  RECT group = b["Bevel1"];
  group = {group.left + 2, group.top + 2, group.right - 2, group.bottom - 2};  // inside its frame
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_TRUE(inside(b[rows[i]], group)) << rows[i];
    for (std::size_t j = i + 1; j < std::size(rows); ++j)
      EXPECT_FALSE(overlap(b[rows[i]], b[rows[j]])) << rows[i] << " and " << rows[j];
  }
  const RECT form = b["FormsSample"];
  forms::TFont bold;
  bold.Assign(&font);
  bold.SetStyle(forms::fsBold);
  const std::int32_t caption = std::max(forms::TCustomForm::kCaptionHeight, forms::MeasureText(bold, u"X").cy + 4);
  const RECT client{0, 0, form.Width() - 2, form.Height() - 2 - caption};
  const char* blocks[] = {"Bar1", "Bevel1", "Container1", "DockPanel1", "Pages", "ButtonPanel"};
  for (std::size_t i = 0; i < std::size(blocks); ++i) {
    EXPECT_TRUE(inside(b[blocks[i]], client)) << blocks[i];
    for (std::size_t j = i + 1; j < std::size(blocks); ++j)
      EXPECT_FALSE(overlap(b[blocks[i]], b[blocks[j]])) << blocks[i] << " and " << blocks[j];
  }
  EXPECT_GE(b["ObjectsList"].Height(), 3 * (line + 3) + 4);
  EXPECT_GE(b["ChecksList"].Height(), 4 * (line + 3) + 4);
  EXPECT_TRUE(inside(b["ObjectsList"], {0, 0, b["DockPanel1"].Width(), b["DockPanel1"].Height()}));
  ::pw::testing::CheckGolden(picture, "tests/checkpoints_ui/golden", "forms_font14.png");
}

// The host's font notices one after another: at 14 points the form grows, and the design font
// gives every control its designed place and size back.
TEST(FormsSampleCommandTest, TheDesignFontGivesTheDesignBack) {
  ManualClock clock(1000);
  host::TestHostOptions options;
  options.clock = &clock;
  host::TestHost host(options);
  auto form = MakeFormsSampleForm();
  form->Show();
  checkpoints::AcquireUISettingsManager(host.Manager());
  checkpoints::GetUISettingsManager()->RegisterForm(form.get());
  auto bounds = [&] { return AllBounds(*form); };
  auto notify = [&](const char16_t* face, std::int32_t points) {
    LOGFONTW lf;
    lf.faceName = face;
    lf.points = points;
    HFONT font = CreateFontIndirectW(lf);
    EXPECT_EQ(host.Ui().NotifySchemeChanged(4, 0, 0, static_cast<std::int32_t>(font)), S_OK);
    return font;
  };
  ASSERT_EQ(host.Ui().NotifySchemeChanged(2, 0, 0, 0), S_OK);
  const auto design = bounds();
  EXPECT_EQ(design.at(u"FormsSample").right - design.at(u"FormsSample").left, 520);
  EXPECT_EQ(design.at(u"DateEdit").bottom - design.at(u"DateEdit").top, 21);
  HFONT large = notify(u"DejaVu Sans", 14);
  const auto grown = bounds();
  EXPECT_GT(grown.at(u"FormsSample").bottom, design.at(u"FormsSample").bottom);
  EXPECT_GT(grown.at(u"DateEdit").bottom - grown.at(u"DateEdit").top, 21);
  EXPECT_GT(grown.at(u"BrowserCombo").right, design.at(u"BrowserCombo").right);
  HFONT back = notify(u"Tahoma", 8);
  const auto again = bounds();
  for (const auto& [name, r] : design) {
    SCOPED_TRACE(WideToUtf8(name));
    EXPECT_EQ(again.at(name), r);
  }
  checkpoints::ReleaseUISettingsManager();
  form.reset();
  DeleteObject(large);
  DeleteObject(back);
}

// The host's font at every size the option takes (1-72, in a seeded order), each with a scheme
// and a face drawn too: after each notice the form has laid itself out again, and no shown control
// cuts its text, covers another or reaches out of its parent (the form grows to hold it all); the
// lists show all their rows. Laid out without painting. A fresh form at the last font is laid out
// as the one that went through them all.
TEST(FormsSampleCommandTest, AtEveryFontSizeAndSchemeNoTextIsCutAndNoControlCoversAnother) {
  std::mt19937 random(119);
  std::vector<std::int32_t> sizes(72);
  for (std::int32_t i = 0; i < 72; ++i) sizes[static_cast<std::size_t>(i)] = i + 1;
  std::shuffle(sizes.begin(), sizes.end(), random);
  const char16_t* faces[] = {u"DejaVu Sans", u"DejaVu Serif", u"DejaVu Sans Mono", u"Tahoma"};
  const std::int32_t schemes[] = {0, 1, 2, 3, 4, 6};
  ManualClock clock(1000);
  host::TestHostOptions options;
  options.clock = &clock;
  host::TestHost host(options);
  checkpoints::AcquireUISettingsManager(host.Manager());
  // The host's font and scheme told to the registered forms.
  auto notify = [&](const char16_t* face, std::int32_t points, std::int32_t scheme) {
    LOGFONTW lf;
    lf.faceName = face;
    lf.points = points;
    HFONT font = CreateFontIndirectW(lf);
    EXPECT_EQ(host.Ui().NotifySchemeChanged(6, 0, scheme, static_cast<std::int32_t>(font)), S_OK);
    DeleteObject(font);
  };
  auto laidOut = [&](const char16_t* face, std::int32_t points, std::int32_t scheme) {
    auto form = MakeFormsSampleForm();
    form->Show();
    checkpoints::GetUISettingsManager()->RegisterForm(form.get());
    notify(face, points, scheme);
    return form;
  };
  auto form = laidOut(u"Tahoma", 8, 0);
  const char16_t* face = u"Tahoma";
  std::int32_t scheme = 0, faults = 0;
  sizes.insert(sizes.begin(), 8);  // first the design font the form starts with
  for (std::size_t step = 0; step < sizes.size(); ++step) {
    const std::int32_t points = sizes[step];
    if (step > 0) {
      face = faces[random() % std::size(faces)];
      scheme = schemes[random() % std::size(schemes)];
      notify(face, points, scheme);
    }
    const std::string what = WideToUtf8(face) + "," + std::to_string(points) + " scheme " + std::to_string(scheme);
    std::vector<std::string> found = ::pw::testing::CutTexts(*form);
    for (std::string& covered : ::pw::testing::CoveredControls(*form)) found.push_back(std::move(covered));
    for (const char* name : {"ObjectsList", "PageList", "ChecksList"}) {
      auto* list = static_cast<forms::TListBox*>(forms::FindChildControl(form.get(), Utf8ToWide(name)));
      const auto rows = static_cast<std::int32_t>(list->Items().size());
      if (list->ClientRect().Height() < rows * list->ItemHeight())
        found.push_back(std::string(name) + " shows less than its " + std::to_string(rows) + " rows");
    }
    for (const std::string& fault : found) ADD_FAILURE() << what << ": " << fault;
    faults += static_cast<std::int32_t>(found.size());
    if (faults > 40) break;  // the first steps tell enough
  }
  auto fresh = laidOut(face, sizes.back(), scheme);
  if (faults == 0) EXPECT_EQ(AllBounds(*fresh), AllBounds(*form));
  fresh.reset();
  form.reset();
  checkpoints::ReleaseUISettingsManager();
}

TEST(FormsSampleCommandTest, PicturesMatchTheirGoldens) {
  for (std::int32_t s : {0, 1, 2, 3, 4, 5, 6}) {
    const std::string name = "forms_scheme" + std::to_string(s) + ".png";
    SCOPED_TRACE(name);
    const auto picture = SchemePicture(s);
    const std::string path = test::SourceDir() + "/tests/checkpoints_ui/golden/" + name;
    const char* update = std::getenv("PW_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
      const auto bytes = graphics::WritePng(picture, 9);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      ADD_FAILURE() << "rewrote " << path << ": look at it, then run without PW_UPDATE_GOLDENS";
      continue;
    }
    ASSERT_TRUE(std::ifstream(path).good()) << "no golden " << path << " (PW_UPDATE_GOLDENS=1 writes it)";
    const auto golden = ReadPicture(path);
    graphics::MatchRules rules;
    rules.colorTolerance = 16;
    rules.pixelTolerance =
        static_cast<std::int32_t>(static_cast<std::int64_t>(golden.width()) * golden.height() * 2 / 1000);
    auto result = graphics::CompareBitmaps(picture, golden, rules, true);
    if (!result.equal && result.picture) {
      const auto diff = graphics::WritePng(*result.picture, 9);
      std::ofstream("diff_" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(diff.data()), static_cast<std::streamsize>(diff.size()));
    }
    EXPECT_TRUE(result.equal) << name << ": " << result.differing << " pixels differ; see diff_" << name;
  }
}

}  // namespace
}  // namespace pw::uihost
