#include "browser/json_text.h"

#include <memory>

#include "browser/json_simd.h"

namespace pw::browser {

namespace {

using Json = nlohmann::json;

// Texts up to this size are read by the thread's own reader, kept between calls (its buffers
// grow to the largest such text); a larger one gets a reader of its own, freed after.
constexpr std::size_t kKeptReaderBytes = 16u << 20;

}  // namespace

bool JsonOfSimd(simdjson::dom::element element, Json& out, bool signedZero) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      simdjson::dom::array array;
      if (element.get_array().get(array) != simdjson::SUCCESS) return false;
      items.reserve(array.size());
      for (simdjson::dom::element item : array) {
        items.emplace_back();
        if (!JsonOfSimd(item, items.back(), signedZero)) return false;
      }
      return true;
    }
    case Type::OBJECT: {
      out = Json::object();
      auto& members = out.get_ref<Json::object_t&>();
      simdjson::dom::object object;
      if (element.get_object().get(object) != simdjson::SUCCESS) return false;
      for (simdjson::dom::key_value_pair member : object) {
        Json value;
        if (!JsonOfSimd(member.value, value, signedZero)) return false;
        members[std::string(member.key)] = std::move(value);  // a repeated key: the last one stands
      }
      return true;
    }
    case Type::INT64: {
      const std::int64_t v = element.get_int64().value_unsafe();
      // nlohmann reads a number without a sign as unsigned.
      if (v == 0 && signedZero) return false;
      if (v >= 0) out = static_cast<std::uint64_t>(v);
      else out = v;
      return true;
    }
    case Type::UINT64: out = element.get_uint64().value_unsafe(); return true;
    case Type::DOUBLE: out = element.get_double().value_unsafe(); return true;
    case Type::STRING: {
      const std::string_view text = element.get_string().value_unsafe();
      out = std::string(text);
      return true;
    }
    case Type::BOOL: out = element.get_bool().value_unsafe(); return true;
    case Type::NULL_VALUE: out = nullptr; return true;
  }
  return false;
}

namespace {

// A thread's kept reader, and whether it is gone: a thread may still read after its thread-local
// objects were destroyed (the main thread waits for an answer, and reads it, while the program's
// static objects are destroyed at its exit; a static test host closes its engine then). The flag
// has no destructor, so it can be read until the thread ends; such a late read gets a reader of its
// own.
constinit thread_local bool tKeptReaderGone = false;
struct KeptReader {
  std::unique_ptr<simdjson::dom::parser> parser;
  ~KeptReader() { tKeptReaderGone = true; }
};
thread_local KeptReader tKeptReader;

}  // namespace

bool ReadJsonSimd(std::string_view text, const std::function<bool(simdjson::dom::element)>& read) {
  std::unique_ptr<simdjson::dom::parser> own;
  simdjson::dom::parser* parser = nullptr;
  if (text.size() <= kKeptReaderBytes && !tKeptReaderGone) {
    auto& kept = tKeptReader.parser;
    if (!kept) kept = std::make_unique<simdjson::dom::parser>();
    parser = kept.get();
  } else {
    own = std::make_unique<simdjson::dom::parser>();
    parser = own.get();
  }
  const simdjson::padded_string padded(text.data(), text.size());
  simdjson::dom::element root;
  if (parser->parse(padded).get(root) != simdjson::SUCCESS) return false;
  return read(root);
}

namespace {

// The value read by the SIMD reader; false when nlohmann must read the text.
bool FastRead(std::string_view text, Json& out) {
  return ReadJsonSimd(text, [&](simdjson::dom::element root) {
    return JsonOfSimd(root, out, text.find("-0") != std::string_view::npos);
  });
}

}  // namespace

Json ParseJsonText(std::string_view text) {
  Json value;
  if (FastRead(text, value)) return value;
  return Json::parse(text);
}

Json ParseJsonText(std::string_view text, JsonRefused) {
  Json value;
  if (FastRead(text, value)) return value;
  return Json::parse(text, nullptr, false);
}

}  // namespace pw::browser
