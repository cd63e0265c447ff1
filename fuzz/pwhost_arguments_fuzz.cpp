// pwhost's one parse of a command line: the input's first byte picks a declared command (or none:
// the words alone), the rest is words cut at line feeds. The parse answers "runs", "usage printed"
// or "refused" and never raises; the usage is printed only when "-h" or "--help" stands before the
// first "--" (also as an option's value, "--out=-h") or the command is `help`, never for a word that
// merely begins with "-h". What runs holds only declared arguments, an option of one value once,
// never an empty value of an argument that may not be empty, a value outside its choices (in any
// case where they are taken so) or a file's name without the ending its format needs, a decimal
// other than digits with an optional fraction, and every value reads through its kind's reader (a
// font in range); the same words parse again to the same arguments.
#include <algorithm>
#include <cctype>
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

bool IsHelpWord(const std::string& word) { return word == "-h" || word == "--help"; }

// Whether the words ask for help, or name `help`, before the first "--".
bool HelpCanBePrinted(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "--") return false;
    const std::size_t equals = word.find('=');
    if (IsHelpWord(word) || word == "help" ||
        (word.rfind("--", 0) == 0 && equals != std::string::npos && IsHelpWord(word.substr(equals + 1))))
      return true;
  }
  return false;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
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
    case host::ArgumentKind::Decimal: {
      (void)parsed.Decimal(host::DecimalName(name));
      const std::string& text = parsed.values.at(d.name).texts.back();
      const std::size_t point = text.find('.');
      const bool digits =
          std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
      fuzz::Check(digits && point != 0 &&
                      (point == std::string::npos ||
                       (point + 1 < text.size() && text.find('.', point + 1) == std::string::npos)),
                  "a decimal other than digits with an optional fraction taken");
      break;
    }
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
  if (code == 0) fuzz::Check(HelpCanBePrinted(words), "the usage printed where no word asks for it");
  if (code != -1) return 0;

  for (const auto& [name, value] : parsed.values) {
    fuzz::Check(parsed.declared.count(name) == 1, "a value of an undeclared argument");
    (void)value;
  }
  for (const host::DeclaredArgument& d : host::DeclaredArguments(parsed.command)) {
    const auto given = parsed.values.find(d.name);
    if (given == parsed.values.end()) continue;
    const std::vector<std::string>& texts = given->second.texts;
    if (!d.positional && !d.repeated && d.kind != host::ArgumentKind::Flag)
      fuzz::Check(texts.size() == 1, "an option of one value taken twice");
    if (d.nonEmpty)
      for (const std::string& text : texts) fuzz::Check(!text.empty(), "an empty value taken where none may be");
    fuzz::Check(!d.file || d.nonEmpty, "a file's name that may be empty");
    if (!d.choices.empty())
      for (const std::string& text : texts) {
        bool among = false;
        for (const std::string& choice : d.choices)
          among = among || (d.ignoreCase ? SameIgnoringCase(choice, text) : choice == text);
        fuzz::Check(among, "a value outside its choices taken");
      }
    if (!d.endings.empty())
      for (const std::string& text : texts) {
        bool ends = false;
        for (const std::string& ending : d.endings)
          ends = ends ||
                 (text.size() > ending.size() && SameIgnoringCase(text.substr(text.size() - ending.size()), ending));
        fuzz::Check(ends, "a file's name without the ending of its format taken");
      }
    ReadThroughItsKind(parsed, d);
  }

  host::Arguments again;
  fuzz::Check(host::ParseArguments(words, again, Sink(), Sink()) == -1 && SameArguments(parsed, again),
              "the same words parsed to other arguments");
  return 0;
}
