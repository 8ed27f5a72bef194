#pragma once
// The bases of the engine's one-of-a-kind settings and services. Global
// managers (player, input, time, physics ...) come from the global settings
// file and live for the process; level managers (render settings, lightmap
// settings ...) come and go with each level. Every manager sits in a fixed
// slot of the manager table (ManagerTable.h).
//
// None of the three bases serializes fields: their walks are the empty
// Object part, so a type tree of a manager that adds nothing is just the
// root "Base" named after its class.
#include "Runtime/Core/Object/Object.h"

class GameManager : public Object
{
    VORNA_OBJECT_CLASS(GameManager, 9)
public:
    explicit GameManager(int memoryLabel) : Object(memoryLabel) {}
    /// Clears every table slot that still holds this manager, so that the
    /// table never answers a destroyed object.
    ~GameManager() override;

    /// Called at orderly shut-down on the managers of the network slots.
    virtual void NetworkDisconnect() {}
    /// Called once a frame on the managers of the network slots.
    virtual void NetworkUpdate() {}
};

/// A manager that belongs to the current level (class id 3).
class LevelGameManager : public GameManager
{
    VORNA_OBJECT_CLASS(LevelGameManager, 3)
public:
    explicit LevelGameManager(int memoryLabel) : GameManager(memoryLabel) {}
    /// The registered name of the manager's class.
    const char* GetName() const override;
};

/// A manager that lives for the whole process (class id 6).
class GlobalGameManager : public GameManager
{
    VORNA_OBJECT_CLASS(GlobalGameManager, 6)
public:
    explicit GlobalGameManager(int memoryLabel) : GameManager(memoryLabel) {}
    /// The registered name of the manager's class.
    const char* GetName() const override;
};
