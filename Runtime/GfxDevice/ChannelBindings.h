#pragma once
// Which source vertex channel feeds which vertex-shader input slot: one
// record per shader pass, per GPU program and in dynamic batching.
#include <cstdint>

/// Source vertex channels, as meshes store them.
enum ShaderChannel
{
    kShaderChannelNone = -1,
    kShaderChannelVertex = 0,
    kShaderChannelNormal = 1,
    kShaderChannelColor = 2,
    kShaderChannelTexCoord0 = 3,
    kShaderChannelTexCoord1 = 4,
    kShaderChannelTangent = 5,
    kShaderChannelCount = 6,
};

/// Vertex-shader input slots, numbered as the GLSL attribute binding numbers
/// them (4 is not assigned).
enum VertexComponent
{
    kVertexCompVertex = 1,
    kVertexCompColor = 2,
    kVertexCompNormal = 3,
    kVertexCompTexCoord0 = 5,
    kVertexCompTexCoord7 = 12,
    kVertexCompCount = 29,
};

class ChannelBindings
{
public:
    static constexpr uint8_t kNoSource = 255;

    /// Nothing bound; the default-mapping flag set.
    ChannelBindings();

    /// Slot slot takes its data from channel channel.
    void Bind(int channel, int slot);
    /// Slot slot takes nothing. The source-channel mask keeps the channel:
    /// another slot may still read it, and callers only ever widen it.
    void Unbind(int slot);

    uint32_t GetInputSlotMask() const { return m_InputSlotMask; }
    uint32_t GetSourceChannelMask() const { return m_SourceChannelMask; }
    /// The channel slot reads, or kNoSource.
    uint8_t GetSource(int slot) const { return m_Sources[slot]; }
    /// True while every bound slot holds its channel's default slot.
    bool IsDefaultMapping() const { return m_DefaultMapping; }

    /// The default slot of a source channel; -1 for anything else.
    static int GetDefaultSlot(int channel);

private:
    void RecomputeDefaultMapping();

    uint32_t m_InputSlotMask = 0;
    uint32_t m_SourceChannelMask = 0;
    uint8_t m_Sources[kVertexCompCount];
    bool m_DefaultMapping = true;
};

/// The channel a binding statement names: "VERTEX", "NORMAL", "COLOR",
/// "TEXCOORD", "TEXCOORD1" or "TANGENT" in any letter case; -1 for anything
/// else.
int GetShaderChannelFromName(const char* name);
