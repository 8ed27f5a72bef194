/*
 * Keeps a gradient as quantized keys and evaluates it without floating-point blending. The setters
 * quantize the keys, sort them by time and then repair lists that are too short, so evaluation
 * finds at least two keys per list. A colour key and an alpha key with the same index share one
 * slot, so each path may touch only its own channels. Evaluation looks up a segment in each list
 * separately, and the flattened table is built by evaluating at the merged key times.
 */
#include "Runtime/Math/Gradient.h"

#include <algorithm>
#include <utility>

namespace
{
// Negative values and NaN give 0, values above 1 give 1.
float Clamp01(float f)
{
    // A comparison with NaN is false, so the negated test catches it before the callers convert to
    // int, which is undefined for NaN.
    if (!(f > 0.0f))
        return 0.0f;
    return f > 1.0f ? 1.0f : f;
}
// Adding 0.5 before truncating rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t QuantizeByte(float f) { return uint8_t(int(Clamp01(f) * 255.0f + 0.5f)); }
uint16_t QuantizeTime(float f) { return uint16_t(int(Clamp01(f) * 65535.0f + 0.5f)); }

// Gnome sort by time: stable, and cheap for at most sixteen entries that are
// usually sorted already. swapEntries(i) exchanges entries i and i + 1.
template <typename Times, typename Swap>
void GnomeSort(Times& times, int count, Swap swapEntries)
{
    int i = 0;
    while (i + 1 < count)
    {
        if (times[i + 1] < times[i])
        {
            // The callback must exchange the times along with the values; otherwise the same pair
            // would compare as out of order forever.
            swapEntries(i);
            // Steps back so the smaller entry is compared with its new predecessor.
            if (i > 0)
                --i;
        }
        else
        {
            ++i;
        }
    }
}

// The segment of T among the first count times: the first key i ≥ 1 whose
// time is not below the clamped T, and the fraction F (0 to 256) into it.
bool FindSegment(const uint16_t* times, int count, uint32_t t, int& outKey, uint32_t& outFraction)
{
    if (count < 2)
        return false;
    // Times loaded by SetFromStream are not sorted, so the upper bound is raised to at least
    // times[0]; std::clamp requires ordered bounds.
    const uint32_t clamped = std::clamp<uint32_t>(t, times[0], std::max<uint32_t>(times[0], times[count - 1]));
    int i = 1;
    while (i < count - 1 && times[i] < clamped)
        ++i;
    // The minimum keeps the unsigned subtraction below from wrapping when times are out of order.
    const uint32_t start = std::min<uint32_t>(times[i - 1], clamped);
    // Keys at equal times get length 1, which avoids a division by zero.
    const uint32_t length = times[i] > times[i - 1] ? uint32_t(times[i] - times[i - 1]) : 1u;
    // The largest difference, 65535, still fits 32 bits after the shift. For times 0 and 65535, t
    // = 32768 gives 32768 here and a fraction of 128.
    const uint32_t f = std::min<uint32_t>(((clamped - start) << 16) / length, 65536u);
    outKey = i;
    outFraction = f >> 8;
    return true;
}

// a + floor((b - a) · F / 256); the shift of a negative product rounds down.
uint8_t Blend(uint8_t a, uint8_t b, uint32_t fraction)
{
    // A fraction of 256 gives exactly b. From 255 to 0 at 128, -32640 >> 8 is -128, so the result
    // is 127.
    return uint8_t(int(a) + ((int(b) - int(a)) * int(fraction) >> 8));
}
}  // namespace

GradientNEW::GradientNEW()
{
    m_Keys[0] = m_Keys[1] = ColorRGBA32(255, 255, 255, 255);
    m_ColorTimes[1] = m_AlphaTimes[1] = 65535;
}

void GradientNEW::SetColorKeys(const GradientColorKey* keys, int count)
{
    const int n = std::clamp(count, 0, kMaxKeys);
    m_NumColorKeys = uint8_t(n);
    for (int i = 0; i < n; ++i)
    {
        m_Keys[i].r = QuantizeByte(keys[i].color.r);
        m_Keys[i].g = QuantizeByte(keys[i].color.g);
        m_Keys[i].b = QuantizeByte(keys[i].color.b);
        m_ColorTimes[i] = QuantizeTime(keys[i].time);
    }
    // Alpha stays in place because it belongs to the alpha key of that slot, which has its own
    // order.
    GnomeSort(m_ColorTimes, n, [this](int i) {
        std::swap(m_Keys[i].r, m_Keys[i + 1].r);
        std::swap(m_Keys[i].g, m_Keys[i + 1].g);
        std::swap(m_Keys[i].b, m_Keys[i + 1].b);
        std::swap(m_ColorTimes[i], m_ColorTimes[i + 1]);
    });
    // With a count of 0 no slot was written, so the repair spreads the colour already in slot 0.
    RepairColorKeys();
}

