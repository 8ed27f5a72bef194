/*
 * Resolves curve identifiers to places a sampled float can be written to, and does the writing.
 * BindCurve follows the path down from the root, FindTargetObject picks an object there, and
 * CalculateTarget turns the attribute into a kind plus an address, a property index or a managed
 * field offset; SetFloatValue later works from that record alone. Attributes without a special
 * case are searched for in the target's type tree. Trees of native classes are cached per class id
 * in one shared binder, while a script's tree is rebuilt at each bind. A record holds a raw target
 * pointer, so it is usable only while that object lives.
 */
#include "Runtime/Animation/AnimationBinder.h"

#include <mono/metadata/object.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Meshes/BlendShapeData.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Mono/ManagedFieldTransfer.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingCaches.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"

namespace
{
constexpr int kGameObjectClassId = 1;
constexpr int kTransformClassId = 4;
// Curves with this class id address a renderer: FindTargetObject queries kRendererClassId for
// them, and the attribute text names the material slot.
constexpr int kMaterialPropertyClassId = 21;
constexpr int kRendererClassId = 25;
constexpr int kScriptClassId = 114;
constexpr int kSkinnedMeshRendererClassId = 137;

constexpr char kLocalPosition[] = "m_LocalPosition";
constexpr char kLocalRotation[] = "m_LocalRotation";
constexpr char kLocalScale[] = "m_LocalScale";
constexpr char kBlendShapePrefix[] = "blendShape.";
constexpr float kBoolThreshold = 0.001f;
// The component sits in the top bits of targetType, where GetComponentIndex reads it, clear of the
// kind in the low four bits.
constexpr uint32_t kComponentShift = 28;

// Owned by this pointer: StaticInitialize creates the binder, StaticDestroy deletes it and sets
// null again.
AnimationBinder* s_Binder = nullptr;

// The variable exists for its initializer, which registers the start-up and shutdown pair during
// static initialization.
int s_StartupRegistration =
    RegisterStartupShutdownPair(0, &AnimationBinder::StaticInitialize, &AnimationBinder::StaticDestroy, 0);

// Both signs count as on: 0.5 and -0.5 give true, 0.0005 gives false. A NaN fails both comparisons
// and so counts as off.
bool IsOn(float value)
{
    return value > kBoolThreshold || value < -kBoolThreshold;
}

/// "[n]" as n; -1 unless it is a bracketed decimal of int range.
int ParseMaterialIndex(std::string_view text)
{
    // "[0]" is the shortest valid form; the size test also comes first because front() and back()
    // must not be called on an empty view.
    if (text.size() < 3 || text.front() != '[' || text.back() != ']')
        return -1;
    // 64 bits hold one digit more than an int can, so the test after each digit sees the true
    // value: "[2147483648]" is refused instead of wrapping to a negative number.
    int64_t value = 0;
    for (char c : text.substr(1, text.size() - 2))
    {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX)
            return -1;
    }
    return int(value);
}

