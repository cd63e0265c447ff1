/*
 * Sorts link addresses into kinds and asks HTTP servers for their status without reading a page.
 * ClassifyLink reduces an address to a rebuilt URL or a decoded file path.
 * CurlLinkRequester::Request then runs one libcurl transfer whose callbacks share a Transfer
 * record: OnHeader ends it on purpose at the final response, and OnProgress ends it when the run
 * is stopped. Either way libcurl reports an error, so Request tells the cases apart by the
 * record's final flag and the result code.
 */
#include "checkpoints/link_requests.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <cctype>
#include <string_view>

#include "platform/rtl/strings.h"

namespace pw::checkpoints {

namespace {

bool StartsWithIgnoringCase(WideStringView text, WideStringView prefix) {
  return text.size() >= prefix.size() && SameTextIgnoringCase(text.substr(0, prefix.size()), prefix);
}

WideStringView TrimBlanks(WideStringView s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t' || s.front() == u'\r' || s.front() == u'\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r' || s.back() == u'\n'))
    s.remove_suffix(1);
  return s;
}

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  // A part that is absent and one that libcurl fails to return both come back as the empty string.
  // The text belongs to libcurl, so it is copied and released with curl_free.
  std::string Part(CURLUPart part, unsigned flags = 0) const {
    char* text = nullptr;
    if (curl_url_get(h, part, &text, flags) != CURLUE_OK || !text) return {};
    std::string s(text);
    curl_free(text);
    return s;
  }
};

}  // namespace

TLink ClassifyLink(WideStringView href) {
  TLink link;
  const WideStringView address = TrimBlanks(href);
  link.address = WideString(address);
  if (address.empty()) return link;
  // Tested before the "?" rule, so a mailto address with "?subject=" is Skipped and not Omitted.
  for (WideStringView skipped : {u"mailto:", u"javascript:", u"jscript:", u"vbscript:"})
    if (StartsWithIgnoringCase(address, skipped)) return link;
  if (address.find(u'?') != WideStringView::npos) {
    link.kind = TLinkKind::Omitted;
    return link;
  }
  UrlHandle url;
  const std::string text = WideToUtf8(address);
  // A NUL inside the text would cut it short at c_str(), so it counts as Invalid. The flag lets
  // unknown schemes split, which is what brings them to Unsupported below. An address without a
  // scheme, such as "page.htm", fails to split and is Invalid.
  if (!url.h || text.find('\0') != std::string::npos ||
      curl_url_set(url.h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    link.kind = TLinkKind::Invalid;
    return link;
  }
  const std::string scheme = url.Part(CURLUPART_SCHEME);
  if (scheme == "http" || scheme == "https") {
    const std::string host = url.Part(CURLUPART_HOST);
    if (host.empty()) {
      link.kind = TLinkKind::Invalid;
      return link;
    }
    // The default port is filled in when none is given: http on host "srv" with path "/a" and
    // fragment "#top" is rebuilt with ":80" and "/a". User name, password and fragment are not
    // carried over.
    const std::string port = url.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    std::string path = url.Part(CURLUPART_PATH);
    if (path.empty()) path = "/";
    link.kind = TLinkKind::Http;
    link.url = scheme + "://" + host + (port.empty() ? "" : ":" + port) + path;
    return link;
  }
  if (scheme == "file") {
    link.kind = TLinkKind::File;
    link.path = url.Part(CURLUPART_PATH, CURLU_URLDECODE);
    return link;
  }
  link.kind = TLinkKind::Unsupported;
  return link;
}

// ---- CurlLinkRequester -------------------------------------------------------------------------

namespace {

struct Transfer {
  CURL* curl;
  const std::function<bool()>* stopped;
  bool final = false;
  bool location = false;  // the response being read has a Location header
};

// The name must be given in lower case, as the line's characters alone are folded.
bool HeaderIs(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return true;
}

// Ends the transfer once the headers of a response that is not followed further are in (a
// redirect with its Location goes on to the next response).
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  // A status line opens each response, so a Location seen in an earlier redirect must not count
  // for the next one.
  if (HeaderIs(line, "http/")) t->location = false;
  else if (HeaderIs(line, "location:")) t->location = true;
  // The blank line that closes the headers is CR LF or a lone LF; the length is tested before
  // data[0] is read.
  if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    const bool followed = code >= 300 && code < 400 && t->location;
    // A 100 goes on to the real response, and a 302 with Location to its target. A 200, a 304 or a
    // 302 without Location ends here. The flag is set first because returning 0 makes
    // curl_easy_perform report a write error.
    if (code >= 200 && !followed) {
      t->final = true;
      return 0;  // no body is read
    }
  }
  return n;
}

// The socket's receive buffer is kept small: the body is not read, so what the server can push
// before the transfer ends stays small too.
constexpr int kReceiveBufferBytes = 16 * 1024;
int OnSocket(void*, curl_socket_t socket, curlsocktype) {
  setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  return CURL_SOCKOPT_OK;
}

size_t OnBody(char*, size_t, size_t, void*) { return 0; }

// A non-zero answer makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which Request turns into
// kLinkRequestStopped. An empty function is not called, as that would throw.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (*t->stopped && (*t->stopped)()) ? 1 : 0;
}

}  // namespace

CurlLinkRequester::CurlLinkRequester(std::string agent, std::function<bool()> stopped, long connectTimeoutMs,
                                     long requestTimeoutMs)
    : agent_(std::move(agent)), stopped_(std::move(stopped)), connectTimeoutMs_(connectTimeoutMs),
      requestTimeoutMs_(requestTimeoutMs) {}

std::int32_t CurlLinkRequester::Request(const std::string& url) {
  auto attempt = [&](bool verify, CURLcode& result) -> long {
    CURL* curl = curl_easy_init();
    if (!curl) return 0;
    Transfer t{curl, &stopped_};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kLinkMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent_.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, requestTimeoutMs_);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &OnSocket);
    if (!verify) {
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    result = curl_easy_perform(curl);
    long code = 0;
    // A deliberate end in OnHeader counts as success despite the error result. Otherwise the code
    // stays 0, so a redirect to a dead server gives 0 and not the 302 read on the way; the same
    // holds once the redirect limit is passed.
    if (result == CURLE_OK || t.final) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
    return code;
  };
  CURLcode result = CURLE_OK;
  long code = attempt(true, result);
  // The second attempt overwrites result, so a stop during it is still recognised below.
  if (code == 0 && (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE ||
                    result == CURLE_SSL_ISSUER_ERROR))
    code = attempt(false, result);
  if (code == 0 && result == CURLE_ABORTED_BY_CALLBACK) return kLinkRequestStopped;
  return static_cast<std::int32_t>(code);
}

}  // namespace pw::checkpoints
