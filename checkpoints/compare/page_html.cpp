/*
 * Gets a page's HTML in one of two ways: from the live document through its automation properties,
 * or by reading the page's address again as a file or over HTTP. Both give a TPageText, so
 * expected failures come back as a reason to show rather than as an empty page. On the HTTP way
 * libcurl's callbacks share one transfer record, which after the first three bytes settles whether
 * the body is decoded while it arrives or kept and decoded at the end. The two must give the same
 * text, so the rules in Decide and DecodePageBytes have to be changed together.
 */
#include "checkpoints/compare/page_html.h"

#include <curl/curl.h>

#include <array>

#include <fstream>

#include "checkpoints/compare/html_tags.h"
#include "core/automation/dispatch_helpers.h"
#include "platform/kernel/regular_file.h"
#include "core/host/module_proxy.h"
#include "editor/text/text_encoding.h"
#include "editor/text/wide_strings.h"
#include "openapps/extensions/node_utils.h"
#include "platform/rtl/strings.h"
#include "web/navigation/canonical_url.h"

namespace pw::checkpoints {

namespace {

// A null object gives null, so a chain of properties can be walked and tested only at its end.
ComPtr<IDispatch> ObjectProperty(IDispatch* object, const char16_t* name) {
  if (!object) return nullptr;
  return VarToDispatch(DispGetProperty(object, name, {}).Get());
}

// An empty, null or unconvertible value reads as an empty text. Only the conversion is guarded: an
// exception from reading the property itself goes on to the caller.
WideString TextProperty(IDispatch* object, const char16_t* name) {
  if (!object) return {};
  const OleVariant value = DispGetProperty(object, name, {});
  if (value.IsEmpty() || value.IsNull()) return {};
  try {
    return value.AsString();
  } catch (...) {
    return {};
  }
}

// The digit's value, 0 to 15, or -1 for any other character, by which FileUrlPath tells a
// malformed escape.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// ---- libcurl ----------------------------------------------------------------------------------

// What a body that DecodeHttpBody would decode as UTF-8 from its first bytes on needs to be
// told apart: its first three bytes (the marks EF BB BF and FF FE).
constexpr std::size_t kBodyHead = 3;

// The state of one transfer, handed to the callbacks as their user pointer. The options and the
// curl handle are borrowed and must outlive the transfer. Until `decided` is set, `body` holds
// fewer than three bytes; afterwards the bytes go either to `decoder` or to `body`, never to both.
struct TBodyTransfer {
  const THttpGetOptions* options = nullptr;
  CURL* curl = nullptr;
  std::size_t received = 0;
  // A body its type names UTF-8 and that bears no UTF-16 mark is decoded as it comes, each
  // chunk while it is in the cache, as DecodeHttpBody would decode it whole; any other body is
  // kept (`body`), its lone line breaks counted as it comes.
  std::optional<editor::TUtf8JoiningDecoder> decoder;
  bool decided = false;
  std::string body;
  editor::TLoneLineBreaks lone;
  bool overCap = false;

