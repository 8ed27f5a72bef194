#pragma once
// SelectorSet: which optional methods of a protocol an object implements.
// C++ cannot ask an object whether it overrides a virtual, so each object
// declares its set when it is made, and callers ask it before sending.
#include <cstdint>
#include <initializer_list>

template <typename Selector>
class SelectorSet
{
    static_assert(unsigned(Selector::Count) <= 32, "a selector set holds at most 32 selectors");

public:
    constexpr SelectorSet() = default;
    constexpr SelectorSet(std::initializer_list<Selector> selectors)
    {
        for (Selector selector : selectors)
            m_Bits |= Bit(selector);
    }

    constexpr bool Contains(Selector selector) const { return (m_Bits & Bit(selector)) != 0; }
    constexpr SelectorSet With(Selector selector) const { return FromBits(m_Bits | Bit(selector)); }
    constexpr SelectorSet operator|(SelectorSet other) const { return FromBits(m_Bits | other.m_Bits); }
    constexpr bool operator==(const SelectorSet&) const = default;
    constexpr bool IsEmpty() const { return m_Bits == 0; }

    /// Every selector of the protocol.
    static constexpr SelectorSet All()
    {
        return FromBits(unsigned(Selector::Count) == 32 ? ~0u : (1u << unsigned(Selector::Count)) - 1);
    }

private:
    static constexpr uint32_t Bit(Selector selector) { return 1u << unsigned(selector); }
    static constexpr SelectorSet FromBits(uint32_t bits)
    {
        SelectorSet set;
        set.m_Bits = bits;
        return set;
    }

    uint32_t m_Bits = 0;
};
