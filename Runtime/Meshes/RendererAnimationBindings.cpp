// The animation bindings of renderers: blend-shape weights of skinned
// renderers ("blendShape.<channel>"), the material in a slot
// ("m_Materials.Array.data[<slot>]", object-reference curves) and shader
// properties of the materials ("material.<name>[.<component>]", written
// into the renderer's own property block, never into the shared material).
#include "Runtime/Meshes/RendererAnimationBindings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Serialize/WebStream/Crc32.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"

namespace
{
// Animates renderers by turning curve names into compact numbers and using those numbers to read
// and write values. GenerateBinding turns an attribute string into a 32-bit word without needing a
// target. BindValue turns that word into the bound index, consulting the target only for blend
// shapes. The getters and setters then work from the bound index and the target object, whose
// class they check on each call. The three binding objects are shared by the whole process: they
// exist from the register calls until the matching unregister calls, and the accessors at the end
// return null outside that span.
constexpr const char kBlendShapePrefix[] = "blendShape.";
constexpr const char kBlendShapeWeightsPath[] = "m_BlendShapeWeights.Array.data[";
constexpr const char kMaterialSlotPrefix[] = "m_Materials.Array.data[";
constexpr const char kMaterialPropertyPrefix[] = "material.";
// Splits the packed word of material property bindings. Bits 0 to 27 hold the name hash or, once
// bound, the property index; bits 28 and 29 hold the component; bits 30 and 31 hold the kind.
constexpr uint32_t kPropertyIdMask = 0x0FFFFFFFu;
constexpr uint32_t kMaterialSlotValueType = 21;  // the class id of Material

// A null text counts as no match, so callers may pass an attribute or path on unchecked.
bool StartsWith(const char* text, const char* prefix)
{
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The class id test is what makes the static_cast valid. Null comes back for a null object or one
// of another class, and callers treat both as nothing to animate.
SkinnedMeshRenderer* AsSkinnedRenderer(Object* object)
{
    return object && IsDerivedFrom(object->GetClassId(), SkinnedMeshRenderer::kClassId)
               ? static_cast<SkinnedMeshRenderer*>(object)
               : nullptr;
}

Renderer* AsRenderer(Object* object)
{
    return object && IsDerivedFrom(object->GetClassId(), Renderer::kClassId) ? static_cast<Renderer*>(object)
                                                                             : nullptr;
}

/// The decimal number at text (what C's strtol reads); false for none.
bool ParseIndex(const char* text, long& out)
{
    // strtol leaves end at text when it finds no digits, which tells a missing number from a real
    // 0. Reading stops at the first character that is not part of the number, so "3]" gives 3.
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text;
}

// Owned here, while the cache is given the raw pointers. Null means not registered.
BlendshapePropertyBinding* s_BlendShapeBinding = nullptr;
RendererAnimationBinding* s_SlotBinding = nullptr;
RendererMaterialAnimationBinding* s_PropertyBinding = nullptr;
}  // namespace

// The text must not be null. Its terminating zero is not hashed. Blend-shape channels are looked
// up by this value, so the seed and the final inversion have to match the hash the mesh data is
// searched with.
uint32_t ComputeAttributeHash(const char* text)
{
    return ~ComputeCRC32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// --- Blend shapes ---

float BlendshapePropertyBinding::GetFloatValue(const BoundCurve& bound) const
{
    SkinnedMeshRenderer* renderer = AsSkinnedRenderer(bound.targetObject);
    return renderer ? renderer->GetBlendShapeWeight(int(bound.boundIndex)) : 0.0f;
}

void BlendshapePropertyBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    if (SkinnedMeshRenderer* renderer = AsSkinnedRenderer(bound.targetObject))
        renderer->SetBlendShapeWeight(int(bound.boundIndex), value);
}

void BlendshapePropertyBinding::SetPPtrValue(const BoundCurve&, int32_t) const {}

int32_t BlendshapePropertyBinding::GetPPtrValue(const BoundCurve&) const
{
    return 0;
}

bool BlendshapePropertyBinding::GenerateBinding(const char* attribute, bool isObjectReference,
                                                GenericBinding& outBinding) const
{
    if (isObjectReference || !StartsWith(attribute, kBlendShapePrefix))
        return false;
    // Only the part after the prefix is hashed: "blendShape.smile" stores the hash of "smile".
    outBinding.attribute = ComputeAttributeHash(attribute + std::strlen(kBlendShapePrefix));
    return true;
}

// Looks the hash up in the mesh the renderer holds at this moment. The resulting channel index
// belongs to that mesh; the float getter and setter use it without another lookup.
int BlendshapePropertyBinding::BindValue(Object& target, const GenericBinding& binding,
                                         uint32_t& outBoundIndex) const
{
    SkinnedMeshRenderer* renderer = AsSkinnedRenderer(&target);
    Mesh* mesh = renderer ? renderer->GetMesh() : nullptr;
    if (mesh == nullptr)
        return kUnboundValue;
    const int index = GetBlendShapeIndexByHash(mesh->GetBlendShapeData(), binding.attribute);
    if (index < 0)
        return kUnboundValue;
    outBoundIndex = uint32_t(index);
    return kBindFloatValue;
}

// Goes from slot number to channel name, so the curve is tied to the name and not to the position.
// With a channel 2 named "smile", "m_BlendShapeWeights.Array.data[2]" becomes "blendShape.smile".
// An empty string means the path has no curve attribute.
std::string BlendshapePropertyBinding::SerializedPropertyPathToCurveAttribute(Object& target, const char* path) const
{
    if (!StartsWith(path, kBlendShapeWeightsPath))
        return std::string();
    long index = 0;
    if (!ParseIndex(path + std::strlen(kBlendShapeWeightsPath), index))
        return std::string();
    SkinnedMeshRenderer* renderer = AsSkinnedRenderer(&target);
    Mesh* mesh = renderer ? renderer->GetMesh() : nullptr;
    // The range is tested on the long, before the index is narrowed to int for the name lookup.
    if (mesh == nullptr || index < 0 || size_t(index) >= mesh->GetBlendShapeData().channels.size())
        return std::string();
    return std::string(kBlendShapePrefix) + GetBlendShapeName(mesh->GetBlendShapeData(), int(index));
}

std::string BlendshapePropertyBinding::CurveAttributeToSerializedPath(const BoundCurve& bound) const
{
    // Needs no mesh, because the bound index is already the array position.
    return std::string(kBlendShapeWeightsPath) + std::to_string(bound.boundIndex) + "]";
}

// --- Material slots ---

float RendererAnimationBinding::GetFloatValue(const BoundCurve&) const
{
    return 0.0f;
}

void RendererAnimationBinding::SetFloatValue(const BoundCurve&, float) const {}

void RendererAnimationBinding::SetPPtrValue(const BoundCurve& bound, int32_t instanceId) const
{
    Renderer* renderer = AsRenderer(bound.targetObject);
    // The signed view makes huge unsigned values negative, so the range test below rejects them.
    // "data[-2]" is stored as 0xFFFFFFFE and is -2 again here.
    const int index = int32_t(bound.boundIndex);
    // A curve for a slot that does not exist is ignored; animation does not grow the material
    // list.
    if (renderer != nullptr && index >= 0 && index < renderer->GetMaterialCount())
        renderer->SetMaterialPPtr(index, PPtr<Material>::FromInstanceId(instanceId));
}

int32_t RendererAnimationBinding::GetPPtrValue(const BoundCurve& bound) const
{
    Renderer* renderer = AsRenderer(bound.targetObject);
    const int index = int32_t(bound.boundIndex);
    if (renderer == nullptr || index < 0 || index >= renderer->GetMaterialCount())
        return 0;
    return renderer->GetMaterial(index).GetInstanceId();
}

bool RendererAnimationBinding::GenerateBinding(const char* attribute, bool isObjectReference,
                                               GenericBinding& outBinding) const
{
    // The null test has to come first, since strchr may not be given a null pointer.
    if (attribute == nullptr || std::strchr(attribute, '[') == nullptr || std::strchr(attribute, ']') == nullptr ||
        !StartsWith(attribute, kMaterialSlotPrefix))
        return false;
    long index = 0;
    // The first '[' is the one that ends the prefix, so "m_Materials.Array.data[2]" yields slot 2.
    // Float curves are refused because a slot holds a reference.
    if (!ParseIndex(std::strchr(attribute, '[') + 1, index) || index == -1 || !isObjectReference)
        return false;
    outBinding.attribute = uint32_t(index);
    return true;
}

// The attribute already is the slot number, so the target is not consulted. The range check waits
// until a value is read or written, which lets the material count change after binding.
int RendererAnimationBinding::BindValue(Object&, const GenericBinding& binding, uint32_t& outBoundIndex) const
{
    outBoundIndex = binding.attribute;
    return int(kMaterialSlotValueType);
}

// --- Material properties ---

bool RendererMaterialAnimationBinding::GenerateBinding(const char* attribute, bool isObjectReference,
                                                       GenericBinding& outBinding) const
{
    if (isObjectReference || !StartsWith(attribute, kMaterialPropertyPrefix))
        return false;
    const char* rest = attribute + std::strlen(kMaterialPropertyPrefix);
    const char* dot = std::strchr(rest, '.');
    if (dot == nullptr)
    {
        // Without a dot the whole rest is the property name and the value is a plain float. The
        // component bits stay 0.
        outBinding.attribute = (GetPropertyNameHash(rest) & kPropertyIdMask) | (uint32_t(kMaterialFloat) << 30);
        return true;
    }
    const std::string name(rest, dot);
    const char* component = dot + 1;
    // Exactly one character must follow the dot, so "material._Color.rg" is refused. The second
    // character is read only when the first is not the terminator.
    if (component[0] == '\0' || component[1] != '\0')
        return false;
    uint32_t index = 0;
    // The letter alone decides the kind: r, g, b and a select colour, while x, y, z and w keep
    // this vector default.
    uint32_t kind = kMaterialVectorComponent;
    switch (component[0])
    {
        case 'r': kind = kMaterialColorComponent; index = 0; break;
        case 'g': kind = kMaterialColorComponent; index = 1; break;
        case 'b': kind = kMaterialColorComponent; index = 2; break;
        case 'a': kind = kMaterialColorComponent; index = 3; break;
        case 'x': index = 0; break;
        case 'y': index = 1; break;
        case 'z': index = 2; break;
        case 'w': index = 3; break;
        default: return false;
    }
    // For "material._Color.g" the index 1 adds 0x10000000, and the colour kind fills the top two
    // bits. The top four bits of the hash are dropped to make room.
    outBinding.attribute = (GetPropertyNameHash(name.c_str()) & kPropertyIdMask) | (index << 28) | (kind << 30);
    return true;
}

int RendererMaterialAnimationBinding::BindValue(Object&, const GenericBinding& binding, uint32_t& outBoundIndex) const
{
    const int32_t id = FindPropertyByNameHash(binding.attribute & kPropertyIdMask);
    // Swaps the hash for the property index and keeps the top four bits. An attribute of
    // 0x1ABCDEF0 whose property index is 0x25 becomes 0x10000025.
    outBoundIndex = (uint32_t(id) & kPropertyIdMask) | (binding.attribute & ~kPropertyIdMask);
    return kBindFloatValue;
}

namespace
{
// Drops the component and kind bits, leaving the property index alone.
FastPropertyName BoundProperty(uint32_t word)
{
    FastPropertyName name;
    name.index = int32_t(word & kPropertyIdMask);
    return name;
}
}  // namespace

void RendererMaterialAnimationBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    Renderer* renderer = AsRenderer(bound.targetObject);
    if (renderer == nullptr)
        return;
    // The first write creates the block. Each component has a curve of its own, so one call
    // replaces one component and leaves the others to their curves.
    RendererPropertyBlock& block = renderer->GetOrCreateCustomProperties();
    const FastPropertyName id = BoundProperty(bound.boundIndex);
    const int component = int((bound.boundIndex >> 28) & 3);
    switch (bound.boundIndex >> 30)
    {
        case kMaterialVectorComponent: block.ReplacePropertyComponent(id, value, 4, component); break;
        case kMaterialColorComponent: block.ReplacePropertyColorComponent(id, value, 4, component); break;
        case kMaterialFloat: block.ReplacePropertyFloat(id, value); break;
        default: break;
    }
    // Has to follow the write, so that the hash is taken from the changed block.
    renderer->UpdateCustomPropertiesHash();
}