  // The body's declared length within the cap, else 0.
  std::size_t DeclaredLength() const {
    // Only a hint for reserving room: an unknown length (libcurl gives -1) or one above the cap
    // reserves nothing, and the cap itself is kept by OnPageBody, which counts the bytes that
    // really arrive.
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        static_cast<std::uint64_t>(length) <= options->bodyCap)
      return static_cast<std::size_t>(length);
    return 0;
  }
  // Once the body's first bytes are here: decoded as it comes, or kept (received into one block
  // of its declared length, not regrown).
  void Decide() {
    // Runs once, when `body` holds exactly the first three bytes, and is not repeated for later
    // chunks.
    decided = true;
    char* type = nullptr;
    const bool utf8 = curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type &&
                      HttpTypeCharset(type) == TPageCharset::Utf8;
    const std::size_t length = DeclaredLength();
    // A UTF-16 mark outweighs a header that names UTF-8, as in DecodePageBytes; such a body is
    // kept and decoded whole.
    if (utf8 && !body.starts_with("\xFF\xFE")) {
      const bool marked = body.starts_with("\xEF\xBB\xBF");
      decoder.emplace(length);
      // The bytes gathered so far go in first, without the mark: a marked body adds nothing here,
      // an unmarked one adds all three bytes.
      decoder->Add(std::string_view(body).substr(marked ? 3 : 0));
      std::string().swap(body);
      return;
    }
    body.reserve(length);
  }
};

// Takes one chunk from libcurl. Returning fewer bytes than were given makes libcurl end the
// transfer with a write error, so `overCap` records the real cause for HttpGetText. A body of
// exactly the cap still passes: with a cap of 10 and 8 bytes received, a chunk of 2 is taken and
// one of 3 is refused.
size_t OnPageBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TBodyTransfer*>(user);
  const size_t n = size * count;
  if (t->received + n > t->options->bodyCap) {
    t->overCap = true;
    return 0;
  }
  t->received += n;
  const std::string_view chunk(data, n);
  if (t->decoder) {
    t->decoder->Add(chunk);
    return n;
  }
  // Chunks can be of any size, so the first three bytes may come in pieces. With 1 byte held and a
  // chunk of 10, `head` is 2: those complete the three, Decide runs, and the other 8 go where it
  // chose. A body shorter than three bytes never gets here and stays in `body` for DecodeHttpBody.
  if (!t->decided && t->body.size() + n >= kBodyHead) {
    const std::size_t head = std::min(n, kBodyHead - t->body.size());
    t->body.append(data, head);
    t->lone.Add(chunk.substr(0, head));
    t->Decide();
    if (t->decoder) {
      t->decoder->Add(chunk.substr(head));
      return n;
    }
    t->body.append(data + head, n - head);
    t->lone.Add(chunk.substr(head));
    return n;
  }
  t->body.append(data, n);
  t->lone.Add(chunk);
  return n;
}

// A nonzero answer makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which HttpGetText reports
// as a stopped run. An unset `stopped` function means the transfer cannot be stopped this way.
int OnPageProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<TBodyTransfer*>(user);
  return t->options->stopped && t->options->stopped() ? 1 : 0;
}

// What outlives the curl handle: everything here is copied or moved out of the transfer before
// CurlGet cleans up.
struct TCurlAnswer {
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string contentType;
  std::optional<editor::TUtf8JoiningDecoder> decoder;  // the body as it is decoded, else `body`
  std::string body;
  editor::TLoneLineBreaks lone;
  bool overCap = false;
  std::string error;
};

// Makes one GET and blocks until it ends. An HTTP error status is not a failure to libcurl here,
// so `result` can be CURLE_OK with a status of 404; the caller has to look at both.
TCurlAnswer CurlGet(const std::string& url, const THttpGetOptions& options, bool verify) {
  TCurlAnswer answer;
  CURL* curl = curl_easy_init();
  if (!curl) {
    answer.result = CURLE_FAILED_INIT;
    return answer;
  }
  TBodyTransfer t;
  t.options = &options;
  t.curl = curl;
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "///");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kPageMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.requestTimeoutMs);
  // Keeps libcurl from using signals for its time-outs, which would disturb a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnPageBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default in libcurl; without this line OnPageProgress would never run
  // and a stop would wait for the transfer's end.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnPageProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects have a protocol list of their own, so a server cannot lead the request on to a file
  // address.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (!verify) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  answer.result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  // The type's text belongs to the curl handle, so it is copied before the cleanup below.
  char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) answer.contentType = type;
  answer.decoder = std::move(t.decoder);
  answer.body = std::move(t.body);
  answer.lone = t.lone;
  answer.overCap = t.overCap;
  // libcurl may leave the buffer empty on a failure; the general text for the result code then
  // stands in.
  answer.error = error[0] ? error : curl_easy_strerror(answer.result);
  // libcurl does not copy the header list, so it may be freed only once the transfer is over.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace

