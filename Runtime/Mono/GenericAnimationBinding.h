#pragma once
// Custom animation bindings: the way a class that the animation system does
// not know field by field lets curves drive one of its properties. A binding
// is registered for a class id under a custom binding type with the
// animation binding cache, which the animation system fills in (it installs
// its cache with SetGenericAnimationBindingCache at its class set-up). Until
// then registrations go nowhere: no curve binds to a custom property.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Runtime/Core/Object/PPtr.h"

/// One animated value of a clip as the animator binds it: which transform
/// (a hash of its path), which property (a hash of its name, or for
/// Transform 1 position, 2 rotation, 3 scale), of which class, through which
/// custom binding, and whether it is an object reference. A custom binding's
/// GenerateBinding writes the attribute word. Stored by the clip without
/// padding: 4 + 4 bytes, the script reference, 2, 1 and 1 bytes.
struct GenericBinding
{
    uint32_t path = 0;       // 0: the animated object itself
    uint32_t attribute = 0;
    PPtr<Object> script;     // the MonoScript of a script property; none otherwise
    uint16_t classID = 0;
    uint8_t customType = 0;  // the custom binding type; 0 for none
    uint8_t isPPtrCurve = 0; // 1: the value is an object reference

    static const char* GetTypeString() { return "GenericBinding"; }
    static constexpr size_t kMinSerializedBytes = 20;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(path, "path");
        transfer.Transfer(attribute, "attribute");
        transfer.Transfer(script, "script");
        transfer.Transfer(classID, "classID");
        transfer.Transfer(customType, "customType");
        transfer.Transfer(isPPtrCurve, "isPPtrCurve");
    }
};

/// One curve bound to one target object.
struct BoundCurve
{
    Object* targetObject = nullptr;
    /// The custom binding type it was bound under; 0 for none.
    int customType = 0;
    /// What the binding's BindValue stored (an index or an attribute word).
    uint32_t boundIndex = 0;
};

/// The value types a bound property reports: a float read as a boolean, a
/// plain float; an object reference reports the referenced class id, a
/// property that is absent -1.
inline constexpr int kBindFloatToBool = 100001;
inline constexpr int kBindFloatValue = 100002;
inline constexpr int kUnboundValue = -1;

class IAnimationBinding
{
public:
    virtual ~IAnimationBinding() = default;
    virtual float GetFloatValue(const BoundCurve& bound) const = 0;
    virtual void SetFloatValue(const BoundCurve& bound, float value) const = 0;
    virtual void SetPPtrValue(const BoundCurve& bound, int32_t instanceId) const = 0;
    virtual int32_t GetPPtrValue(const BoundCurve& bound) const = 0;
    /// True when a curve of that attribute (an object-reference curve or a
    /// float curve) binds to this property; fills outBinding's attribute.
    virtual bool GenerateBinding(const char* attribute, bool isObjectReference, GenericBinding& outBinding) const = 0;
    /// The value type of the property on that target; stores what the get
    /// and set operations need in outBoundIndex.
    virtual int BindValue(Object& target, const GenericBinding& binding, uint32_t& outBoundIndex) const = 0;
    /// The serialized-path conversions; by default a property has none (the
    /// empty text).
    virtual std::string SerializedPropertyPathToCurveAttribute(Object& /*target*/, const char* /*path*/) const
    {
        return std::string();
    }
    virtual std::string CurveAttributeToSerializedPath(const BoundCurve& /*bound*/) const { return std::string(); }
};

/// The animation system's binding cache, as the classes that register
/// custom bindings see it.
class GenericAnimationBindingCache
{
public:
    virtual ~GenericAnimationBindingCache() = default;
    /// The binding (not owned) serves classId's objects under customType.
    virtual void RegisterIAnimationBinding(int classId, int customType, IAnimationBinding* binding) = 0;
    /// Forgets whatever is registered under customType.
    virtual void UnregisterIAnimationBinding(int customType) = 0;
};

/// Installs the cache (not owned); null leaves none. A cache installed after
/// bindings were registered does not receive them: the animation system
/// installs its cache before the scripting classes are set up.
void SetGenericAnimationBindingCache(GenericAnimationBindingCache* cache);
/// Null while none is installed.
GenericAnimationBindingCache* GetGenericAnimationBindingCache();
