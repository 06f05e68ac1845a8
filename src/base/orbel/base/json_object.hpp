#pragma once
// The member list of a JSON object: members in the order they were added, as
// nlohmann::ordered_map keeps them, with a hash index once an object has
// more than a few members, so that finding a key (and refusing a key given
// twice while parsing) costs the same in an object of 200,000 members as in
// one of five. Small objects search their few members in turn and carry no
// index.
//
// Only the operations below change the members, so the index always follows
// them; iterators reach the members themselves (keys are const).

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace orbel {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedObject {
 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<const Key, T>;
  using Container = std::vector<value_type, Allocator>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using allocator_type = Allocator;
  // Transparent, so that nlohmann looks keys up by string_view and literals.
  using key_compare = std::equal_to<>;

  // Objects up to this many members have no index.
  static constexpr size_type kIndexFrom = 16;

  IndexedObject() = default;
  explicit IndexedObject(const Allocator& alloc) : members_(alloc) {}
  template <std::input_iterator It>
  IndexedObject(It first, It last, const Allocator& alloc = Allocator()) : members_(alloc) {
    insert(first, last);
  }
  IndexedObject(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
      : IndexedObject(init.begin(), init.end(), alloc) {}

  iterator begin() noexcept { return members_.begin(); }
  iterator end() noexcept { return members_.end(); }
  const_iterator begin() const noexcept { return members_.begin(); }
  const_iterator end() const noexcept { return members_.end(); }
  const_iterator cbegin() const noexcept { return members_.cbegin(); }
  const_iterator cend() const noexcept { return members_.cend(); }
  size_type size() const noexcept { return members_.size(); }
  bool empty() const noexcept { return members_.empty(); }
  size_type max_size() const noexcept { return std::min<size_type>(members_.max_size(), kNoMember - 1); }

  void clear() noexcept {
    members_.clear();
    slots_.clear();
  }
  void reserve(size_type n) { grow_to(n); }

  template <class K>
  requires std::convertible_to<const K&, std::string_view> iterator find(const K& key) {
    const size_type at = position_of(key);
    return at == kNoMember ? members_.end() : members_.begin() + static_cast<difference_type>(at);
  }
  template <class K>
  requires std::convertible_to<const K&, std::string_view> const_iterator find(const K& key)
  const {
    const size_type at = position_of(key);
    return at == kNoMember ? members_.end() : members_.begin() + static_cast<difference_type>(at);
  }
  template <class K>
  requires std::convertible_to<const K&, std::string_view> size_type count(const K& key)
  const { return position_of(key) == kNoMember ? 0 : 1; }
  template <class K>
  requires std::convertible_to<const K&, std::string_view>
  bool contains(const K& key) const { return position_of(key) != kNoMember; }

  template <class K>
  requires std::convertible_to<const K&, std::string_view> T& at(const K& key) {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <class K>
  requires std::convertible_to<const K&, std::string_view>
  const T& at(const K& key) const {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }

  // The member of that key, added last when there is none.
  template <class K, class V>
  requires std::convertible_to<const K&, std::string_view> std::pair<iterator, bool> emplace(K&& key, V&& value) {
    if (const auto it = find(key); it != end()) return {it, false};
    if (members_.size() == members_.capacity()) grow_to(std::max<size_type>(4, members_.size() * 2));
    members_.emplace_back(std::forward<K>(key), std::forward<V>(value));
    note_added();
    return {std::prev(members_.end()), true};
  }

  template <class K>
  requires std::convertible_to<const K&, std::string_view> T& operator[](K&& key) {
    return emplace(std::forward<K>(key), T{}).first->second;
  }
  template <class K>
  requires std::convertible_to<const K&, std::string_view>
  const T& operator[](const K& key) const { return at(key); }

  std::pair<iterator, bool> insert(value_type&& member) { return emplace(member.first, std::move(member.second)); }
  std::pair<iterator, bool> insert(const value_type& member) { return emplace(member.first, member.second); }
  template <std::input_iterator It>
  void insert(It first, It last) {
    if constexpr (std::forward_iterator<It>)
      grow_to(members_.size() + static_cast<size_type>(std::distance(first, last)));
    for (; first != last; ++first) insert(*first);
  }

  template <class K>
  requires std::convertible_to<const K&, std::string_view> size_type erase(const K& key) {
    const auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const auto gone = std::distance(first, last);
    const auto offset = std::distance(members_.begin(), first);
    // Const keys cannot be assigned: each later member is rebuilt in place.
    for (auto it = first; std::next(it, gone) != members_.end(); ++it) {
      it->~value_type();
      ::new (static_cast<void*>(std::addressof(*it))) value_type(std::move(*std::next(it, gone)));
    }
    for (difference_type k = 0; k < gone; ++k) members_.pop_back();
    rebuild_index();
    return members_.begin() + offset;
  }

  friend bool operator==(const IndexedObject& a, const IndexedObject& b) { return a.members_ == b.members_; }
  friend auto operator<=>(const IndexedObject& a, const IndexedObject& b) { return a.members_ <=> b.members_; }

 private:
  // Slot values are positions + 1; 0 marks an empty slot.
  static constexpr size_type kNoMember = static_cast<size_type>(std::numeric_limits<std::uint32_t>::max());

  static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

  size_type position_of(std::string_view key) const {
    if (slots_.empty()) {
      for (size_type k = 0; k < members_.size(); ++k) {
        if (members_[k].first == key) return k;
      }
      return kNoMember;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash_of(key) & mask;; s = (s + 1) & mask) {
      const std::uint32_t slot = slots_[s];
      if (slot == 0) return kNoMember;
      if (members_[slot - 1].first == key) return slot - 1;
    }
  }

  void place(size_type position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash_of(members_[position].first) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(position + 1);
  }

  // The index of every member, at most half full.
  void rebuild_index() {
    slots_.clear();
    if (members_.size() <= kIndexFrom) return;
    std::size_t want = 64;
    while (want < members_.size() * 2) want *= 2;
    slots_.assign(want, 0);
    for (size_type k = 0; k < members_.size(); ++k) place(k);
  }

  void note_added() {
    if (members_.size() <= kIndexFrom) return;
    if (slots_.empty() || members_.size() * 2 > slots_.size()) {
      rebuild_index();
    } else {
      place(members_.size() - 1);
    }
  }

  // Room for `n` members. A vector of const-keyed pairs would copy whole
  // values when it grows (their move may throw); here only keys are copied
  // and values are moved.
  void grow_to(size_type n) {
    if (n <= members_.capacity()) return;
    Container bigger(members_.get_allocator());
    bigger.reserve(n);
    for (auto& member : members_) bigger.emplace_back(member.first, std::move(member.second));
    members_ = std::move(bigger);
  }

  Container members_;
  std::vector<std::uint32_t> slots_;
};

}  // namespace orbel
