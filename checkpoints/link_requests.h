// The link check's addresses and requests.
//
// ClassifyLink applies the link rules to an "href" value: blanks trimmed; empty, "mailto:",
// "javascript:", "jscript:" and "vbscript:" addresses (ignoring case) are skipped; an address
// with "?" anywhere is omitted (an active link); the rest is split by libcurl's URL API
// (scheme, host, port, path; an address that does not split is invalid). HTTP and HTTPS
// addresses are requested, "file:" ones name a file (the path percent-decoded), other schemes are
// unsupported.
//
// TLinkRequester requests one address; CurlLinkRequester does it with one easy handle per
// address: GET of scheme, host, port and path, redirects followed (at most 10), the transfer
// ended once the final response's headers are in (no body is read), the agent "PW" + the host's
// instance GUID, proxies as the environment sets them, kLinkConnectTimeoutMs to connect and
// kLinkRequestTimeoutMs for the whole request, and the run's stop ending a request at once. A
// certificate libcurl does not trust is asked once more without verification (a bad name or
// date cannot be forgiven alone); the status is judged either way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/com/types.h"

namespace pw::checkpoints {

// A dead server must not hang a run: the system's own defaults are of this order.
inline constexpr long kLinkConnectTimeoutMs = 30000;
inline constexpr long kLinkRequestTimeoutMs = 60000;
inline constexpr long kLinkMaxRedirects = 10;

enum class TLinkKind { Skipped, Omitted, Invalid, Http, File, Unsupported };

struct TLink {
  TLinkKind kind = TLinkKind::Skipped;
  WideString address;  // trimmed, as read
  std::string url;     // Http: scheme://host:port/path (no query, no fragment)
  std::string path;    // File: the decoded path
};

TLink ClassifyLink(WideStringView href);

// What Request answers when the run's stop ended the request.
inline constexpr std::int32_t kLinkRequestStopped = -1;

struct TLinkRequester {
  virtual ~TLinkRequester() = default;
  // The final status of a GET of the URL; 0 when none was read (no connection, a time-out);
  // kLinkRequestStopped when the run's stop ended it.
  virtual std::int32_t Request(const std::string& url) = 0;
};

class CurlLinkRequester final : public TLinkRequester {
 public:
  // Stopped is asked while a request runs (nil: never). The time-outs are for tests.
  CurlLinkRequester(std::string agent, std::function<bool()> stopped, long connectTimeoutMs = kLinkConnectTimeoutMs,
                    long requestTimeoutMs = kLinkRequestTimeoutMs);
  std::int32_t Request(const std::string& url) override;

 private:
  std::string agent_;
  std::function<bool()> stopped_;
  long connectTimeoutMs_, requestTimeoutMs_;
};

}  // namespace pw::checkpoints
