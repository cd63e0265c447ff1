// pwhost's one parse of a command line: the input's first byte picks a declared command (or none:
// the words alone), the rest is words cut at line feeds. The parse answers "runs", "usage printed"
// or "refused" and never raises. What runs holds only declared arguments, never an empty value
// of an argument that names a file nor a value outside its choices, and every value reads through
// its kind's reader (a font in range); the same words parse again to the same arguments.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/pwhost/arguments.h"

using namespace pw;

namespace {

std::FILE* Sink() {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

std::vector<std::string> WordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

bool SameArguments(const host::Arguments& a, const host::Arguments& b) {
  if (a.command != b.command || a.declared != b.declared || a.inOrder != b.inOrder ||
      a.values.size() != b.values.size())
    return false;
  for (const auto& [name, value] : a.values) {
    const auto other = b.values.find(name);
    if (other == b.values.end() || other->second.texts != value.texts || other->second.numbers != value.numbers ||
        other->second.suffixed != value.suffixed)
      return false;
  }
  return true;
}

// Reads a given argument through its kind's reader, as a command does: what the parse took must
// read without raising, a font's size and a number within what any declaration allows.
void ReadThroughItsKind(const host::Arguments& parsed, const host::DeclaredArgument& d) {
  const char* name = d.name.c_str();
  switch (d.kind) {
    case host::ArgumentKind::Flag:
      fuzz::Check(parsed.Has(host::FlagName(name)), "a given flag not read as given");
      break;
    case host::ArgumentKind::Text: (void)parsed.Text(host::TextName(name)); break;
    case host::ArgumentKind::List: (void)parsed.All(host::ListName(name)); break;
    case host::ArgumentKind::Number: (void)parsed.Number(host::NumberName(name)); break;
    case host::ArgumentKind::Numbers:
      if (d.repeated || d.positional) (void)parsed.AllNumbers(host::NumbersName(name));
      else (void)parsed.Numbers(host::NumbersName(name));
      break;
    case host::ArgumentKind::Decimal: (void)parsed.Decimal(host::DecimalName(name)); break;
    case host::ArgumentKind::Font: {
      const host::FontArgument font = parsed.Font(host::FontName(name));
      fuzz::Check(!font.face.empty() && font.size >= 1 && font.size <= 1000, "a font out of range taken");
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  static const auto commands = host::DeclaredCommands();
  std::vector<std::string> words;
  if (data[0] < commands.size()) words = commands[data[0]];
  for (std::string& w : WordsOf(fuzz::AsText(data + 1, size - 1))) words.push_back(std::move(w));

  host::Arguments parsed;
  const int code = host::ParseArguments(words, parsed, Sink(), Sink());
  fuzz::Check(code == -1 || code == 0 || code == 2, "an exit other than runs, usage or refused");
  if (code != -1) return 0;

  for (const auto& [name, value] : parsed.values) {
    fuzz::Check(parsed.declared.count(name) == 1, "a value of an undeclared argument");
    (void)value;
  }
  for (const host::DeclaredArgument& d : host::DeclaredArguments(parsed.command)) {
    const auto given = parsed.values.find(d.name);
    if (given == parsed.values.end()) continue;
    if (d.file)
      for (const std::string& text : given->second.texts) fuzz::Check(!text.empty(), "an empty file name taken");
    if (!d.choices.empty())
      for (const std::string& text : given->second.texts) {
        bool among = false;
        for (const std::string& choice : d.choices) among = among || choice == text;
        fuzz::Check(among, "a value outside its choices taken");
      }
    ReadThroughItsKind(parsed, d);
  }

  host::Arguments again;
  fuzz::Check(host::ParseArguments(words, again, Sink(), Sink()) == -1 && SameArguments(parsed, again),
              "the same words parsed to other arguments");
  return 0;
}
