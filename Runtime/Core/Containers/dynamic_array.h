#pragma once
// dynamic_array: a growable array of trivially copyable elements whose memory
// always comes from one memory label. It can also wrap a buffer it does not
// own ("borrowed", e.g. data read from a file or a stack buffer), which it
// uses in place until it must grow past it; that growth copies the elements
// into an owned buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Core/Memory/MemoryLabels.h"

namespace dynamic_array_detail
{
/// Grows or moves a buffer under label. An owned buffer is reallocated; a
/// borrowed one is replaced by a new owned buffer holding its first
/// bytesToKeep bytes. Null when the memory manager has no memory.
void* Reallocate(void* data, bool owned, size_t bytesToKeep, size_t newBytes, size_t alignment,
                 int label);
void Free(void* data, int label);
}  // namespace dynamic_array_detail

template <class T>
class dynamic_array
{
    static_assert(std::is_trivially_copyable_v<T>, "dynamic_array moves its elements with memcpy");
    static constexpr uint32_t kBorrowedBit = 0x80000000u;

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    explicit dynamic_array(int label = kMemDynamicArray) : m_Label(label) {}
    /// Wraps count elements of memory the array does not own.
    dynamic_array(T* borrowed, size_t count, int label = kMemDynamicArray)
        : m_Data(borrowed), m_Label(label), m_Size(uint32_t(count)), m_Capacity(uint32_t(count) | kBorrowedBit)
    {
    }
    dynamic_array(const dynamic_array& other) : m_Label(other.m_Label) { assign(other.begin(), other.end()); }
    dynamic_array(dynamic_array&& other) noexcept
        : m_Data(other.m_Data), m_Label(other.m_Label), m_Size(other.m_Size), m_Capacity(other.m_Capacity)
    {
        other.m_Data = nullptr;
        other.m_Size = 0;
        other.m_Capacity = 0;
    }
    dynamic_array& operator=(const dynamic_array& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    dynamic_array& operator=(dynamic_array&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            m_Data = other.m_Data;
            m_Label = other.m_Label;
            m_Size = other.m_Size;
            m_Capacity = other.m_Capacity;
            other.m_Data = nullptr;
            other.m_Size = 0;
            other.m_Capacity = 0;
        }
        return *this;
    }
    ~dynamic_array()
    {
        if (owns_data())
            dynamic_array_detail::Free(m_Data, m_Label);
    }

    /// Makes room for count elements. False when memory ran out (the array
    /// is unchanged then).
    bool Reserve(size_t count)
    {
        if (count <= capacity())
            return true;
        if (count > 0x7fffffffu)
            return false;  // the capacity has 31 bits
        void* grown = dynamic_array_detail::Reallocate(m_Data, owns_data(), size_t(m_Size) * sizeof(T),
                                                       count * sizeof(T), alignof(T), m_Label);
        if (!grown)
            return false;
        m_Data = static_cast<T*>(grown);
        m_Capacity = uint32_t(count);
        return true;
    }

    /// Appends one element and returns its slot; grows to twice the capacity
    /// (at least 1) when full.
    T& PushBack(const T& value)
    {
        const T copy = value;  // value may live in the buffer that Grow() moves
        if (m_Size >= capacity())
            Grow(size_t(m_Size) + 1);
        m_Data[m_Size] = copy;
        return m_Data[m_Size++];
    }
    /// Appends an element left as the allocator gave it.
    T& PushBackUninitialized()
    {
        if (m_Size >= capacity())
            Grow(size_t(m_Size) + 1);
        return m_Data[m_Size++];
    }
    void PopBack() { --m_Size; }

    /// Sets the size; new elements are value-initialised.
    void Resize(size_t count)
    {
        const uint32_t oldSize = m_Size;
        ResizeUninitialized(count);
        for (size_t i = oldSize; i < m_Size; ++i)
            m_Data[i] = T();
    }
    void ResizeUninitialized(size_t count)
    {
        if (count > capacity())
            Reserve(count);
        if (count <= capacity())
            m_Size = uint32_t(count);
    }

    template <class It>
    void assign(It first, It last)
    {
        m_Size = 0;
        Reserve(size_t(last - first));
        for (; first != last; ++first)
            PushBack(*first);
    }

    /// Releases an owned buffer; the array ends with no buffer at all.
    void Clear()
    {
        if (owns_data())
            dynamic_array_detail::Free(m_Data, m_Label);
        m_Data = nullptr;
        m_Size = 0;
        m_Capacity = 0;
    }
    /// Empties the array but keeps its buffer.
    void ClearKeepingMemory() { m_Size = 0; }

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    size_t capacity() const { return m_Capacity & ~kBorrowedBit; }
    bool owns_data() const { return (m_Capacity & kBorrowedBit) == 0; }
    int label() const { return m_Label; }
    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    T& operator[](size_t i) { return m_Data[i]; }
    const T& operator[](size_t i) const { return m_Data[i]; }
    T& back() { return m_Data[m_Size - 1]; }
    const T& back() const { return m_Data[m_Size - 1]; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }

    // Standard spellings, so the array works with the standard algorithms.
    void push_back(const T& value) { PushBack(value); }
    void reserve(size_t count) { Reserve(count); }
    void resize(size_t count) { Resize(count); }
    void clear() { Clear(); }

private:
    void Grow(size_t required)
    {
        size_t doubled = capacity() * 2;
        if (doubled < 1)
            doubled = 1;
        Reserve(doubled > required ? doubled : required);
    }

    T* m_Data = nullptr;
    int m_Label;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;  // top bit: borrowed buffer; lower 31 bits: capacity
};
