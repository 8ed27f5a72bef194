#pragma once
// What a level switch asks of the subsystems above the player: the
// on-screen keyboard, text meshes, the temporary render-texture pool, the
// graphics device's state cache, the managed heap, particles, renderers and
// the current lightmap settings. Each lives in a library that is built on
// top of this one, so each installs its side at start-up; until it does,
// the step is skipped (a player without particles has none to update).
//
// Main thread only; install while no level is being switched.

class Object;

class LevelLoadingHooks
{
public:
    virtual ~LevelLoadingHooks() = default;

    /// The shell's on-screen keyboard goes away before the scene does
    /// (through the platform layer's keyboard, nothing without a shell).
    virtual void HideKeyboard();
    /// Drops the cached text meshes nobody uses any more; runs what
    /// SetTextMeshFlush installed.
    virtual void FlushTextMeshGenerators();
    /// Releases every pooled temporary render texture unused for at least
    /// framesUnused frames (0: every unused one).
    virtual void GarbageCollectTempRenderTextures(int framesUnused) { (void)framesUnused; }
    /// Forgets the device's cached render state, which may name objects of
    /// the old level.
    virtual void InvalidateGraphicsState() {}
    /// A full collection of the managed heap (its highest generation).
    virtual void CollectManagedHeap() {}

    // One particle update without time, so that the new level's systems
    // show their first frame (the renderers' pre-render update follows, see
    // LevelRendererUpdate). The defaults run what SetLevelParticleUpdate
    // installed.
    virtual void BeginUpdateAllParticleSystems();
    virtual void EndUpdateAllParticleSystems();
    /// Runs what SetLevelLegacyParticleUpdate installed.
    virtual void UpdateLegacyParticleEmitters();

    /// A renderer's lightmap index (254 and 255 mean "no lightmap"); false
    /// when the object is no renderer this side knows.
    virtual bool GetRendererLightmapIndex(Object& renderer, int& outIndex)
    {
        (void)renderer;
        (void)outIndex;
        return false;
    }
    virtual void SetRendererLightmapIndex(Object& renderer, int index)
    {
        (void)renderer;
        (void)index;
    }
};

/// Installs the hooks (not owned; null restores the defaults).
void SetLevelLoadingHooks(LevelLoadingHooks* hooks);
/// The text library's flush of its cached text meshes, which the default
/// FlushTextMeshGenerators of the level-loading and start-up hooks run;
/// null (the default) runs nothing.
void SetTextMeshFlush(void (*flush)());
/// What SetTextMeshFlush installed, or null.
void (*GetTextMeshFlush())();
LevelLoadingHooks& GetLevelLoadingHooks();

/// The particle library's begin and end of its frame update, which the
/// default particle steps of the level-loading hooks run; null (the
/// default) runs nothing. Main thread, while no level is being switched.
void SetLevelParticleUpdate(void (*begin)(), void (*end)());
/// The particle library's update of the legacy emitters, which the default
/// UpdateLegacyParticleEmitters of the level-loading hooks runs; null (the
/// default) runs nothing.
void SetLevelLegacyParticleUpdate(void (*update)());

/// The renderers' update before rendering, run once a new level has woken
/// (after the particle update) so that its first frame draws what it
/// placed. The camera library installs it; without it the step is skipped.
class LevelRendererUpdate
{
public:
    virtual ~LevelRendererUpdate() = default;
    virtual void UpdateRenderersBeforeRender() = 0;
};

/// Installs the update (not owned; null: none). Main thread, while no level
/// is being switched.
void SetLevelRendererUpdate(LevelRendererUpdate* update);
LevelRendererUpdate* GetLevelRendererUpdate();

/// The lightmap settings as the texture subsystem keeps them: the current
/// level's LightmapSettings and what an additively loaded one brings.
class LightmapSettingsService
{
public:
    virtual ~LightmapSettingsService() = default;
    /// The current level's settings; null when there are none.
    virtual Object* GetCurrentSettings() = 0;
    /// 0 single, 1 dual, 2 directional, 3 RNM.
    virtual int GetLightmapsMode(Object& settings) = 0;
    virtual int GetLightmapCount(Object& settings) = 0;
    /// Appends the lightmaps of source to destination, after its own.
    virtual void AppendLightmaps(Object& destination, Object& source) = 0;
};

/// Installs the service (not owned); null while there is none, and an
/// additive load then keeps the current lightmaps as they are.
void SetLightmapSettingsService(LightmapSettingsService* service);
LightmapSettingsService* GetLightmapSettingsService();

/// The text of a lightmaps mode as the mismatch warning names it; "" for a
/// mode outside 0 to 3.
const char* GetLightmapsModeName(int mode);
