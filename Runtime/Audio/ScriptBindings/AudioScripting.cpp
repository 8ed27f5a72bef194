// Script clips: the kit asks for samples (or moves the read position) from
// whichever thread mixes or streams, and the managed callbacks of the clip's
// wrapper answer. Each call enters the runtime inside a thread attach scope.
//
// The reader arrays are reused: one array per request length, pinned by a GC
// handle, so that the steady stream of equal-sized reads allocates nothing.
// A lock keeps two kit threads from handing the same array to two callbacks
// at once.
#include "Runtime/Audio/ScriptBindings/AudioScripting.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/ScriptFloatArrayCache.h"
#include "Runtime/Audio/ScriptBindings/AudioInternalCalls.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingThreads.h"
#include "Runtime/Mono/ScriptingWrappers.h"

namespace
{
constexpr const char* kReaderMethod = "InvokePCMReaderCallback_Internal";
constexpr const char* kSetPositionMethod = "InvokePCMSetPositionCallback_Internal";

class ManagedClipReader final : public AudioClipScriptReader
{
public:
    void Bind(AudioClip& clip) override
    {
        clip.m_ScriptDomain = mono_domain_get();
        clip.m_PCMReaderMethod = nullptr;
        clip.m_PCMSetPositionMethod = nullptr;
        MonoObject* wrapper = ObjectToScriptingObject(&clip);
        if (!wrapper)
            return;
        MonoClass* klass = mono_object_get_class(wrapper);
        clip.m_PCMReaderMethod = mono_class_get_method_from_name(klass, kReaderMethod, 1);
        clip.m_PCMSetPositionMethod = mono_class_get_method_from_name(klass, kSetPositionMethod, 1);
    }

    void Read(AudioClip& clip, float* data, uint32_t count) override
    {
        if (!clip.m_PCMReaderMethod || !clip.m_ScriptDomain)
            return;
        ScriptingThreadAttachScope scope;
        if (!scope.IsAttached())
            return;
        MonoObject* wrapper = ObjectToScriptingObject(&clip);
        if (!wrapper)
            return;
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (uint32_t done = 0; done < count;)
        {
            const int length = int(std::min<uint32_t>(count - done, kScriptReaderArrayFloats));
            MonoArray* array = ArrayOfLength(length);
            if (!array)
                return;
            float* elements = static_cast<float*>(GetScriptingArrayElementAddress(array, 0, sizeof(float)));
            // A reader that writes nothing gives silence, not what the last
            // call left in the array.
            std::memset(elements, 0, size_t(length) * sizeof(float));
            void* arguments[] = {array};
            MonoObject* exception = nullptr;
            mono_runtime_invoke(clip.m_PCMReaderMethod, wrapper, arguments, &exception);
            if (exception)
            {
                // The kit keeps what its buffer held for the rest of this call.
                LogScriptingException(exception, clip.GetInstanceId(), "");
                return;
            }
            std::memcpy(data + done, elements, size_t(length) * sizeof(float));
            done += uint32_t(length);
        }
    }

    void SetPosition(AudioClip& clip, int32_t position) override
    {
        if (!clip.m_PCMSetPositionMethod || !clip.m_ScriptDomain)
            return;
        ScriptingThreadAttachScope scope;
        if (!scope.IsAttached())
            return;
        MonoObject* wrapper = ObjectToScriptingObject(&clip);
        if (!wrapper)
            return;
        void* arguments[] = {&position};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(clip.m_PCMSetPositionMethod, wrapper, arguments, &exception);
        if (exception)
            LogScriptingException(exception, clip.GetInstanceId(), "");
    }

    void FreeArrays()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const Pinned& pinned : m_Arrays)
            ScriptingGCHandleFree(pinned.handle);
        m_Arrays.clear();
    }

private:
    struct Pinned
    {
        int length = 0;
        ScriptingGCHandle handle = 0;
    };

    /// Under m_Mutex.
    MonoArray* ArrayOfLength(int length)
    {
        for (const Pinned& pinned : m_Arrays)
            if (pinned.length == length)
                return reinterpret_cast<MonoArray*>(ScriptingGCHandleGetTarget(pinned.handle));
        MonoArray* array = mono_array_new(mono_domain_get(), mono_get_single_class(), uintptr_t(length));
        if (!array)
            return nullptr;
        m_Arrays.push_back({length, ScriptingGCHandleNew(reinterpret_cast<MonoObject*>(array))});
        return array;
    }

    std::mutex m_Mutex;
    std::vector<Pinned> m_Arrays;
};

ManagedClipReader s_Reader;
}  // namespace

void InstallAudioScripting()
{
    AddAudioInternalCalls();
    SetAudioClipScriptReader(&s_Reader);
}

void ShutdownAudioScripting()
{
    SetAudioClipScriptReader(nullptr);
    s_Reader.FreeArrays();
    GetScriptFloatArrayCache().Release();
}
