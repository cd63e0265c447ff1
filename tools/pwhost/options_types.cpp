/*
 * Looks a type name up in a fixed table that pairs each word and letter with its property type.
 */
#include "tools/pwhost/options_types.h"

#include "platform/rtl/strings.h"

namespace pw::host {

std::optional<TcvPropertyType> OptionsTypeNamed(const std::string& name) {
  static const struct {
    const char* word;
    const char* letter;
    TcvPropertyType type;
  } types[] = {
      {"Integer", "I", ptInteger}, {"String", "S", ptString}, {"Double", "D", ptDouble},
      {"Int64", "L", ptInt64},     {"Binary", "H", ptBinary}, {"Boolean", "B", ptBoolean},
  };
  // "boolean" fits the word column and gives ptBoolean; "b" fits neither column and gives nullopt.
  for (const auto& t : types)
    if (SameTextIgnoringCase(std::string_view(name), std::string_view(t.word)) || name == t.letter) return t.type;
  return std::nullopt;
}

}  // namespace pw::host
