/*
 * Fills a record of managed class and method pointers from one constant table. Each row pairs the
 * names to look up with a pointer to the record's field, and its kind selects the lookup and
 * decides whether a failure is logged here. The set-up walks the rows in order and writes straight
 * into the caller's record, keeping no state of its own. The float array row depends on that
 * order, as it uses the class the "Single" row stored before it. A failed lookup leaves null, so
 * code that reads the record has to test a field before using it.
 */
#include "Runtime/Mono/CommonScriptingClasses.h"

#include <cstring>
#include <iterator>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/ScriptingManager.h"

namespace
{
using C = CommonScriptingClasses;
using K = CommonEntryKind;
constexpr const char* kEngine = "VornaEngine";
constexpr const char* kSystem = "System";
constexpr const char* kCollections = "System.Collections";
constexpr const char* kGameCenter = "VornaEngine.SocialPlatforms.GameCenter";

// For a class whose absence is an error. The helpers fill the CommonEntry columns by position, so
// a change in that struct's member order has to be repeated in each of them and in the rows
// written out by hand.
constexpr CommonEntry Class(const char* name, ScriptingClassPtr C::*field)
{
    return {K::EngineClass, kEngine, name, nullptr, field, nullptr};
}
// For engine classes that may be absent: the field is then null with nothing logged, so its users
// have to expect null.
constexpr CommonEntry Optional(const char* name, ScriptingClassPtr C::*field)
{
    return {K::OptionalClass, kEngine, name, nullptr, field, nullptr};
}
// Gives the same kind as Optional but lets the row choose the namespace, which the System and
// System.Collections rows need.
constexpr CommonEntry Silent(const char* space, const char* name, ScriptingClassPtr C::*field)
{
    return {K::OptionalClass, space, name, nullptr, field, nullptr};
}
// Such a row is resolved by the manager itself, not the class cache. The namespace is stored in
// the row but not passed to that lookup.
constexpr CommonEntry Named(const char* name, ScriptingClassPtr C::*field)
{
    return {K::EngineClassNamed, kEngine, name, nullptr, field, nullptr};
}
// The kind sends the lookup to the type provider with the nested namespace, and a missing class
// leaves null with no message from the set-up.
constexpr CommonEntry GameCenter(const char* name, ScriptingClassPtr C::*field)
{
    return {K::ProviderClass, kGameCenter, name, nullptr, field, nullptr};
}
// The declaring class goes into className and the method's own name into methodName. classField is
// null in these rows, so only the method cases may use them.
constexpr CommonEntry Method(const char* space, const char* klass, const char* name, ScriptingMethod* C::*field)
{
    return {K::Method, space, klass, name, nullptr, field};
}
// Differs from Method only in its kind. The advertisement callbacks use it because their classes
// are optional as well.
constexpr CommonEntry OptionalMethod(const char* space, const char* klass, const char* name,
                                     ScriptingMethod* C::*field)
{
    return {K::OptionalMethod, space, klass, name, nullptr, field};
}

// clang-format off
constexpr CommonEntry kEntries[] = {
    Class("MonoBehaviour", &C::monoBehaviour),
    Class("Component", &C::component),
    Class("ScriptableObject", &C::scriptableObject),
    Class("Vector2", &C::vector2),
    Class("Vector3", &C::vector3),
    Class("Vector4", &C::vector4),
    Class("Rect", &C::rect),
    Class("RectOffset", &C::rectOffset),
    Class("Quaternion", &C::quaternion),
    Class("Matrix4x4", &C::matrix4x4),
    Class("Bounds", &C::bounds),
    Class("Resolution", &C::resolution),
    Class("Particle", &C::particle),
    Class("Color", &C::color),
    Class("Color32", &C::color32),
    Optional("RaycastHit", &C::raycastHit),
    Optional("RaycastHit2D", &C::raycastHit2D),
    Optional("AnimationState", &C::animationState),
    Optional("Collider", &C::collider),
    Class("Camera", &C::camera),
    Class("RenderTexture", &C::renderTexture),
    Class("LayerMask", &C::layerMask),
    Class("SerializeField", &C::serializeField),
    {K::EnumClass, kSystem, "Enum", nullptr, &C::enumClass, nullptr},
    Silent(kCollections, "IEnumerator", &C::iEnumerator),
    Silent(kSystem, "Object", &C::systemObject),
    Silent(kSystem, "IntPtr", &C::intPtr),
    Silent(kSystem, "UInt16", &C::uInt16),
    Silent(kSystem, "UInt32", &C::uInt32),
    Silent(kSystem, "Int16", &C::int16),
    Silent(kSystem, "MulticastDelegate", &C::multicastDelegate),
    Silent(kSystem, "Byte", &C::byteClass),
    Silent(kSystem, "Int32", &C::int32),
    Silent(kSystem, "String", &C::string),
    Silent(kSystem, "Single", &C::floatSingle),
    Silent(kSystem, "Double", &C::doubleClass),
    Class("WaitForSeconds", &C::waitForSeconds),
    Class("WaitForFixedUpdate", &C::waitForFixedUpdate),
    Class("WaitForEndOfFrame", &C::waitForEndOfFrame),
    Class("CharacterInfo", &C::characterInfo),
    Method(kEngine, "Font", "InvokeFontTextureRebuildCallback_Internal", &C::fontInvokeFontTextureRebuildCallback),
    Class("AssetBundleCreateRequest", &C::assetBundleCreateRequest),
    Optional("WWW", &C::www),
    Optional("Mesh", &C::mesh),
    Class("Coroutine", &C::coroutine),
    Optional("Collision", &C::collision),
    Optional("ContactPoint", &C::contactPoint),
    Optional("ControllerColliderHit", &C::controllerColliderHit),
    Optional("Collision2D", &C::collision2D),
    Optional("ContactPoint2D", &C::contactPoint2D),
    Class("Event", &C::event),
    Class("Object", &C::engineObject),
    Named("HideInInspector", &C::hideInInspector),
    Named("SerializePrivateVariables", &C::serializePrivateVariables),
    Optional("RPC", &C::rpc),
    Optional("HostData", &C::hostData),
    Optional("BitStream", &C::bitStream),
    Silent(kEngine, "NetworkPlayer", &C::networkPlayer),
    Optional("NetworkViewID", &C::networkViewID),
    Optional("NetworkMessageInfo", &C::networkMessageInfo),
    Class("GUIStyle", &C::guiStyle),
    Class("AnimationCurve", &C::animationCurve),
    Class("Keyframe", &C::keyframe),
    Class("BoneWeight", &C::boneWeight),
    Method(kEngine, "SetupCoroutine", "InvokeMember", &C::invokeMember),
    Method(kEngine, "SetupCoroutine", "InvokeStatic", &C::invokeStatic),
    Method(kEngine, "AttributeHelperEngine", "CheckIsEditorScript", &C::checkIsEditorScript),
    Method(kEngine, "StackTraceUtility", "ExtractStackTrace", &C::extractStackTrace),
    Method(kEngine, "StackTraceUtility", "ExtractStringFromExceptionInternal", &C::extractStringFromExceptionInternal),
    Method(kEngine, "StackTraceUtility", "PostprocessStacktrace", &C::postprocessStacktrace),
    Method(kCollections, "IEnumerator", "MoveNext", &C::iEnumeratorMoveNext),
    Method(kEngine, "Application", "CallLogCallback", &C::callLogCallback),
    OptionalMethod(kCollections, "IEnumerator", "get_Current", &C::iEnumeratorGetCurrent),
    OptionalMethod(kSystem, "IDisposable", "Dispose", &C::iDisposableDispose),
    Method(kEngine, "AttributeHelperEngine", "GetRequiredComponents", &C::getRequiredComponents),
    Method(kEngine, "GUIUtility", "BeginGUI", &C::beginGUI),
    Method(kEngine, "GUIUtility", "EndGUI", &C::endGUI),
    Method(kEngine, "GUI", "CallWindowDelegate", &C::callWindowDelegate),
    Silent(kEngine, "Terrain", &C::terrain),
    Optional("DetailPrototype", &C::detailPrototype),
    Optional("TreePrototype", &C::treePrototype),
    Optional("TreeInstance", &C::treeInstance),
    Optional("SplatPrototype", &C::splatPrototype),
    Class("AnimationEvent", &C::animationEvent),
    Class("AssetBundleRequest", &C::assetBundleRequest),
    Class("AsyncOperation", &C::asyncOperation),
    Class("CacheIndex", &C::cacheIndex),
    Optional("CachedFile", &C::cachedFile),
    Class("Event", &C::eventSecond),
    Optional("ImageEffectOpaque", &C::imageEffectOpaque),
    Optional("ImageEffectTransformsToLDR", &C::imageEffectTransformsToLDR),
    Method(kEngine, "Event", "Internal_MakeMasterEventCurrent", &C::eventInternalMakeMasterEventCurrent),
    Method(kEngine, "SendMouseEvents", "DoSendMouseEvents", &C::doSendMouseEvents),
    Method(kEngine, "StackTraceUtility", "SetProjectFolder", &C::setProjectFolder),
    Class("Gradient", &C::gradient),
    Class("GradientColorKey", &C::gradientColorKey),
    Class("GradientAlphaKey", &C::gradientAlphaKey),
    Optional("ProceduralPropertyDescription", &C::proceduralPropertyDescription),
    Class("AnimatorStateInfo", &C::animatorStateInfo),
    Class("AnimatorTransitionInfo", &C::animatorTransitionInfo),
    Class("AnimationInfo", &C::animationInfo),
    {K::FloatArrayClass, kSystem, "Single[]", nullptr, &C::floatArray, nullptr},
    Class("SkeletonBone", &C::skeletonBone),
    Class("HumanBone", &C::humanBone),
    GameCenter("GameCenterPlatform", &C::gameCenterPlatform),
    GameCenter("GcScoreData", &C::gcScoreData),
    GameCenter("GcAchievementData", &C::gcAchievementData),
    GameCenter("GcAchievementDescriptionData", &C::gcAchievementDescriptionData),
    GameCenter("GcUserProfileData", &C::gcUserProfileData),
    Optional("WebCamDevice", &C::webCamDevice),
    Class("Display", &C::display),
    Method(kEngine, "Display", "RecreateDisplayList", &C::recreateDisplayList),
    Method(kEngine, "Display", "FireDisplaysUpdated", &C::fireDisplaysUpdated),
    Optional("ADBannerView", &C::adBannerView),
    Optional("ADInterstitialAd", &C::adInterstitialAd),
    OptionalMethod(kEngine, "ADBannerView", "FireBannerWasClicked", &C::fireBannerWasClicked),
    OptionalMethod(kEngine, "ADBannerView", "FireBannerWasLoaded", &C::fireBannerWasLoaded),
    OptionalMethod(kEngine, "ADInterstitialAd", "FireInterstitialWasLoaded", &C::fireInterstitialWasLoaded),
};
// clang-format on
}  // namespace

