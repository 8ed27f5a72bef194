/*
 * Builds, reads, edits and compares a tagged value that can nest into trees. Each static maker
 * sets the kind and fills the members that kind uses; the rest keep their defaults. Typed reads
 * check the kind first, so a mismatch gives zero, false, null or an empty result. Append and Set
 * turn a None value into a container and ignore other mismatched kinds. Dictionaries are vectors
 * of entries with unique keys, so lookup, replacement and removal are linear scans.
 */
#include "Kits/Host/HostValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

HostValue HostValue::Integer(int64_t value, char typeCode)
{
    HostValue result;
    result.m_Kind = Kind::Number;
    result.m_TypeCode = typeCode;
    result.m_Integer = value;
    // Both forms are filled so that the getters need no conversion. Above 2^53 the double may
    // round: 9007199254740993 reads back as 9007199254740992 through GetReal, while m_Integer
    // stays exact.
    result.m_Real = double(value);
    return result;
}

HostValue HostValue::Real(double value, char typeCode)
{
    HostValue result;
    result.m_Kind = Kind::Number;
    result.m_TypeCode = typeCode;
    result.m_Real = value;
    // Converting NaN or an out-of-range double to int64_t is undefined, so those cases are settled
    // before the cast. The bound is 2^63, one above the int64 maximum, which a double cannot hold
    // exactly. So 1e19 clamps to the maximum and -2.7 becomes -2.
    if (std::isnan(value))
        result.m_Integer = 0;
    else if (value >= 9.2233720368547758e18)
        result.m_Integer = std::numeric_limits<int64_t>::max();
    else if (value <= -9.2233720368547758e18)
        result.m_Integer = std::numeric_limits<int64_t>::min();
    else
        result.m_Integer = int64_t(value);
    return result;
}

HostValue HostValue::Bool(bool value)
{
    // The type code takes part in equality, so Bool(true) equals Integer(1, 'c') but not
    // Integer(1), whose code is 'q'.
    return Integer(value ? 1 : 0, 'c');
}

HostValue HostValue::String(std::string utf8)
{
    HostValue result;
    result.m_Kind = Kind::String;
    result.m_String = std::move(utf8);
    return result;
}

HostValue HostValue::Data(std::vector<uint8_t> bytes)
{
    HostValue result;
    result.m_Kind = Kind::Data;
    result.m_Data = std::move(bytes);
    return result;
}

HostValue HostValue::Array()
{
    return Array(std::vector<HostValue>());
}

HostValue HostValue::Array(std::vector<HostValue> items)
{
    HostValue result;
    result.m_Kind = Kind::Array;
    result.m_Items = std::move(items);
    return result;
}

HostValue HostValue::Dictionary()
{
    HostValue result;
    result.m_Kind = Kind::Dictionary;
    return result;
}

HostValue HostValue::Dictionary(Entries entries)
{
    // As Set does entry by entry, a repeated key keeps its first place and
    // takes its last value. Found by sorting rather than by Set's linear
    // search (quadratic) or a hash (which crafted keys can make quadratic
    // again), so that building from n entries never costs more than
    // O(n log n) key comparisons.
    const size_t count = entries.size();
    // Indices are sorted instead of entries, so the original positions survive. Keys b, a, b give
    // order 1, 0, 2, then firstOf 0, 1, 0 and lastOf[0] = 2; the result is b with the third
    // entry's value, then a.
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&entries](size_t a, size_t b) { return entries[a].key < entries[b].key; });
    // Per entry the first entry of its key; per first entry the last one.
    std::vector<size_t> firstOf(count);
    // Only meaningful at the index of a key's first entry; the other slots stay 0 and are not
    // read.
    std::vector<size_t> lastOf(count);
    for (size_t run = 0; run < count;)
    {
        size_t end = run + 1;
        while (end < count && entries[order[end]].key == entries[order[run]].key)
            ++end;
        // Stable: the run's first position holds its earliest entry.
        for (size_t j = run; j < end; ++j)
            firstOf[order[j]] = order[run];
        lastOf[order[run]] = order[end - 1];
        run = end;
    }

    HostValue result = Dictionary();
    result.m_Entries.reserve(count);
    // Each key has one first and one last entry, so no key or value is moved from twice.
    for (size_t i = 0; i < count; ++i)
        if (firstOf[i] == i)
            result.m_Entries.push_back(Entry{std::move(entries[i].key), std::move(entries[lastOf[i]].value)});
    return result;
}

