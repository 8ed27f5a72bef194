#pragma once
// The texture stages of a fixed-function pass as the device sees them. The
// stage descriptions (texture property, combiner words, constant colour)
// belong to the shader runtime above the device; it installs a reader that
// turns one stage into what the device binds. CreateFixedFunctionStages only
// keeps the pointers the runtime handed in, so the reader is the one place
// that knows what they point to.
#include <cstdint>

#include "Runtime/GfxDevice/TextureID.h"
#include "Runtime/Math/Color.h"

namespace Pennaform
{
class PropertySheet;
class TexEnv;
}  // namespace Pennaform

/// One stage's texture binding: the 80-byte texture-binding record.
struct FixedFunctionStageBinding
{
    TextureID textureID;
    int32_t unused = 0;
    float bias = 0.0f;
    uint32_t flags = 0x100;  // bits 0-3 dimension, 4-7 texgen mode, bit 8 identity matrix
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major

    int GetDimension() const { return int(flags & 0xF); }
    int GetTexGen() const { return int((flags >> 4) & 0xF); }
    bool IsIdentity() const { return (flags & 0x100) != 0; }
};
static_assert(sizeof(FixedFunctionStageBinding) == 80, "the binding record is 20 words");

/// What a stage combines with when no reader gives its words: the texture
/// alone, colour and alpha.
inline constexpr int32_t kDefaultStageColorCombiner = 0x01010000;
inline constexpr int32_t kDefaultStageAlphaCombiner = 0x01050004;

class FixedFunctionStageReader
{
public:
    virtual ~FixedFunctionStageReader() = default;
    /// Fills the binding of stage (bound on unit) from props and evaluates its
    /// constant colour against them.
    virtual void PrepareStage(const Pennaform::TexEnv* stage, int unit, const Pennaform::PropertySheet* props,
                              FixedFunctionStageBinding& outBinding, ColorRGBAf& outColor) const = 0;
    /// The stage's colour and alpha combiner words.
    virtual void GetCombiners(const Pennaform::TexEnv* stage, int32_t& outColorWord, int32_t& outAlphaWord) const = 0;
};

/// Installed by the shader runtime at start-up (tests install stand-ins);
/// null removes it. Without a reader, fixed-function passes bind no stages.
void InstallFixedFunctionStageReader(const FixedFunctionStageReader* reader);
const FixedFunctionStageReader* GetFixedFunctionStageReader();

/// A combiner word taken apart: the packing the shader parser writes (byte 0
/// second source, byte 1 operation, byte 2 first source, byte 3 scale; bit 15
/// marks lerp and the three-source forms). The generator always decodes with
/// signed three-source adds unsupported, so "A*B+-C" becomes a lerp.
struct FixedFunctionCombiner
{
    int operation = 0;  // 0 replace, 1 modulate, 2 add, 3 signed add, 4 subtract, 5 lerp,
                        // 6 dot3, 7 dot3rgba, 8 a*b+c, 9 a*b-c, 10 a*b+-c
    int sources[3] = {};   // 0 previous, 1 texture, 2 constant, 3 primary
    int operands[3] = {};  // bit 0 alpha form, bit 1 one-minus
    int scale = 1;
};
/// A stage's combiner word taken apart. Without signed add, a*b+-c decodes
/// as lerp (5).
FixedFunctionCombiner DecodeFixedFunctionCombiner(uint32_t word, bool signedAddSupported);
