// The host's reading of a script text as a dummy call's argument (ParseCallArgument over the test
// host's code model, host/common/code_model.h): any text is read or refused without raising; a
// text that reads gives one argument whose rendering, wrapped and read again, gives the same
// argument.
#include <cstdint>
#include <string>

#include "checkpoints/checkpoint_wizard_data.h"
#include "fuzz/fuzz_support.h"
#include "host/common/code_model.h"
#include "platform/rtl/strings.h"

using namespace pw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const WideString wide = Utf8ToWide(text);
  auto syntax = MakeObject<host::TSyntaxManager>();
  for (const GUID& language : {host::kJavaScriptLanguageKey, host::kVBScriptLanguageKey}) {
    ComPtr<IcvSyntaxElement> argument;
    if (!checkpoints::ParseCallArgument(syntax.Get(), language, wide, argument)) continue;
    fuzz::Check(argument != nullptr, "read without an argument");
    const WideString rendered = host::RenderSyntaxElement(argument.Get(), language);
    fuzz::Check(!rendered.empty(), "an empty argument");
    ComPtr<IcvSyntaxElement> again;
    fuzz::Check(checkpoints::ParseCallArgument(syntax.Get(), language, rendered, again), "the rendering does not read");
    fuzz::Check(host::RenderSyntaxElement(again.Get(), language) == rendered, "read again, the argument differs");
  }
  return 0;
}
