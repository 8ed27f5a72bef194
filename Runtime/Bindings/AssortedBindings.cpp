// Small handlers of several classes: animation clips by instance id, the
// animator's name hash, the asset-bundle creation request and layers by name.
#include "Runtime/Bindings/AnimatorHash.h"
#include "Runtime/Bindings/AssetBundleRequestRecord.h"
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

namespace
{
constexpr int kAnimationClipClassId = 74;
}

MonoObject* AnimationInfo_ClipInstanceToScriptingObject(int32_t instanceID)
{
    return ObjectToScriptingObject(CastToClassId(ResolveInstanceId(instanceID), kAnimationClipClassId));
}

int32_t Animator_StringToHash(MonoString* name)
{
    return AnimatorStringToHash(name);
}

MonoObject* AssetBundleCreateRequest_get_assetBundle(MonoObject* self)
{
    // A request without its record answers neutrally.
    auto* record = NativeRecordOf<AssetBundleCreateRequestRecord>(self);
    return record ? ResolveInstanceIdToScriptingObject(record->assetBundleInstanceId) : nullptr;
}

void AssetBundleCreateRequest_DisableCompatibilityChecks(MonoObject* self)
{
    if (auto* record = NativeRecordOf<AssetBundleCreateRequestRecord>(self))
        record->checkCompatibility = 0;
}

int32_t LayerMask_NameToLayer(MonoString* layerName)
{
    return FindLayerByName(ScriptingStringToStdString(layerName));
}
