#pragma once
// Calls of the engine assembly's own methods (the private internal calls of
// the value types and the transform included) and of the game-object
// fixtures' entry points, with what they raised; and a record of the log's
// modes and contexts.
#include <initializer_list>
#include <string>
#include <vector>

#include <mono/metadata/object-forward.h>

namespace binding_test
{
struct CallResult
{
    MonoObject* value = nullptr;
    /// "<exception class>:<message>", empty when nothing was raised.
    std::string raised;
};

/// A method of VornaEngine.<className> with that many parameters, invoked on
/// self (null for a static method).
CallResult CallEngine(const char* className, const char* method, MonoObject* self,
                      std::initializer_list<void*> arguments = {});
/// A static method of GameObjectFixtures.<className> in the binding scripts.
CallResult CallFixture(const char* className, const char* method, std::initializer_list<void*> arguments = {});

/// Records the mode and context of every log entry while it lives.
class LogModes
{
public:
    struct Entry
    {
        std::string message;
        int mode;
        int context;
    };
    LogModes();
    ~LogModes();
    LogModes(const LogModes&) = delete;
    LogModes& operator=(const LogModes&) = delete;
    const std::vector<Entry>& Entries() const;
};
}  // namespace binding_test
