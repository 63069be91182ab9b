#pragma once
// The bits of a value as another type of the same size: std::bit_cast, by the compiler builtin
// it is made of, since the WebAssembly toolchain's standard library lacks std::bit_cast.

#include <type_traits>

namespace kv::detail {

template <typename To, typename From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
                std::is_trivially_copyable_v<From>);
  return __builtin_bit_cast(To, from);
}

}  // namespace kv::detail