// The renderer's own block wins, then the first material that has the property, then 0. Reading
// does not create a block.
float RendererMaterialAnimationBinding::GetFloatValue(const BoundCurve& bound) const
{
    Renderer* renderer = AsRenderer(bound.targetObject);
    if (renderer == nullptr)
        return 0.0f;
    const FastPropertyName id = BoundProperty(bound.boundIndex);
    const int component = int((bound.boundIndex >> 28) & 3);
    const uint32_t kind = bound.boundIndex >> 30;
    if (const RendererPropertyBlock* block = renderer->GetCustomProperties())
    {
        if (kind == kMaterialFloat)
        {
            if (const float* value = block->GetFloat(id))
                return *value;
        }
        else if (kind == kMaterialVectorComponent)
        {
            if (const float* value = block->GetVector(id))
                return value[component];
        }
        else if (kind == kMaterialColorComponent)
        {
            ColorRGBAf color;
            // Indexing from r relies on r, g, b and a lying one after another, in the order of the
            // component numbers 0 to 3 given by GenerateBinding.
            if (block->GetColor(id, color))
                return (&color.r)[component];
        }
    }
    for (int slot = 0; slot < renderer->GetMaterialCount(); ++slot)
    {
        // Empty slots and materials without the property are passed over. The first match decides
        // the result, even if later slots hold other values.
        Material* material = renderer->GetMaterial(slot);
        if (material == nullptr || !material->HasProperty(id))
            continue;
        if (kind == kMaterialFloat)
            return material->GetFloat(id);
        // Vector properties are read as a colour too, so component y, index 1, comes from g.
        const ColorRGBAf color = material->GetColor(id);
        return (&color.r)[component];
    }
    return 0.0f;
}