// ---- Document road ----------------------------------------------------------------------------

std::int32_t DocumentHttpStatus(IDispatch* document) {
  auto window = ObjectProperty(document, u"defaultView");
  auto performance = ObjectProperty(window.Get(), u"performance");
  if (!performance) return 0;
  const OleVariant entries =
      DispCallMethod(performance.Get(), u"getEntriesByType", std::array{OleVariant(u"navigation")}, OleVariant());
  if (entries.Type() != VT_DISPATCH) return 0;
  auto navigation = ObjectProperty(entries.Get().pdispVal, u"0");
  const OleVariant status = DispGetProperty(navigation.Get(), u"responseStatus", OleVariant());
  try {
    return status.IsEmpty() || status.IsNull() ? 0 : status.AsInt();
  } catch (...) {
    return 0;
  }
}

// Reads the live document's outerHTML. The cap counts UTF-16 characters here, whereas the HTTP way
// counts bytes, and it is applied before the tool's own insertions are taken out.
TPageText GetPageOuterHtml(IUnknown* page, std::size_t cap) {
  if (!page) return TPageText::Failure(u"there is no page");
  auto native = SafeUnwrapSysNode(page);
  if (!native) return TPageText::Failure(u"the page has no native object");
  ComPtr<IDispatch> document;
  if (auto application = ObjectProperty(native.Get(), u"Application"))
    document = ObjectProperty(application.Get(), u"Document");
  // An object without Application.Document, such as a frame element, is asked for the document it
  // contains.
  if (!document) document = ObjectProperty(native.Get(), u"contentDocument");
  if (!document) return TPageText::Failure(u"the page has no document");
  // A page the engine loaded as an HTTP error is no page to store or compare, as on the server
  // road.
  if (const std::int32_t status = DocumentHttpStatus(document.Get()); status >= 400) {
    auto location = ObjectProperty(document.Get(), u"location");
    return TPageText::Failure(u"the server answered " + IntToWide(status) + u" for \"" +
                              TextProperty(location.Get(), u"href") + u"\"");
  }
  auto root = ObjectProperty(document.Get(), u"documentElement");
  if (!root) return TPageText::Failure(u"the page's document has no root element");
  WideString html = TextProperty(root.Get(), u"outerHTML");
  // TextProperty also gives an empty text for a value it cannot convert, so an empty result is a
  // failure and not an empty page to compare.
  if (html.empty()) return TPageText::Failure(u"the page's document is empty");
  if (html.size() > cap)
    return TPageText::Failure(u"the page is larger than " + IntToWide(static_cast<long long>(cap)) + u" characters");
  // Without a start marker the text is moved out as it is, which spares a large page the copy that
  // RemoveMarkedSections returns.
  if (html.find(kHiddenNodesStart) == WideString::npos) return TPageText::Of(std::move(html));
  return TPageText::Of(RemoveMarkedSections(html, kHiddenNodesStart, kHiddenNodesEnd));
}

// ---- Server road ------------------------------------------------------------------------------

WideString GetRawPageUrl(IUnknown* page) {
  auto native = SafeUnwrapSysNode(page);
  if (!native) return {};
  WideString url = TextProperty(native.Get(), u"URL");
  if (!url.empty()) return url;
  if (auto document = ObjectProperty(native.Get(), u"contentDocument")) {
    auto location = ObjectProperty(document.Get(), u"location");
    return TextProperty(location.Get(), u"href");
  }
  const WideString src = TextProperty(native.Get(), u"src");
  // An empty or absolute `src` is returned as written; a relative one only has a meaning against
  // the address of the document that holds the element.
  if (src.empty() || !web::IsRelativeUrl(src)) return src;
  auto owner = ObjectProperty(native.Get(), u"ownerDocument");
  const WideString base = TextProperty(ObjectProperty(owner.Get(), u"location").Get(), u"href");
  return web::ResolveUrl(base, src);
}

