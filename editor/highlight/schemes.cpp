/*
 * Maps scheme names to definition numbers and recolours an already built highlighter by matching
 * its style names against a fixed role table.
 */
#include "editor/highlight/schemes.h"

#include "editor/highlight/highlighter.h"

namespace pw::editor {

namespace {

struct RoleColour {
  const char16_t* role;
  std::uint32_t colour;
};
constexpr RoleColour kRoleColours[] = {
    {u"String", 0xFF0000},        // blue
    {u"Number", 0x808000},        // teal
    {u"Comment", 0x008000},       // green
    {u"Keyword", 0x800000},       // navy
    {u"Symbol", 0x000080},        // maroon
    {u"Preprocessor", 0x008080},  // olive
};

}  // namespace

std::int32_t BuiltInSchemeKind(std::string_view name) {
  // The position in the list is the kind, so "cpp" gives 2; the match is exact, case included.
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(std::size(kBuiltInSchemeNames)); ++k)
    if (name == kBuiltInSchemeNames[k]) return k;
  return -1;
}

void ColourStylesByRole(TateHighLighter& highlighter) {
  auto& styles = highlighter.GetStyles();
  // Only styles present at the call are coloured, and a name differing in case keeps its colour.
  for (std::int32_t i = 0; i < styles.GetCount(); ++i)
    for (const auto& r : kRoleColours)
      if (styles.GetStyle(i)->Name == r.role) styles.GetStyle(i)->SetColor(r.colour);
}

}  // namespace pw::editor
