// Text crossing the script engine: any bytes read as engine text never fail; what they read as
// crosses into the engine and back unchanged; a script source with its four-byte sequences
// rewritten reads as the same text as before.
#include "fuzz/fuzz_support.h"
#include "host/script/engine_text.h"

using namespace pw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(fuzz::AsText(data, size));
  const WideString text = host::EngineTextToWide(bytes);
  fuzz::Check(host::EngineTextToWide(host::WideToEngineText(text)) == text,
              "text read from the engine does not cross back unchanged");
  const std::string source = host::SourceToEngineText(bytes);
  fuzz::Check(host::EngineTextToWide(source) == text, "a rewritten script source reads as another text");
  for (std::size_t i = 0; i < source.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    if ((c & 0xF8) != 0xF0 || i + 4 > source.size()) continue;
    const WideString unit = host::EngineTextToWide(source.substr(i, 4));
    fuzz::Check(unit.size() != 2 || unit[0] < 0xD800 || unit[0] >= 0xDC00,
                "a rewritten script source keeps a four-byte sequence");
  }
  return 0;
}
