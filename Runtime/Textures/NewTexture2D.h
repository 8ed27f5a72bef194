#pragma once
// NewTexture2D: a texture made by engine code rather than loaded. The
// caller initialises it (size, format, mip maps), sets its hide flags, fills
// its pixels and uploads it.
class Texture2D;

/// A new, reset Texture2D with its instance id, allocated under the memory
/// label; null when the class is not registered.
Texture2D* NewTexture2D(int memoryLabel);
