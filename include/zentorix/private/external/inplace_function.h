#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// A callable holder that keeps its callable inside itself: installing,
// replacing and calling one never touches the heap, which is what lets the
// parsers call a listener for every received byte. Dispatch goes through a
// constant table of four function pointers per callable type rather than
// virtual functions, so an empty holder needs no object of its own.
namespace zentorix::priv::external::stdext {

namespace inplace_function_detail {

static constexpr std::size_t InplaceFunctionDefaultCapacity = 32;
static constexpr std::size_t InplaceFunctionDefaultAlignment = alignof(std::max_align_t);

template <std::size_t Cap, std::size_t Align> struct aligned_storage {
    struct type {
        alignas(Align) unsigned char data[Cap];
    };
};

// Carries a callable type to the table constructor, which cannot be given
// template arguments explicitly.
template <typename T> struct wrapper {
    using type = T;
};

using storage_ptr_t = void*;

// The destructor entry shared by every trivially copyable callable (and by the
// empty table). Finding it in a table tells that the stored callable may be
// copied byte by byte, which is how a listener is copied for each call.
inline void trivially_copyable_destroy(storage_ptr_t) noexcept { }

template <typename R, typename... Args> struct vtable {
    using invoke_ptr_t = R (*)(storage_ptr_t, Args&&...);
    using process_ptr_t = void (*)(storage_ptr_t, storage_ptr_t);
    using destructor_ptr_t = void (*)(storage_ptr_t);

    const invoke_ptr_t invoke_ptr;
    const process_ptr_t copy_ptr;
    const process_ptr_t relocate_ptr;
    const destructor_ptr_t destructor_ptr;

    // The table of a holder without a callable: every entry does nothing, so
    // calling an empty holder is a no-op rather than an error.
    explicit constexpr vtable() noexcept
        : invoke_ptr{[](storage_ptr_t, Args&&...) -> R {
            if constexpr (!std::is_void_v<R>)
                return R();
        }}
        , copy_ptr{[](storage_ptr_t, storage_ptr_t) {}}
        , relocate_ptr{[](storage_ptr_t, storage_ptr_t) {}}
        , destructor_ptr{&trivially_copyable_destroy}
    {
    }

    template <typename C>
    explicit constexpr vtable(wrapper<C>) noexcept
        : invoke_ptr{[](storage_ptr_t storage, Args&&... args) -> R {
            if constexpr (std::is_void_v<R>)
                (*static_cast<C*>(storage))(static_cast<Args&&>(args)...);
            else
                return (*static_cast<C*>(storage))(static_cast<Args&&>(args)...);
        }}
        , copy_ptr{[](storage_ptr_t destination, storage_ptr_t source) {
            ::new (destination) C(*static_cast<const C*>(source));
        }}
        , relocate_ptr{[](storage_ptr_t destination, storage_ptr_t source) {
            C* from = static_cast<C*>(source);
            ::new (destination) C(std::move(*from));
            from->~C();
        }}
        , destructor_ptr{destroyer<C>()}
    {
    }

    template <typename C> static constexpr destructor_ptr_t destroyer() noexcept
    {
        if constexpr (std::is_trivially_copyable_v<C>)
            return &trivially_copyable_destroy;
        else
            return [](storage_ptr_t storage) { static_cast<C*>(storage)->~C(); };
    }

    vtable(const vtable&) = delete;
    vtable(vtable&&) = delete;
    vtable& operator=(const vtable&) = delete;
    vtable& operator=(vtable&&) = delete;
};

template <typename R, typename... Args> inline constexpr vtable<R, Args...> empty_vtable{};

} // namespace inplace_function_detail

template <typename Signature,
    std::size_t Capacity = inplace_function_detail::InplaceFunctionDefaultCapacity,
    std::size_t Alignment = inplace_function_detail::InplaceFunctionDefaultAlignment>
class inplace_function;

namespace inplace_function_detail {

template <typename T> struct is_inplace_function : std::false_type {
};
template <typename Signature, std::size_t Cap, std::size_t Align>
struct is_inplace_function<inplace_function<Signature, Cap, Align>> : std::true_type {
};

} // namespace inplace_function_detail

template <typename R, typename... Args, std::size_t Capacity, std::size_t Alignment>
class inplace_function<R(Args...), Capacity, Alignment> {
    using storage_t = typename inplace_function_detail::aligned_storage<Capacity, Alignment>::type;
    using vtable_t = inplace_function_detail::vtable<R, Args...>;
    using vtable_ptr_t = const vtable_t*;

