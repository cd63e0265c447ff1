// The editor control's mouse, driven through the window layer by replay scripts over a small
// text: selections (click, Shift+click, double click, Alt column, word bounds), dragging the
// selection (move, Ctrl copy, click on it, drop inside it, outside the control, one undo step),
// the margin drag and its hint, gutter clicks, the cursor of each state, hyper strings, failures
// inside the button handling, and the replay's mouse lines.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "editor/control/editor_replay.h"
#include "tests/editor/editor_keys_fixture.h"
#include "openapps/module_resources.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::editor {
namespace {

// "one two three" / "four five" / "six": "two" spans columns 4..7, "five" 5..9.
constexpr const char* kMouseText = "one two three\r\nfour five\r\nsix";

struct MouseRun {
  int code = 0;
  std::string error;
  std::vector<std::string> report;
  // The values of the state lines named `key` (each state's, in order).
  std::vector<std::string> All(const std::string& key) const {
    std::vector<std::string> found;
    for (const std::string& line : report)
      if (line.rfind(key + "\t", 0) == 0) found.push_back(line.substr(key.size() + 1));
      else if (line == key) found.push_back("");
    return found;
  }
  // The value in the final state.
  std::string Last(const std::string& key) const {
    const auto all = All(key);
    return all.empty() ? "<none>" : all.back();
  }
  std::vector<std::string> Lines() const { return All("line"); }
};

MouseRun RunMouse(const std::string& script, TateReplayOptions options = {}, TateRenderSettings view = {}) {
  RegisterModuleResources(&ModuleResourceTable());
  test::ScratchDir scratch;
  const std::string file = scratch.Utf8File("a.txt");
  test::WriteFileBytes(file, kMouseText);
  std::vector<TateReplayStep> steps;
  MouseRun run;
  if (!ParseReplayScript(script, steps, run.error)) {
    run.code = -1;
    return run;
  }
  options.Print = true;
  TateReplayResult result;
  run.code = ReplayEditorFile(Utf8ToWide(file), view, options, steps, result);
  run.error = result.Error;
  run.report = result.Report;
  return run;
}

std::vector<std::string> Text(const char* a, const char* b, const char* c) {
  return {std::string("0\t\"") + a + "\"", std::string("1\t\"") + b + "\"", std::string("2\t\"") + c + "\""};
}

struct StateCase {
  const char* name;
  std::string script;
  std::string key, expected;
};

void CheckStates(const std::vector<StateCase>& cases, TateReplayOptions options = {}, TateRenderSettings view = {}) {
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MouseRun run = RunMouse(c.script, options, view);
    ASSERT_EQ(run.code, 0) << run.error;
    EXPECT_EQ(run.Last(c.key), c.expected);
  }
}

TEST(MouseSelectionTest, ClicksShiftClicksDoubleClicksAndDrags) {
  CheckStates({
      {"a click places the caret", "click @4,0\n", "caret", "4\t0"},
      {"a click selects nothing", "click @4,0\n", "selection", "0\t0\t0\t0\t0"},
      {"a drag selects a stream", "drag @1,0 @3,1\n", "selection", "1\t1\t0\t3\t1"},
      {"a drag backwards", "drag @3,1 @1,0\n", "selection", "1\t1\t0\t3\t1"},
      {"the caret ends at the release", "drag @3,1 @1,0\n", "caret", "1\t0"},
      {"Shift+click extends from the anchor", "click @4,0\nwait 600\ndown Shift\nclick @9,1\nup Shift\n", "selection",
       "1\t4\t0\t9\t1"},
      {"a double click selects the word", "dblclick @5,0\n", "selection", "1\t4\t0\t7\t0"},
      {"a click away after a selection deselects", "drag @1,0 @3,1\nwait 600\nclick @1,2\n", "selection",
       "0\t0\t0\t0\t0"},
      {"Alt drags a column", "down Alt\ndrag @1,0 @3,2\nup Alt\n", "selection", "2\t1\t0\t3\t2"},
      {"the mode is back to 0 after the release", "drag @1,0 @3,1\n", "mouse", "0"},
      {"the mode is 1 while selecting", "press @1,0\nmove @3,1\nstate\nrelease @3,1\n", "mouse", "0"},
      {"a right click leaves the caret", "click @4,0\nwait 600\nclick @2,1 right\n", "caret", "4\t0"},
  });
  // Selecting shows mode 1 until the release.
  const MouseRun run = RunMouse("press @1,0\nmove @3,1\nstate\nrelease @3,1\n");
  EXPECT_EQ(run.All("mouse"), (std::vector<std::string>{"1", "0"}));
}