// Splits "[n].name.c" into material slot, property name and component, where the slot prefix and
// the component suffix are both optional. "[2]._Color.g" gives slot 2, property _Color, component
// 1; "_Cutoff" alone gives slot 0 and a plain float. This function writes to out only after the
// whole text has been accepted.
bool CalculateMaterialTarget(const std::string& attribute, LegacyBoundCurve& out)
{
    std::string_view text = attribute;
    int materialIndex = 0;
    if (!text.empty() && text.front() == '[')
    {
        const size_t dot = text.find('.');
        if (dot == std::string_view::npos)
            return false;
        materialIndex = ParseMaterialIndex(text.substr(0, dot));
        if (materialIndex < 0)
            return false;
        text = text.substr(dot + 1);
    }
    uint32_t kind;
    uint32_t component = 0;
    std::string name;
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos)
    {
        kind = kBindMaterialFloat;
        name = std::string(text);
    }
    else
    {
        name = std::string(text.substr(0, dot));
        // A trailing dot leaves no component letter to read at dot + 1.
        if (dot + 1 >= text.size())
            return false;
        const char letter = text[dot + 1];
        const bool letterIsLast = dot + 2 == text.size();
        const char last = text.back();
        kind = kBindMaterialVectorComponent;
        switch (letter)
        {
        case 'x': component = 0; break;
        // Unlike the other letters, r counts only when nothing follows it: "_Color.r" is component
        // 0, "_Color.rx" binds nothing.
        case 'r':
            if (!letterIsLast)
                return false;
            component = 0;
            break;
        case 'y':
        case 'g': component = 1; break;
        case 'z':
        case 'b': component = 2; break;
        case 'w':
        case 'a': component = 3; break;
        // The first letter selects scale or offset and the last character the axis, with anything
        // but x taken as y. Scale uses components 0 and 1, offset 2 and 3, so "_MainTex.offset.y"
        // gives 3.
        case 's':
            kind = kBindMaterialScaleOffsetComponent;
            component = last == 'x' ? 0 : 1;
            break;
        case 'o':
            kind = kBindMaterialScaleOffsetComponent;
            component = last == 'x' ? 2 : 3;
            break;
        default: return false;
        }
    }
    FastPropertyName property;
    property.Init(name.c_str());
    out.targetPtr = nullptr;
    // Only the index is kept; SetFloatValue rebuilds the FastPropertyName from it, so no name is
    // looked up per write.
    out.propertyID = property.index;
    out.materialIndex = materialIndex;
    // Component 2 of a vector property is stored as 12 | (2 << 28) = 0x2000000C.
    out.targetType = kind | (component << kComponentShift);
    return true;
}

// Compares the tree's type names exactly; a node of another type, such as an int or a struct,
// yields kUnbound and the bind fails. The two reference kinds do bind, but SetFloatValue returns
// false for them.
uint32_t KindOfNode(const TypeTree& node)
{
    if (node.m_Type == "float")
        return kBindFloat;
    if (node.m_Type == "bool")
        return kBindBool;
    // A byte is a bool only with the script-boolean flag; an ordinary byte field must not be
    // reduced to 0 or 1.
    if (node.m_Type == "UInt8" && (node.m_MetaFlag & kMetaScriptBoolean))
        return kBindBool;
    if (node.m_Type == "PPtr<Material>")
        return kBindMaterialReference;
    if (node.m_Type == "PPtr<Sprite>")
        return kBindSpriteReference;
    return kUnbound;
}

// Feeds the bounds checks made at binding: a float needs four bytes, so one at offset 62 of a
// 64-byte object is refused.
size_t ValueSizeOf(uint32_t kind)
{
    switch (kind)
    {
    case kBindFloat: return sizeof(float);
    case kBindBool: return 1;
    default: return 1;
    }
}

/// The address a field write goes to: a script field in the instance the
/// behaviour holds now; null when that instance is gone or of another class.
void* FieldAddress(const LegacyBoundCurve& bound, size_t size)
{
    // A negative offset marks a value outside the managed instance, whose address was fixed at
    // binding.
    if (bound.fieldOffset < 0)
        return bound.targetPtr;
    auto* behaviour = static_cast<MonoBehaviour*>(bound.targetObject);
    MonoObject* instance = behaviour ? behaviour->GetInstance() : nullptr;
    // In an instance of another class the same offset could fall on a different field, so the
    // classes must be identical; a subclass does not pass either.
    if (!instance || mono_object_get_class(instance) != bound.fieldClass)
        return nullptr;
    // Both numbers count from the start of the MonoObject, header included, so they can be
    // compared directly.
    if (size_t(bound.fieldOffset) + size > size_t(mono_class_instance_size(bound.fieldClass)))
        return nullptr;
    return reinterpret_cast<char*>(instance) + bound.fieldOffset;
}

// Accepts subclasses, so a curve made for a base script also drives components derived from it. If
// either class cannot be resolved there is no match.
bool IsScriptOfClass(MonoBehaviour& behaviour, MonoScript& script)
{
    ScriptingClassPtr wanted = script.GetClass();
    ScriptingClassPtr actual = behaviour.GetScriptingClass();
    if (!wanted || !actual)
        return false;
    return actual == wanted || IsScriptingSubclassOf(actual, wanted);
}
}  // namespace

// --- Identifiers ---

