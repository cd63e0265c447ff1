// A page's HTML for the web comparison, by two roads; text stays UTF-16 throughout.
//
// Document road (GetPageOuterHtml): the page node unwrapped (SafeUnwrapSysNode), its
// "Application"."Document" when "Application" is an object, else its "contentDocument"; that
// document's "documentElement"."outerHTML", read late-bound; the sections the tool inserted
// (between the hidden-node markers) removed. A document the engine loaded as an HTTP error (its
// navigation entry's "responseStatus", DocumentHttpStatus, 400 or above) is a failure as on the
// server road: "the server answered STATUS for "URL"". A page of more characters than the cap (the
// server road's body cap, which GetPageHtml passes on) is a failure, as a body over the cap is.
//
// Server road (GetRawPageHtml): the page's address ("URL"; else "contentDocument"."location"."href";
// for a frame element its "src", a relative one resolved against its "ownerDocument"'s address
// by ResolveUrl), then GetUrlText:
// - "file:" addresses name POSIX paths, percent-decoded ("file:///tmp/a%20b.html" is
//   "/tmp/a b.html"; "file://localhost/..." alike); another host is a network share, which has
//   no counterpart here: a failure saying so. The file is read only when it is a regular file of
//   at most kPageBodyCap bytes (`platform/kernel/regular_file.h`) and decoded by DecodePageBytes.
// - Others go to HttpGetText over libcurl: GET with HTTP/1.0, "Accept: */*", the agent "///",
//   redirects followed (at most 10), proxies as the environment sets them, kPageConnectTimeoutMs
//   to connect and kPageRequestTimeoutMs for the whole request, the run's stop ending it at once,
//   a body over kPageBodyCap refused; a certificate libcurl does not trust is asked once more
//   without verification. A status of 400 or above is a failure.
// - DecodeHttpBody: a Content-Type holding "utf-8" (ignoring case) names UTF-8, else one holding
//   "utf-16" UTF-16; DecodePageBytes decodes the body with that.
// - DecodePageBytes: the mark FF FE is UTF-16 and EF BB BF UTF-8 (from after the mark); without
//   one the charset named; without that a text whose first 36 bytes are the XML declaration
//   `<?xml version="1.0" encoding="UTF-8"` is UTF-8 (more than a page's marks say: the code
//   editor's lists read it so); anything else is ANSI (Windows-1252), whatever bytes it holds
//   (control bytes such as a form feed, EF BB without BF): every byte is a character, so every
//   page decodes. The lines are then joined by CR LF, as the editor's string list holds them.
// Every failure is a TPageText failure with its reason; nothing raises.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "checkpoints/compare/page_comparison.h"
#include "platform/automation/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/types.h"

namespace pw::editor {
class TLoneLineBreaks;
}

namespace pw::checkpoints {

// A dead server must not hang a run; the system's own defaults are of this order.
inline constexpr long kPageConnectTimeoutMs = 30000;
inline constexpr long kPageRequestTimeoutMs = 120000;
inline constexpr long kPageMaxRedirects = 10;
// The page is held twice as UTF-16 while it is compared: 256 MB of body is the most taken.
inline constexpr std::size_t kPageBodyCap = std::size_t{256} << 20;

struct THttpGetOptions {
  std::function<bool()> stopped;  // asked while a request runs (nil: never)
  long connectTimeoutMs = kPageConnectTimeoutMs;
  long requestTimeoutMs = kPageRequestTimeoutMs;
  std::size_t bodyCap = kPageBodyCap;
};

TPageText GetPageHtml(IUnknown* page, bool raw, const THttpGetOptions& options);
TPageText GetPageOuterHtml(IUnknown* page, std::size_t cap = kPageBodyCap);
// The HTTP status of the response the document was loaded from
// (defaultView.performance.getEntriesByType("navigation")[0].responseStatus); 0 when it tells
// none (a file, an engine without the entry).
std::int32_t DocumentHttpStatus(IDispatch* document);
TPageText GetRawPageHtml(IUnknown* page, const THttpGetOptions& options);
WideString GetRawPageUrl(IUnknown* page);
TPageText GetUrlText(WideStringView url, const THttpGetOptions& options);
TPageText HttpGetText(const std::string& url, const THttpGetOptions& options);
// `counted`, when given, holds the body's lone line breaks counted as it arrived
// (editor::TLoneLineBreaks), so that a UTF-8 body is not read once more to count them.
TPageText DecodeHttpBody(std::string_view contentType, std::string body,
                         const editor::TLoneLineBreaks* counted = nullptr);
enum class TPageCharset { None, Utf8, Utf16 };
// The charset a Content-Type names, as DecodeHttpBody reads it.
TPageCharset HttpTypeCharset(std::string_view contentType);
WideString DecodePageBytes(std::string_view bytes, TPageCharset charset,
                           const editor::TLoneLineBreaks* counted = nullptr);
// The POSIX path of a "file:" address; nullopt with the reason for another host.
std::optional<std::string> FileUrlPath(WideStringView url, WideString& reason);
// A file's text (a regular file of at most kPageBodyCap bytes) through DecodePageBytes.
TPageText ReadPageFile(const std::string& path);

}  // namespace pw::checkpoints
