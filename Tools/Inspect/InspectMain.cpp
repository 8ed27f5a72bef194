// vorna-inspect [--json] FILE: prints a serialized file's objects, or a
// web-stream container's header and directory.
// vorna-inspect --extract DIR CONTAINER: writes a container's files below DIR.
// --max-declared-size BYTES changes the largest payload a container may
// declare (1 GiB by default).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/WebStream/FileStream.h"

#include "Tools/Inspect/InspectScripting.h"
#include "Tools/Inspect/SerializedFileInspector.h"
#include "Tools/Inspect/WebStreamInspector.h"

int main(int argc, char** argv)
{
    bool json = false;
    const char* extractFolder = nullptr;
    const char* path = nullptr;
    bool usage = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if (std::strcmp(argv[i], "--extract") == 0 && i + 1 < argc && !extractFolder)
            extractFolder = argv[++i];
        else if (std::strcmp(argv[i], "--max-declared-size") == 0 && i + 1 < argc)
        {
            const char* text = argv[++i];
            char* end = nullptr;
            errno = 0;
            const unsigned long long bytes = std::strtoull(text, &end, 10);
            if (*text < '0' || *text > '9' || *end != '\0' || errno != 0)
                usage = true;
            else
                SetMaxWebStreamDeclaredSize(bytes);
        }
        else if (!path)
            path = argv[i];
        else
            usage = true;
    }
    if (!path || usage || (extractFolder && json))
    {
        std::fprintf(stderr, "usage: vorna-inspect [--json] [--max-declared-size BYTES] FILE\n"
                             "       vorna-inspect --extract DIR [--max-declared-size BYTES] CONTAINER\n");
        return 2;
    }
    InspectResult result;
    if (IsWebStreamContainer(path))
        result = extractFolder ? ExtractWebStream(extractFolder, path) : InspectWebStream(path);
    else if (extractFolder)
    {
        result.exitCode = 1;
        result.error = std::string(path) + ": not a web-stream container";
    }
    else
    {
        // The scene library's classes (behaviours, the delayed-call manager),
        // the player's, the scripting manager's, the shader assets', the
        // audio, camera, physics and 2D physics managers', after the core's and
        // serialization's; the assets' (textures, meshes, fonts) and the
        // renderers': every class the data builder writes.
        static const std::vector<ClassBinding> kMore = [] {
            std::vector<ClassBinding> more = {GetBehaviourClassBinding(), GetDelayedCallManagerClassBinding()};
            more.insert(more.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
            more.insert(more.end(), GetMonoClassBindings().begin(), GetMonoClassBindings().end());
            more.insert(more.end(), GetShaderClassBindings().begin(), GetShaderClassBindings().end());
            more.insert(more.end(), GetAudioClassBindings().begin(), GetAudioClassBindings().end());
            more.insert(more.end(), GetCameraClassBindings().begin(), GetCameraClassBindings().end());
            more.insert(more.end(), GetPhysicsClassBindings().begin(), GetPhysicsClassBindings().end());
            more.insert(more.end(), GetPhysics2DClassBindings().begin(), GetPhysics2DClassBindings().end());
            more.insert(more.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            more.insert(more.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
            more.insert(more.end(), GetIMGUIClassBindings().begin(), GetIMGUIClassBindings().end());
            more.insert(more.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
            return more;
        }();
        // The audio manager starts the audio kit when it is loaded: offline,
        // so that the inspector runs no mixing thread.
        AudioKit::SetDefaultOutput(AudioKit::OutputType::Offline);
        InitializeInspectorClasses(kMore);
        // Script behaviours need their classes loaded, and their scripts
        // live, to print their fields.
        InspectOptions options;
        std::string target = path;
        const InspectorScripting hosted = SerializedFileHoldsClass(path, MonoBehaviour::kClassId)
                                              ? StartInspectorScripting(path)
                                              : InspectorScripting::None;
        const bool scripting = hosted != InspectorScripting::None;
        if (scripting)
        {
            options.keptClassIds = {MonoScript::kClassId};
            if (hosted == InspectorScripting::FileOwnsManager)
            {
                options.keptClassIds.insert(options.keptClassIds.begin(), MonoManager::kClassId);
                options.quietFinishClassIds = {MonoManager::kClassId};
            }
            else
                options.liveForeignObjects = GetInspectorMainDataScripts();
            // The engine's current directory is now the data folder.
            std::error_code error;
            if (const std::filesystem::path absolute = std::filesystem::absolute(path, error); !error)
                target = absolute.string();
        }
        result = InspectSerializedFile(target, json, options);
        if (scripting)
            StopInspectorScripting();
    }
    if (result.exitCode != 0)
    {
        std::fprintf(stderr, "vorna-inspect: %s\n", result.error.c_str());
        return result.exitCode;
    }
    std::fwrite(result.output.data(), 1, result.output.size(), stdout);
    return 0;
}
