/*
 * Sorts URLs into security zones and reads and writes the action policies of those zones in the
 * registry. MapUrlToZone cuts the scheme and host out of the URL, then lets the form of the host
 * decide, and only for names left open by that looks through the zone map, the user's root before
 * the machine's. Policies are read in the same order of roots but written to the user's root only.
 * Registry exceptions are turned into E_FAIL, so callers see result codes. Nothing is cached: each
 * call reads the registry afresh.
 */
#include "platform/com/url_zones.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/com/registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw {

namespace {

// The index is the zone number, and the array's size is the limit that the public functions check
// zones against.
constexpr std::array<const char16_t*, 5> kZoneNames = {u"Computer", u"Local intranet", u"Trusted sites", u"Internet",
                                                       u"Restricted sites"};

WideString ZoneKey(DWORD zone) { return WideString(kZonesKey) + u"\\" + IntToWide(zone); }

// Pads to four digits, so 0x200 becomes "0200". A larger action gives up to eight digits, which
// the buffer holds.
WideString ActionName(DWORD action) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(action));
  return AsciiToWide(buf);
}

// A DWORD of a key; nothing when the key or value does not exist. Raises for another type.
std::optional<DWORD> ReadDWord(RootKey root, const WideString& key, WideStringView name) {
  TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) return std::nullopt;
  return static_cast<DWORD>(reg.ReadInteger(name));
}

// A bracketed IPv6 address of the loopback: ::1 in any of its spellings, or an IPv4-mapped
// address of 127.0.0.0/8.
bool IsIpv6Loopback(const WideString& host) {
  if (host.size() < 3 || host.front() != u'[' || host.back() != u']') return false;
  std::string address;
  for (std::size_t i = 1; i + 1 < host.size(); ++i) {
    // Narrowing would drop the high byte and could turn a foreign character into a digit: U+0131
    // would become 0x31, "1".
    if (host[i] > 0x7F) return false;
    address += static_cast<char>(host[i]);
  }
  in6_addr parsed{};
  if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  // In a mapped address, ::ffff:a.b.c.d, bytes 12 to 15 hold the IPv4 part, so byte 12 is its
  // first number.
  return IN6_IS_ADDR_LOOPBACK(&parsed) || (IN6_IS_ADDR_V4MAPPED(&parsed) && parsed.s6_addr[12] == 127);
}

// An IPv4 address in any spelling the resolver takes ("127.0.0.1", "127.1", "0x7f.0.0.1",
// "2130706433"): its first byte, else nullopt for a name.
std::optional<unsigned> Ipv4FirstByte(const WideString& host) {
  std::string address;
  for (char16_t c : host) {
    // Lets through only what decimal, octal and hexadecimal spellings need; the host is already in
    // lower case. A name such as "abc.de" passes this test too and is then turned down by
    // inet_aton.
    const bool allowed = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || c == u'x' || c == u'.';
    if (!allowed) return std::nullopt;
    address += static_cast<char>(c);
  }
  in_addr parsed{};
  if (address.empty() || ::inet_aton(address.c_str(), &parsed) == 0) return std::nullopt;
  // inet_aton gives network byte order, so the value is swapped before the top byte is taken:
  // 2130706433 is 0x7F000001, which yields 127.
  return static_cast<unsigned>(ntohl(parsed.s_addr) >> 24);
}

// The zone a host has by its form alone: 1 for the loopback host and names without a dot, 3
// for other addresses and for names with an empty label ("www..example.com"); nullopt for a
// name that the zone map decides.
std::optional<DWORD> ZoneByForm(const WideString& host) {
  if (host == u"localhost" || IsIpv6Loopback(host)) return 1;
  if (auto first = Ipv4FirstByte(host)) return *first == 127 ? 1 : 3;
  if (!host.empty() && host.front() == u'[') return 3;
  // Calling front() needs a host that is not empty; MapUrlToZone answers empty hosts before it
  // gets here.
  if (host.find(u"..") != WideString::npos || host.front() == u'.') return 3;
  if (host.find(u'.') == WideString::npos && host.find(u':') == WideString::npos) return 1;
  return std::nullopt;
}

std::vector<WideString> Labels(const WideString& host) {
  std::vector<WideString> labels;
  std::size_t start = 0;
  // Runs once more when start equals the size, so that an empty last label is kept; after the last
  // label start is size + 1 and the loop ends.
  while (start <= host.size()) {
    auto dot = host.find(u'.', start);
    if (dot == WideString::npos) dot = host.size();
    labels.push_back(host.substr(start, dot - start));
    start = dot + 1;
  }
  return labels;
}

