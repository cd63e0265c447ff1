// What the commands say about arguments that do not fit a form: what is wrong (the words that
// are missing, the first one too many) and then the form that would be right; the command then
// exits 2. A form is a command's words as its usage writes them ("tree P.pwp", "remove P.pwp NAME
// [--delete-files]"): a word in brackets may be left out, a word ending in "..." stands for one
// or more.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pw::host {

// The words of Form that Given words leave out ("P.pwp", "NAME...") or, when Given has more than
// Form takes, the first extra word; empty when the count fits.
inline std::string ArgumentCountProblem(const std::vector<std::string>& given, const char* form) {
  std::vector<std::string> required;
  bool more = false;  // the form takes any number of its last word, or optional words
  int depth = 0;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (depth > 0 || word.front() == '[') more = true;
    else required.push_back(word);
    if (word.size() > 3 && word.compare(word.size() - 3, 3, "...") == 0) more = true;
    for (const char c : word) depth += c == '[' ? 1 : c == ']' ? -1 : 0;
    word.clear();
  };
  for (const char* p = form; *p; ++p) {
    if (*p == ' ') flush();
    else word += *p;
  }
  flush();
  if (given.size() < required.size()) {
    std::string missing;
    for (std::size_t i = given.size(); i < required.size(); ++i) missing += (missing.empty() ? "" : " ") + required[i];
    return "missing " + missing;
  }
  if (given.size() > required.size() && !more) return "unexpected argument \"" + given[required.size()] + "\"";
  return {};
}

// Prints "pwhost COMMAND: WHAT" and "usage: pwhost COMMAND FORM"; answers 2, the exit code of
// wrong arguments.
inline int WrongArguments(std::FILE* err, const std::string& command, const std::string& what,
                          const std::string& form) {
  std::fprintf(err, "pwhost %s: %s\nusage: pwhost %s %s\n", command.c_str(), what.c_str(), command.c_str(),
               form.c_str());
  return 2;
}

// The forms of a usage text ("A | B | C  what they do": forms joined by " | ", then two blanks
// and the description) that begin with Verb, without it ("P.pwp NAME").
inline std::vector<std::string> FormsOf(const std::string& usage, const std::string& verb) {
  const std::string forms = usage.substr(0, usage.find("  "));
  std::vector<std::string> found;
  for (std::size_t start = 0; start <= forms.size();) {
    std::size_t end = forms.find(" | ", start);
    if (end == std::string::npos) end = forms.size();
    const std::string form = forms.substr(start, end - start);
    if (form == verb) found.push_back("");
    else if (form.rfind(verb + " ", 0) == 0) found.push_back(form.substr(verb.size() + 1));
    start = end + 3;
  }
  return found;
}

// Whether Given fits the literal words of Form ("P.pwp add NAME": "add" must be there; a word
// with capitals, brackets or dots is a placeholder; "ref|unref" takes either).
inline bool FitsLiteralWords(const std::vector<std::string>& given, const std::string& form) {
  std::size_t at = 0, index = 0;
  while (at < form.size() && index < given.size()) {
    std::size_t end = form.find(' ', at);
    if (end == std::string::npos) end = form.size();
    const std::string word = form.substr(at, end - at);
    at = end + 1;
    if (word.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ[].") != std::string::npos || word.rfind("--", 0) == 0) {
      ++index;
      continue;
    }
    bool fits = false;
    for (std::size_t a = 0; a <= word.size();) {
      std::size_t b = word.find('|', a);
      if (b == std::string::npos) b = word.size();
      fits = fits || word.compare(a, b - a, given[index]) == 0;
      a = b + 1;
    }
    if (!fits) return false;
    ++index;
  }
  return true;
}

// Args (Verb first) of "pwhost COMMAND VERB ..." that fit none of the verb's forms in Usage: says
// what is missing or the first word too many against the form they fit best, then the verb's
// forms; answers 2.
inline int WrongVerbArguments(std::FILE* err, const std::string& command, const std::vector<std::string>& args,
                              const std::string& usage) {
  const std::vector<std::string> forms = FormsOf(usage, args[0]);
  const std::vector<std::string> given(args.begin() + 1, args.end());
  std::string problem, form;
  for (const auto& f : forms)
    if (FitsLiteralWords(given, f)) {
      form = f;
      problem = ArgumentCountProblem(given, f.c_str());
      break;
    }
  for (std::size_t i = 0; problem.empty() && i < given.size(); ++i)
    if (given[i].rfind("--", 0) == 0 && (form.empty() || form.find(given[i]) == std::string::npos))
      problem = "unknown option \"" + given[i] + "\"";
  if (problem.empty()) problem = "wrong arguments";
  const std::string name = command + " " + args[0];
  std::fprintf(err, "pwhost %s: %s\n", name.c_str(), problem.c_str());
  const std::vector<std::string> shown = form.empty() ? forms : std::vector<std::string>{form};
  for (std::size_t i = 0; i < shown.size(); ++i)
    std::fprintf(err, "%s pwhost %s %s\n", i == 0 ? "usage:" : "      ", name.c_str(), shown[i].c_str());
  return 2;
}

}  // namespace pw::host
