#pragma once
// The managed classes and methods that engine code calls or creates
// directly, looked up once after every assembly load. A field is null until
// filled and null when its lookup failed.
#include "Runtime/Mono/ScriptingTypes.h"

class ScriptingManager;

struct CommonScriptingClasses
{
    ScriptingClassPtr monoBehaviour, component, scriptableObject, vector2, vector3, vector4, rect, rectOffset,
        quaternion, matrix4x4, bounds, resolution, particle, color, color32, raycastHit, raycastHit2D,
        animationState, collider, camera, renderTexture, layerMask, serializeField, enumClass, iEnumerator,
        systemObject, intPtr, uInt16, uInt32, int16, multicastDelegate, byteClass, int32, string, floatSingle,
        doubleClass, waitForSeconds, waitForFixedUpdate, waitForEndOfFrame, characterInfo;
    ScriptingMethod* fontInvokeFontTextureRebuildCallback;
    ScriptingClassPtr assetBundleCreateRequest, www, mesh, coroutine, collision, contactPoint, controllerColliderHit,
        collision2D, contactPoint2D, event, engineObject, hideInInspector, serializePrivateVariables, rpc, hostData,
        bitStream, networkPlayer, networkViewID, networkMessageInfo, guiStyle, animationCurve, keyframe, boneWeight;
    ScriptingMethod *invokeMember, *invokeStatic, *checkIsEditorScript, *extractStackTrace,
        *extractStringFromExceptionInternal, *postprocessStacktrace, *iEnumeratorMoveNext, *callLogCallback,
        *iEnumeratorGetCurrent, *iDisposableDispose, *getRequiredComponents, *beginGUI, *endGUI,
        *callWindowDelegate;
    ScriptingClassPtr terrain, detailPrototype, treePrototype, treeInstance, splatPrototype, animationEvent,
        assetBundleRequest, asyncOperation, cacheIndex, cachedFile, eventSecond, imageEffectOpaque,
        imageEffectTransformsToLDR;
    ScriptingMethod *eventInternalMakeMasterEventCurrent, *doSendMouseEvents, *setProjectFolder;
    ScriptingClassPtr gradient, gradientColorKey, gradientAlphaKey, proceduralPropertyDescription, animatorStateInfo,
        animatorTransitionInfo, animationInfo, floatArray, skeletonBone, humanBone, gameCenterPlatform, gcScoreData,
        gcAchievementData, gcAchievementDescriptionData, gcUserProfileData, webCamDevice, display;
    ScriptingMethod *recreateDisplayList, *fireDisplaysUpdated;
    ScriptingClassPtr adBannerView, adInterstitialAd;
    ScriptingMethod *fireBannerWasClicked, *fireBannerWasLoaded, *fireInterstitialWasLoaded;
};

/// Every field null.
void ClearCommonScriptingClasses(CommonScriptingClasses& record);
/// Fills the record through the manager's caches and its type provider,
/// logging each required entry that is missing.
void SetupCommonScriptingClasses(ScriptingManager& manager, CommonScriptingClasses& record);

/// How an entry is looked up and whether its absence is reported.
enum class CommonEntryKind
{
    EngineClass,        // class cache, "Unable to find type %s.%s" when missing
    OptionalClass,      // class cache, silent
    EngineClassNamed,   // the manager's GetEngineClass, which reports
    ProviderClass,      // the type provider (core library, then assemblies), silent
    EnumClass,          // the runtime's System.Enum
    FloatArrayClass,    // the runtime's one-dimensional array of the "Single" entry
    Method,             // method cache, "Unable to find method %s in %s" when missing
    OptionalMethod,     // method cache, silent
};

struct CommonEntry
{
    CommonEntryKind kind;
    const char* namespaceName;
    const char* className;
    const char* methodName;  // methods only
    ScriptingClassPtr CommonScriptingClasses::*classField;
    ScriptingMethod* CommonScriptingClasses::*methodField;
};

/// The record's entries in field order: the one table that drives the set-up.
const CommonEntry* GetCommonScriptingEntries(int& outCount);