// The local path of a file address, or nothing with `reason` set. The address must begin with the
// five characters "file:", which GetUrlText has checked. What follows them is cut and unescaped:
// "///tmp/a%20b.htm?x" loses "//", then "?x", and gives "/tmp/a b.htm".
std::optional<std::string> FileUrlPath(WideStringView url, WideString& reason) {
  WideStringView rest = url.substr(5);  // after "file:"
  if (rest.starts_with(u"//")) {
    rest = rest.substr(2);
    const std::size_t slash = rest.find(u'/');
    const WideStringView host = rest.substr(0, slash);
    if (!host.empty() && !SameTextIgnoringCase(host, u"localhost")) {
      reason =
          u"the file address names the host \"" + WideString(host) + u"\", a network share that cannot be read here";
      return std::nullopt;
    }
    // A host with no slash after it leaves an empty text, which the check for an absolute path
    // below refuses.
    rest = slash == WideStringView::npos ? WideStringView() : rest.substr(slash);
  }
  // The query and fragment are cut before the escapes are decoded, so an escaped "%3F" stays a
  // question mark in the file's name.
  const std::size_t end = rest.find_first_of(u"?#");
  rest = rest.substr(0, end);
  // Escapes stand for bytes, so they are decoded in UTF-8: "%C3%A9" becomes two bytes that
  // together make one letter.
  const std::string text = WideToUtf8(rest);
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there: "%20" gives 2 * 16 + 0 = 32, a space, while "%4" at the end or
    // "%zz" is kept as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(static_cast<unsigned char>(text[i + 1]));
      const int lo = HexValue(static_cast<unsigned char>(text[i + 2]));
      if (hi >= 0 && lo >= 0) {
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    path += text[i];
  }
  if (path.empty() || path[0] != '/') {
    reason = u"the file address names no absolute path";
    return std::nullopt;
  }
  return path;
}

// Picks the encoding in a fixed order: a UTF-16 mark, a UTF-8 mark, the charset given, an XML
// declaration with exactly these bytes at the start, else ANSI. A given UTF-16 charset outweighs
// the declaration but not a mark. `counted` serves the UTF-8 ways only, and since a mark contains
// no line break, a count over the whole body also fits the body without its mark.
WideString DecodePageBytes(std::string_view bytes, TPageCharset charset, const editor::TLoneLineBreaks* counted) {
  // The line breaks as the code editor's string list joins its lines (CR LF), as pages were
  // always read, without a string per line; a UTF-8 page is decoded and joined in one pass.
  const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  using editor::TWideStrings;
  const bool utf16Mark = starts("\xFF\xFE");
  if (!utf16Mark) {
    if (starts("\xEF\xBB\xBF")) return TWideStrings::DecodeUtf8JoiningLineBreaks(bytes.substr(3), counted);
    if (charset == TPageCharset::Utf8 ||
        (charset != TPageCharset::Utf16 && starts("<?xml version=\"1.0\" encoding=\"UTF-8\"")))
      return TWideStrings::DecodeUtf8JoiningLineBreaks(bytes, counted);
  }
  WideString text = utf16Mark                        ? editor::DecodeUtf16Le(bytes.substr(2))
                    : charset == TPageCharset::Utf16 ? editor::DecodeUtf16Le(bytes)
                                                     : editor::DecodeAnsi(bytes);
  TWideStrings::JoinLineBreaks(text);
  return text;
}

TPageText ReadPageFile(const std::string& path) {
  // Only a regular file, checked on the open file before anything is read (a FIFO would wait for
  // a writer for ever, a device such as /dev/zero never ends), and at most the cap.
  std::string bytes;
  try {
    bytes = ReadRegularTextFile(path, kPageBodyCap);
  } catch (const FileReadError& e) {
    return TPageText::Failure(u"the file \"" + Utf8ToWide(path) + u"\" cannot be read: " + Utf8ToWide(e.what()));
  }
  // A file comes with no header to name its charset, so its mark or XML declaration decides, and
  // ANSI is the fallback.
  WideString text = DecodePageBytes(bytes, TPageCharset::None);
  std::string().swap(bytes);
  return TPageText::Of(std::move(text));
}

