/*
 * Runs a libmicrohttpd daemon on a polling thread of its own and answers its requests from a table
 * of pages. The constructor starts the daemon with this object as the callback argument, and from
 * then on Answer runs on the daemon's thread while the test calls the public methods on its own.
 * The pages, counters, log and held connections are shared between the two and guarded by mutex_;
 * the port and the TLS texts are set during construction and only read later. A request is counted
 * first, then answered by the first case that fits: stopping, unknown path, held, refused
 * credentials, large body or plain body.
 */
#include "tests/support/loopback_http_server.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pw::test {

namespace {

struct ResponseDeleter {
  void operator()(MHD_Response* r) const { MHD_destroy_response(r); }
};
using Response = std::unique_ptr<MHD_Response, ResponseDeleter>;

// The library copies the body, so the string may go as soon as this returns. The result is null
// when the response could not be made, and callers then return MHD_NO, which closes the
// connection.
Response MakeResponse(const std::string& body, const std::string& contentType) {
  Response r(MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY));
  if (r) MHD_add_response_header(r.get(), MHD_HTTP_HEADER_CONTENT_TYPE, contentType.c_str());
  return r;
}

// GnuTLS reports errors as negative codes, so zero and positive results pass.
void Check(int result, const char* what) {
  if (result < 0)
    throw std::runtime_error(std::string("The loopback web server's certificate: ") + what + ": " +
                             gnutls_strerror(result));
}

// Copies an exported text and frees the buffer GnuTLS allocated for it. The datum still holds the
// old pointer afterwards, so it must be filled again before another Take.
std::string Take(gnutls_datum_t& d) {
  std::string s(reinterpret_cast<const char*>(d.data), d.size);
  gnutls_free(d.data);
  return s;
}

// A key and a self-signed certificate for "127.0.0.1", valid from a minute ago for a day (PEM).
void MakeCertificate(std::string& key, std::string& certificate) {
  gnutls_x509_privkey_t k = nullptr;
  gnutls_x509_crt_t c = nullptr;
  // Holds references to the handles, not copies, so it sees the values the init calls store later.
  // When a Check throws halfway, whatever exists by then is released.
  struct Free {
    gnutls_x509_privkey_t& k;
    gnutls_x509_crt_t& c;
    ~Free() {
      if (c) gnutls_x509_crt_deinit(c);
      if (k) gnutls_x509_privkey_deinit(k);
    }
  } free{k, c};
  Check(gnutls_x509_privkey_init(&k), "key");
  Check(gnutls_x509_privkey_generate(k, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
        "key generation");
  Check(gnutls_x509_crt_init(&c), "certificate");
  Check(gnutls_x509_crt_set_version(c, 3), "version");
  const unsigned char serial[] = {0x01, 0x02, 0x03, 0x04};
  Check(gnutls_x509_crt_set_serial(c, serial, sizeof serial), "serial");
  const std::time_t now = std::time(nullptr);
  Check(gnutls_x509_crt_set_activation_time(c, now - 60), "activation");
  Check(gnutls_x509_crt_set_expiration_time(c, now + 24 * 3600), "expiration");
  const char name[] = "127.0.0.1";
  Check(gnutls_x509_crt_set_dn_by_oid(c, GNUTLS_OID_X520_COMMON_NAME, 0, name, sizeof name - 1), "name");
  Check(gnutls_x509_crt_set_key(c, k), "public key");
  // The certificate is its own issuer, which makes it self-signed. Signing comes last because the
  // signature covers the fields set above.
  Check(gnutls_x509_crt_sign2(c, c, k, GNUTLS_DIG_SHA256, 0), "signature");
  gnutls_datum_t d{};
  Check(gnutls_x509_privkey_export2(k, GNUTLS_X509_FMT_PEM, &d), "key export");
  key = Take(d);
  Check(gnutls_x509_crt_export2(c, GNUTLS_X509_FMT_PEM, &d), "certificate export");
  certificate = Take(d);
}

// What the body callback needs after Answer has returned, hence its own copy of the path. The
// response owns it and deletes it through its free callback.
struct LargeBody {
  LoopbackHttpServer* server;
  std::string path;
  std::uint64_t size;
};

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Options{}) {}