void RendererMaterialAnimationBinding::SetPPtrValue(const BoundCurve&, int32_t) const {}

int32_t RendererMaterialAnimationBinding::GetPPtrValue(const BoundCurve&) const
{
    return 0;
}

// --- Registration ---

void RegisterSkinningAnimationBindings()
{
    // A repeated call keeps the existing object and registers it again. If there was no cache the
    // first time, a later call can still register it.
    if (s_BlendShapeBinding == nullptr)
        s_BlendShapeBinding = new BlendshapePropertyBinding();
    if (GenericAnimationBindingCache* cache = GetGenericAnimationBindingCache())
        cache->RegisterIAnimationBinding(SkinnedMeshRenderer::kClassId, kBlendShapeBindingType, s_BlendShapeBinding);
}

void UnregisterSkinningAnimationBindings()
{
    if (s_BlendShapeBinding == nullptr)
        return;
    // The cache must let go before the delete, or it would keep a pointer to freed memory.
    if (GenericAnimationBindingCache* cache = GetGenericAnimationBindingCache())
        cache->UnregisterIAnimationBinding(kBlendShapeBindingType);
    delete s_BlendShapeBinding;
    // Lets a second unregister return early and a later register create a new object.
    s_BlendShapeBinding = nullptr;
}

void RegisterRendererAnimationBindings()
{
    if (s_SlotBinding == nullptr)
        s_SlotBinding = new RendererAnimationBinding();
    if (s_PropertyBinding == nullptr)
        s_PropertyBinding = new RendererMaterialAnimationBinding();
    if (GenericAnimationBindingCache* cache = GetGenericAnimationBindingCache())
    {
        cache->RegisterIAnimationBinding(Renderer::kClassId, kRendererMaterialSlotBindingType, s_SlotBinding);
        cache->RegisterIAnimationBinding(Renderer::kClassId, kRendererMaterialPropertyBindingType, s_PropertyBinding);
    }
}

void UnregisterRendererAnimationBindings()
{
    // The cache may be absent; the bindings are then only deleted. Deleting a null pointer does
    // nothing, so this may be called without a register before it.
    GenericAnimationBindingCache* cache = GetGenericAnimationBindingCache();
    if (s_SlotBinding != nullptr && cache != nullptr)
        cache->UnregisterIAnimationBinding(kRendererMaterialSlotBindingType);
    if (s_PropertyBinding != nullptr && cache != nullptr)
        cache->UnregisterIAnimationBinding(kRendererMaterialPropertyBindingType);
    delete s_SlotBinding;
    delete s_PropertyBinding;
    s_SlotBinding = nullptr;
    s_PropertyBinding = nullptr;
}

// The caller does not own the result and must not use it after the unregister call.
const BlendshapePropertyBinding* GetBlendshapePropertyBinding()
{
    return s_BlendShapeBinding;
}
const RendererAnimationBinding* GetRendererAnimationBinding()
{
    return s_SlotBinding;
}
const RendererMaterialAnimationBinding* GetRendererMaterialAnimationBinding()
{
    return s_PropertyBinding;
}