const CommonEntry* GetCommonScriptingEntries(int& outCount)
{
    // The count comes from the array itself, so a row added to the table is counted without a
    // change here.
    outCount = int(std::size(kEntries));
    // The table is a constant with static lifetime: the pointer stays valid for the whole run, and
    // the caller must not free it.
    return kEntries;
}

void ClearCommonScriptingClasses(CommonScriptingClasses& record)
{
    // The struct has no default initialisers, so a plain local record holds indeterminate
    // pointers. The empty braces value-initialise it, which makes the class and method pointers
    // null.
    record = CommonScriptingClasses{};
}

// Every case assigns its field, null included, so a second run replaces whatever the earlier one
// stored. A missing entry does not stop the loop, so one run logs all the required rows that fail.
void SetupCommonScriptingClasses(ScriptingManager& manager, CommonScriptingClasses& record)
{
    ScriptingClassCache& classes = manager.GetClassCache();
    ScriptingMethodCache& methods = manager.GetMethodCache();
    // classField and methodField are pointers to members: record.*entry.classField is the field
    // the row names, which for the "Camera" row is record.camera.
    for (const CommonEntry& entry : kEntries)
    {
        // The kind must agree with the pointer that is set, because using a null pointer to member
        // is undefined behaviour. There is no default case, so a new kind needs its own case or
        // its rows are skipped silently.
        switch (entry.kind)
        {
        case K::EngineClass:
            // "Event" has two rows, for event and eventSecond, so it is looked up twice and its
            // absence would be logged twice.
            record.*entry.classField = classes.GetClass(entry.namespaceName, entry.className);
            if (!(record.*entry.classField))
                LogError(FormatLogText(kUnableToFindType, entry.namespaceName, entry.className));
            break;
        case K::OptionalClass:
            record.*entry.classField = classes.GetClass(entry.namespaceName, entry.className);
            break;
        case K::EngineClassNamed:
            record.*entry.classField = manager.GetEngineClass(entry.className, false);
            break;
        case K::ProviderClass:
            record.*entry.classField = manager.GetTypeProvider().GetClass(entry.namespaceName, entry.className);
            break;
        case K::EnumClass:
            // Asks the runtime directly, so the names in this row take no part in the lookup.
            record.*entry.classField = mono_get_enum_class();
            break;
        case K::FloatArrayClass:
            // Rank 1 gives float[]. The "Single" row must stay above this one; if its lookup
            // failed, the array is null too, without a message, and the runtime is not called with
            // a null class.
            record.*entry.classField = record.floatSingle ? mono_array_class_get(record.floatSingle, 1) : nullptr;
            break;
        case K::Method:
            // The row names its class itself, so it does not need a class row for the same type;
            // StackTraceUtility has method rows only.
            record.*entry.methodField = methods.GetMethod(entry.namespaceName, entry.className, entry.methodName, 0);
            if (!(record.*entry.methodField))
                LogError(FormatLogText(kUnableToFindMethod, entry.methodName, entry.className));
            break;
        case K::OptionalMethod:
            record.*entry.methodField = methods.GetMethod(entry.namespaceName, entry.className, entry.methodName, 0);
            break;
        }
    }
}
