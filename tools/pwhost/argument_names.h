// The handles of pwhost's arguments: each name a declaration gives (arguments.cpp) with the kind
// of value it holds. The declaration is made of these handles and the commands read their
// values through them (Arguments, arguments.h), so a name is written once: a handle that does not
// exist does not compile, one read as another kind does not compile, and one that the command's
// declaration does not name raises UndeclaredArgument when it is read.
//
// A name that two commands declare with values of different kinds has a handle per kind
// (`--trace`: ui's flag, editor hint's milliseconds; `--scheme`: a scheme's name or index).
#pragma once

namespace pw::host {

enum class ArgumentKind {
  Flag,     // given or not, no value
  Text,     // an option's value or a positional word
  List,     // a repeated option, or positional words
  Number,   // a whole number within its declared range
  Numbers,  // whole numbers joined by a separator ("WxH", "X,Y")
  Decimal,  // a decimal number within its range
  Font,     // NAME:SIZE (also NAME,SIZE)
};

struct ArgumentName {
  const char* name;
  ArgumentKind kind;
};

template <ArgumentKind K>
struct TypedArgumentName : ArgumentName {
  constexpr explicit TypedArgumentName(const char* text) : ArgumentName{text, K} {}
};
using FlagName = TypedArgumentName<ArgumentKind::Flag>;
using TextName = TypedArgumentName<ArgumentKind::Text>;
using ListName = TypedArgumentName<ArgumentKind::List>;
using NumberName = TypedArgumentName<ArgumentKind::Number>;
using NumbersName = TypedArgumentName<ArgumentKind::Numbers>;
using DecimalName = TypedArgumentName<ArgumentKind::Decimal>;
using FontName = TypedArgumentName<ArgumentKind::Font>;

namespace arg {

// Positional words, by their placeholders.
inline constexpr TextName kScript{"SCRIPT.js"}, kFile{"FILE"}, kProject{"P.pwp"}, kName{"NAME"}, kImage{"IMAGE"},
    kNeedle{"NEEDLE"}, kA{"A"}, kB{"B"}, kIn{"IN"}, kOut{"OUT"}, kText{"TEXT"}, kLink{"LINK"}, kKind{"KIND"},
    kType{"TYPE"}, kPath{"PATH"}, kValue{"VALUE"}, kItemFile{"FILE.pwi"}, kOld{"OLD"}, kNew{"NEW"}, kSet{"SET"},
    kFolder{"FOLDER"}, kTarget{"TARGET"}, kItem{"ITEM"};
inline constexpr ListName kFiles{"FILE"}, kNames{"NAME"}, kMessages{"MSG"}, kSteps{"STEP"}, kChanges{"CHANGE"},
    kCommands{"COMMAND"};
inline constexpr NumbersName kPoints{"POINT"};

// The top level.
inline constexpr TextName kModule{"--module"};

// Options with a text value.
inline constexpr TextName kLog{"--log"}, kUrl{"--url"}, kProjectFile{"--project"}, kReports{"--reports"},
    kOutFile{"--out"}, kLanguage{"--language"}, kMask{"--mask"}, kDiff{"--diff"}, kTabs{"--tabs"},
    kSchemeName{"--scheme"}, kEncoding{"--encoding"}, kScriptFile{"--script"}, kKeys{"--keys"}, kLayout{"--layout"},
    kSave{"--save"}, kPage{"--page"}, kChecks{"--checks"}, kBrowser{"--browser"}, kHtml{"--html"}, kMode{"--mode"},
    kPng{"--png"}, kContext{"--context"}, kPngDir{"--png-dir"}, kLocation{"--location"}, kRename{"--rename"},
    kReload{"--reload"}, kInFolder{"--in"}, kUi{"--ui"};
inline constexpr ListName kDo{"--do"}, kCommand{"--command"}, kScroll{"--scroll"};

// Numbers.
inline constexpr NumberName kLeft{"--left"}, kTop{"--top"}, kPixels{"--pixels"}, kColors{"--colors"},
    kMargin{"--margin"}, kCaretLine{"--caret-line"}, kTraceMs{"--trace"}, kLeaveAt{"--leave-at"}, kSeconds{"--seconds"},
    kScheme{"--scheme"}, kThenScheme{"--then-scheme"};
inline constexpr NumbersName kSize{"--size"}, kRect{"--rect"}, kStretch{"--stretch"}, kSelect{"--select"},
    kCaret{"--caret"}, kAt{"--at"};
inline constexpr DecimalName kTimeout{"--timeout"};
inline constexpr FontName kFont{"--font"};

// Flags.
inline constexpr FlagName kIde{"--ide"}, kTransparent{"--transparent"}, kHalftone{"--halftone"}, kList{"--list"},
    kPrint{"--print"}, kRuns{"--runs"}, kLineNumbers{"--line-numbers"}, kMarks{"--marks"}, kNoGutter{"--no-gutter"},
    kNoLineNumbers{"--no-line-numbers"}, kWrap{"--wrap"}, kReadOnly{"--readonly"}, kDisabled{"--disabled"},
    kWindow{"--window"}, kFramed{"--framed"}, kWantTabs{"--want-tabs"}, kNoWantReturns{"--no-want-returns"},
    kWordSelect{"--word-select"}, kRightClickMoves{"--right-click-moves"}, kRtf{"--rtf"},
    kNotImmediate{"--not-immediate"}, kRaw{"--raw"}, kRefuseChanges{"--refuse-changes"}, kDeleteFiles{"--delete-files"},
    kMap{"--map"}, kTrace{"--trace"}, kCustomize{"--customize"};

}  // namespace arg

}  // namespace pw::host
