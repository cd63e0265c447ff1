// A table of entries by element identifier, made for the identifiers the page side gives its
// elements: "pw" and a number counted up from 1. Entries of such identifiers lie in a vector by
// their number, so a search's elements, which come in about the order they were named, are
// looked up one after the other in memory (a table of nodes by text costs a few cache misses a
// look-up, about half the time of placing a search's answer). Any other identifier ("pw01", "x"),
// and a number far beyond the count kept (a page that moved its counter), lies in a map: every
// identifier is kept, whatever its form, and the vector never grows past a few times the count.
// Not synchronised: the caller holds its own lock. A pointer Find answers holds until the next
// Keep, Take, Erase or Clear.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pw::host {

template <class T>
class NumberedIdTable {
 public:
  // The entry of `id`; nil when there is none.
  T* Find(const std::string& id) {
    const auto n = NumberOf(id);
    if (n && *n < byNumber_.size() && byNumber_[*n]) return &*byNumber_[*n];
    if (others_.empty()) return nullptr;
    auto it = others_.find(id);
    return it == others_.end() ? nullptr : &it->second;
  }
  // Keeps `entry` as that of `id`, in place of any it had.
  T& Keep(const std::string& id, T entry) {
    const auto n = NumberOf(id);
    if (n && *n >= byNumber_.size() && *n < kFirstSpan + kSpread * count_) byNumber_.resize(*n + 1 + *n / 4);
    if (n && *n < byNumber_.size()) {
      others_.erase(id);  // kept there while the number lay beyond the vector
      if (!byNumber_[*n]) ++count_;
      byNumber_[*n] = std::move(entry);
      return *byNumber_[*n];
    }
    return others_.insert_or_assign(id, std::move(entry)).first->second;
  }
  // Takes the entry of `id` out of the table; nullopt when there is none.
  std::optional<T> Take(const std::string& id) {
    const auto n = NumberOf(id);
    if (n && *n < byNumber_.size() && byNumber_[*n]) {
      std::optional<T> taken = std::move(byNumber_[*n]);
      byNumber_[*n].reset();
      --count_;
      return taken;
    }
    auto it = others_.find(id);
    if (it == others_.end()) return std::nullopt;
    std::optional<T> taken = std::move(it->second);
    others_.erase(it);
    return taken;
  }
  // Drops the entry of `id`; whether it had one.
  bool Erase(const std::string& id) { return Take(id).has_value(); }
  void Clear() {
    std::vector<std::optional<T>>().swap(byNumber_);
    count_ = 0;
    others_.clear();
  }
  std::size_t Size() const { return count_ + others_.size(); }

  // The number of "pw" and one to nine digits without a leading zero; nullopt for any other text.
  static std::optional<std::size_t> NumberOf(std::string_view id) {
    if (id.size() < 3 || id.size() > 11 || id[0] != 'p' || id[1] != 'w' || (id[2] == '0' && id.size() > 3))
      return std::nullopt;
    std::size_t n = 0;
    for (std::size_t i = 2; i < id.size(); ++i) {
      if (id[i] < '0' || id[i] > '9') return std::nullopt;
      n = n * 10 + static_cast<std::size_t>(id[i] - '0');
    }
    return n;
  }

 private:
  // The vector takes a number below kFirstSpan + kSpread times the entries it holds.
  static constexpr std::size_t kFirstSpan = 4096, kSpread = 8;
  std::vector<std::optional<T>> byNumber_;
  std::size_t count_ = 0;  // the vector's entries
  std::unordered_map<std::string, T> others_;
};

}  // namespace pw::host
