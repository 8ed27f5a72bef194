#pragma once
// The concrete managers of the manager table, apart from the tag manager
// (which lives with the serialization library's settings walk), the
// delayed-call manager (with the scene library's timer queue) and the
// player, build and quality settings and the input manager (the player
// library). The time manager, the resource manager and the graphics
// settings have their real classes in the player library, the scripting
// manager (MonoManager) in the scripting library, the audio manager in the
// audio library, the render settings in the camera library, the physics manager in the physics library, the master-server client in the network library; their stand-ins
// here keep the lower libraries' settings files loadable on their own. Each is a shell for now: it has no fields, so it can be created
// by class id and read from a settings file, and its settings and services
// are added to it as the systems that own them are built.
//
// The core binds them as stand-ins (GetCoreClassBindings): the manager table
// needs only their class ids, so a library that brings a manager's real
// class binds it for the same id and the shell gives way.
#include "Runtime/Core/Managers/GameManager.h"

// A stand-in whose real class lives in a higher library: it takes the list's
// name for the id under a C++ name of its own, so that the two classes never
// clash when both are linked into one program.
#define VORNA_STAND_IN_CLASS(ListName, classId)                                                                  \
public:                                                                                                           \
    static constexpr int kClassId = classId;                                                                      \
    static constexpr const char* kClassName = #ListName;                                                          \
    int GetClassIdVirtual() const override { return kClassId; }

// --- Global managers ---

class AudioManagerStandIn : public GlobalGameManager
{
    VORNA_STAND_IN_CLASS(AudioManager, 11)
public:
    explicit AudioManagerStandIn(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

class ScriptMapperStandIn : public GlobalGameManager
{
    VORNA_STAND_IN_CLASS(ScriptMapper, 94)
public:
    explicit ScriptMapperStandIn(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

class MonoManagerStandIn : public GlobalGameManager
{
    VORNA_STAND_IN_CLASS(MonoManager, 116)
public:
    explicit MonoManagerStandIn(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

class GraphicsSettingsStandIn : public GlobalGameManager
{
    VORNA_STAND_IN_CLASS(GraphicsSettings, 30)
public:
    explicit GraphicsSettingsStandIn(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

class TimeManagerStandIn : public GlobalGameManager
{
    VORNA_STAND_IN_CLASS(TimeManager, 5)
public:
    explicit TimeManagerStandIn(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

class PhysicsManagerStandIn : public GlobalGameManager
{
    VORNA_STAND_IN_CLASS(PhysicsManager, 55)
public:
    explicit PhysicsManagerStandIn(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

class ResourceManagerStandIn : public GlobalGameManager
{
    VORNA_STAND_IN_CLASS(ResourceManager, 147)
public:
    explicit ResourceManagerStandIn(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

class MasterServerInterfaceStandIn : public GlobalGameManager
{
    VORNA_STAND_IN_CLASS(MasterServerInterface, 155)
public:
    explicit MasterServerInterfaceStandIn(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

class NavMeshLayers : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(NavMeshLayers, 126)
public:
    explicit NavMeshLayers(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

class Physics2DSettingsStandIn : public GlobalGameManager
{
    VORNA_STAND_IN_CLASS(Physics2DSettings, 19)
public:
    explicit Physics2DSettingsStandIn(int memoryLabel) : GlobalGameManager(memoryLabel) {}
};

// --- Level managers ---

class SceneSettingsStandIn : public LevelGameManager
{
    VORNA_STAND_IN_CLASS(SceneSettings, 29)
public:
    explicit SceneSettingsStandIn(int memoryLabel) : LevelGameManager(memoryLabel) {}
};

class RenderSettingsStandIn : public LevelGameManager
{
    VORNA_STAND_IN_CLASS(RenderSettings, 104)
public:
    explicit RenderSettingsStandIn(int memoryLabel) : LevelGameManager(memoryLabel) {}
};

class HaloManagerStandIn : public LevelGameManager
{
    VORNA_STAND_IN_CLASS(HaloManager, 127)
public:
    explicit HaloManagerStandIn(int memoryLabel) : LevelGameManager(memoryLabel) {}
};

class LightmapSettingsStandIn : public LevelGameManager
{
    VORNA_STAND_IN_CLASS(LightmapSettings, 157)
public:
    explicit LightmapSettingsStandIn(int memoryLabel) : LevelGameManager(memoryLabel) {}
};

class NavMeshSettings : public LevelGameManager
{
    VORNA_OBJECT_CLASS(NavMeshSettings, 196)
public:
    explicit NavMeshSettings(int memoryLabel) : LevelGameManager(memoryLabel) {}
};
