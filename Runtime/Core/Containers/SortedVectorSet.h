#pragma once
// SortedVectorSet: a set kept as one ascending array, for small sets that are
// read far more often than changed (the synced layers of the legacy
// animation component): lookups halve the range, insertions shift the tail.
#include <cstddef>
#include <utility>

#include "Runtime/Core/Containers/dynamic_array.h"

template <class T>
class SortedVectorSet
{
public:
    explicit SortedVectorSet(int label = kMemDynamicArray) : m_Values(label) {}

    /// The position of value in the array after the call, and whether it was
    /// inserted (false when it was already there: the set is unchanged). When
    /// the array cannot grow the set is unchanged too, and the answer is the
    /// position it would have taken, with false.
    std::pair<size_t, bool> Insert(const T& value)
    {
        const size_t position = LowerBound(value);
        if (position < m_Values.size() && !(value < m_Values[position]))
            return {position, false};
        const size_t needed = m_Values.size() + 1;
        if (needed > m_Values.capacity())
        {
            const size_t doubled = m_Values.capacity() * 2;
            if (!m_Values.Reserve(doubled > needed ? doubled : needed))
                return {position, false};
        }
        m_Values.ResizeUninitialized(m_Values.size() + 1);
        T* data = m_Values.data();
        for (size_t i = m_Values.size() - 1; i > position; --i)
            data[i] = data[i - 1];
        data[position] = value;
        return {position, true};
    }

    /// The first position whose value is not below value.
    size_t LowerBound(const T& value) const
    {
        size_t first = 0, count = m_Values.size();
        while (count > 0)
        {
            const size_t half = count / 2;
            if (m_Values[first + half] < value)
            {
                first += half + 1;
                count -= half + 1;
            }
            else
                count = half;
        }
        return first;
    }
    size_t size() const { return m_Values.size(); }
    bool empty() const { return m_Values.empty(); }
    void clear() { m_Values.ClearKeepingMemory(); }
    const T& operator[](size_t i) const { return m_Values[i]; }
    const T* begin() const { return m_Values.begin(); }
    const T* end() const { return m_Values.end(); }

private:
    dynamic_array<T> m_Values;
};
