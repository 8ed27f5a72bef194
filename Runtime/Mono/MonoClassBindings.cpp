/*
 * Gathers the class bindings once, on the first call; the returned span stays valid because it
 * views a static vector.
 */
#include "Runtime/Mono/MonoClassBindings.h"

#include <vector>

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/TextAsset.h"

std::span<const ClassBinding> GetMonoClassBindings()
{
    static const std::vector<ClassBinding> bindings = {
        GetMonoManagerClassBinding(),
        GetTextAssetClassBinding(),
        GetMonoScriptClassBinding(),
        GetMonoBehaviourClassBinding(),
    };
    return bindings;
}
