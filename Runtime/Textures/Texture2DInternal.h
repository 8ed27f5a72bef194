#pragma once
// The loading thread's queue of textures, for tests that watch who holds it.
#include <cstddef>

class Mutex;

/// The mutex that guards the queue of textures read on the loading thread.
Mutex& GetLoadedTextureQueueMutex();
/// Textures waiting for Texture2D::IntegrateLoadedTextures.
size_t GetLoadedTextureQueueLength();