uint32_t ComputeElfHash(const char* text)
{
    uint32_t h = 0;
    for (const char* c = text; *c; ++c)
    {
        // The cast fixes the sign of bytes above 0x7F, which plain char leaves to the platform:
        // 0xE9 adds -23, not 233. Changing it would change the hashes of non-ASCII names.
        h = (h << 4) + uint32_t(int32_t(static_cast<signed char>(*c)));
        // Folds bits 28-31 into bits 4-7 and then clears them, so h stays below 2^28 and the next
        // shift by four loses nothing. For "ab" the steps are 0x61, then 0x610 + 0x62 = 0x672.
        const uint32_t g = h & 0xF0000000u;
        h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

uint32_t ComputeCurveIDHash(const char* path, const char* attribute)
{
    const uint32_t hash = ComputeElfHash(path) ^ 4u ^ ComputeElfHash(attribute);
    // Results 0 and 1 are raised to 2. MakeCachedID reads a stored 0 as not computed yet, so a
    // real hash must never be 0.
    return hash < 2 ? 2 : hash;
}

CurveID::CurveID(std::string path_, int32_t classID_, std::string attribute_, MonoScript* script_)
    : path(std::move(path_)), classID(classID_), attribute(std::move(attribute_)), script(script_)
{
    // The parameters have been moved from by now, so the hash must read the members.
    hash = ComputeCurveIDHash(path.c_str(), attribute.c_str());
}

// The given hash must equal ComputeCurveIDHash of the same path and attribute: operator== compares
// hashes first, so a wrong one makes equal names differ.
CurveID::CurveID(std::string path_, int32_t classID_, std::string attribute_, MonoScript* script_, uint32_t hash_)
    : path(std::move(path_)), classID(classID_), attribute(std::move(attribute_)), script(script_), hash(hash_)
{
}

namespace
{
// Fills the record's hash on first use and reuses it afterwards, which is why the record is not
// const. Whoever changes a record's path or attribute must also set its hash to 0. Class and
// script are not hashed, so ids that differ only in those collide and are told apart by
// operator==.
template <class Record>
CurveID MakeCachedID(Record& record, int classID, const char* attribute, MonoScript* script)
{
    if (record.hash == 0)
        record.hash = ComputeCurveIDHash(record.path.c_str(), attribute);
    return CurveID(record.path, classID, attribute, script, record.hash);
}
}  // namespace

// Rotation, position and scale records are given their class and attribute here rather than
// storing them; the names must stay the ones CalculateTarget compares with.
CurveID MakeRotationCurveID(QuaternionCurve& curve)
{
    return MakeCachedID(curve, kTransformClassId, kLocalRotation, nullptr);
}

CurveID MakePositionCurveID(Vector3Curve& curve)
{
    return MakeCachedID(curve, kTransformClassId, kLocalPosition, nullptr);
}

CurveID MakeScaleCurveID(Vector3Curve& curve)
{
    return MakeCachedID(curve, kTransformClassId, kLocalScale, nullptr);
}

CurveID MakeFloatCurveID(FloatCurve& curve)
{
    // The script reference is resolved at each call. If it yields null, FindTargetObject finds no
    // target for a script curve.
    return MakeCachedID(curve, curve.classID, curve.attribute.c_str(), curve.script.Dereference());
}

// --- The binder ---

AnimationBinder::AnimationBinder() = default;
// Defined here, where TypeTree is complete: the header only forward-declares it, and destroying
// the map of unique_ptr needs the full type.
AnimationBinder::~AnimationBinder() = default;

void AnimationBinder::StaticInitialize()
{
    if (!s_Binder)
        s_Binder = new AnimationBinder();
}

void AnimationBinder::StaticDestroy()
{
    delete s_Binder;
    s_Binder = nullptr;
}

AnimationBinder& AnimationBinder::GetBinder()
{
    // Also covers a call after StaticDestroy: a new binder with an empty tree cache is made, while
    // references obtained earlier are dead.
    StaticInitialize();
    return *s_Binder;
}

// The first object seen of a class id serves as the model for all later ones, so callers may take
// from the tree only what the whole class shares, such as byte offsets, and not an instance's
// direct pointers.
const TypeTree& AnimationBinder::CachedTypeTree(Object& target)
{
    // operator[] adds a null entry on the first request, filled just below. The tree lives behind
    // a unique_ptr, so a returned reference survives a rehash of the map.
    std::unique_ptr<TypeTree>& cached = m_TypeTrees[target.GetClassIdVirtual()];
    if (!cached)
    {
        cached = std::make_unique<TypeTree>();
        GenerateTypeTree(target, *cached, 0);
    }
    return *cached;
}

// Looks the attribute up as a path in the type tree, then records where the value lives: class and
// offset for a value inside a managed instance, a plain address for one in the native object. The
// kind is written to out before the location is known, so out means something only when the result
// is true; BindCurve fills a local record for that reason.
bool AnimationBinder::CalculateTypeTreeTarget(Object& target, const std::string& attribute, LegacyBoundCurve& out)
{
    const bool isScript = target.GetClassIdVirtual() == kScriptClassId;
    TypeTree scriptTree;
    const TypeTree* tree;
    if (isScript)
    {
        // A script's layout is its class's, and the tree carries the
        // instance's addresses: made for each binding, never cached.
        GenerateTypeTree(target, scriptTree, 0);
        tree = &scriptTree;
    }
    else
        tree = &CachedTypeTree(target);
    const TypeTree* node = FindTypeTreeByPath(*tree, attribute);
    if (!node)
        return false;
    const uint32_t kind = KindOfNode(*node);
    if (kind == kUnbound)
        return false;
    const size_t size = ValueSizeOf(kind);
    out.targetType = kind;
    out.fieldOffset = -1;
    out.fieldClass = nullptr;
    if (isScript)
    {
        auto& behaviour = static_cast<MonoBehaviour&>(target);
        MonoObject* instance = behaviour.GetInstance();
        const char* data = static_cast<const char*>(node->m_DirectPointer);
        const char* base = reinterpret_cast<const char*>(instance);
        // An address below the instance cannot be one of its fields, and would wrap in the
        // unsigned subtraction. With the instance at 0x1000 and data at 0x1018 the offset is 24;
        // an address beyond the end fails the size test.
        if (instance && data && data >= base)
        {
            MonoClass* klass = mono_object_get_class(instance);
            const size_t offset = size_t(data - base);
            if (offset + size <= size_t(mono_class_instance_size(klass)))
            {
                out.targetPtr = nullptr;
                out.fieldOffset = int32_t(offset);
                out.fieldClass = klass;
                return true;
            }
        }
    }
    // Scripts arrive here too, when there is no instance or the value lies outside it. A negative
    // offset gives no place to write to.
    if (node->m_ByteOffset < 0)
        return false;
    // The whole value must lie inside the object, not only its first byte.
    const ClassInfo* info = ClassIdToRtti(target.GetClassIdVirtual());
    if (!info || size_t(node->m_ByteOffset) + size > size_t(info->instanceSize))
        return false;
    out.targetPtr = reinterpret_cast<char*>(&target) + node->m_ByteOffset;
    return true;
}

// Special cases come first; a break leads on to the type tree search, while a return false ends
// the attempt. On failure only the four fields reset below are dependable, as the kind may be left
// over.
bool AnimationBinder::CalculateTarget(int classID, Object& target, const std::string& attribute, LegacyBoundCurve& out)
{
    out.propertyID = -1;
    out.materialIndex = 0;
    out.fieldOffset = -1;
    out.fieldClass = nullptr;
    switch (classID)
    {
    case kGameObjectClassId:
        if (attribute == "m_IsActive")
        {
            // No address is recorded because the write goes through SetActiveState instead of
            // storing into the object.
            out.targetPtr = nullptr;
            out.targetType = kBindGameObjectActive;
            return true;
        }
        break;
    case kTransformClassId:
    {
        auto* transform = dynamic_cast<Transform*>(&target);
        if (!transform)
            return false;
        // Only the bare name matches. "m_LocalPosition.x" fits none of the three tests and goes on
        // to the type tree search.
        if (attribute == kLocalPosition)
        {
            out.targetPtr = &transform->LocalPositionField();
            out.targetType = kBindTransformPosition;
            return true;
        }
        if (attribute == kLocalScale)
        {
            out.targetPtr = &transform->LocalScaleField();
            out.targetType = kBindTransformScale;
            return true;
        }
        if (attribute == kLocalRotation)
        {
            out.targetPtr = &transform->LocalRotationField();
            out.targetType = kBindTransformRotation;
            return true;
        }
        break;
    }
    case kMaterialPropertyClassId:
        if (!dynamic_cast<Renderer*>(&target))
            return false;
        // Returned directly, so a material attribute that does not parse is never tried as a field
        // of the renderer.
        return CalculateMaterialTarget(attribute, out);
    case kSkinnedMeshRendererClassId:
        if (attribute.compare(0, std::strlen(kBlendShapePrefix), kBlendShapePrefix) == 0)
        {
            auto* renderer = dynamic_cast<SkinnedMeshRenderer*>(&target);
            Mesh* mesh = renderer ? renderer->GetMesh() : nullptr;
            if (mesh)
            {
                // The text after the prefix is the shape's name: "blendShape.Smile" looks up
                // "Smile". A name that is not found falls through to the type tree.
                const int index =
                    GetBlendShapeIndex(mesh->GetBlendShapeData(), attribute.c_str() + std::strlen(kBlendShapePrefix));
                if (index >= 0)
                {
                    out.targetPtr = nullptr;
                    // Index 5 becomes 7 | (5 << 4) = 0x57.
                    out.targetType = kBindBlendShape | (uint32_t(index) << 4);
                    return true;
                }
            }
        }
        break;
    default: break;
    }
    return CalculateTypeTreeTarget(target, attribute, out);
}

Object* AnimationBinder::FindTargetObject(const CurveID& id, Transform& transform)
{
    Vorna::GameObject* gameObject = transform.GetGameObject();
    if (!gameObject)
        return nullptr;
    switch (id.classID)
    {
    case kMaterialPropertyClassId: return QueryComponentImplementation(*gameObject, kRendererClassId);
    case kGameObjectClassId: return gameObject;
    case kScriptClassId:
        if (!id.script)
            return nullptr;
        // The first matching component wins; a second one of the same script on this game object
        // is not reached by curves.
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            if (gameObject->GetComponentClassIdAt(i) != kScriptClassId)
                continue;
            auto* behaviour = dynamic_cast<MonoBehaviour*>(gameObject->GetComponentAt(i));
            if (behaviour && IsScriptOfClass(*behaviour, *id.script))
                return behaviour;
        }
        return nullptr;
    default: return QueryComponentImplementation(*gameObject, id.classID);
    }
}

bool AnimationBinder::BindCurve(const CurveID& id, Transform& root, LegacyBoundCurve& out)
{
    // Cleared first, so that every failure below leaves an empty record of kind 0.
    out = LegacyBoundCurve();
    Transform* transform = id.path.empty() ? &root : root.FindRelativeTransform(id.path.c_str());
    if (!transform)
        return false;
    Object* target = FindTargetObject(id, *transform);
    if (!target)
        return false;
    LegacyBoundCurve bound;
    if (!CalculateTarget(id.classID, *target, id.attribute, bound))
        return false;
    bound.targetInstanceID = target->GetInstanceId();
    bound.stateMask = 0;
    bound.targetObject = target;
    out = bound;
    return true;
}

void AnimationBinder::BindCurves(const std::vector<CurveID>& ids, Transform& root, std::vector<LegacyBoundCurve>& outBound,
                                 std::vector<Transform*>& outAffectedTransforms, uint32_t& outTransformChangeMask)
{
    outBound.assign(ids.size(), LegacyBoundCurve());
    outAffectedTransforms.clear();
    outTransformChangeMask = 0;
    std::unordered_set<Transform*> marked;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const CurveID& id = ids[i];
        if (!BindCurve(id, root, outBound[i]))
            continue;
        // Change mask and affected list concern transforms only; curves of other classes are done
        // once bound.
        if (id.classID != kTransformClassId)
            continue;
        switch (outBound[i].GetKind())
        {
        case kBindTransformRotation: outTransformChangeMask |= 2; break;
        case kBindTransformPosition: outTransformChangeMask |= 1; break;
        case kBindTransformScale: outTransformChangeMask |= 8; break;
        // This continues the for loop, not the switch: a Transform attribute bound as a plain
        // float adds neither a mask bit nor a mark.
        default: continue;
        }
        // These kinds are set only after CalculateTarget's dynamic_cast to Transform succeeded, so
        // the static_cast holds.
        marked.insert(static_cast<Transform*>(outBound[i].targetObject));
    }
    if (marked.empty())
        return;
    // Depth-first walk with an explicit stack. It stops at a marked transform without visiting its
    // children: with A above B and both bound, only A is listed, and a bound root is the sole
    // entry.
    std::vector<Transform*> pending{&root};
    while (!pending.empty())
    {
        Transform* transform = pending.back();
        pending.pop_back();
        if (marked.count(transform))
        {
            outAffectedTransforms.push_back(transform);
            continue;
        }
        // Children go on in reverse so that the walk keeps child order.
        for (int c = transform->GetChildCount() - 1; c >= 0; --c)
            if (Transform* child = transform->GetChild(c))
                pending.push_back(child);
    }
}

