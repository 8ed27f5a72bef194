/*
 * Applies colour, size, rotation and sheet-frame settings to ranges of particles. An input functor
 * turns a particle index into a curve position, from age or from speed, and the shared gradient
 * and curve loops combine it with a random derived from the particle's seed and a per-module
 * constant. Results are multiplied into colours and sizes and added to rotations and angular
 * velocities, so modules stack; sheet frames are overwritten. The by-speed updates divide by the
 * width of their range, so the consistency checks must have run beforehand.
 */
#include "Runtime/Particles/Modules/AppearanceModules.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Particles/Modules/ModuleEvaluation.h"
#include "Runtime/Particles/ParticleBuffer.h"

#include "Runtime/Particles/ParticleCurveTransfers.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// Width the checks put between ends that are too close or reversed. SpeedInput divides by the
// width, so equal ends would give an infinite scale.
constexpr float kMinimumSpeedRange = 0.001f;
}

template <class TransferFunction>
void ColorModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Gradient, "gradient");
}

template <class TransferFunction>
void ColorBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Gradient, "gradient");
    transfer.Transfer(m_Range, "range", kMetaVectorOnOneLine);
}

// Keeps the upper end and lowers the lower one: (3, 1) becomes (0.999, 1).
void ColorBySpeedModule::CheckConsistency()
{
    m_Range.x = std::min(m_Range.x, m_Range.y - kMinimumSpeedRange);
}

template <class TransferFunction>
void SizeModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Curve, "curve");
}

template <class TransferFunction>
void SizeBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Curve, "curve");
    transfer.Transfer(m_Range, "range", kMetaVectorOnOneLine);
}

void SizeBySpeedModule::CheckConsistency()
{
    m_Range.x = std::min(m_Range.x, m_Range.y - kMinimumSpeedRange);
}

template <class TransferFunction>
void RotationModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Curve, "curve");
}

template <class TransferFunction>
void RotationBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Curve, "curve");
    transfer.Transfer(m_Range, "range", kMetaVectorOnOneLine);
}

// Keeps the lower end and raises the upper one, so (3, 1) becomes (3, 3.001).
void RotationBySpeedModule::CheckConsistency()
{
    m_Range.y = std::max(m_Range.y, m_Range.x + kMinimumSpeedRange);
}

template <class TransferFunction>
void UVModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_FrameOverTime, "frameOverTime");
    transfer.Transfer(m_TilesX, "tilesX");
    transfer.Transfer(m_TilesY, "tilesY");
    transfer.Transfer(m_AnimationType, "animationType");
    transfer.Transfer(m_RowIndex, "rowIndex");
    transfer.Transfer(m_Cycles, "cycles");
    transfer.Transfer(m_RandomRow, "randomRow");
    transfer.Align();
}

void UVModule::CheckConsistency()
{
    m_AnimationType = std::clamp<int32_t>(m_AnimationType, kWholeSheet, kSingleRow);
    // The tile counts are settled before the row clamp below, whose upper bound tilesY - 1 would
    // otherwise be negative for a count of 0.
    if (m_TilesX < 2)
        m_TilesX = 1;
    if (m_TilesY < 2)
        m_TilesY = 1;
    // Truncated toward zero to a whole number; below 2 (NaN included) is one cycle.
    const float whole = std::trunc(m_Cycles);
    m_Cycles = whole >= 2.0f ? whole : 1.0f;
    m_RowIndex = std::clamp<int32_t>(m_RowIndex, 0, m_TilesY - 1);
    const float scalar = m_FrameOverTime.GetScalar();
    m_FrameOverTime.SetScalar(scalar > 0.0f ? std::min(scalar, 1.0f) : 0.0f);
    // The caches have the scalar folded in, so they are rebuilt after it changes. The result is
    // dropped: the optimized flag keeps its value.
    m_FrameOverTime.BuildCurves();
}

