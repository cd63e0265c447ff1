// A page's HTML for the web comparison, by two roads; text stays UTF-16 throughout.
//
// Document road (GetPageOuterHtml): the page node unwrapped (SafeUnwrapSysNode), its
// "Application"."Document" when "Application" is an object, else its "contentDocument"; that
// document's "documentElement"."outerHTML", read late-bound; the sections the tool inserted
// (between the hidden-node markers) removed. A page of more characters than the cap (the server
// road's body cap, which GetPageHtml passes on) is a failure, as a body over the cap is.
//
// Server road (GetRawPageHtml): the page's address ("URL"; else "contentDocument"."location"."href";
// for a frame element its "src", a relative one resolved against its "ownerDocument"'s address
// by ResolveUrl), then GetUrlText:
// - "file:" addresses name POSIX paths, percent-decoded ("file:///tmp/a%20b.html" is
//   "/tmp/a b.html"; "file://localhost/..." alike); another host is a network share, which has
//   no counterpart here: a failure saying so. The file is decoded by TWideStrings (its marks,
//   else ANSI).
// - Others go to HttpGetText over libcurl: GET with HTTP/1.0, "Accept: */*", the agent "///",
//   redirects followed (at most 10), proxies as the environment sets them, kPageConnectTimeoutMs
//   to connect and kPageRequestTimeoutMs for the whole request, the run's stop ending it at once,
//   a body over kPageBodyCap refused; a certificate libcurl does not trust is asked once more
//   without verification. A status of 400 or above is a failure.
// - DecodeHttpBody: a Content-Type holding "utf-8" (ignoring case) marks the body UTF-8, else one
//   holding "utf-16" UTF-16; then, when the body does not begin with EF BB or FF FE, the mark
//   (EF BB BF, FF FE) is put in front; TWideStrings decodes the bytes (without a mark: ANSI,
//   Windows-1252).
// Every failure is a TPageText failure with its reason; nothing raises.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "checkpoints/compare/page_comparison.h"
#include "platform/com/unknown.h"
#include "platform/com/types.h"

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
TPageText GetRawPageHtml(IUnknown* page, const THttpGetOptions& options);
WideString GetRawPageUrl(IUnknown* page);
TPageText GetUrlText(WideStringView url, const THttpGetOptions& options);
TPageText HttpGetText(const std::string& url, const THttpGetOptions& options);
TPageText DecodeHttpBody(std::string_view contentType, std::string body);
// The POSIX path of a "file:" address; nullopt with the reason for another host.
std::optional<std::string> FileUrlPath(WideStringView url, WideString& reason);
// A file's text through TWideStrings.
TPageText ReadPageFile(const std::string& path);

}  // namespace pw::checkpoints
