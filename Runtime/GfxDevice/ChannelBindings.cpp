#include "Runtime/GfxDevice/ChannelBindings.h"

#include <cstring>
#include <string>

namespace
{
constexpr int kDefaultSlots[kShaderChannelCount] = {
    kVertexCompVertex,         // vertex
    kVertexCompNormal,         // normal
    kVertexCompColor,          // colour
    kVertexCompTexCoord0,      // first texture coordinate
    kVertexCompTexCoord0 + 1,  // second texture coordinate
    kVertexCompTexCoord0 + 2,  // tangent: the third texture-coordinate slot
};

constexpr const char* kChannelNames[kShaderChannelCount] = {
    "VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT",
};

bool IsValidSlot(int slot)
{
    return slot >= 0 && slot < kVertexCompCount;
}
}  // namespace

ChannelBindings::ChannelBindings()
{
    std::memset(m_Sources, kNoSource, sizeof(m_Sources));
}

int ChannelBindings::GetDefaultSlot(int channel)
{
    return channel >= 0 && channel < kShaderChannelCount ? kDefaultSlots[channel] : -1;
}

void ChannelBindings::Bind(int channel, int slot)
{
    // The masks are 32 bits wide; a channel or slot outside them is a parse
    // of damaged shader text, so it is dropped rather than shifted past.
    if (!IsValidSlot(slot) || channel < 0 || channel >= kShaderChannelCount)
        return;
    m_Sources[slot] = uint8_t(channel);
    m_InputSlotMask |= 1u << slot;
    m_SourceChannelMask |= 1u << channel;
    if (m_DefaultMapping)
        m_DefaultMapping = GetDefaultSlot(channel) == slot;
}

void ChannelBindings::Unbind(int slot)
{
    if (!IsValidSlot(slot))
        return;
    m_InputSlotMask &= ~(1u << slot);
    m_Sources[slot] = kNoSource;
    RecomputeDefaultMapping();
}

void ChannelBindings::RecomputeDefaultMapping()
{
    m_DefaultMapping = true;
    for (int slot = 0; slot < kVertexCompCount && m_DefaultMapping; ++slot)
    {
        if (m_Sources[slot] == kNoSource)
            continue;
        m_DefaultMapping = GetDefaultSlot(m_Sources[slot]) == slot;
    }
}

int GetShaderChannelFromName(const char* name)
{
    if (name == nullptr)
        return -1;
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    for (int channel = 0; channel < kShaderChannelCount; ++channel)
        if (upper == kChannelNames[channel])
            return channel;
    return -1;
}