    static constexpr vtable_ptr_t empty_table() noexcept
    {
        return std::addressof(inplace_function_detail::empty_vtable<R, Args...>);
    }

    // A callable that does not fit is refused here, when the program is built:
    // the constructor below does not exist for it, so there is no run-time
    // check and no fallback to the heap.
    // clang-format off
    template <typename C>
    static constexpr bool storable = sizeof(C) <= Capacity
        && Alignment % alignof(C) == 0
        && std::is_copy_constructible_v<C>
        && std::is_invocable_r_v<R, C&, Args...>
        && !inplace_function_detail::is_inplace_function<C>::value;
    // clang-format on

public:
    inplace_function() noexcept
        : vtable_ptr_{empty_table()}
    {
    }

    template <typename T, typename C = std::decay_t<T>, typename = std::enable_if_t<storable<C>>>
    inplace_function(T&& closure)
    {
        static constexpr vtable_t vt{inplace_function_detail::wrapper<C>{}};
        vtable_ptr_ = std::addressof(vt);
        ::new (static_cast<void*>(std::addressof(storage_))) C(std::forward<T>(closure));
    }

    inplace_function(const inplace_function& other)
        : vtable_ptr_{other.vtable_ptr_}
    {
        vtable_ptr_->copy_ptr(std::addressof(storage_), std::addressof(other.storage_));
    }

    // Takes its argument by value, so assigning a holder to itself cannot
    // happen; the old callable is destroyed before the new one moves in.
    inplace_function& operator=(inplace_function other) noexcept
    {
        vtable_ptr_->destructor_ptr(std::addressof(storage_));
        vtable_ptr_ = std::exchange(other.vtable_ptr_, empty_table());
        vtable_ptr_->relocate_ptr(std::addressof(storage_), std::addressof(other.storage_));
        return *this;
    }

    ~inplace_function() { vtable_ptr_->destructor_ptr(std::addressof(storage_)); }

    R operator()(Args... args) const
    {
        return vtable_ptr_->invoke_ptr(std::addressof(storage_), std::forward<Args>(args)...);
    }

private:
    template <typename Signature, std::size_t Cap, std::size_t Align, typename... A>
    friend void call_copy(const inplace_function<Signature, Cap, Align>&, A&&...);

    R call_copy(Args... args) const
    {
        const vtable_ptr_t table = vtable_ptr_;
        if (table->destructor_ptr == &inplace_function_detail::trivially_copyable_destroy) {
            // Bytes are all a trivially copyable callable is made of. This is
            // the parsers' per-byte path, so spare it the table's copy and
            // destroy calls.
            storage_t copy;
            std::memcpy(&copy, &storage_, sizeof copy);
            return table->invoke_ptr(std::addressof(copy), std::forward<Args>(args)...);
        }
        const inplace_function running(*this);
        return running(std::forward<Args>(args)...);
    }

    vtable_ptr_t vtable_ptr_;
    mutable storage_t storage_;
};

// Calls a copy of the listener rather than the listener itself. A listener
// may install a new callable on its own slot while it runs (a window that
// re-registers its listeners from inside a message box does); the copy keeps
// the running callable and its captures alive until it returns.
template <typename Signature, std::size_t Capacity, std::size_t Alignment, typename... Args>
void call_copy(const inplace_function<Signature, Capacity, Alignment>& listener, Args&&... args)
{
    listener.call_copy(std::forward<Args>(args)...);
}

} // namespace zentorix::priv::external::stdext
