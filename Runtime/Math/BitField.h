#pragma once
#include <cstdint>

/// A 32-bit layer mask, serialized as "m_Bits".
struct BitField
{
    uint32_t m_Bits = 0;

    constexpr BitField() = default;
    constexpr explicit BitField(uint32_t bits) : m_Bits(bits) {}
    constexpr bool Contains(int layer) const { return (m_Bits >> layer) & 1u; }
};
