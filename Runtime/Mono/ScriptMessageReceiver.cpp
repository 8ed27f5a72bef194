#include "Runtime/Mono/ScriptMessageReceiver.h"

#include "Runtime/Mono/ScriptComponentLookup.h"
#include "Runtime/Mono/ScriptMessageArguments.h"
#include "Runtime/Platform/ScriptMessageQueue.h"

namespace
{
class MonoScriptMessageReceiver : public ScriptMessageReceiver
{
public:
    bool SendMessageToScripts(Vorna::GameObject& gameObject, const char* methodName,
                              const MessageArgument& argument) override
    {
        // The converted argument lives on this frame's stack while the
        // scripts run, where the collector sees it.
        MonoObject* managed = MessageArgumentToManaged(argument);
        return ::SendMessageToScripts(gameObject, methodName, managed);
    }
};

MonoScriptMessageReceiver s_Receiver;
}  // namespace

void InstallMonoScriptMessageReceiver()
{
    InstallScriptMessageReceiver(&s_Receiver);
}

void UninstallMonoScriptMessageReceiver()
{
    InstallScriptMessageReceiver(nullptr);
}
