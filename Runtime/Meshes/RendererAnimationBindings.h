#pragma once
// The animation bindings of renderers, registered with the animation
// binding cache: blend-shape weights of skinned renderers (class 137, type
// 20), the material in a slot (class 25, type 21) and shader properties of
// a renderer's materials (class 25, type 22). Each holds no data; one
// instance of each lives between its class's set-up and clean-up.
//
// A material property's attribute word: bits 0-27 the property name's hash
// (after binding, its property id), bits 28-29 the component index, bits
// 30-31 the kind (MaterialPropertyKind). Main thread only.
#include <cstdint>
#include <string>

#include "Runtime/Mono/GenericAnimationBinding.h"

enum MaterialPropertyKind : uint32_t
{
    kMaterialVectorComponent = 0,  // .x .y .z .w
    kMaterialColorComponent = 1,   // .r .g .b .a
    kMaterialFloat = 2,            // no component
};

/// The standard CRC-32 (initial value all ones, final complement) of the
/// text's bytes: how the animation system hashes attribute names.
uint32_t ComputeAttributeHash(const char* text);

class BlendshapePropertyBinding : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceId) const override;
    int32_t GetPPtrValue(const BoundCurve& bound) const override;
    /// "blendShape." followed by a channel name, float curves only; the
    /// attribute is the CRC-32 of the name.
    bool GenerateBinding(const char* attribute, bool isObjectReference, GenericBinding& outBinding) const override;
    /// The channel of the renderer's mesh with that hash; -1 without.
    int BindValue(Object& target, const GenericBinding& binding, uint32_t& outBoundIndex) const override;
    std::string SerializedPropertyPathToCurveAttribute(Object& target, const char* path) const override;
    std::string CurveAttributeToSerializedPath(const BoundCurve& bound) const override;
};

class RendererAnimationBinding : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    /// The material of a slot below the material count; others unchanged.
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceId) const override;
    int32_t GetPPtrValue(const BoundCurve& bound) const override;
    /// "m_Materials.Array.data[<slot>]" on object-reference curves.
    bool GenerateBinding(const char* attribute, bool isObjectReference, GenericBinding& outBinding) const override;
    int BindValue(Object& target, const GenericBinding& binding, uint32_t& outBoundIndex) const override;
};

class RendererMaterialAnimationBinding : public IAnimationBinding
{
public:
    /// The renderer's own block first, then the first material that has it.
    float GetFloatValue(const BoundCurve& bound) const override;
    /// Into the renderer's property block (made on first use).
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceId) const override;
    int32_t GetPPtrValue(const BoundCurve& bound) const override;
    /// "material.<name>" or "material.<name>.<one of rgbaxyzw>" on float
    /// curves.
    bool GenerateBinding(const char* attribute, bool isObjectReference, GenericBinding& outBinding) const override;
    /// The hash becomes the property id (0x0FFFFFFF for a name nobody
    /// interned).
    int BindValue(Object& target, const GenericBinding& binding, uint32_t& outBoundIndex) const override;
};

/// Class set-up and clean-up of SkinnedMeshRenderer (type 20) and Renderer
/// (types 21 and 22): made and registered with the installed cache,
/// unregistered and freed.
void RegisterSkinningAnimationBindings();
void UnregisterSkinningAnimationBindings();
void RegisterRendererAnimationBindings();
void UnregisterRendererAnimationBindings();
/// The registered instances; null outside set-up and clean-up.
const BlendshapePropertyBinding* GetBlendshapePropertyBinding();
const RendererAnimationBinding* GetRendererAnimationBinding();
const RendererMaterialAnimationBinding* GetRendererMaterialAnimationBinding();