TEST(MouseSelectionTest, OptionsWordWrapAndRightClicks) {
  TateReplayOptions right;
  right.RightClickMoves = true;
  CheckStates({{"a right click moves the caret with Options bit 4", "click @4,0\nwait 600\nclick @2,1 right\n", "caret",
                "2\t1"}},
              right);
  TateRenderSettings wrapped;
  wrapped.Wrap = true;
  CheckStates({{"Alt selects a stream while word wrap is on", "down Alt\ndrag @1,0 @3,2\nup Alt\n", "selection",
                "1\t1\t0\t3\t2"}},
              {}, wrapped);
}

TEST(MouseSelectionTest, WordSelectionSnapsTheCaretAndMovesTheAnchor) {
  TateReplayOptions words;
  words.WordSelect = true;
  CheckStates(
      {
          // Forwards into "five": the caret goes to its end, the anchor to the start of "two".
          {"forwards", "drag @5,0 @7,1 steps 1\n", "selection", "1\t4\t0\t9\t1"},
          // Backwards into "one": the caret goes to its start, the anchor to the end of "five".
          {"backwards", "drag @8,1 @1,0 steps 1\n", "selection", "1\t0\t0\t9\t1"},
          // Within the anchor's own word nothing snaps.
          {"inside the anchor's word", "drag @5,0 @6,0 steps 1\n", "selection", "1\t5\t0\t6\t0"},
      },
      words);
  // Off (the default after construction): the selection ends where the pointer is.
  CheckStates({{"off", "drag @5,0 @7,1 steps 1\n", "selection", "1\t5\t0\t7\t1"}});
}

TEST(DragAndDropTest, MoveCopyClickAndDropInside) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> text;
    std::string selection;
  } cases[] = {
      {"a drag moves the selection", "dblclick @5,0\ndrag @5,0 @4,1\n", Text("one  three", "fourtwo five", "six"),
       "0\t0\t0\t0\t0"},
      {"Ctrl at the release copies", "dblclick @5,0\ndown Ctrl\ndrag @5,0 @4,1\nup Ctrl\n",
       Text("one two three", "fourtwo five", "six"), "0\t0\t0\t0\t0"},
      {"a click on the selection deselects", "dblclick @5,0\nwait 600\nclick @5,0\n",
       Text("one two three", "four five", "six"), "0\t0\t0\t0\t0"},
      {"a drop inside the selection changes nothing", "dblclick @5,0\ndrag @5,0 @6,0\n",
       Text("one two three", "four five", "six"), "1\t4\t0\t7\t0"},
      {"a release outside the control drops nothing", "dblclick @5,0\npress @5,0\nmove 5000,10\nrelease 5000,10\n",
       Text("one two three", "four five", "six"), "1\t4\t0\t7\t0"},
      {"one undo step takes the drop back", "dblclick @5,0\ndrag @5,0 @4,1\nkey Ctrl+Z\n",
       Text("one two three", "four five", "six"), "1\t4\t0\t7\t0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MouseRun run = RunMouse(c.script);
    ASSERT_EQ(run.code, 0) << run.error;
    EXPECT_EQ(run.Lines(), c.text);
    EXPECT_EQ(run.Last("selection"), c.selection);
    EXPECT_EQ(run.Last("mouse"), "0");
  }
}

TEST(DragAndDropTest, ModeTwoWhileDraggingWithItsCursors) {
  const MouseRun run = RunMouse(
      "dblclick @5,0\npress @5,0\nmove @3,1\nstate\ndown Ctrl\nmove @4,1\nstate\nup Ctrl\nmove 5000,10\nstate\n"
      "release 5000,10\n");
  ASSERT_EQ(run.code, 0) << run.error;
  EXPECT_EQ(run.All("mouse"), (std::vector<std::string>{"2", "2", "2", "0"}));
  EXPECT_EQ(run.All("cursor"), (std::vector<std::string>{"DragMove", "DragCopy", "NoDrop", "IBeam"}));
  // The drop position follows the pointer while dragging.
  EXPECT_EQ(run.All("caret").front(), "3\t1");
  // Releasing Ctrl without a move changes the cursor back.
  const MouseRun released =
      RunMouse("dblclick @5,0\npress @5,0\nmove @3,1\ndown Ctrl\nmove @4,1\nstate\nup Ctrl\nstate\nrelease @4,1\n");
  ASSERT_EQ(released.code, 0) << released.error;
  EXPECT_EQ(released.All("cursor"), (std::vector<std::string>{"DragCopy", "DragMove", "IBeam"}));
}

