#pragma once
// A fresh object model for the tests that serialize engine objects: new
// registry tables, the core's and this library's classes registered, and the
// tag and layer tables as start-up makes them.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/EngineClassList.h"

class Object;

/// Fresh object registry, the given classes, tags and layers; and the
/// tear-down that destroys every object left and the tables.
/// registerMoreClasses (optional) registers classes outside the engine's
/// list before the registry is initialised.
void StartTestObjectModel(std::span<const ClassBinding> bindings, void (*registerMoreClasses)() = nullptr);
void StopTestObjectModel();

class SerializeObjectTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

/// Runs an object's write transfer into memory.
std::vector<uint8_t> WriteObject(Object& object, uint32_t options = 0);
/// Fills an object from bytes with its read transfer; returns the position
/// after the walk.
size_t ReadObject(Object& object, const std::vector<uint8_t>& bytes, uint32_t options = 0);

/// Records (message, context instance id) of every log entry while it lives.
class LogContextCapture
{
public:
    struct Entry
    {
        std::string message;
        int context;
    };
    LogContextCapture();
    ~LogContextCapture();
    std::vector<Entry> Entries() const;
};
