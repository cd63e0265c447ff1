// What pwhost says of a command that failed with an exception: the exception in words (never the
// bare name of a failure of the standard library), after what failed when the text names none of
// the command's words: the files it was given that are there, else the command.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "tests/support/scratch_dir.h"
#include "tools/pwhost/arguments.h"
#include "tools/pwhost/commands.h"

namespace pw::host {
namespace {

TEST(FailureText, SaysTheExceptionInWordsAfterWhatFailed) {
  test::ScratchDir scratch;
  const std::string file = scratch.Utf8File("e.txt"), out = scratch.Utf8File("o.png");
  test::WriteFileBytes(file, "ab\n");
  const auto parsed = [](const std::vector<std::string>& words) {
    Arguments a;
    std::FILE* sink = std::tmpfile();
    EXPECT_EQ(ParseArguments(words, a, sink, sink), -1);
    std::fclose(sink);
    return a;
  };
  const Arguments load = parsed({"editor", "load", file});
  const Arguments render = parsed({"editor", "render", file, "--out", out});
  const Arguments hint = parsed({"editor", "hint", "hello", "--trace", "10"});
  const struct {
    const Arguments* arguments;
    std::function<void()> raise;
    std::string said;
  } rows[] = {
      {&load, [] { throw std::bad_alloc(); }, file + ": out of memory"},
      {&load, [] { std::vector<int>().at(3); }, file + ": an internal error (vector::_M_range_check"},
      {&load, [] { std::vector<int>(std::vector<int>().max_size() + 1); },
       file + ": out of memory (cannot create std::vector"},
      {&load, [] { std::optional<int>().value(); }, file + ": an internal error (bad optional access)"},
      // This program's own messages and the system's are said as they are.
      {&load, [&] { throw Exception(u"GetRect: Invalid arguments."); }, "GetRect: Invalid arguments."},
      {&load, [] { throw std::runtime_error("the system's words"); }, "the system's words"},
      // A failure whose text names the file already is not named again.
      {&load, [&] { throw std::out_of_range(file); }, "an internal error (" + file + ")"},
      // Only the files that are there: the output to come is not named.
      {&render, [] { throw std::bad_alloc(); }, file + ": out of memory"},
      {&hint, [] { throw std::bad_alloc(); }, "editor hint: out of memory"},
  };
  for (const auto& row : rows) {
    try {
      row.raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const std::exception& e) {
      const std::string text = FailureText(*row.arguments, e);
      EXPECT_TRUE(text.starts_with(row.said)) << text;
      EXPECT_EQ(text.find("std::bad_alloc"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace pw::host