LoopbackHttpServer::LoopbackHttpServer(Options options)
    : https_(options.https), sendBufferBytes_(options.sendBufferBytes) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;  // the system picks a free port
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto handler = [](void* self, MHD_Connection* connection, const char* url, const char* method, const char* version,
                    const char*, std::size_t*, void**) -> MHD_Result {
    return static_cast<MHD_Result>(
        static_cast<LoopbackHttpServer*>(self)->Answer(connection, url ? url : "/", method, version));
  };
  // Each connection's send buffer as the options ask.
  auto notify = [](void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    const int size = static_cast<LoopbackHttpServer*>(self)->sendBufferBytes_;
    if (code != MHD_CONNECTION_NOTIFY_STARTED || size <= 0) return;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  };
  // The option list is variadic, where a lambda would not turn into a function pointer by itself,
  // so it is converted here.
  MHD_NotifyConnectionCallback notifyCallback = notify;
  // Without MHD_ALLOW_SUSPEND_RESUME the held pages could not suspend their connections.
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  if (https_) {
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
      throw std::runtime_error("The loopback web server has no TLS");
    MakeCertificate(key_, certificate_);
    flags |= MHD_USE_TLS;
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, handler, this, MHD_OPTION_SOCK_ADDR, &address,
                               MHD_OPTION_HTTPS_MEM_KEY, key_.c_str(), MHD_OPTION_HTTPS_MEM_CERT, certificate_.c_str(),
                               MHD_OPTION_NOTIFY_CONNECTION, notifyCallback, this, MHD_OPTION_END);
  } else {
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, handler, this, MHD_OPTION_SOCK_ADDR, &address,
                               MHD_OPTION_NOTIFY_CONNECTION, notifyCallback, this, MHD_OPTION_END);
  }
  if (!daemon_) throw std::runtime_error("The loopback web server could not start");
  // The bind address asked for port 0, so the real port is known only once the daemon runs.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : 0;
  if (port_ == 0) {
    // The destructor does not run for a constructor that throws, so the daemon is stopped here.
    MHD_stop_daemon(daemon_);
    throw std::runtime_error("The loopback web server has no port");
  }
}

LoopbackHttpServer::~LoopbackHttpServer() {
  std::vector<MHD_Connection*> held;
  {
    std::lock_guard lock(mutex_);
    // Set before the resumes, because a resumed connection comes back through Answer, which must
    // then take the 503 branch and not hold it again.
    stopping_ = true;
    held.swap(held_);
  }
  // Held connections are answered now (503), so the server can stop.
  for (MHD_Connection* c : held) MHD_resume_connection(c);
  MHD_stop_daemon(daemon_);
}

void LoopbackHttpServer::Put(const std::string& path, Page page) {
  std::lock_guard lock(mutex_);
  pages_[path] = std::move(page);
}

void LoopbackHttpServer::Put(const std::string& path, std::string html) {
  Page page;
  page.body = std::move(html);
  Put(path, std::move(page));
}

