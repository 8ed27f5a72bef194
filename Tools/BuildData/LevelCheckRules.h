#pragma once
// What vorna-build-data --check holds the game's levels to: the rules'
// names as the findings print them, and the classes, fields and object
// names each rule reads. The object and tag texts are the game's own
// (Content/Constants.json); a test keeps them in step.
#include <utility>

// --- Rule names ---
inline constexpr const char* kRuleClasses = "classes";
inline constexpr const char* kRuleRoots = "roots";
inline constexpr const char* kRuleColliders = "colliders";
inline constexpr const char* kRulePlayerRotation = "player-rotation";
inline constexpr const char* kRuleFlightSingletons = "flight-singletons";
inline constexpr const char* kRuleZoomCamera = "zoom-camera";
inline constexpr const char* kRuleFireButton = "fire-button";
inline constexpr const char* kRuleProximityPoints = "proximity-points";
inline constexpr const char* kRuleHiddenOnGameOver = "hidden-on-game-over";
inline constexpr const char* kRulePrefabBodies = "prefab-bodies";
inline constexpr const char* kRuleEffectAudio = "effect-audio";
inline constexpr const char* kRuleWater = "water";
inline constexpr const char* kRuleVehicle = "vehicle";
inline constexpr const char* kRuleTags = "tags";
inline constexpr const char* kRuleNames = "names";
inline constexpr const char* kRuleCharacters = "characters";

inline constexpr const char* kResourceFileName = "vorna default resources";

/// The classes the player registers at start-up; the optional modules'
/// classes (capsule collider, physic material, hinge and fixed joints,
/// terrain, navigation, concrete 2D classes) are never registered.
inline constexpr int kPlayerClassIds[] = {
    0,   1,   2,   3,   4,   5,   6,   8,   9,   11,  13,  18,  19,  20,  21,  23,  25,  27,  28,  29,  30,
    33,  43,  45,  47,  48,  49,  50,  53,  54,  55,  56,  57,  62,  64,  65,  74,  78,  81,  82,  83,  84,
    88,  89,  90,  92,  94,  95,  96,  98,  104, 108, 111, 114, 115, 116, 122, 124, 126, 127, 128, 129, 130,
    131, 132, 133, 135, 137, 141, 143, 145, 146, 147, 150, 155, 157, 180, 196, 198, 199, 205, 207, 230};

/// Collider classes (the capsule's too, so that a stray one still counts).
inline constexpr int kColliderClassIds[] = {64, 65, 135, 136, 143, 146};

inline constexpr const char* kBuiltinTags[] = {"Untagged", "Respawn", "Finish", "EditorOnly", "MainCamera", "Player",
                                               "GameController"};

/// Planes and ships: a weapon's owner is its root.
inline constexpr const char* kRootClasses[] = {"RigidbodyFlightSteering", "WeaponSelector"};
/// Hit points and weapons: their collider on the root only, one per root.
inline constexpr const char* kArmedClasses[] = {"HealthPoints", "ProjectileWeapon", "WeaponSelector"};
inline constexpr const char* kFlightSingletons[] = {"ScoreKeeper", "ScaledMenuGUI", "FlightInputController",
                                                    "PlayerMarker", "CameraSwitcher"};

/// Prefab fields whose instances are thrown about by physics.
inline constexpr std::pair<const char*, const char*> kBodyPrefabFields[] = {
    {"ProjectileWeapon", "projectilePrefab"}, {"ProjectileWeapon", "shellPrefab"}, {"HealthPoints", "wreckPrefab"},
    {"DebrisBurst", "piecePrefab"}};
/// Prefab fields of explosion effects, which sound.
inline constexpr std::pair<const char*, const char*> kEffectPrefabFields[] = {
    {"ExplosiveProjectile", "effectPrefab"}, {"TriggerOutcomeZone", "effectPrefab"}};

/// Fields that name tags (a text or an array of texts).
inline constexpr std::pair<const char*, const char*> kTagFields[] = {
    {"EnemyPilotAI", "targetTags"},        {"ProjectileWeapon", "targetTags"}, {"HomingMissile", "targetTags"},
    {"StraightRocket", "targetTags"},      {"TargetTrackingTurret", "targetTags"},
    {"ScreenMarkerGUI", "markerTags"},     {"ScreenMarkerGUIVariant", "markerTags"}, {"RadarGUI", "blipTags"},
    {"CollisionDamage", "damageTags"},     {"TaggedPrefabSpawner", "spawnTag"}};

inline constexpr const char* kWaterModeTag = "\"WaterMode\"";

/// The outcome zone deactivates three objects and removes two, by name.
inline constexpr const char* kOutcomeObjects[] = {"Barrier", "Gatehouse", "Searchlight", "Boom North", "Boom South"};
inline constexpr const char* kRoundZones[] = {"ZoneC", "ZoneW", "ZoneN", "ZoneE"};
inline constexpr const char* kRoundPlayer = "Hero";
inline constexpr const char* kRoundSkinStyles[] = {"Status", "Clear", "Halt", "Failure", "OutOfTime", "Prize"};
inline constexpr const char* kSpawnPoint = "SpawnPoint";
/// Scripts that start their character at the spawn point.
inline constexpr const char* kSpawnedClasses[] = {"CharacterControllerMoverA", "CharacterControllerMoverB",
                                                  "CharacterControllerMoverC", "CharacterControllerMoverD",
                                                  "TouchCharacterControl"};
/// Motors and controllers that move a character controller beside them.
inline constexpr const char* kCharacterClasses[] = {
    "CharacterMotorScript",      "ThirdPersonControllerScript", "CharacterControllerMoverA",
    "CharacterControllerMoverB", "CharacterControllerMoverC",   "CharacterControllerMoverD",
    "TouchCharacterControl"};
