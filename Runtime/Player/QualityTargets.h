#pragma once
// Where the quality settings hand the options of the current level that
// live outside the renderer: texture anisotropy and resolution (the texture
// subsystem) and the LOD bias and limit (the loaded scene's LOD group
// manager). The quality settings sit below both subsystems, so each installs
// its target at start-up (the LOD side while a scene with a LOD group manager
// is loaded) and clears it again before it goes away.
//
// With nothing installed the options are simply not handed on: a player
// without textures or LOD groups has nobody to tell. Main thread only.

class TextureQualityTarget
{
public:
    virtual ~TextureQualityTarget() = default;
    /// The global anisotropic filtering mode: 0 off, 1 per texture, 2 forced.
    virtual void SetGlobalAnisoMode(int mode) = 0;
    /// The global texture resolution step (0 full size, each step halves);
    /// with reload the target re-uploads every loaded texture when the step
    /// changed.
    virtual void SetGlobalTextureQuality(int level, bool reload) = 0;
};

class LODQualityTarget
{
public:
    virtual ~LODQualityTarget() = default;
    /// Multiplies every LOD group's switching distances.
    virtual void SetLODBias(float bias) = 0;
    /// The finest LOD level any group may show (0 the finest).
    virtual void SetMaximumLODLevel(int level) = 0;
};

/// Installs the texture side (not owned; null clears it).
void SetTextureQualityTarget(TextureQualityTarget* target);
TextureQualityTarget* GetTextureQualityTarget();

/// Installs the LOD group manager's side (not owned; null while there is no
/// LOD group manager).
void SetLODQualityTarget(LODQualityTarget* target);
LODQualityTarget* GetLODQualityTarget();