// The zone of the most specific ZoneMap entry for the host under one root.
std::optional<DWORD> DomainZone(RootKey root, const WideString& scheme, const WideString& host) {
  const auto labels = Labels(host);
  if (labels.size() < 2) return std::nullopt;
  WideString key = WideString(kZoneMapDomainsKey) + u"\\" + labels[labels.size() - 2] + u"." + labels.back();
  std::optional<DWORD> found;
  for (std::size_t i = labels.size() - 2;; --i) {
    if (i != labels.size() - 2) key += u"\\" + labels[i];
    TRegistry reg(root);
    if (!reg.OpenKeyReadOnly(key)) break;
    for (WideStringView name : {WideStringView(scheme), WideStringView(u"*")}) {
      // A value that is absent or not a DWORD is passed over, so "*" still gets its turn after the
      // scheme's own name.
      if (reg.GetDataType(name) == TRegDataType::rdInteger) {
        found = static_cast<DWORD>(reg.ReadInteger(name));
        break;
      }
    }
    if (i == 0) break;
  }
  return found;
}

}  // namespace

HRESULT GetZoneDisplayName(DWORD zone, WideString& name) {
  name.clear();
  if (zone >= kZoneNames.size()) return E_INVALIDARG;
  name = kZoneNames[zone];
  return S_OK;
}

HRESULT GetZoneActionPolicy(DWORD zone, DWORD action, DWORD& policy) {
  policy = 0;
  if (zone >= kZoneNames.size()) return E_INVALIDARG;
  try {
    const WideString name = ActionName(action);
    // Tests whether a value is present, not what it is: a user policy of 0 still hides the
    // machine's.
    if (auto v = ReadDWord(RootKey::CurrentUser, ZoneKey(zone), name)) policy = *v;
    else if (auto m = ReadDWord(RootKey::LocalMachine, ZoneKey(zone), name)) policy = *m;
    return S_OK;
  } catch (const Exception&) {
    return E_FAIL;
  }
}

HRESULT SetZoneActionPolicy(DWORD zone, DWORD action, DWORD policy) {
  if (zone >= kZoneNames.size()) return E_INVALIDARG;
  try {
    TRegistry reg(RootKey::CurrentUser);
    if (!reg.OpenKey(ZoneKey(zone), true)) return E_FAIL;
    // The cast keeps the bits, and ReadDWord casts back, so policies from 0x80000000 up survive
    // the round trip.
    reg.WriteInteger(ActionName(action), static_cast<std::int32_t>(policy));
    return S_OK;
  } catch (const Exception&) {
    return E_FAIL;
  }
}

HRESULT MapUrlToZone(WideStringView url, DWORD& zone) {
  zone = 0;
  // The scheme: a letter, then letters, digits, '+', '-', '.', up to ':'.
  const auto colon = url.find(u':');
  if (colon == WideStringView::npos || colon == 0) return E_INVALIDARG;
  for (std::size_t i = 0; i < colon; ++i) {
    const char16_t c = url[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))) return E_INVALIDARG;
  }
  const WideString scheme = WideLowerCase(url.substr(0, colon));
  if (scheme == u"file") return zone = 0, S_OK;
  WideStringView rest = url.substr(colon + 1);
  WideString host;
  if (rest.substr(0, 2) == u"//") {
    rest.remove_prefix(2);
    auto end = rest.find_first_of(u"/?#\\");
    WideStringView authority = rest.substr(0, end == WideStringView::npos ? rest.size() : end);
    if (auto at = authority.rfind(u'@'); at != WideStringView::npos) authority.remove_prefix(at + 1);
    // An IPv6 address has colons of its own, so it is cut after the bracket and not at the first
    // colon.
    if (!authority.empty() && authority.front() == u'[') {
      auto close = authority.find(u']');
      authority = authority.substr(0, close == WideStringView::npos ? authority.size() : close + 1);
    } else if (auto port = authority.find(u':'); port != WideStringView::npos) {
      authority = authority.substr(0, port);
    }
    host = WideLowerCase(authority);
    while (!host.empty() && host.back() == u'.') host.pop_back();
  }
  // URLs without a host, such as "about:blank", end here as Internet.
  if (host.empty()) return zone = 3, S_OK;
  if (auto byForm = ZoneByForm(host)) return zone = *byForm, S_OK;
  try {
    for (auto root : {RootKey::CurrentUser, RootKey::LocalMachine}) {
      // Any match under the user's root wins, even if the machine's root has a more specific one.
      if (auto z = DomainZone(root, scheme, host)) return zone = *z, S_OK;
    }
  } catch (const Exception&) {
    return E_FAIL;
  }
  zone = 3;
  return S_OK;
}

}  // namespace pw