std::string LoopbackHttpServer::Url(const std::string& path, const std::string& host) const {
  return (https_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

int LoopbackHttpServer::Requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

int LoopbackHttpServer::Authorised(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = authorised_.find(path);
  return it == authorised_.end() ? 0 : it->second;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::RequestLog() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::uint64_t LoopbackHttpServer::BytesSent(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = sent_.find(path);
  return it == sent_.end() ? 0 : it->second;
}

bool LoopbackHttpServer::WaitForRequests(const std::string& path, int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The wait gives up the mutex while it sleeps, so Answer can count. The condition is tested
  // before sleeping too, so requests that came earlier count at once.
  return requested_.wait_for(lock, timeout, [&] {
    auto it = requests_.find(path);
    return it != requests_.end() && it->second >= count;
  });
}

void LoopbackHttpServer::AddSent(const std::string& path, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  sent_[path] += bytes;
}

int LoopbackHttpServer::Answer(MHD_Connection* connection, const std::string& path, const char* method,
                               const char* version) {
  std::optional<Page> page;
  bool stopping = false;
  {
    std::lock_guard lock(mutex_);
    stopping = stopping_;
    if (!stopping) {
      // Counted before the page is looked up, so unknown paths and refused credentials count as
      // well. A held connection resumed at the stop is not counted a second time.
      ++requests_[path];
      auto header = [&](const char* name) {
        const char* v = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
        return std::string(v ? v : "");
      };
      log_.push_back({path, method ? method : "", version ? version : "", header("User-Agent"), header("Accept")});
      // The page is copied under the lock, so a later Put cannot change it while this answer is
      // being made.
      if (auto it = pages_.find(path); it != pages_.end()) page = it->second;
    }
  }
  requested_.notify_all();
  if (stopping) {
    // A held connection, resumed as the server goes.
    Response r = MakeResponse("<html><body>Gone</body></html>", "text/html");
    return r ? MHD_queue_response(connection, MHD_HTTP_SERVICE_UNAVAILABLE, r.get()) : MHD_NO;
  }
  if (!page) {
    Response r = MakeResponse("<html><body>Not found</body></html>", "text/html");
    return r ? MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, r.get()) : MHD_NO;
  }
  if (page->hang) {
    // Listing and suspending share one lock, so the destructor cannot pick up the connection and
    // resume it before it is suspended.
    std::lock_guard lock(mutex_);
    held_.push_back(connection);
    MHD_suspend_connection(connection);
    return MHD_YES;
  }
  if (!page->realm.empty()) {
    char* password = nullptr;
    char* user = MHD_basic_auth_get_username_password(connection, &password);
    // Either pointer is null when the request brought no such value, so both are tested before the
    // comparison. The strings belong to this call and are freed once the result is known.
    const bool allowed = user && password && page->user == user && page->password == password;
    std::free(user);
    std::free(password);
    if (!allowed) {
      Response r = MakeResponse(page->denied, "text/html; charset=utf-8");
      return r ? MHD_queue_basic_auth_fail_response(connection, page->realm.c_str(), r.get()) : MHD_NO;
    }
    std::lock_guard lock(mutex_);
    ++authorised_[path];
  }
  Response r;
  if (page->largeBodyBytes > 0) {
    auto* body = new LargeBody{this, path, page->largeBodyBytes};
    auto reader = [](void* cls, std::uint64_t pos, char* buf, std::size_t max) -> ssize_t {
      auto* b = static_cast<LargeBody*>(cls);
      if (pos >= b->size) return MHD_CONTENT_READER_END_OF_STREAM;
      // The last piece is cut to what remains: a body of 40000 bytes with room for 16384 at a time
      // goes out as 16384, 16384 and 7232.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(max, b->size - pos));
      std::memset(buf, 0, n);
      b->server->AddSent(b->path, n);
      return static_cast<ssize_t>(n);
    };
    r.reset(MHD_create_response_from_callback(page->largeBodyBytes, 16 * 1024, reader, body,
                                              [](void* cls) { delete static_cast<LargeBody*>(cls); }));
    // The free callback belongs to the response, so without a response the body is deleted here.
    if (!r) delete body;
    if (r) MHD_add_response_header(r.get(), MHD_HTTP_HEADER_CONTENT_TYPE, "application/octet-stream");
  } else {
    r = MakeResponse(page->body, page->contentType);
  }
  if (r && !page->location.empty()) MHD_add_response_header(r.get(), MHD_HTTP_HEADER_LOCATION, page->location.c_str());
  // Queueing takes a reference of its own, so dropping r on return does not end a response still
  // being sent.
  return r ? MHD_queue_response(connection, static_cast<unsigned>(page->status), r.get()) : MHD_NO;
}

}  // namespace pw::test