TEST(MarginDragTest, TheMarginFollowsThePointerWithItsHintBetween200And5000) {
  TateRenderSettings view;
  view.Width = 800;
  view.Height = 300;
  view.Margin = 300;  // the line at x 333 (the text starts at 33)
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> margins, hints, cursors;
  } cases[] = {
      {"a drag moves it",
       "move 333,5\nstate\npress 333,5\nmove 433,5\nstate\nrelease 433,5\n",
       {"300", "400", "400"},
       {"none", "\"400\"", "none"},
       {"HSplit", "HSplit", "IBeam"}},
      {"never past 5000",
       "move 334,5\npress 334,5\nmove 30000,5\nstate\nrelease 30000,5\n",
       {"5000", "5000"},
       {"\"5000\"", "none"},
       {"HSplit", "IBeam"}},
      {"never below 200",
       "move 332,5\npress 332,5\nmove 0,5\nstate\nrelease 0,5\n",
       {"200", "200"},
       {"\"200\"", "none"},
       {"HSplit", "Arrow"}},
      {"two pixels off is no margin",
       "move 335,5\nstate\npress 335,5\nmove 433,5\nrelease 433,5\n",
       {"300", "300"},
       {"none", "none"},
       {"IBeam", "IBeam"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MouseRun run = RunMouse(c.script, {}, view);
    ASSERT_EQ(run.code, 0) << run.error;
    EXPECT_EQ(run.All("margin"), c.margins);
    EXPECT_EQ(run.All("hint"), c.hints);
    EXPECT_EQ(run.All("cursor"), c.cursors);
  }
}

TEST(GutterClickTest, TheOutlineTreeTogglesAndAMoveOfFourPixelsCancels) {
  // With a block the gutter has the numbers' 28 pixels and one outline level of 14.
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> folded;
  } cases[] = {
      {"a click on the tree folds", "fold 0 1\nclick 32,5\nstate\n", {"\t0", "\t0"}},
      {"a second click unfolds", "fold 0 1\nclick 32,5\nstate\nwait 600\nclick 32,5\n", {"\t0", ""}},
      {"a move of 4 pixels cancels", "fold 0 1\ndrag 32,5 36,5 steps 1\n", {""}},
      {"a move of 3 pixels does not", "fold 0 1\ndrag 32,5 35,5 steps 1\n", {"\t0"}},
      {"the numbers do not fold", "fold 0 1\nclick 5,5\n", {""}},
      {"a line without a block", "fold 1 2\nclick 32,5\n", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MouseRun run = RunMouse(c.script);
    ASSERT_EQ(run.code, 0) << run.error;
    std::vector<std::string> folded;
    for (const std::string& line : run.report)
      if (line.rfind("folded", 0) == 0) folded.push_back(line.substr(6));
    EXPECT_EQ(folded, c.folded);
  }
}

TEST(CursorChoiceTest, TheCursorOfEachPlace) {
  CheckStates({
      {"the text", "move @2,1\n", "cursor", "IBeam"},
      {"the gutter", "move 5,5\n", "cursor", "Arrow"},
      {"the selection", "dblclick @5,0\nmove @6,0\n", "cursor", "Arrow"},
      {"beside the selection", "dblclick @5,0\nmove @9,0\n", "cursor", "IBeam"},
      {"a hyper string", "hyper two\nmove @5,0\n", "cursor", "Hand"},
  });
}

TEST(HyperStringTest, TheWordUnderThePointerAsTheOwnerAnswers) {
  CheckStates({
      {"a word the owner takes", "hyper two\nmove @5,0\n", "hyper", "4\t0\t7\t0"},
      {"a word it does not take", "hyper two\nmove @1,2\n", "hyper", "0\t0\t0\t0"},
      {"from the word onto a blank", "hyper two\nmove @5,0\nmove @3,0\nmove 600,5\n", "hyper", "0\t0\t0\t0"},
      {"below the last line it stays", "hyper six\nmove @1,2\nmove 60,400\n", "hyper", "0\t2\t3\t2"},
      {"without a handler it never changes", "move @5,0\n", "hyper", "0\t0\t0\t0"},
      {"none while selecting", "hyper two\npress @5,0\nmove @6,0\n", "hyper", "0\t0\t0\t0"},
  });
}

TEST(MouseReplayTest, BadMouseLinesAreNamedByNumber) {
  struct Case {
    std::string script, error;
  } cases[] = {
      {"move\n", "line 1: move takes a point X,Y or @COLUMN,LINE"},
      {"click 1\n", "line 1: click takes a point X,Y or @COLUMN,LINE"},
      {"click @-1,0\n", "line 1: click takes a point X,Y or @COLUMN,LINE"},
      {"click @1000001,0\n", "line 1: click takes a point X,Y or @COLUMN,LINE"},
      {"click 1,32768\n", "line 1: click takes a point X,Y or @COLUMN,LINE"},
      {"click 1,2 up\n", "line 1: unexpected up after click"},
      {"drag 1,2\n", "line 1: drag takes a point X,Y or @COLUMN,LINE"},
      {"drag 1,2 3,4 steps 0\n", "line 1: steps takes N from 1 to 1000"},
      {"wheel\n", "line 1: wheel takes DELTA (-32768 to 32767) [P]"},
      {"wheel 40000\n", "line 1: wheel takes DELTA (-32768 to 32767) [P]"},
      {"hyper\n", "line 1: hyper takes words"},
      {"fold 1\n", "line 1: fold takes FROM TO (lines from 0)"},
      {"shot a.png --window\n", "line 1: shot takes a PNG file name [--screen]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<TateReplayStep> steps;
    std::string error;
    EXPECT_FALSE(ParseReplayScript(c.script, steps, error));
    EXPECT_EQ(error, c.error);
  }
  std::vector<TateReplayStep> steps;
  std::string error;
  ASSERT_TRUE(ParseReplayScript("wheel -120 @1,0\ndrag 1,2 @3,4 right steps 7\nclick -5,6 middle\n", steps, error))
      << error;
  EXPECT_EQ(steps[0].Count, -120);
  ASSERT_EQ(steps[0].Points.size(), 1u);
  EXPECT_TRUE(steps[0].Points[0].Text);
  EXPECT_EQ(steps[1].Count, 7);
  EXPECT_EQ(steps[1].Button, 1);
  EXPECT_FALSE(steps[1].Points[0].Text);
  EXPECT_TRUE(steps[1].Points[1].Text);
  EXPECT_EQ(steps[2].Points[0].X, -5);
  EXPECT_EQ(steps[2].Button, 2);
}

TEST(MouseReplayTest, TheFramedEditorReportsItsOwnBarsBesideTheText) {
  TateRenderSettings framed;
  framed.Framed = true;
  framed.Width = 300;
  framed.Height = 36;  // two rows of three lines: the vertical bar shows
  const MouseRun run = RunMouse("key Ctrl+End\nstate\nwheel 120\ndrag @0,0 @3,0\n", {}, framed);
  ASSERT_EQ(run.code, 0) << run.error;
  // Ctrl+End shows the last line: position 1 of 0 .. 2 with a page of 2; the wheel goes back up.
  EXPECT_EQ(run.All("vendor-vscroll"), (std::vector<std::string>{"1\t2\t2\t1", "0\t2\t2\t1"}));
  EXPECT_EQ(run.Last("top"), "0");
  EXPECT_EQ(run.Last("selection"), "1\t0\t0\t3\t0");  // the mouse reaches the inner editor
  // Without --framed there are no vendor lines.
  EXPECT_TRUE(RunMouse("state\n").All("vendor-vscroll").empty());
}

TEST(MouseReplayTest, TheWheelScrollsAndAFoldFromTheReplay) {
  const MouseRun run = RunMouse("wheel -120\nstate\nfold 0 2\n");
  ASSERT_EQ(run.code, 0) << run.error;
  EXPECT_EQ(run.Last("lines"), "3");
  EXPECT_EQ(run.Last("lineheight"), "18");
  EXPECT_EQ(run.Last("textleft"), "47");  // the outline level widens the gutter
}

// The control driven through the window layer directly, for what a script cannot reach.
class MouseControlTest : public testing::EditorKeysFixture {
 protected:
  void SetUp() override {
    EditorKeysFixture::SetUp();
    Text(u"one two three\nfour five\nsix");
  }
  void TearDown() override {
    for (MouseAction up : {MouseAction::LeftUp, MouseAction::RightUp}) MouseInput(up, {5000, 5000});
    ReleaseCapture();
    Pump();
    EditorKeysFixture::TearDown();
  }
  POINT At(std::int32_t column, std::int32_t line) {
    POINT p = editor_->TextToClient({column, line});
    ClientToScreen(editor_->Handle(), p);
    return p;
  }
  void Mouse(MouseAction action, POINT screen) {
    MouseInput(action, screen);
    Pump();
  }
  // "two" selected and a drag of it begun (MouseMode 2, its group open).
  void StartDrag() {
    editor_->SetSelection(1, {4, 0, 7, 0});
    Mouse(MouseAction::LeftDown, At(5, 0));
    Mouse(MouseAction::Move, At(3, 1));
    ASSERT_EQ(editor_->Mouse().MouseMode(), 2);
    ASSERT_EQ(editor_->GetSource().UndoManager().GroupDepth(), 1);
  }
};

TEST_F(MouseControlTest, APressOnTheSelectionKeepsItForTheDrag) {
  // The caret's move at the press would hide the selection; the press keeps it to drag it.
  editor_->SetSelection(1, {4, 0, 7, 0});
  Mouse(MouseAction::LeftDown, At(5, 0));
  EXPECT_EQ(editor_->Mouse().MouseMode(), 2);
  EXPECT_TRUE(editor_->SelAvail());
  EXPECT_EQ(editor_->GetCaret(), (TPoint{5, 0}));
  EXPECT_EQ(GetCapture(), editor_->Handle());
  Mouse(MouseAction::LeftUp, At(5, 0));
  EXPECT_EQ(editor_->Mouse().MouseMode(), 0);
  EXPECT_FALSE(editor_->SelAvail());  // a click on the selection deselects
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_EQ(editor_->GetSource().UndoManager().GroupDepth(), 0);
}

TEST_F(MouseControlTest, AFailureInTheButtonHandlingLeavesNoGestureNoGroupAndNoCapture) {
  struct Case {
    const char* name;
    bool drag;  // the failure comes at the drop of a drag, else at a press
  } cases[] = {{"press", false}, {"drop", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text(u"one two three\nfour five\nsix");
    if (c.drag) {
      StartDrag();
      editor_->OnChange = [](TcvEditor*, std::uint16_t) { throw std::runtime_error("the owner failed"); };
      EXPECT_THROW(editor_->MouseUp(forms::TMouseButton::mbLeft, 0, 20, 30), std::runtime_error);
    } else {
      editor_->OnMouseDown = [](TObject*, forms::TMouseButton, forms::TShiftState, std::int32_t, std::int32_t) {
        throw std::runtime_error("the owner failed");
      };
      EXPECT_THROW(editor_->MouseDown(forms::TMouseButton::mbLeft, 0, 60, 5), std::runtime_error);
    }
    editor_->OnChange = nullptr;
    editor_->OnMouseDown = nullptr;
    EXPECT_EQ(editor_->Mouse().MouseMode(), 0);
    EXPECT_FALSE(editor_->Mouse().IsMouseDown());
    EXPECT_NE(GetCapture(), editor_->Handle());
    EXPECT_EQ(editor_->GetSource().UndoManager().GroupDepth(), 0);
    MouseInput(MouseAction::LeftUp, {5000, 5000});
    ReleaseCapture();
    Pump();
  }
}

TEST_F(MouseControlTest, ACaptureTakenAwayMidDragEndsTheDragWithoutADrop) {
  StartDrag();
  // The input source hands the capture to another window: WM_CAPTURECHANGED, WM_CANCELMODE.
  bool given = false;
  SetInputSource([&](InputEvent& event) {
    if (given) return false;
    given = true;
    event.kind = InputEvent::Kind::CaptureTaken;
    event.taker = host_;
    return true;
  });
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  SetInputSource(nullptr);
  EXPECT_EQ(editor_->Mouse().MouseMode(), 0);
  EXPECT_EQ(editor_->GetSource().UndoManager().GroupDepth(), 0);
  ReleaseCapture();
  editor_->MouseUp(forms::TMouseButton::mbLeft, 0, 20, 30);
  EXPECT_EQ(Joined(), u"one two three\nfour five\nsix");
  EXPECT_EQ(editor_->GetSource().UndoManager().GroupDepth(), 0);
}

TEST_F(MouseControlTest, CancelModeWhileTheControlHoldsTheCaptureKeepsTheDrag) {
  StartDrag();
  editor_->Perform(WM_CANCELMODE, 0, 0);
  EXPECT_EQ(editor_->Mouse().MouseMode(), 2);
  EXPECT_EQ(editor_->GetSource().UndoManager().GroupDepth(), 1);
  Mouse(MouseAction::LeftUp, At(3, 1));
  EXPECT_EQ(Joined(), u"one  three\nfoutwor five\nsix");  // dropped at column 3
  EXPECT_EQ(editor_->GetSource().UndoManager().GroupDepth(), 0);
}

class SourceChangeTest : public MouseControlTest {};

TEST_F(SourceChangeTest, CaretMovesTextChangesAndTheAnchors) {
  struct Case {
    const char* name;
    bool persistent;
    std::string key;  // pressed after "two" was selected and the block anchor set at (1, 1)
    bool selectionKept;
    TPoint blockAnchor;
  } cases[] = {
      {"a caret move hides the selection, keeps the block anchor", false, "Right", false, {1, 1}},
      {"with PersistentBlock the selection stays", true, "Right", true, {1, 1}},
      {"a text change unsets the block anchor", false, "X", false, {-1, -1}},
      {"a move that sets the selection keeps it", false, "Shift+Right", true, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text(u"one two three\nfour five\nsix");
    editor_->EditorProperties().SetPersistentBlock(c.persistent);
    editor_->SetCaret({7, 0});
    editor_->SetSelection(1, {4, 0, 7, 0});
    editor_->Marks().SetBlockAnchor({1, 1});
    Press(c.key);
    EXPECT_EQ(editor_->SelAvail(), c.selectionKept);
    EXPECT_EQ(editor_->Marks().BlockAnchor(), c.blockAnchor);
  }
  editor_->EditorProperties().SetPersistentBlock(false);
  // After a caret move the mouse's Shift+click extends from the caret, where the anchor went.
  Text(u"one two three\nfour five\nsix");
  editor_->SetCaret({2, 0});
  Press("Right");
  KeyInput(VK_SHIFT, true);
  Mouse(MouseAction::LeftDown, At(3, 1));
  Mouse(MouseAction::LeftUp, At(3, 1));
  KeyInput(VK_SHIFT, false);
  Pump();
  EXPECT_EQ(editor_->GetSelectionRect(), (TRect{3, 0, 3, 1}));
}

// The reactions to single change flags sent by the source: a moved caret recomputes the bracket
// pair and brings the caret into view unless the selection was set with it; a changed line count
// brings the caret into view.
TEST_F(SourceChangeTest, ChangeFlagsRecomputeTheBracketsAndShowTheCaret) {
  const TPoint none{-1, -1};
  struct Case {
    const char* name;
    std::vector<std::int32_t> kinds;
    bool bracketsRecomputed;
    bool caretShown;
  } cases[] = {
      {"a moved caret recomputes the brackets", {ckCaret}, true, true},
      {"a moved caret with a set selection leaves them", {ckCaret, ckSelection}, false, false},
      {"a changed line count shows the caret", {ckLineCount}, false, true},
      {"a set selection alone leaves the view", {ckSelection}, false, false},
  };
  std::u16string text;
  for (int i = 0; i < 200; ++i) text += u"line\n";
  text += u"f(a)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text(text);
    editor_->SetCaret({2, 200});
    editor_->SetTopLine(0);
    editor_->Context().Bracket1 = none;
    editor_->Context().Bracket2 = none;
    auto& source = editor_->GetSource();
    for (std::int32_t kind : c.kinds) source.MarkChange(kind);
    source.NotifyChanged();
    EXPECT_EQ(editor_->Context().Bracket1, c.bracketsRecomputed ? (TPoint{1, 200}) : none);
    EXPECT_EQ(editor_->Context().Bracket2, c.bracketsRecomputed ? (TPoint{3, 200}) : none);
    EXPECT_EQ(editor_->TopLine() > 0, c.caretShown);
  }
}

// A press on the marker behind a collapsed block's first line unfolds the block; at the line's
// end or past the marker it stays folded.
TEST_F(MouseControlTest, APressOnTheCollapsedMarkerUnfoldsTheBlock) {
  const struct {
    const char* what;
    std::int32_t past;  // columns past the line's drawn end
    bool unfolded;
  } cases[] = {{"at the end", 0, false}, {"on the marker", 1, true}, {"past the marker", 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Text(u"one two three\nfour five\nsix");
    editor_->Edits().AddCollapseBlock(0, 1);
    TateCollapseBlock* block = editor_->GetSource().Strings().LineBlock(0);
    ASSERT_NE(block, nullptr);
    block->SetCollapsed(true);
    Pump();
    const std::int32_t end = editor_->GetSource().LineWidth(0);
    Mouse(MouseAction::LeftDown, At(end + c.past, 0));
    Mouse(MouseAction::LeftUp, At(end + c.past, 0));
    Mouse(MouseAction::Move, {5000, 5000});
    EXPECT_EQ(!block->Collapsed(), c.unfolded);
    editor_->Edits().RemoveCollapseBlocks(0);
  }
}

// In a proportional font, text positions and client points come from the line's offsets, the
// same the painter draws with: every column lies after the widths of the characters before it,
// and the point of a column maps back to that column.
TEST_F(MouseControlTest, ProportionalFontPositionsFollowTheDrawnWidths) {
  editor_->Font().SetName(u"Arial");
  editor_->Font().SetSize(12);
  editor_->FontChanged();
  const std::u16string line = u"Wide mil iii WWW end";
  Text(line + u"\nsecond");
  Pump();
  auto& painter = editor_->Painter();
  ASSERT_NE(painter.CharWidthOf(u'W', 0), painter.CharWidthOf(u'i', 0)) << "a proportional font";
  const std::int32_t origin = editor_->TextToClient({0, 0}).x;
  std::int32_t x = origin;
  for (std::int32_t column = 0; column <= static_cast<std::int32_t>(line.size()); ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(editor_->TextToClient({column, 0}).x, x);
    EXPECT_EQ(editor_->ClientToText({x, 2}), (TPoint{column, 0}));
    EXPECT_EQ(editor_->ClientToText({x + 1, 2}), (TPoint{column, 0}));
    if (column < static_cast<std::int32_t>(line.size()))
      x += painter.CharWidthOf(line[static_cast<std::size_t>(column)], 0);
  }
  // The caret after End stands at the drawn end of the line.
  Press("End");
  POINT caret{};
  ASSERT_TRUE(GetCaretPos(&caret));
  EXPECT_EQ(caret.x, x);
}

// CJK and emoji take their drawn width (from the fallback faces) in caret and mouse positions
// alike; a surrogate pair is one character, wider than a Latin one, and no point maps between
// its halves.
TEST_F(MouseControlTest, WideCharactersTakeTheirDrawnWidth) {
  const std::u16string line = u"ab\u4E2D\U0001F600c";
  Text(line + u"\nx");
  Pump();
  auto& fonts = editor_->Painter().FontManager();
  const std::int32_t latin = fonts.CharWidth(u'a', false), cjk = fonts.CharWidth(u'\u4E2D', false);
  const std::int32_t emoji = fonts.CodePointWidth(0x1F600, false);
  ASSERT_GT(cjk, latin) << "the CJK character is drawn from a fallback face";
  ASSERT_GT(emoji, latin) << "the emoji is drawn from a fallback face";
  const std::int32_t x0 = editor_->TextToClient({0, 0}).x;
  const std::int32_t xs[] = {x0,
                             x0 + latin,
                             x0 + 2 * latin,
                             x0 + 2 * latin + cjk,
                             x0 + 2 * latin + cjk + emoji,
                             x0 + 2 * latin + cjk + emoji,
                             x0 + 3 * latin + cjk + emoji};
  for (std::int32_t column : {0, 1, 2, 3, 5, 6}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(editor_->TextToClient({column, 0}).x, xs[column]);
    EXPECT_EQ(editor_->ClientToText({xs[column], 2}), (TPoint{column, 0}));
  }
  // Points inside the emoji go to one of its edges, never between its halves.
  for (std::int32_t dx = 1; dx < emoji; ++dx) {
    const TPoint at = editor_->ClientToText({xs[3] + dx, 2});
    EXPECT_TRUE(at.X == 3 || at.X == 5) << dx << ": " << at.X;
  }
}

// A double click selects the word without punctuation: punctuation ends a word, unless the
// click was among punctuation alone.
TEST_F(MouseControlTest, ADoubleClickSelectsTheWordWithoutItsPunctuation) {
  struct Case {
    const char16_t* text;
    std::int32_t column;
    TRect selected;
  } cases[] = {
      {u"hello, world", 2, {0, 0, 5, 0}}, {u"say (hello) now", 6, {5, 0, 10, 0}}, {u"x = f(a);", 4, {4, 0, 5, 0}},
      {u"x = f(a);", 6, {6, 0, 7, 0}},    {u"a -- b", 3, {2, 0, 4, 0}},           {u"plain words", 8, {6, 0, 11, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text) + " at " + std::to_string(c.column));
    Text(c.text);
    Mouse(MouseAction::LeftDown, At(c.column, 0));
    Mouse(MouseAction::LeftUp, At(c.column, 0));
    Mouse(MouseAction::LeftDown, At(c.column, 0));
    Mouse(MouseAction::LeftUp, At(c.column, 0));
    EXPECT_EQ(editor_->GetSelectionRect(), c.selected);
    Mouse(MouseAction::Move, {5000, 5000});
  }
}

// Leaving the control clears the hyper string and its hand cursor and fires the mouse-leave
// event; coming back makes the pointer inside again.
TEST_F(MouseControlTest, LeavingTheControlClearsTheHyperStringAndTheHand) {
  editor_->OnHyperString = [](TcvEditor*, std::int32_t line, std::int32_t start, std::int32_t) {
    return line == 0 && start == 5;  // "two"
  };
  int left = 0;
  editor_->OnMouseLeave = [&left](TcvEditor*) { ++left; };
  Mouse(MouseAction::Move, At(5, 0));
  ASSERT_EQ(editor_->Mouse().HyperStringRect(), (TRect{4, 0, 7, 0}));
  ASSERT_EQ(editor_->Mouse().CurrentCursor(), crEditorHand);
  Mouse(MouseAction::Move, {5000, 5000});
  EXPECT_EQ(left, 1);
  EXPECT_TRUE(editor_->Mouse().MouseOutside());
  EXPECT_EQ(editor_->Mouse().HyperStringRect(), (TRect{}));
  EXPECT_NE(editor_->Mouse().CurrentCursor(), crEditorHand);
  Mouse(MouseAction::Move, At(1, 1));
  EXPECT_FALSE(editor_->Mouse().MouseOutside());
  editor_->OnHyperString = nullptr;
  editor_->OnMouseLeave = nullptr;
}

// Folding a block can narrow the outline tree (the deepest block in view is shallower): the
// caret moves with the text at that paint, not at its next move.
TEST_F(MouseControlTest, TheCaretFollowsTheTextWhenAFoldNarrowsTheGutter) {
  std::u16string text;
  for (int i = 0; i < 20; ++i) text += u"line " + Utf8ToWide(std::to_string(i)) + u"\n";
  Text(text);
  editor_->Edits().AddCollapseBlock(9, 17);
  editor_->Edits().AddCollapseBlock(11, 13);
  editor_->SetCaret({3, 19});
  SetFocus(editor_->Handle());
  Pump();
  const std::int32_t wide = editor_->Painter().TextOrigin();
  editor_->GetSource().Strings().LineBlock(9)->SetCollapsed(true);
  Pump();
  ASSERT_LT(editor_->Painter().TextOrigin(), wide) << "the fold narrows the tree";
  POINT caret{};
  ASSERT_TRUE(GetCaretPos(&caret));
  EXPECT_EQ(caret.x, editor_->TextToClient(editor_->GetCaret()).x);
  editor_->Edits().RemoveCollapseBlocks(0);
}

TEST_F(MouseControlTest, GutterClicksOutsideTheTreeFireTheEventWithLineAndZone) {
  std::vector<std::pair<std::int32_t, std::int32_t>> clicks;
  editor_->OnGutterClick = [&](TcvEditor*, std::int32_t line, std::int32_t zone, forms::TShiftState, std::int32_t) {
    clicks.emplace_back(line, zone);
  };
  const std::int32_t lh = editor_->Painter().LineHeight();
  const std::int32_t numbers = editor_->Painter().LineNumbersWidth();
  POINT origin{0, 0};
  ClientToScreen(editor_->Handle(), origin);
  Mouse(MouseAction::LeftDown, {origin.x + 2, origin.y + lh + 2});
  Mouse(MouseAction::LeftUp, {origin.x + 2, origin.y + lh + 2});
  Mouse(MouseAction::Move, {origin.x + 300, origin.y + 300});  // apart, so no double click follows
  Mouse(MouseAction::LeftDown, {origin.x + numbers + 1, origin.y + 2 * lh + 2});
  Mouse(MouseAction::LeftUp, {origin.x + numbers + 1, origin.y + 2 * lh + 2});
  EXPECT_EQ(clicks, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}, {2, 2}}));
  EXPECT_EQ(editor_->Mouse().GutterZone(0), 1);
}

}  // namespace
}  // namespace pw::editor
