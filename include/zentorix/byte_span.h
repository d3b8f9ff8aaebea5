#pragma once

#include <cstddef>
#include <type_traits>

namespace zentorix {

// A pointer and a length over bytes somebody else owns, read-only or writable.
// The parsers hand these to their listeners; a span is valid only for the
// duration of the call that receives it.
template <typename Byte> class basic_byte_span {
    static_assert(std::is_same_v<std::remove_const_t<Byte>, std::byte>,
        "a byte span views std::byte or const std::byte");

public:
    using element_type = Byte;
    using value_type = std::byte;
    using size_type = std::size_t;
    using pointer = Byte*;
    using iterator = Byte*;

    constexpr basic_byte_span() noexcept = default;
    constexpr basic_byte_span(Byte* data, std::size_t size) noexcept
        : data_(data)
        , size_(size)
    {
    }
    template <std::size_t N>
    constexpr basic_byte_span(Byte (&array)[N]) noexcept
        : data_(array)
        , size_(N)
    {
    }
    // A writable span may always be viewed read-only, never the other way round.
    template <typename Other,
        typename = std::enable_if_t<std::is_const_v<Byte> && !std::is_const_v<Other>>>
    constexpr basic_byte_span(basic_byte_span<Other> other) noexcept
        : data_(other.data())
        , size_(other.size())
    {
    }

    constexpr Byte* data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr Byte* begin() const noexcept { return data_; }
    constexpr Byte* end() const noexcept { return data_ + size_; }
    constexpr Byte& operator[](std::size_t i) const noexcept { return data_[i]; }

private:
    Byte* data_ = nullptr;
    std::size_t size_ = 0;
};

using byte_span = basic_byte_span<const std::byte>;
using writable_byte_span = basic_byte_span<std::byte>;

} // namespace zentorix