void GradientNEW::SetAlphaKeys(const GradientAlphaKey* keys, int count)
{
    const int n = std::clamp(count, 0, kMaxKeys);
    m_NumAlphaKeys = uint8_t(n);
    for (int i = 0; i < n; ++i)
    {
        m_Keys[i].a = QuantizeByte(keys[i].alpha);
        m_AlphaTimes[i] = QuantizeTime(keys[i].time);
    }
    GnomeSort(m_AlphaTimes, n, [this](int i) {
        std::swap(m_Keys[i].a, m_Keys[i + 1].a);
        std::swap(m_AlphaTimes[i], m_AlphaTimes[i + 1]);
    });
    RepairAlphaKeys();
}

void GradientNEW::SetKeys(const GradientColorKey* colorKeys, int colorCount, const GradientAlphaKey* alphaKeys,
                          int alphaCount)
{
    SetColorKeys(colorKeys, colorCount);
    SetAlphaKeys(alphaKeys, alphaCount);
}

void GradientNEW::SetFromStream(const ColorRGBA32 keys[kMaxKeys], const uint16_t colorTimes[kMaxKeys],
                                const uint16_t alphaTimes[kMaxKeys], uint8_t numColorKeys, uint8_t numAlphaKeys)
{
    for (int i = 0; i < kMaxKeys; ++i)
    {
        m_Keys[i] = keys[i];
        m_ColorTimes[i] = colorTimes[i];
        m_AlphaTimes[i] = alphaTimes[i];
    }
    // A stored count is data: above 8 it would read past the slots.
    m_NumColorKeys = std::min<uint8_t>(numColorKeys, kMaxKeys);
    m_NumAlphaKeys = std::min<uint8_t>(numAlphaKeys, kMaxKeys);
    RepairColorKeys();
    RepairAlphaKeys();
}

void GradientNEW::RepairColorKeys()
{
    if (m_NumColorKeys >= 2)
        return;
    m_NumColorKeys = 2;
    m_Keys[1].r = m_Keys[0].r;
    m_Keys[1].g = m_Keys[0].g;
    m_Keys[1].b = m_Keys[0].b;
    // A lone key loses its own time: its colour is held over the whole range.
    m_ColorTimes[0] = 0;
    m_ColorTimes[1] = 65535;
}

void GradientNEW::RepairAlphaKeys()
{
    if (m_NumAlphaKeys >= 2)
        return;
    m_NumAlphaKeys = 2;
    m_Keys[1].a = m_Keys[0].a;
    m_AlphaTimes[0] = 0;
    m_AlphaTimes[1] = 65535;
}

ColorRGBA32 GradientNEW::Evaluate(float time) const
{
    ColorRGBA32 result(255, 255, 255, 255);
    // Rounds as QuantizeTime does, so a key's own time maps back to its stored integer.
    const uint32_t t = uint32_t(int(Clamp01(time) * 65535.0f + 0.5f));

    int key;
    uint32_t fraction;
    // Colour: all four bytes of the two slots; the alpha byte is replaced below.
    if (FindSegment(m_ColorTimes, std::min<int>(m_NumColorKeys, kMaxKeys), t, key, fraction))
    {
        const ColorRGBA32& a = m_Keys[key - 1];
        const ColorRGBA32& b = m_Keys[key];
        result = ColorRGBA32(Blend(a.r, b.r, fraction), Blend(a.g, b.g, fraction), Blend(a.b, b.b, fraction),
                             Blend(a.a, b.a, fraction));
    }
    if (FindSegment(m_AlphaTimes, std::min<int>(m_NumAlphaKeys, kMaxKeys), t, key, fraction))
        result.a = Blend(m_Keys[key - 1].a, m_Keys[key].a, fraction);
    return result;
}

void GradientNEW::InitializeOptimized(OptimizedGradient& out) const
{
    const int colorCount = std::min<int>(m_NumColorKeys, kMaxKeys);
    const int alphaCount = std::min<int>(m_NumAlphaKeys, kMaxKeys);
    uint32_t* times = out.times;
    int count = 0;
    for (int i = 0; i < colorCount; ++i)
        times[count++] = m_ColorTimes[i];
    for (int i = 0; i < alphaCount; ++i)
        times[count++] = m_AlphaTimes[i];

    // Drop duplicates: an equal later entry takes the last entry's value.
    for (int i = 0; i < count; ++i)
    {
        for (int j = i + 1; j < count;)
        {
            // j stays put, since the entry moved in has not been compared yet. This breaks the
            // order, hence the sort afterwards.
            if (times[j] == times[i])
                times[j] = times[--count];
            else
                ++j;
        }
    }
    GnomeSort(times, count, [times](int i) { std::swap(times[i], times[i + 1]); });

    // The float error is far below half a step, so Evaluate recovers the same integer time.
    for (int m = 0; m < count; ++m)
        out.colors[m] = Evaluate(float(times[m] / 65535.0));
    out.keyCount = uint32_t(count);
    for (int m = 1; m < count; ++m)
    {
        const uint32_t length = times[m] != times[m - 1] ? times[m] - times[m - 1] : 1u;
        // A length of 65535 gives 256 + 1 = 257.
        out.reciprocals[m] = 16777216u / length + 1u;
    }
}

ColorRGBA32 Gradient::Evaluate(const GradientNEW& gradient, float time) { return gradient.Evaluate(time); }
