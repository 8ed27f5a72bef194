#pragma once
// TempString: a std::string whose memory comes from the calling thread's
// temporary stack (label TempAlloc). For short-lived texts built and dropped
// within one scope on one thread; release them in reverse order of creation
// where you can, which is what the stack allocator serves fastest.
#include <cstddef>
#include <string>

namespace temp_string_detail
{
void* Allocate(size_t bytes);
void Free(void* pointer);
}  // namespace temp_string_detail

template <class T>
struct TempAllocator
{
    using value_type = T;
    TempAllocator() = default;
    template <class U>
    TempAllocator(const TempAllocator<U>&) {}
    T* allocate(size_t count) { return static_cast<T*>(temp_string_detail::Allocate(count * sizeof(T))); }
    void deallocate(T* pointer, size_t) { temp_string_detail::Free(pointer); }
    template <class U>
    bool operator==(const TempAllocator<U>&) const { return true; }
};

using TempString = std::basic_string<char, std::char_traits<char>, TempAllocator<char>>;

/// printf into a TempString, cut to kFormatStringMaxLength characters.
[[gnu::format(printf, 1, 2)]] TempString FormatTempString(const char* format, ...);
