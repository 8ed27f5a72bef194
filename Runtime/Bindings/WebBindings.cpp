// The handlers of VornaEngine.WWW, VornaEngine.VornaLogWriter,
// VornaEngine.Debug, VornaEngine.AsyncOperation and VornaEngine.TextAsset.
#include "Runtime/Bindings/WebBindings.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Platform/PlatformWWW.h"
#include "Runtime/Player/AsyncOperation.h"
#include "Runtime/Player/BuildSettings.h"

namespace
{
// The mode bit of an entry that a script logged itself.
constexpr int kScriptLogOrigin = 0x4000;

/// The request behind the managed object; a disposed one raises.
WWW& RequestOrRaise(MonoObject* self)
{
    WWW* request = NativeRecordOf<WWW>(self);
    if (!request)
        RaiseNullReferenceException("%s", kWWWAlreadyDisposed);
    return *request;
}

// Requests that a finaliser gave up off the main thread. A request's last
// release takes its shell connection down, which only the main thread may
// do, so they wait here for the main thread's next web-request call.
std::mutex s_PendingReleaseMutex;
std::vector<WWW*> s_PendingReleases;

void ReleaseOnMainThread(WWW* request)
{
    if (CurrentThreadIsMainThread())
    {
        request->Release();
        return;
    }
    std::lock_guard<std::mutex> lock(s_PendingReleaseMutex);
    s_PendingReleases.push_back(request);
}

MonoArray* NewByteArray(const uint8_t* bytes, size_t size)
{
    ScriptingManager* manager = GetScriptingManager();
    if (!manager)
        RaiseNullReferenceExceptionEmpty();
    MonoArray* array = CreateScriptingArray(manager->GetCommonClasses().byteClass, int(size));
    if (size > 0 && bytes)
        memcpy(GetScriptingArrayElementAddress(array, 0, 1), bytes, size);
    return array;
}
}  // namespace

WWW& ScriptWebRequestOrRaise(MonoObject* self)
{
    return RequestOrRaise(self);
}

void ReleaseWebRequestsOfOtherThreads()
{
    if (!CurrentThreadIsMainThread())
        return;
    std::vector<WWW*> pending;
    {
        std::lock_guard<std::mutex> lock(s_PendingReleaseMutex);
        pending.swap(s_PendingReleases);
    }
    for (WWW* request : pending)
        request->Release();
}

// --- WWW ---

void WWW_InitWWW(MonoObject* self, MonoString* url, MonoArray* postData, MonoArray* iHeaders)
{
    ReleaseWebRequestsOfOtherThreads();
    if (!self)
        RaiseNullReferenceExceptionEmpty();
    const std::string address = ScriptingStringToUTF8(url);
    // Name, value pairs; a later pair of the same name wins, and an odd last
    // element has no value and is left out.
    WWWHeaders headers;
    const int headerTexts = iHeaders ? GetScriptingArrayLength(iHeaders) : 0;
    for (int i = 0; i + 1 < headerTexts; i += 2)
    {
        auto* name = reinterpret_cast<MonoString*>(GetScriptingArrayObjectElement(iHeaders, i));
        auto* value = reinterpret_cast<MonoString*>(GetScriptingArrayObjectElement(iHeaders, i + 1));
        headers[ScriptingStringToUTF8(name)] = ScriptingStringToUTF8(value);
    }
    const uint8_t* body = nullptr;
    int bodyLength = -1;
    if (postData)
    {
        bodyLength = GetScriptingArrayLength(postData);
        body = bodyLength > 0 ? static_cast<const uint8_t*>(GetScriptingArrayElementAddress(postData, 0, 1)) : nullptr;
    }
    WWW* request = CreatePlatformWWW(address.c_str(), body, bodyLength, headers, false, 0, 0);
    // A request already there would otherwise be lost with its reference.
    if (WWW* previous = static_cast<WWW*>(std::exchange(*NativeRecordField(self), request)))
        ReleaseOnMainThread(previous);
}

void WWW_DestroyWWW(MonoObject* self, ScriptingBool cancel)
{
    ReleaseWebRequestsOfOtherThreads();
    if (!self)
        return;
    WWW* request = static_cast<WWW*>(std::exchange(*NativeRecordField(self), nullptr));
    if (!request)
        return;
    // The finaliser passes false: an abort is the main thread's to ask.
    if (ScriptingBoolToBool(cancel) && !request->IsDone())
        request->Abort();
    ReleaseOnMainThread(request);
}

ScriptingBool WWW_get_isDone(MonoObject* self)
{
    return BoolToScriptingBool(RequestOrRaise(self).IsDone());
}

MonoString* WWW_get_error(MonoObject* self)
{
    const char* error = RequestOrRaise(self).GetError();
    return error && *error ? CreateScriptingString(error) : nullptr;
}

MonoString* WWW_get_responseHeadersString(MonoObject* self)
{
    return CreateScriptingString(RequestOrRaise(self).GetResponseHeaders());
}

MonoArray* WWW_get_bytes(MonoObject* self)
{
    WWW& request = RequestOrRaise(self);
    if (!request.IsDone())
        return NewByteArray(nullptr, 0);
    return NewByteArray(request.GetData(), request.GetSize());
}

// --- Console and log ---

void VornaLogWriter_WriteStringToVornaLog(MonoString* s)
{
    if (!s)
        return;
    PrintConsole("%s", ScriptingStringToUTF8(s).c_str());
}

void Debug_Internal_Log(int32_t level, MonoString* msg, MonoObject* obj)
{
    const int kind = level == 0 ? kLogModeScriptLog : level == 1 ? kLogModeScriptWarning : kLogModeScriptError;
    const std::string message = ScriptingStringToUTF8(msg);
    const int context = obj ? ScriptingObjectGetInstanceId(obj) : 0;
    // The entry names the script's place (from its symbols), not this
    // binding's, which every script entry would otherwise share; a caller
    // without symbols gives none.
    std::string file;
    int line = 0;
    GetCallingScriptSourcePosition(file, line);
    ReportLogMessage(message.c_str(), 0, file.c_str(), line, kind | kScriptLogOrigin, context);
}

void Debug_INTERNAL_CALL_DrawLine(Vector3f*, Vector3f*, ColorRGBAf*, float, ScriptingBool)
{
    // Lines are drawn by the editor's scene view only.
}

ScriptingBool Debug_get_isDebugBuild()
{
    const BuildSettings* settings = GetBuildSettings();
    return BoolToScriptingBool(settings && settings->IsDebugBuild());
}

// --- Asynchronous operations ---

void AsyncOperation_InternalDestroy(MonoObject* self)
{
    NativeRecordOrRaise<AsyncOperation>(self);
    // The field is empty before the reference goes, so that a second call
    // (Dispose, then the finaliser) finds nothing to release.
    auto* operation = static_cast<AsyncOperation*>(std::exchange(*NativeRecordField(self), nullptr));
    operation->Release();
}

// --- Text assets ---

MonoString* TextAsset_get_text(MonoObject* self)
{
    // Read as a zero-terminated text: it ends at its first zero byte.
    return CreateScriptingString(ScriptingObjectToReference<TextAsset>(self).GetScript().c_str());
}