namespace
{
/// t = clamp(scale × speed + offset, 0, 1) with scale and offset from the range.
struct SpeedInput
{
    // The offset is computed from scale, so scale must stay declared before it: members initialize
    // in declaration order. Range (2, 6) gives scale 0.25 and offset -0.5, and a speed of 3 maps
    // to 0.25.
    SpeedInput(const ParticleBuffer& buffer, const Vector2f& range)
        : b(buffer), scale(1.0f / (range.y - range.x)), offset(-range.x * scale)
    {
    }
    float operator()(size_t i) const
    {
        const float s = Magnitude(b.velocity[i] + b.moduleVelocity[i]);
        return std::clamp(scale * s + offset, 0.0f, 1.0f);
    }
    const ParticleBuffer& b;
    float scale;
    float offset;
};

struct AgeInput
{
    explicit AgeInput(const ParticleBuffer& buffer) : b(buffer) {}
    float operator()(size_t i) const { return ParticleNormalizedAge(b, i); }
    const ParticleBuffer& b;
};

/// The random byte of a gradient pick: bits 15 to 22 of the first draw.
inline uint32_t RandomByte(uint32_t seed, uint32_t constant) { return (ParticleFirstDraw(seed, constant) >> 15) & 0xFFu; }

template <class Input>
void MultiplyByGradient(const MinMaxGradient& gradient, const ParticleBuffer& buffer, ColorRGBA32* colors,
                        size_t first, size_t end, uint32_t constant, const Input& input)
{
    // The state is chosen once, outside the loops, so each case does just the work it needs: the
    // constant and two-colour cases never call input, which spares the by-speed module its
    // magnitude.
    switch (gradient.m_MinMaxState)
    {
        case kMinMaxGradientColor:
        {
            const ColorRGBA32 g = gradient.m_MaxColor;
            for (size_t i = first; i < end; ++i)
                colors[i] = MultiplyColor(colors[i], g);
            break;
        }
        case kMinMaxGradientGradient:
        {
            OptimizedGradient table;
            OptimizedGradient unused;
            gradient.BuildEvaluationTables(table, unused);
            for (size_t i = first; i < end; ++i)
                colors[i] = MultiplyColor(colors[i], EvaluateGradientTable(table, input(i)));
            break;
        }
        case kMinMaxGradientTwoColors:
            for (size_t i = first; i < end; ++i)
                colors[i] = MultiplyColor(
                    colors[i], LerpColor(gradient.m_MinColor, gradient.m_MaxColor, RandomByte(buffer.seed[i], constant)));
            break;
        case kMinMaxGradientTwoGradients:
        {
            OptimizedGradient hi;
            OptimizedGradient lo;
            gradient.BuildEvaluationTables(hi, lo);
            for (size_t i = first; i < end; ++i)
            {
                const float t = input(i);
                // One byte blends both samples, taken at the same t, so a particle with an
                // unchanged seed stays at a fixed place between the two gradients.
                const ColorRGBA32 g =
                    LerpColor(EvaluateGradientTable(lo, t), EvaluateGradientTable(hi, t), RandomByte(buffer.seed[i], constant));
                colors[i] = MultiplyColor(colors[i], g);
            }
            break;
        }
        default:
            // A state outside the enum is blended from both gradients by Evaluate's own default
            // case, without tables.
            for (size_t i = first; i < end; ++i)
                colors[i] =
                    MultiplyColor(colors[i], gradient.Evaluate(input(i), RandomByte(buffer.seed[i], constant)));
            break;
    }
}
}  // namespace

void ColorModule::Update(const ParticleBuffer& buffer, ColorRGBA32* colors, size_t first, size_t end) const
{
    MultiplyByGradient(m_Gradient, buffer, colors, first, end, kColorRandomConstant, AgeInput(buffer));
}

void ColorBySpeedModule::Update(const ParticleBuffer& buffer, ColorRGBA32* colors, size_t first, size_t end) const
{
    MultiplyByGradient(m_Gradient, buffer, colors, first, end, kColorBySpeedRandomConstant, SpeedInput(buffer, m_Range));
}

void SizeModule::Update(const ParticleBuffer& buffer, float* sizes, size_t first, size_t end) const
{
    ForEachCurveValue(m_Curve, buffer, first, end, kSizeRandomConstant, AgeInput(buffer),
                      [sizes](size_t i, float v) { sizes[i] *= std::max(v, 0.0f); });
}

void SizeBySpeedModule::Update(const ParticleBuffer& buffer, float* sizes, size_t first, size_t end) const
{
    ForEachCurveValue(m_Curve, buffer, first, end, kSizeBySpeedRandomConstant, SpeedInput(buffer, m_Range),
                      [sizes](size_t i, float v) { sizes[i] *= std::max(v, 0.0f); });
}

void RotationModule::Update(const ParticleSystemSettings&, const ParticleSystemRuntimeState&, ParticleBuffer& buffer,
                            size_t first, size_t end) const
{
    if (!buffer.HasAngularVelocity())
        return;
    float* angular = buffer.angularVelocity.data();
    ForEachCurveValue(m_Curve, buffer, first, end, kRotationRandomConstant, AgeInput(buffer),
                      [angular](size_t i, float v) { angular[i] += v; });
}

