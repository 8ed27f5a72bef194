/*
 * Turns a label number into its printable name by indexing a constant table, and answers null for
 * numbers outside it.
 */
#include "Runtime/Core/Memory/MemoryLabels.h"

#include <iterator>

namespace
{
// The position is the label's value, so the order must follow the label enumeration: index 2
// yields "NewDelete".
const char* const kMemoryLabelNames[] = {
    "Default", "Permanent", "NewDelete", "MallocFree", "Thread", "PVS", "Manager", "DynamicGeometry",
    "VertexData", "ImmediateGeometry", "Geometry", "BatchedGeometry", "Particles", "Texture", "Shader",
    "TextureCache", "GfxDevice", "GfxThread", "Animation", "Audio", "AudioData", "AudioProcessing", "FMOD",
    "Font", "Physics", "Serialization", "IO", "IO2", "ThreadStack", "TextAsset", "GarbageCollector", "GLib",
    "GLibImage", "Mono", "MonoCode", "BaseObject", "Resource", "Renderer", "Transform", "File",
    "TempOverflow", "Network", "WebCam", "Profiler", "MemoryProfiler", "MemoryProfilerString", "Culling",
    "Skinning", "Terrain", "Shadow", "STL", "String", "StaticString", "DynamicArray", "UTF16String",
    "Utility", "Curl", "PoolAlloc", "Navigation", "AssetServerCache", "TypeTree", "ScriptManager",
    "Substance", "Sprites", "ClusterRenderer", "EditorGui", "EditorUtility", "VersionControl", "UndoBuffer",
    "Undo", "AssetDatabase", "PreviewImage", "AssetImporter", "FBXImporter", "TempAlloc", "WiiDefault1",
    "WiiDefault2", "WiiRVLAux1", "WiiRVLAux2", "WiiRenderTexture", "WiiStrapReminder", "WiiHBM", "WiiMovie",
    "WiiInput", "WiiNand", "WiiVI", "WiiSkinning", "WiiPThreads", "PS3VideoMemory", "PS3RingBuffers",
    "PS3RSXBuffers", "PS3DelayedRelease", "WinRTTLS",
};
// Catches a name added or dropped without its label, but not two names swapped.
static_assert(std::size(kMemoryLabelNames) == kMemLabelCount, "one name per label");
}  // namespace

const char* GetMemoryLabelName(int label)
{
    // The negative test comes first because label is signed and would otherwise index before the
    // table. Callers must handle null before printing, as the out-of-memory report does by
    // substituting a text.
    return label >= 0 && label < kMemLabelCount ? kMemoryLabelNames[label] : nullptr;
}