// Looks for the name anywhere in the type, whatever its case: "text/html; charset=UTF-8" gives
// Utf8, but "utf8" without the hyphen gives None.
TPageCharset HttpTypeCharset(std::string_view contentType) {
  std::string type(contentType);
  for (auto& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type.find("utf-8") != std::string::npos    ? TPageCharset::Utf8
         : type.find("utf-16") != std::string::npos ? TPageCharset::Utf16
                                                    : TPageCharset::None;
}

TPageText DecodeHttpBody(std::string_view contentType, std::string body, const editor::TLoneLineBreaks* counted) {
  return TPageText::Of(DecodePageBytes(body, HttpTypeCharset(contentType), counted));
}

TPageText HttpGetText(const std::string& url, const THttpGetOptions& options) {
  TCurlAnswer answer = CurlGet(url, options, true);
  if (answer.result == CURLE_PEER_FAILED_VERIFICATION || answer.result == CURLE_SSL_CACERT_BADFILE ||
      answer.result == CURLE_SSL_ISSUER_ERROR)
    answer = CurlGet(url, options, false);
  // Tested before the result code: the refused write has also set an error there, which would be
  // reported as an address that cannot be opened.
  if (answer.overCap)
    return TPageText::Failure(u"the page is larger than " + IntToWide(static_cast<long long>(options.bodyCap)) +
                              u" bytes");
  if (answer.result == CURLE_ABORTED_BY_CALLBACK) return TPageText::Failure(u"the run was stopped");
  if (answer.result != CURLE_OK)
    return TPageText::Failure(u"Unable to open the following URL: \"" + Utf8ToWide(url) + u"\" (" +
                              Utf8ToWide(answer.error) + u")");
  // An error page arrives as a normal body, so without this test its HTML would be compared as if
  // it were the page.
  if (answer.status >= 400)
    return TPageText::Failure(u"the server answered " + IntToWide(answer.status) + u" for \"" + Utf8ToWide(url) +
                              u"\"");
  // A decoder exists only if Decide chose one; any other body, including one under three bytes, is
  // decoded whole with the line breaks counted on the way.
  if (answer.decoder) return TPageText::Of(answer.decoder->Finish());
  return DecodeHttpBody(answer.contentType, std::move(answer.body), &answer.lone);
}

TPageText GetUrlText(WideStringView url, const THttpGetOptions& options) {
  if (url.empty()) return TPageText::Failure(u"the page has no address");
  // The scheme is matched in any case. Every address without it goes to libcurl, which refuses
  // schemes other than http and https.
  if (url.size() >= 5 && SameTextIgnoringCase(url.substr(0, 5), u"file:")) {
    WideString reason;
    const auto path = FileUrlPath(url, reason);
    if (!path) return TPageText::Failure(reason);
    return ReadPageFile(*path);
  }
  ReporterBeginNetworkRead();
  TPageText text;
  try {
    text = HttpGetText(WideToUtf8(url), options);
  } catch (...) {
    // The end is reported on this way out too, so that each begun network read is matched by one
    // end.
    ReporterEndNetworkRead();
    throw;
  }
  ReporterEndNetworkRead();
  return text;
}

TPageText GetRawPageHtml(IUnknown* page, const THttpGetOptions& options) {
  if (!page) return TPageText::Failure(u"there is no page");
  return GetUrlText(GetRawPageUrl(page), options);
}

// The same `bodyCap` limits both ways, as bytes for HTTP and as characters for the live document.
TPageText GetPageHtml(IUnknown* page, bool raw, const THttpGetOptions& options) {
  return raw ? GetRawPageHtml(page, options) : GetPageOuterHtml(page, options.bodyCap);
}

}  // namespace pw::checkpoints
