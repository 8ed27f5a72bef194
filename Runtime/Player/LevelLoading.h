#pragma once
// Level loading: which level is loaded, which objects survive a level
// change, and the main-thread half of a load.
//
// A level is one serialized scene file in the data folder ("mainData" for
// the first level, "level%d" for the others, as the build settings name
// them) with its shared-assets file ("sharedassets%d.assets"), or a scene
// that came with an asset bundle ("BuildPlayer-%s" and
// "BuildPlayer-%s.sharedAssets"). The preload manager's loading thread reads
// the files; its level operation then calls LoadLevel, LoadLevelAdditive or
// LoadFirstLevelMainData on the main thread, while the loading thread waits.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class LoadedObjectAwakeQueue;
class Object;

/// Where a level's files are, as GetLevelAndAssetPath resolves them.
struct LevelPaths
{
    std::string levelPath;
    std::string sharedAssetsPath;
    int levelIndex = -1;  // -1 for an asset-bundle level
};

/// Sets the loaded level index, empties the survivors and clears both names.
void ResetLevelState(int levelIndex);
/// Resolves a level by name (index -1) or by index. False, with an error
/// naming the level, when it is in neither the build settings nor a loaded
/// asset bundle.
bool GetLevelAndAssetPath(std::string_view levelName, int levelIndex, LevelPaths& paths);
/// Whether a loaded asset bundle holds the scene "BuildPlayer-<name>".
bool CanLoadLevelFromAssetBundle(std::string_view levelName);
/// Marks the object (null: id 0) to survive the next single loads.
void DontDestroyOnLoad(Object* object);
/// The instance ids marked so far, repeats included; ids of objects gone
/// leave at the next single load.
const std::vector<int32_t>& GetLevelSurvivors();
/// Whether the preload manager performs or holds an operation.
bool IsLoadingLevel();
int GetLoadedLevel();
std::string GetLoadedLevelName();
int GetLevelCount();

/// The main-thread halves of a single load, an additive load and the first
/// level (the global settings file).
void LoadLevel(int levelIndex, const std::string& levelPath, LoadedObjectAwakeQueue& awakeQueue);
void LoadLevelAdditive(const std::string& levelPath, LoadedObjectAwakeQueue& awakeQueue);
void LoadFirstLevelMainData(LoadedObjectAwakeQueue& awakeQueue);
/// Destroys the current scene (its root game objects first, then the rest
/// and the level managers) and prints the time it took.
void UnloadScene();
