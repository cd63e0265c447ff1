// A web server for the engine tests: on 127.0.0.1 only, at a port the system picks, serving
// the pages a test puts from a thread of its own from construction until destruction (which
// waits for the requests in progress). No other machine can reach it.
//
// A page may ask for Basic authentication: a request without its user and password gets 401
// with the challenge `WWW-Authenticate: Basic realm="REALM"` and the page's `denied` body.
// A path nobody put gets 404. Every request is counted per path (without the query) and
// recorded (method, HTTP version, User-Agent, Accept).
//
// A page may also redirect (its status with a Location header), never answer (the connection is
// held until the server goes, then answered 503), or have a large body of zero bytes made as it
// is sent (the bytes handed to the connection are counted per path). With `https` the server
// speaks TLS with a self-signed certificate made at its start (GnuTLS) for "127.0.0.1", which
// no client trusts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace pw::test {

class LoopbackHttpServer {
 public:
  struct Page {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    // Basic authentication (none when the realm is empty).
    std::string realm, user, password;
    std::string denied = "<html><head><title>Denied</title></head><body>denied</body></html>";
    // The Location of a redirect (sent with `status`, e.g. 301).
    std::string location;
    // Never answered while the server runs.
    bool hang = false;
    // A body of that many zero bytes instead of `body` (0: `body`).
    std::uint64_t largeBodyBytes = 0;
  };
  struct Options {
    bool https = false;
    // Each connection's send buffer, kept small so that the bytes of a large body counted as
    // handed over are close to those the client took; 0 leaves the system's (a benchmark's
    // transfer is then paced by its client, not by the buffer).
    int sendBufferBytes = 32 * 1024;
  };
  struct Request {
    std::string path, method, version, userAgent, accept;
  };

  // Throws std::runtime_error when the server cannot start.
  LoopbackHttpServer();
  explicit LoopbackHttpServer(Options options);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Serves `page` at `path` ("/a.html"); a later Put of the same path replaces it.
  void Put(const std::string& path, Page page);
  void Put(const std::string& path, std::string html);
  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:PORT" + path ("https://" with TLS); `host` replaces the address (another
  // site for the engine, e.g. "localhost", the same server).
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;
  // The requests of a path so far, and those among them that carried the right credentials.
  int Requests(const std::string& path) const;
  int Authorised(const std::string& path) const;
  // Every request so far, in order.
  std::vector<Request> RequestLog() const;
  // The bytes of a large body handed to the connections of that path.
  std::uint64_t BytesSent(const std::string& path) const;
  // Waits until the path has had `count` requests; false when the time ran out first.
  bool WaitForRequests(const std::string& path, int count, std::chrono::milliseconds timeout) const;

 private:
  int Answer(MHD_Connection* connection, const std::string& path, const char* method, const char* version);
  void AddSent(const std::string& path, std::uint64_t bytes);

  mutable std::mutex mutex_;
  mutable std::condition_variable requested_;
  std::map<std::string, Page> pages_;
  std::map<std::string, int> requests_, authorised_;
  std::map<std::string, std::uint64_t> sent_;
  std::vector<Request> log_;
  std::vector<MHD_Connection*> held_;
  bool stopping_ = false;
  bool https_ = false;
  int sendBufferBytes_ = 0;
  std::string key_, certificate_;
  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;
};

}  // namespace pw::test