// The casts below rely on the record coming from a successful bind, which ties each kind to a
// target type. What can change after binding, such as the script instance, the mesh or the
// material count, is checked again at every call.
bool AnimationBinder::SetFloatValue(const LegacyBoundCurve& bound, float value)
{
    Object* target = bound.targetObject;
    if (!target)
        return false;
    switch (bound.GetKind())
    {
    case kBindFloat:
        if (void* address = FieldAddress(bound, sizeof(float)))
        {
            std::memcpy(address, &value, sizeof(float));
            return true;
        }
        return false;
    case kBindBool:
        if (void* address = FieldAddress(bound, 1))
        {
            *static_cast<uint8_t*>(address) = IsOn(value) ? 1 : 0;
            return true;
        }
        return false;
    case kBindBlendShape:
    {
        auto* renderer = static_cast<SkinnedMeshRenderer*>(target);
        Mesh* mesh = renderer->GetMesh();
        const int index = bound.GetBlendShapeIndex();
        // The renderer may hold another mesh than the one the index was looked up in, possibly
        // with fewer shapes.
        if (!mesh || size_t(index) >= mesh->GetBlendShapeData().channels.size())
            return false;
        renderer->SetBlendShapeWeight(index, value);
        return true;
    }
    case kBindGameObjectActive:
        static_cast<Vorna::GameObject*>(target)->SetActiveState(IsOn(value) ? 1 : 0);
        return true;
    case kBindMaterialFloat:
    case kBindMaterialVectorComponent:
    case kBindMaterialScaleOffsetComponent:
    {
        auto* renderer = static_cast<Renderer*>(target);
        // The slot number comes straight from the attribute text and was not compared with the
        // renderer at binding, so this is its first range check.
        if (bound.materialIndex < 0 || bound.materialIndex >= renderer->GetMaterialCount())
            return false;
        Material* material = renderer->GetMaterialInstance(bound.materialIndex, true);
        if (!material)
            return false;
        FastPropertyName property;
        property.index = bound.propertyID;
        if (bound.GetKind() == kBindMaterialFloat)
            material->SetFloat(property, value);
        else if (bound.GetKind() == kBindMaterialVectorComponent)
            material->SetColorComponent(property, bound.GetComponentIndex(), value);
        else
            material->SetTextureScaleOffsetComponent(property, bound.GetComponentIndex(), value);
        return true;
    }
    default: return false;
    }
}

// Kinds 5 and 6 are stored straight into memory without any call on the object, so it has to be
// told afterwards; the other kinds go through setters. Being separate from SetFloatValue, one call
// can follow several writes to the same target.
void AnimationBinder::FinishFieldWrite(const LegacyBoundCurve& bound)
{
    const BindingKind kind = bound.GetKind();
    if ((kind == kBindFloat || kind == kBindBool) && bound.targetObject)
        bound.targetObject->FinishLoad(0);
}