// The curve runs over normalized age, so its integral is scaled by the start lifetime to come out
// in radians. A constant 2 rad/s at half of a 4 s life integrates to 1, and times 4 that is 4
// radians, the same as 2 rad/s for 2 s.
void RotationModule::UpdateProcedural(const ParticleSystemRuntimeState&, ParticleBuffer& buffer) const
{
    // Integrates whatever the state: a constant reads its max curve times
    // its scalar, the scalar itself for the default curve.
    if (m_Curve.IsOptimized())
    {
        // Copies, because Integrate changes the curve in place and the module's caches must stay
        // plain for Evaluate.
        TwoSegmentPolyCurve hi = m_Curve.GetMaxCache();
        TwoSegmentPolyCurve lo = m_Curve.GetMinCache();
        hi.Integrate();
        lo.Integrate();
        for (size_t i = 0; i < buffer.GetParticleCount(); ++i)
        {
            const float t = ParticleNormalizedAge(buffer, i);
            // The constant is the one Update uses, so both paths draw the same random for a seed.
            // In states 0 and 1 lo equals hi and r has no effect.
            const float r = ParticleUnitRandom(buffer.seed[i], kRotationRandomConstant);
            buffer.rotation[i] += buffer.startLifetime[i] * ((1.0f - r) * lo.EvaluateIntegrated(t) + r * hi.EvaluateIntegrated(t));
        }
        return;
    }
    PiecewisePolyCurve hi;
    PiecewisePolyCurve lo;
    m_Curve.BuildPiecewisePair(hi, lo);
    hi.Integrate();
    lo.Integrate();
    for (size_t i = 0; i < buffer.GetParticleCount(); ++i)
    {
        const float t = ParticleNormalizedAge(buffer, i);
        const float r = ParticleUnitRandom(buffer.seed[i], kRotationRandomConstant);
        buffer.rotation[i] += buffer.startLifetime[i] * ((1.0f - r) * lo.EvaluateIntegrated(t) + r * hi.EvaluateIntegrated(t));
    }
}

void RotationBySpeedModule::Update(const ParticleSystemSettings&, const ParticleSystemRuntimeState&,
                                   ParticleBuffer& buffer, size_t first, size_t end) const
{
    if (!buffer.HasAngularVelocity())
        return;
    float* angular = buffer.angularVelocity.data();
    ForEachCurveValue(m_Curve, buffer, first, end, kRotationBySpeedRandomConstant, SpeedInput(buffer, m_Range),
                      [angular](size_t i, float v) { angular[i] += v; });
}

void UVModule::Update(const ParticleBuffer& buffer, float* sheetFrames, size_t first, size_t end) const
{
    const float cycles = m_Cycles;
    const int tilesY = std::max(m_TilesY, 1);
    // The height of one row as a fraction of the sheet, 1 / tilesY: 4 by 2 tiles give 4 × 1/8 =
    // 0.5.
    const float h = float(m_TilesX) * (1.0f / float(m_TilesX * tilesY));
    for (size_t i = first; i < end; ++i)
    {
        const float t = ParticleNormalizedAge(buffer, i);
        const float r = ParticleUnitRandom(buffer.seed[i], kSheetFrameRandomConstant);
        const float x = cycles * m_FrameOverTime.Evaluate(t, r);
        // Keeps the fraction, so each cycle restarts the sheet: 2.25 gives 0.25, and exactly 1
        // wraps to 0.
        const float e = x - std::floor(x);
        if (m_AnimationType != kSingleRow)
        {
            sheetFrames[i] = e;
            continue;
        }
        int row = m_RowIndex;
        if (m_RandomRow)
        {
            const float u = ParticleUnitRandom(buffer.seed[i], kSheetRowRandomConstant);
            // Should u be 1, the floor gives tilesY, one past the last row; min brings it back.
            row = std::min(int(std::floor(float(tilesY) * u)), tilesY - 1);
        }
        const float start = float(row) * h;
        // Maps e onto the row's own span: row 2 of 4 starts at 0.5, and e = 0.5 gives 0.5 × 0.5 +
        // 0.75 × 0.5 = 0.625.
        sheetFrames[i] = start * (1.0f - e) + (start + h) * e;
    }
}

// The Transfer templates are defined in this file, so their instantiations must be here too;
// callers elsewhere would otherwise fail to link.
VORNA_INSTANTIATE_TRANSFER(ColorModule);
VORNA_INSTANTIATE_TRANSFER(ColorBySpeedModule);
VORNA_INSTANTIATE_TRANSFER(SizeModule);
VORNA_INSTANTIATE_TRANSFER(SizeBySpeedModule);
VORNA_INSTANTIATE_TRANSFER(RotationModule);
VORNA_INSTANTIATE_TRANSFER(RotationBySpeedModule);
VORNA_INSTANTIATE_TRANSFER(UVModule);
