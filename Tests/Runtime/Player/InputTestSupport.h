#pragma once
// An object model with the input manager's class (so the key-name tables are
// built by its class initialisation), a settable frame time, and helpers
// that drive one frame the way the shell and the player loop do.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

class FixedInputTime : public InputTimeSource
{
public:
    float GetDeltaTime() override { return deltaTime; }
    float deltaTime = 0.0f;
};

class InputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        static const std::vector<ClassBinding> kBindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
            all.push_back(GetInputManagerClassBinding());
            return all;
        }();
        StartTestObjectModel(kBindings);
        SetInputTimeSource(&m_Time);
    }
    void TearDown() override
    {
        SetInputTimeSource(nullptr);
        StopTestObjectModel();
        ReleaseKeyNameTables();
    }

    /// A manager made as the manager table makes one from code: created,
    /// then Reset (the default axes).
    static InputManager& NewManager()
    {
        Object* object = CreateObjectFromCode(InputManager::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        auto* manager = static_cast<InputManager*>(object);
        manager->Reset();
        return *manager;
    }
    static InputManager& NewManager(std::vector<InputAxis> axes)
    {
        InputManager& manager = NewManager();
        manager.SetAxes(std::move(axes));
        return manager;
    }

    /// One frame: the keys in `down` are down and every other key of
    /// `tracked` up (transitions only, as the shell reports them), then
    /// ProcessInput with deltaTime.
    void Frame(InputManager& manager, const std::set<int>& down, float deltaTime,
               const std::set<int>& tracked = {})
    {
        manager.InputEndFrame();
        for (int key : tracked)
            if (!down.count(key))
                manager.SetKeyState(key, false);
        for (int key : down)
            manager.SetKeyState(key, true);
        m_Time.deltaTime = deltaTime;
        manager.ProcessInput();
    }

    FixedInputTime m_Time;
};
