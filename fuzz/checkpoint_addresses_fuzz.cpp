// The web checkpoints' address rules: the input's first line is a page moniker, the rest an
// "href" value (UTF-8; without a line feed the whole input is both). Masking the moniker never
// fails and masking twice gives the same as once, with and without the web option; the link
// rules classify every address, an HTTP address splits into a request URL without query or
// fragment, a file address gives its decoded path; the multimedia extension is lower case and
// holds no "\" or ":".
#include <cstdint>
#include <string_view>

#include "checkpoints/accessibility_checker.h"
#include "checkpoints/accessibility_item.h"
#include "checkpoints/link_requests.h"
#include "fuzz/fuzz_support.h"
#include "platform/rtl/strings.h"

using namespace pw;
using namespace pw::checkpoints;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::AsText(data, size);
  const std::size_t cut = text.find('\n');
  const WideString moniker = Utf8ToWide(text.substr(0, cut));
  const WideString href = cut == std::string_view::npos ? moniker : Utf8ToWide(text.substr(cut + 1));

  for (const auto& names :
       {std::vector<WideString>{u"sid"}, std::vector<WideString>{u"*"}, std::vector<WideString>{}}) {
    const WideString once = MaskMoniker(moniker, true, names);
    fuzz::Check(MaskMoniker(once, true, names) == once, "masking twice differs from once");
    fuzz::Check(MaskMoniker(moniker, false, names) == moniker, "masking with the option off changed the moniker");
  }

  const TLink link = ClassifyLink(href);
  fuzz::Check(ClassifyLink(link.address).kind == link.kind, "the trimmed address classifies differently");
  switch (link.kind) {
    case TLinkKind::Http:
      fuzz::Check(link.url.rfind("http://", 0) == 0 || link.url.rfind("https://", 0) == 0,
                  "a request URL of another scheme");
      fuzz::Check(link.url.find('?') == std::string::npos && link.url.find('#') == std::string::npos,
                  "a request URL with a query or fragment");
      break;
    case TLinkKind::Omitted: fuzz::Check(link.address.find(u'?') != WideString::npos, "omitted without \"?\""); break;
    case TLinkKind::Skipped:
    case TLinkKind::Invalid:
    case TLinkKind::File:
    case TLinkKind::Unsupported: break;
  }

  const WideString extension = LinkExtension(href);
  fuzz::Check(extension.find(u'\\') == WideString::npos && extension.find(u':') == WideString::npos,
              "an extension with \"\\\" or \":\"");
  fuzz::Check(WideLowerCase(extension) == extension, "an extension not in lower case");
  return 0;
}
