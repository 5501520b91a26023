// Arrays of one value per ROM byte that start all zero, made cheaply for
// the largest ROMs.
#pragma once

#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace tovik {

// Taken from calloc, whose fresh pages the system hands out already
// zeroed; a value made without arguments is written only where the memory
// holds another, so an 8 MiB ROM's map costs no pass of writes before the
// analysis begins.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (void* p = std::calloc(n, sizeof(T)))
            return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U* p) noexcept
    {
        if (*p != U{})  // memory used before; fresh pages are never written
            *p = U{};
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using PerByte = std::vector<T, ZeroedAllocator<T>>;

} // namespace tovik