bool HostValue::IsRealNumber() const
{
    return m_Kind == Kind::Number && (m_TypeCode == 'f' || m_TypeCode == 'd');
}

int64_t HostValue::GetInteger() const
{
    return m_Kind == Kind::Number ? m_Integer : 0;
}

double HostValue::GetReal() const
{
    return m_Kind == Kind::Number ? m_Real : 0.0;
}

bool HostValue::GetBool() const
{
    if (m_Kind != Kind::Number)
        return false;
    // A real is tested on m_Real because its integer form is truncated: 0.5 is true although
    // m_Integer is 0.
    return IsRealNumber() ? m_Real != 0.0 : m_Integer != 0;
}

namespace
{
// The getters return references, so a kind mismatch needs an object that outlives the call.
const std::string s_EmptyString;
const std::vector<uint8_t> s_EmptyData;
const std::vector<HostValue> s_EmptyItems;
const HostValue::Entries s_EmptyEntries;
}

const std::string& HostValue::GetString() const
{
    return m_Kind == Kind::String ? m_String : s_EmptyString;
}

const std::vector<uint8_t>& HostValue::GetData() const
{
    return m_Kind == Kind::Data ? m_Data : s_EmptyData;
}

const std::vector<HostValue>& HostValue::GetArray() const
{
    return m_Kind == Kind::Array ? m_Items : s_EmptyItems;
}

void HostValue::Append(HostValue item)
{
    if (m_Kind == Kind::None)
        m_Kind = Kind::Array;
    if (m_Kind == Kind::Array)
        m_Items.push_back(std::move(item));
}

const HostValue::Entries& HostValue::GetEntries() const
{
    return m_Kind == Kind::Dictionary ? m_Entries : s_EmptyEntries;
}

const HostValue* HostValue::Find(std::string_view key) const
{
    if (m_Kind != Kind::Dictionary)
        return nullptr;
    for (const Entry& entry : m_Entries)
        if (entry.key == key)
            return &entry.value;
    return nullptr;
}

HostValue* HostValue::Find(std::string_view key)
{
    // The cast to const selects the other overload; without it this would call itself. Dropping
    // const again is sound because this object is not const here.
    return const_cast<HostValue*>(static_cast<const HostValue&>(*this).Find(key));
}

void HostValue::Set(const std::string& key, HostValue value)
{
    if (m_Kind == Kind::None)
        m_Kind = Kind::Dictionary;
    if (m_Kind != Kind::Dictionary)
        return;
    if (HostValue* existing = Find(key))
    {
        *existing = std::move(value);
        return;
    }
    // Appending may reallocate the vector, which invalidates pointers obtained earlier from Find.
    m_Entries.push_back(Entry{key, std::move(value)});
}

bool HostValue::Remove(const std::string& key)
{
    if (m_Kind != Kind::Dictionary)
        return false;
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
    {
        if (it->key == key)
        {
            // Erasing shifts later entries down and keeps their order. It also invalidates the
            // iterator, so the loop must not continue; with unique keys there is nothing more to
            // find.
            m_Entries.erase(it);
            return true;
        }
    }
    return false;
}

bool HostValue::operator==(const HostValue& other) const
{
    if (m_Kind != other.m_Kind)
        return false;
    switch (m_Kind)
    {
    case Kind::None:
        return true;
    case Kind::Number:
        if (m_TypeCode != other.m_TypeCode)
            return false;
        // Reals compare by m_Real, since 1.25 and 1.75 share the integer 1. A NaN is unequal even
        // to itself, and so is any tree holding one.
        return IsRealNumber() ? m_Real == other.m_Real : m_Integer == other.m_Integer;
    case Kind::String:
        return m_String == other.m_String;
    case Kind::Data:
        return m_Data == other.m_Data;
    case Kind::Array:
        return m_Items == other.m_Items;
    case Kind::Dictionary:
        if (m_Entries.size() != other.m_Entries.size())
            return false;
        // Entries are compared by position, so dictionaries with equal pairs inserted in a
        // different order are unequal.
        for (size_t i = 0; i < m_Entries.size(); ++i)
            if (m_Entries[i].key != other.m_Entries[i].key || m_Entries[i].value != other.m_Entries[i].value)
                return false;
        return true;
    }
    return false;
}
