// The names the caller gives the styles of a built-in language definition
// (TateHighLighter::CreateBuiltInParsers, editor/highlight/builtin_definitions.h): each field
// holds the name of one style, with its default.
#pragma once

#include "platform/com/types.h"

namespace pw::editor {

struct TateBuiltInStyleNames {
  WideString StringStyle = u"String";
  WideString NumberStyle = u"Number";
  WideString Unused3 = u"Unused3";
  WideString Unused4 = u"Unused4";
  WideString CommentStyle = u"Comment";
  WideString KeywordStyle = u"Keyword";
  WideString SymbolStyle = u"Symbol";
  WideString SpaceStyle = u"Space";
  WideString Unused9 = u"Unused9";
  WideString Unused10 = u"Unused10";
  WideString IdentifierStyle = u"Identifier";
  WideString OtherStyle = u"Other";
  WideString PreprocessorStyle = u"Preprocessor";
};

}  // namespace pw::editor
