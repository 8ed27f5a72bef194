#pragma once
// The game-center platform's texture maker: new Texture2D objects of ARGB32
// without mip maps, for placeholder user images and for the service's
// pictures. Installed with the texture runtime.

class GameCenterTextures;

/// Installs the maker into the game-center platform.
void InstallGameCenterTextureMaker();
void RemoveGameCenterTextureMaker();
/// The maker itself. On the main thread a picture is uploaded at once; on
/// another thread it is decoded there and queued for the main thread.
GameCenterTextures& GetGameCenterTextureMaker();
