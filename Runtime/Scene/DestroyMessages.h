/*
 * Supplies the texts and line numbers that DestroyObject.cpp hands to LogError, and the tag text
 * that TagNameToIndex returns in its failure result. Several refusals share one text, so the line
 * number tells them apart.
 */
#pragma once
// User-visible texts of destroying objects and of the game-object queries,
// byte for byte, with the fixed log lines of each refusal.

inline constexpr const char kDestroyMultipleTimes[] =
    "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";
inline constexpr const char kDestroyComponentImmediatelyNotPermitted[] =
    "Destroying components immediately is not permitted during physics trigger/contact, animation event callbacks "
    "or OnValidate. You must use Destroy instead.";
inline constexpr const char kDestroyGameObjectImmediatelyNotPermitted[] =
    "Destroying GameObjects immediately is not permitted during physics trigger/contact, animation event callbacks "
    "or OnValidate. You must use Destroy instead.";
inline constexpr const char kDestroyComponentDuringActivation[] =
    "Cannot destroy Component while GameObject is being activated or deactivated.";
inline constexpr const char kDestroyGameObjectDuringActivation[] =
    "Cannot destroy GameObject while it is being activated or deactivated.";
inline constexpr const char kComponentRemovingInternalFailure[] = "Component Removing internal failure";
// A null name is formatted as empty text; "Foo" gives "Tag: Foo is not defined!".
inline constexpr const char kTagNotDefined[] = "Tag: %s is not defined!";

// Log lines of the refusals.
inline constexpr int kLogLineCollectDuringActivation = 960;
// Logged during the announcing walk, which still goes on to the children.
inline constexpr int kLogLineAnnounceDuringActivation = 977;
inline constexpr int kLogLineBehaviourDestroyedTwice = 1083;
inline constexpr int kLogLineComponentImmediateNotPermitted = 1093;
inline constexpr int kLogLineComponentOfDestroyedGameObject = 1099;
inline constexpr int kLogLineComponentDuringActivation = 1106;
// Goes with the text CanRemoveComponent fills in; an empty text logs nothing, and force skips the
// check.
inline constexpr int kLogLineComponentRemovalRefused = 1113;
// Not a refusal: the component is still deleted after this is logged.
inline constexpr int kLogLineComponentRemovingFailure = 1151;
inline constexpr int kLogLineGameObjectImmediateNotPermitted = 1169;
inline constexpr int kLogLineGameObjectDestroyedTwice = 1176;
inline constexpr int kLogLineGameObjectDuringActivation = 1182;
// Logged with the id of the child to be destroyed, though its father is the one changing.
inline constexpr int kLogLineFatherDuringActivation = 1192;
