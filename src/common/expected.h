/*
 * Carries a result or an error as one return value. A function succeeds by returning a plain value
 * and fails by returning unexpected(error); both convert implicitly to Expected. The caller tests
 * it first, then reads the matching side, which is moved out when the Expected is an rvalue.
 */
#pragma once
// A value or an error. std::expected would do, but clang 14 (our fuzzer
// compiler) cannot compile libstdc++'s <expected>, so this small subset
// stands in with the same spelling.

#include <type_traits>
#include <utility>
#include <optional>
#include <variant>

namespace snapframe {

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  // Excluding Expected itself leaves copies to the copy constructor: Expected<bool, E> would
  // otherwise turn a non-const source into its has_value(), as bool is constructible from it.
  template <class U = T,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                     !std::is_same_v<std::decay_t<U>, Expected>>>
  Expected(U&& value) : storage_(std::in_place_index<0>, std::forward<U>(value)) {}
  // Chosen by index, so T and E may be the same type; G need only convert to E.
  template <class G>
  Expected(Unexpected<G>&& u) : storage_(std::in_place_index<1>, std::move(u.error)) {}

  bool has_value() const noexcept { return storage_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return std::get<0>(storage_); }
  const T& value() const& { return std::get<0>(storage_); }
  T&& value() && { return std::get<0>(std::move(storage_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(storage_); }
  const E& error() const& { return std::get<1>(storage_); }
  E&& error() && { return std::get<1>(std::move(storage_)); }

 private:
  std::variant<T, E> storage_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // Holding no error is success, so `return {};` reports it.
  Expected() = default;
  template <class G>
  Expected(Unexpected<G>&& u) : error_(std::in_place, std::move(u.error)) {}

  bool has_value() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const {}

  // Only after has_value() gave false: an empty optional is dereferenced unchecked, whereas
  // std::get in the primary template throws.
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace snapframe
