#pragma once
// AnimationBinder: matches the legacy curves of clips to the objects they
// animate below a root transform, and writes sampled float values into
// them. A curve is named by a CurveID; each distinct id binds once to a
// target object and a binding kind (LegacyBoundCurve). Curve paths and attributes
// come from clip files: every material index, blend-shape index and field
// offset is checked against its target before a write.
//
// A script component's field is bound by the behaviour and the field's
// offset in the managed instance; the instance's address is taken at every
// write, because the managed collector moves objects.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"

class Object;
class Transform;
class TypeTree;
class MonoScript;
typedef struct _MonoClass MonoClass;

/// The ELF hash of the text; bytes taken as signed.
uint32_t ComputeElfHash(const char* text);
/// A curve identifier's hash: h(path) ^ 4 ^ h(attribute), at least 2.
uint32_t ComputeCurveIDHash(const char* path, const char* attribute);

struct CurveID
{
    std::string path;  // relative to the root transform; "" for the root
    int32_t classID = 0;
    std::string attribute;
    MonoScript* script = nullptr;
    uint32_t hash = 0;

    CurveID() = default;
    /// Computes the hash.
    CurveID(std::string path, int32_t classID, std::string attribute, MonoScript* script);
    /// Takes a hash already computed for these names.
    CurveID(std::string path, int32_t classID, std::string attribute, MonoScript* script, uint32_t hash);

    friend bool operator==(const CurveID& a, const CurveID& b)
    {
        return a.hash == b.hash && a.classID == b.classID && a.path == b.path && a.attribute == b.attribute &&
               a.script == b.script;
    }
    struct Hasher
    {
        size_t operator()(const CurveID& id) const { return id.hash; }
    };
};

// The identifiers of a clip's curves; the hash is computed once and cached
// in the curve record.
CurveID MakeRotationCurveID(QuaternionCurve& curve);
CurveID MakePositionCurveID(Vector3Curve& curve);
CurveID MakeScaleCurveID(Vector3Curve& curve);
CurveID MakeFloatCurveID(FloatCurve& curve);

enum BindingKind : uint32_t
{
    kUnbound = 0,
    kBindTransformPosition = 1,
    kBindTransformRotation = 2,
    kBindTransformScale = 3,
    kBindFloat = 5,
    kBindBool = 6,
    kBindBlendShape = 7,
    kBindGameObjectActive = 8,
    kBindMaterialReference = 9,
    kBindSpriteReference = 10,
    kBindMaterialFloat = 11,
    kBindMaterialVectorComponent = 12,
    kBindMaterialScaleOffsetComponent = 13,
};

/// One bound identifier.
struct LegacyBoundCurve
{
    int32_t targetInstanceID = 0;
    /// The value's address for transform kinds and fields of native
    /// components; null for script fields and the other kinds.
    void* targetPtr = nullptr;
    /// Bits 0-3 the kind; kind 7 the blend-shape index from bit 4; kinds
    /// 11-13 the component in bits 28-29.
    uint32_t targetType = 0;
    uint32_t stateMask = 0;  // bit j: active state j has a slot for this curve
    Object* targetObject = nullptr;
    int32_t propertyID = -1;   // kinds 11-13: the whole FastPropertyName index
    int32_t materialIndex = 0;  // kinds 11-13
    /// A script field: its offset in the managed instance of fieldClass.
    int32_t fieldOffset = -1;
    MonoClass* fieldClass = nullptr;

    BindingKind GetKind() const { return BindingKind(targetType & 0xF); }
    int GetBlendShapeIndex() const { return int(targetType >> 4); }
    int GetComponentIndex() const { return int((targetType >> 28) & 0x3); }
};

class AnimationBinder
{
public:
    AnimationBinder();
    ~AnimationBinder();
    AnimationBinder(const AnimationBinder&) = delete;
    AnimationBinder& operator=(const AnimationBinder&) = delete;

    /// The process-wide binder (made at start-up; on first use before it).
    static AnimationBinder& GetBinder();

    /// Binds ids[i] into outBound[i] (kind 0 when it fails, silently);
    /// collects the bound transforms' change mask (1 position, 2 rotation,
    /// 8 scale) and the topmost bound transforms of the root's hierarchy.
    void BindCurves(const std::vector<CurveID>& ids, Transform& root, std::vector<LegacyBoundCurve>& outBound,
                    std::vector<Transform*>& outAffectedTransforms, uint32_t& outTransformChangeMask);
    /// One id; false (and an empty record) when it binds nothing.
    bool BindCurve(const CurveID& id, Transform& root, LegacyBoundCurve& outBound);
    /// The value address and kind of an attribute on the target object;
    /// false when it matches nothing bindable.
    bool CalculateTarget(int classID, Object& target, const std::string& attribute, LegacyBoundCurve& outBound);

    /// Writes the value by the record's kind; false when nothing was
    /// written (transform and object-reference kinds are written elsewhere).
    static bool SetFloatValue(const LegacyBoundCurve& bound, float value);
    /// After a field write: the target's FinishLoad(0), for kinds 5 and 6.
    static void FinishFieldWrite(const LegacyBoundCurve& bound);

    static void StaticInitialize();
    static void StaticDestroy();

private:
    /// The object the id addresses on the transform's game object.
    Object* FindTargetObject(const CurveID& id, Transform& transform);
    bool CalculateTypeTreeTarget(Object& target, const std::string& attribute, LegacyBoundCurve& outBound);
    const TypeTree& CachedTypeTree(Object& target);

    std::unordered_map<int, std::unique_ptr<TypeTree>> m_TypeTrees;  // by the object's class id
};
