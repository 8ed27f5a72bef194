#pragma once
// The native GUI event a managed Event owns or views: the fields in the
// order the event handlers use them. A new event is ignorable (type 11) with
// everything else zero and no command name. Copies duplicate the command
// name, so a copy outlives its source; destruction releases it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Runtime/Math/Vector2.h"

inline constexpr int32_t kInputEventRecordIgnore = 11;
/// What Event.Use leaves in the type.
inline constexpr int32_t kInputEventRecordUsed = 12;

struct InputEventRecord
{
    int32_t type = kInputEventRecordIgnore;
    Vector2f mousePosition;
    Vector2f delta;
    int32_t button = 0;
    int32_t modifiers = 0;
    float pressure = 0.0f;
    int32_t clickCount = 0;
    uint16_t character = 0;
    uint16_t keyCode = 0;
    char* commandName = nullptr;  // owned, zero-terminated UTF-8; null: none

    InputEventRecord() = default;
    InputEventRecord(const InputEventRecord& other) { CopyFrom(other); }
    InputEventRecord(InputEventRecord&& other) noexcept { TakeFrom(other); }
    InputEventRecord& operator=(const InputEventRecord& other)
    {
        if (this != &other)
        {
            InputEventRecord copy(other);
            SetCommandName(nullptr);
            TakeFrom(copy);
        }
        return *this;
    }
    InputEventRecord& operator=(InputEventRecord&& other) noexcept
    {
        if (this != &other)
        {
            SetCommandName(nullptr);
            TakeFrom(other);
        }
        return *this;
    }
    ~InputEventRecord() { std::free(commandName); }

    /// A copy of text (null: none), the old name released.
    void SetCommandName(const char* text)
    {
        char* copy = text ? strdup(text) : nullptr;
        std::free(commandName);
        commandName = copy;
    }
    /// "" when there is none.
    const char* GetCommandName() const { return commandName ? commandName : ""; }

private:
    void CopyFrom(const InputEventRecord& other)
    {
        CopyScalars(other);
        commandName = other.commandName ? strdup(other.commandName) : nullptr;
    }
    void TakeFrom(InputEventRecord& other)
    {
        CopyScalars(other);
        commandName = std::exchange(other.commandName, nullptr);
    }
    void CopyScalars(const InputEventRecord& other)
    {
        type = other.type;
        mousePosition = other.mousePosition;
        delta = other.delta;
        button = other.button;
        modifiers = other.modifiers;
        pressure = other.pressure;
        clickCount = other.clickCount;
        character = other.character;
        keyCode = other.keyCode;
    }
};

// The managed Event hashes and compares by reading these fields in place.
static_assert(offsetof(InputEventRecord, type) == 0);
static_assert(offsetof(InputEventRecord, mousePosition) == 4);
static_assert(offsetof(InputEventRecord, delta) == 12);
static_assert(offsetof(InputEventRecord, button) == 20);
static_assert(offsetof(InputEventRecord, modifiers) == 24);
static_assert(offsetof(InputEventRecord, pressure) == 28);
static_assert(offsetof(InputEventRecord, clickCount) == 32);
static_assert(offsetof(InputEventRecord, character) == 36);
static_assert(offsetof(InputEventRecord, keyCode) == 38);
