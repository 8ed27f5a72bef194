/*
 * Supplies the printf-style formats that ComponentRules.cpp fills in and the line numbers it
 * passes along when it logs a refusal. The number and order of the %s fields are a contract with
 * those calls, so a format and its call have to change together.
 */
#pragma once
// User-visible texts of the component rules (adding, removing, creating game
// objects), byte for byte as the user sees them, with the fixed log lines.

inline constexpr const char kAddComponentNotDerived[] = "Can't add component because '%s' is not derived from Component.";
inline constexpr const char kAddComponentClassMissing[] = "Can't add component because class '%s' doesn't exist!";
// Takes the class being added, the game object's name and the conflicting class as the rule table
// names it.
inline constexpr const char kAddComponentConflict[] =
    "Can't add component '%s' to %s because it conflicts with the existing '%s' derived component!";
inline constexpr const char kAddComponentAlreadyAdded[] =
    "Can't add component '%s' to %s because such a component is already added to the game object!";
inline constexpr const char kAddComponentGeneratedPrefab[] =
    "Can't add component '%s' to %s because the game object is a generated prefab and can only be modified through "
    "an AssetPostprocessor.";
// Has no field and is handed over as it stands, without formatting.
inline constexpr const char kAddScriptMissing[] = "Can't add script behaviour because the script couldn't be found.";
inline constexpr const char kAddScriptFileNameMismatch[] =
    "Can't add script behaviour %s. The scripts file name does not match the name of the class defined in the script!";
// Chosen ahead of every script status text except the file name mismatch.
inline constexpr const char kAddScriptEditorScript[] =
    "Can't add script behaviour %s because it is an editor script. To attach a script it needs to be outside the "
    "'Editor' folder.";
inline constexpr const char kAddScriptInterface[] = "Can't add script behaviour %s. The script can't be an interface!";
inline constexpr const char kAddScriptAbstract[] = "Can't add script behaviour %s. The script class can't be abstract!";
inline constexpr const char kAddScriptNotCompiled[] =
    "Script %s has not finished compilation yet. Please wait until compilation of the script has finished and try "
    "again.";
inline constexpr const char kAddScriptGeneric[] =
    "Can't add script behaviour %s. Generic MonoBehaviours are not supported!";
// Also the fallback for a non-zero script status that has no text of its own.
inline constexpr const char kAddScriptNotBehaviour[] =
    "Can't add script behaviour %s. The script needs to derive from MonoBehaviour!";
// Both fields take the same class name.
inline constexpr const char kAddComponentAbstract[] =
    "Cannot add component of type '%s' because it is abstract. Add component of type that is derived from '%s' "
    "instead.";
// The first field has no quotes because its argument arrives quoted already, as in 'A' or 'B'.
inline constexpr const char kAddRequiredComponentFirst[] =
    "Adding component failed. Add required component of type %s to the game object '%s' first.";
inline constexpr const char kAddComponentCannotProduce[] =
    "Can't add component because the component '%s' can't be produced.";
inline constexpr const char kRemoveTransformRefused[] =
    "Can't destroy Transform component of '%s'. If you want to destroy the game object, please call 'Destroy' on the "
    "game object instead. Destroying the transform component is not allowed.";
// The second field takes a comma-separated list of all dependents found.
inline constexpr const char kRemoveComponentDependency[] = "Can't remove %s because %s depends on it";

// Log lines of the refusals that are logged rather than handed back.
inline constexpr int kLogLineScriptRequirementFailed = 193;
// Logged by the add that needed the component; the same text then travels back to its caller as
// the refusal.
inline constexpr int kLogLineRequiredComponentFailed = 319;
inline constexpr int kLogLineAddFirstComponentFailed = 397;
inline constexpr int kLogLineAddFurtherComponentFailed = 405;
