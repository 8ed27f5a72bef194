// The handlers of Mesh and MeshFilter. Arrays cross as copies of the native
// elements, byte for byte; the readability rules and the texts live in
// MeshScriptAccess, which these handlers call with each array's own length.
#include "Runtime/Meshes/ScriptBindings/MeshBindings.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Meshes/CombineMeshes.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/ScriptBindings/MeshHandlers.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingManager.h"

namespace
{
using ClassField = ScriptingClassPtr CommonScriptingClasses::*;

// The managed CombineInstance on 64 bits: the mesh reference at 0, the
// sub-mesh index at 8, the matrix at 12, padded to the reference's
// alignment.
constexpr int kCombineInstanceStride = 80;
constexpr size_t kCombineMeshOffset = 0;
constexpr size_t kCombineSubMeshOffset = 8;
// The matrix is sixteen floats, 64 bytes, so it covers bytes 12 to 75. The 76 bytes in use are
// rounded up to the next multiple of 8, which gives the stride of 80. All three offsets change
// together with the managed struct.
constexpr size_t kCombineTransformOffset = 12;

// The result is a reference, so the handlers use it without a null test. Where a null or destroyed
// mesh is a permitted value, ScriptingObjectToObject is used instead and yields a pointer.
Mesh& MeshOf(MonoObject* self)
{
    return ScriptingObjectToReference<Mesh>(self);
}

// The field is a pointer to member, so a handler can name its class, such as vector3, at compile
// time while the class itself is looked up on each call. Nothing is cached here, and without a
// scripting manager the call raises.
ScriptingClassPtr ElementClass(ClassField field)
{
    ScriptingManager* manager = GetScriptingManager();
    if (!manager)
        RaiseNullReferenceExceptionEmpty();
    return manager->GetCommonClasses().*field;
}

/// A new managed array holding the elements' bytes.
template <class T>
MonoArray* ToArray(ClassField elementClass, const T* elements, size_t count)
{
    // The array's length is an int, so the element count is narrowed here. The element class and T
    // are chosen separately by the caller and the compiler does not check that they agree; a
    // managed element of another size or layout would receive wrong bytes.
    MonoArray* array = CreateScriptingArray(ElementClass(elementClass), int(count));
    // An empty array has no first element to take the address of, so the copy is skipped for a
    // count of 0, and a null array is handed back as it is. Three int32 indices copy 3 * 4 = 12
    // bytes.
    if (array && count > 0)
        std::memcpy(GetScriptingArrayElementAddress(array, 0, int(sizeof(T))), elements, count * sizeof(T));
    return array;
}
template <class T>
MonoArray* ToArray(ClassField elementClass, const dynamic_array<T>& elements)
{
    return ToArray(elementClass, elements.data(), elements.size());
}

/// The first element of a managed array, or null for a null or empty one;
/// the count is the array's own length.
template <class T>
const T* ElementsOf(MonoArray* array, size_t& outCount)
{
    // The length is signed. Testing it for above zero before the cast keeps a value of 0 or less
    // from turning into a huge size_t.
    const int length = GetScriptingArrayLength(array);
    outCount = length > 0 ? size_t(length) : 0;
    // The pointer leads straight into the managed array and no copy is made, so it is borrowed for
    // the duration of the handler. The elements are also read in place as T, which needs T's
    // alignment; Mesh_set_bindposes copies its elements first for that reason.
    return outCount > 0 ? static_cast<const T*>(GetScriptingArrayElementAddress(array, 0, int(sizeof(T)))) : nullptr;
}

/// A vertex channel's getter: the access function fills a list that
/// becomes the array.
template <class T, class Get>
MonoArray* ChannelArray(MonoObject* self, ClassField elementClass, Get get)
{
    const Mesh& mesh = MeshOf(self);
    // The list is temporary and is released when this function returns. ToArray has copied its
    // elements into the managed array by then, so the script's array never refers to this memory.
    dynamic_array<T> values(kMemTempAlloc);
    get(mesh, values);
    return ToArray(elementClass, values);
}

// T is named by the handler and Set is deduced, so both plain access functions and capturing
// lambdas fit. A null array and an empty one both reach the setter as a null pointer with count 0,
// so it cannot tell them apart. The count is in elements, not bytes: six indices arrive as 6.
template <class T, class Set>
void SetChannel(MonoObject* self, MonoArray* value, Set set)
{
    Mesh& mesh = MeshOf(self);
    size_t count = 0;
    const T* elements = ElementsOf<T>(value, count);
    set(mesh, elements, count);
}

MonoArray* IndexArray(const dynamic_array<int32_t>& indices)
{
    return ToArray(&CommonScriptingClasses::int32, indices);
}
}  // namespace

// Takes the same steps as Mesh_Internal_Create, except that no managed object is bound and that
// the label and the load mode are the caller's.
Mesh& CreateMeshFromCode(int finishLoadMode, int memoryLabel)
{
    // One label serves both the allocation and the construction in place, so keep the two
    // arguments the same.
    void* memory = AllocateObjectMemory(sizeof(Mesh), 16, memoryLabel);
    Mesh* mesh = Mesh::CreateInPlace(memory, memoryLabel);
    // Callers use the mesh at once; object memory running out has been
    // reported by the memory manager, and nothing can go on without it.
    if (mesh == nullptr)
        std::abort();
    // The order matters from here on: the mesh gets its instance id, then its defaults, and
    // FinishLoad comes last so that it works on a mesh that is already filled in.
    AllocateInstanceIdAndInsert(*mesh);
    mesh->Reset();
    mesh->FinishLoad(finishLoadMode);
    return *mesh;
}

// --- Creation and state ---

void Mesh_Internal_Create(MonoObject* mono)
{
    // The missing wrapper is refused before anything is allocated, so this exit leaves no mesh
    // behind.
    if (!mono)
        RaiseNullReferenceExceptionEmpty();
    void* memory = AllocateObjectMemory(sizeof(Mesh), 16, kMemBaseObject);
    Mesh* mesh = Mesh::CreateInPlace(memory, kMemBaseObject);
    // A script is waiting for the result here, so failure becomes a managed exception, where
    // CreateMeshFromCode aborts.
    if (!mesh)
        RaiseNullReferenceExceptionEmpty();
    AllocateInstanceIdAndInsert(*mesh);
    mesh->Reset();
    // The wrapper is tied to the mesh before FinishLoad, so the pair is already complete when
    // loading finishes. A mesh made by CreateMeshFromCode has no such step.
    BindScriptingObjectLocked(mono, mesh);
    mesh->FinishLoad(kFinishLoadMadeAtRunTime);
}

void Mesh_Clear(MonoObject* self, ScriptingBool keepVertexLayout)
{
    MeshScripting::Clear(MeshOf(self), ScriptingBoolToBool(keepVertexLayout));
}

ScriptingBool Mesh_get_isReadable(MonoObject* self)
{
    return BoolToScriptingBool(MeshOf(self).IsReadable());
}

// Gives the same answer as Mesh_get_isReadable, since both ask Mesh::IsReadable; a change to one
// rule needs a decision about the other.
ScriptingBool Mesh_get_canAccess(MonoObject* self)
{
    return BoolToScriptingBool(MeshOf(self).IsReadable());
}

// --- Vertex channels ---

MonoArray* Mesh_get_vertices(MonoObject* self)
{
    return ChannelArray<Vector3f>(self, &CommonScriptingClasses::vector3, MeshScripting::GetVertices);
}

void Mesh_set_vertices(MonoObject* self, MonoArray* value)
{
    SetChannel<Vector3f>(self, value, MeshScripting::SetVertices);
}

MonoArray* Mesh_get_normals(MonoObject* self)
{
    return ChannelArray<Vector3f>(self, &CommonScriptingClasses::vector3, MeshScripting::GetNormals);
}

void Mesh_set_normals(MonoObject* self, MonoArray* value)
{
    SetChannel<Vector3f>(self, value, MeshScripting::SetNormals);
}

MonoArray* Mesh_get_tangents(MonoObject* self)
{
    return ChannelArray<Vector4f>(self, &CommonScriptingClasses::vector4, MeshScripting::GetTangents);
}

void Mesh_set_tangents(MonoObject* self, MonoArray* value)
{
    SetChannel<Vector4f>(self, value, MeshScripting::SetTangents);
}

// The access functions take a channel number, which ChannelArray does not pass, so a lambda fixes
// it. The managed names count from one and the channels from zero: uv is channel 0 and uv2 is
// channel 1.
MonoArray* Mesh_get_uv(MonoObject* self)
{
    return ChannelArray<Vector2f>(self, &CommonScriptingClasses::vector2,
                                  [](const Mesh& mesh, dynamic_array<Vector2f>& out) { MeshScripting::GetUV(mesh, 0, out); });
}

void Mesh_set_uv(MonoObject* self, MonoArray* value)
{
    SetChannel<Vector2f>(self, value,
                         [](Mesh& mesh, const Vector2f* uv, size_t count) { MeshScripting::SetUV(mesh, 0, uv, count); });
}

MonoArray* Mesh_get_uv2(MonoObject* self)
{
    return ChannelArray<Vector2f>(self, &CommonScriptingClasses::vector2,
                                  [](const Mesh& mesh, dynamic_array<Vector2f>& out) { MeshScripting::GetUV(mesh, 1, out); });
}

void Mesh_set_uv2(MonoObject* self, MonoArray* value)
{
    SetChannel<Vector2f>(self, value,
                         [](Mesh& mesh, const Vector2f* uv, size_t count) { MeshScripting::SetUV(mesh, 1, uv, count); });
}

MonoArray* Mesh_get_colors(MonoObject* self)
{
    return ChannelArray<ColorRGBAf>(self, &CommonScriptingClasses::color, MeshScripting::GetColors);
}

void Mesh_set_colors(MonoObject* self, MonoArray* value)
{
    SetChannel<ColorRGBAf>(self, value, MeshScripting::SetColors);
}

// The element type and the class field change as a pair: ColorRGBA32 goes with color32 here, as
// ColorRGBAf goes with color above. Mixing them would copy elements of the wrong size.
MonoArray* Mesh_get_colors32(MonoObject* self)
{
    return ChannelArray<ColorRGBA32>(self, &CommonScriptingClasses::color32, MeshScripting::GetColors32);
}

void Mesh_set_colors32(MonoObject* self, MonoArray* value)
{
    SetChannel<ColorRGBA32>(self, value, MeshScripting::SetColors32);
}

// --- Bounds and normals ---

void Mesh_INTERNAL_get_bounds(MonoObject* self, AABB* value)
{
    *value = MeshScripting::GetBounds(MeshOf(self));
}

// The box crosses by address: the getter writes through the pointer and this setter reads from it,
// so no array or wrapper is made for it.
void Mesh_INTERNAL_set_bounds(MonoObject* self, AABB* value)
{
    MeshScripting::SetBounds(MeshOf(self), *value);
}

void Mesh_RecalculateBounds(MonoObject* self)
{
    MeshScripting::RecalculateBounds(MeshOf(self));
}

void Mesh_RecalculateNormals(MonoObject* self)
{
    MeshScripting::RecalculateNormals(MeshOf(self));
}

void Mesh_Optimize(MonoObject* self)
{
    MeshScripting::Optimize(MeshOf(self));
}

// --- Indices and sub-meshes ---

MonoArray* Mesh_get_triangles(MonoObject* self)
{
    // The mesh-wide list comes from GetAllTriangles, while Mesh_GetTriangles below asks for one
    // sub-mesh. Both end in IndexArray, which copies the temporary list out.
    dynamic_array<int32_t> indices(kMemTempAlloc);
    MeshScripting::GetAllTriangles(MeshOf(self), indices);
    return IndexArray(indices);
}

void Mesh_set_triangles(MonoObject* self, MonoArray* value)
{
    SetChannel<int32_t>(self, value, MeshScripting::SetAllTriangles);
}

MonoArray* Mesh_GetTriangles(MonoObject* self, int32_t submesh)
{
    dynamic_array<int32_t> indices(kMemTempAlloc);
    MeshScripting::GetSubMeshTriangles(MeshOf(self), submesh, indices);
    return IndexArray(indices);
}

void Mesh_SetTriangles(MonoObject* self, MonoArray* triangles, int32_t submesh)
{
    // SetChannel hands over only the mesh, the elements and their count, so the sub-mesh is
    // captured by value. The access function expects it last, after the count.
    SetChannel<int32_t>(self, triangles, [submesh](Mesh& mesh, const int32_t* indices, size_t count) {
        MeshScripting::SetSubMeshTriangles(mesh, indices, count, submesh);
    });
}

MonoArray* Mesh_GetIndices(MonoObject* self, int32_t submesh)
{
    dynamic_array<int32_t> indices(kMemTempAlloc);
    MeshScripting::GetIndices(MeshOf(self), submesh, indices);
    return IndexArray(indices);
}

// Topology and sub-mesh are passed on as the plain numbers the script gave; this handler tests
// neither of them.
void Mesh_SetIndices(MonoObject* self, MonoArray* indices, int32_t topology, int32_t submesh)
{
    SetChannel<int32_t>(self, indices, [topology, submesh](Mesh& mesh, const int32_t* values, size_t count) {
        MeshScripting::SetIndices(mesh, values, count, topology, submesh);
    });
}

int32_t Mesh_GetTopology(MonoObject* self, int32_t submesh)
{
    return MeshScripting::GetTopology(MeshOf(self), submesh);
}

int32_t Mesh_get_vertexCount(MonoObject* self)
{
    return MeshScripting::GetVertexCount(MeshOf(self));
}

int32_t Mesh_get_subMeshCount(MonoObject* self)
{
    return MeshScripting::GetSubMeshCount(MeshOf(self));
}

// The count is forwarded as given, negative values included, without a test at this level.
void Mesh_set_subMeshCount(MonoObject* self, int32_t value)
{
    MeshScripting::SetSubMeshCount(MeshOf(self), value);
}

void Mesh_SetTriangleStrip(MonoObject* self, MonoArray* triangles, int32_t submesh)
{
    SetChannel<int32_t>(self, triangles, [submesh](Mesh& mesh, const int32_t* strip, size_t count) {
        MeshScripting::SetTriangleStrip(mesh, strip, count, submesh);
    });
}

MonoArray* Mesh_GetTriangleStrip(MonoObject* self, int32_t submesh)
{
    dynamic_array<int32_t> strip(kMemTempAlloc);
    MeshScripting::GetTriangleStrip(MeshOf(self), submesh, strip);
    return IndexArray(strip);
}

// Rebuilds each managed element as a native CombineInstance, field by field, and then combines the
// whole list into the mesh behind self. The sources are held as plain pointers, which serve only
// for this one call.
void Mesh_CombineMeshes(MonoObject* self, MonoArray* combine, ScriptingBool mergeSubMeshes, ScriptingBool useMatrices)
{
    // The elements are read at the managed layout's offsets; a list whose
    // element is laid out otherwise is not read at all.
    const int count = GetScriptingArrayLength(combine);
    // An empty or null list has no element class worth asking for, so the size is compared only
    // when there are elements. The test also runs before the vector is made, so the raise happens
    // with no native list allocated.
    if (count > 0 && mono_array_element_size(mono_object_get_class(reinterpret_cast<MonoObject*>(combine))) !=
                         kCombineInstanceStride)
        RaiseArgumentException("CombineInstance elements are not %d bytes", kCombineInstanceStride);
    std::vector<CombineInstance> instances(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        // Elements lie 80 bytes apart: element 2 starts at byte 160, with its mesh reference
        // there, its sub-mesh index at 168 and its matrix at 172.
        const auto* element =
            static_cast<const uint8_t*>(GetScriptingArrayElementAddress(combine, i, kCombineInstanceStride));
        MonoObject* meshWrapper = nullptr;
        // The fields are copied out as bytes instead of through a struct pointer, so no native
        // type has to mirror the managed layout or its alignment.
        std::memcpy(&meshWrapper, element + kCombineMeshOffset, sizeof(meshWrapper));
        std::memcpy(&instances[size_t(i)].subMeshIndex, element + kCombineSubMeshOffset, sizeof(int32_t));
        // The sixteen floats are taken in the order they are stored, with no transposing, so both
        // sides must keep the same element order.
        std::memcpy(static_cast<void*>(&instances[size_t(i)].transform), element + kCombineTransformOffset,
                    sizeof(float) * 16);
        // A destroyed mesh passes as null, which CombineMeshes reports.
        instances[size_t(i)].mesh = ScriptingObjectToObject<Mesh>(meshWrapper);
    }
    Mesh& target = MeshOf(self);
    CombineMeshes(instances, target, ScriptingBoolToBool(mergeSubMeshes), ScriptingBoolToBool(useMatrices));
}

// --- Skinning data ---

MonoArray* Mesh_get_boneWeights(MonoObject* self)
{
    // BoneInfluence is copied byte for byte into the managed boneWeight class, so a field added to
    // or moved in one must be matched in the other. The setter below relies on the same match.
    dynamic_array<BoneInfluence> weights(kMemTempAlloc);
    MeshScripting::GetBoneWeights(MeshOf(self), weights);
    return ToArray(&CommonScriptingClasses::boneWeight, weights);
}

void Mesh_set_boneWeights(MonoObject* self, MonoArray* value)
{
    SetChannel<BoneInfluence>(self, value, MeshScripting::SetBoneWeights);
}

MonoArray* Mesh_get_bindposes(MonoObject* self)
{
    // Reading needs no special care for alignment, because the list is native and ToArray copies
    // bytes out of it. Only the setter has to go through a list of its own.
    dynamic_array<Matrix4x4f> poses(kMemTempAlloc);
    MeshScripting::GetBindposes(MeshOf(self), poses);
    return ToArray(&CommonScriptingClasses::matrix4x4, poses);
}

void Mesh_set_bindposes(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = MeshOf(self);
    // The managed elements need not have the native matrix's alignment.
    const int count = GetScriptingArrayLength(value);
    dynamic_array<Matrix4x4f> poses(kMemTempAlloc);
    // The elements are left unset because the copy below overwrites every one of them. A null or
    // empty array gives a list of size 0, which is still passed on to SetBindposes.
    poses.ResizeUninitialized(size_t(count > 0 ? count : 0));
    // Each matrix is 4 * 4 floats of 4 bytes, 64 in all, so two poses copy 128 bytes. The literal
    // 64 stands for both the managed element size and the native one.
    if (count > 0)
        std::memcpy(static_cast<void*>(poses.data()), GetScriptingArrayElementAddress(value, 0, 64),
                    size_t(count) * 64);
    MeshScripting::SetBindposes(mesh, poses.data(), poses.size());
}

// --- Device data and blend shapes ---

void Mesh_MarkDynamic(MonoObject* self)
{
    MeshScripting::MarkDynamic(MeshOf(self));
}

void Mesh_UploadMeshData(MonoObject* self, ScriptingBool markNoLogerReadable)
{
    MeshScripting::UploadMeshData(MeshOf(self), ScriptingBoolToBool(markNoLogerReadable));
}

int32_t Mesh_get_blendShapeCount(MonoObject* self)
{
    return MeshScripting::GetBlendShapeCount(MeshOf(self));
}

// An index out of range answers a null string and raises nothing. With three channels, 0 to 2 have
// names, while -1 and 3 give null.
MonoString* Mesh_GetBlendShapeName(MonoObject* self, int32_t index)
{
    const Mesh& mesh = MeshOf(self);
    // Outside the channels there is no name to give.
    if (index < 0 || index >= MeshScripting::GetBlendShapeCount(mesh))
        return nullptr;
    return CreateScriptingString(MeshScripting::GetBlendShapeName(mesh, index));
}

int32_t Mesh_GetBlendShapeIndex(MonoObject* self, MonoString* blendShapeName)
{
    const Mesh& mesh = MeshOf(self);
    // The converted text is a temporary that lasts until the end of this statement, long enough
    // for the lookup. Storing its c_str() in a variable first would leave a dangling pointer.
    return MeshScripting::GetBlendShapeIndex(mesh, ScriptingStringToUTF8(blendShapeName).c_str());
}

// --- MeshFilter ---

MonoObject* MeshFilter_get_mesh(MonoObject* self)
{
    // The getter asks for the filter's instantiated mesh, while the setter below assigns the
    // shared one, so the two are not mirror images. Reading the property is therefore not
    // interchangeable with reading the shared mesh.
    return ObjectToScriptingObject(ScriptingObjectToReference<MeshFilter>(self).GetInstantiatedMesh());
}

void MeshFilter_set_mesh(MonoObject* self, MonoObject* value)
{
    MeshFilter& filter = ScriptingObjectToReference<MeshFilter>(self);
    // A null or destroyed mesh resolves to null here, which leaves the filter with an empty
    // reference; the filter itself must exist.
    filter.SetSharedMesh(PPtr<Mesh>(ScriptingObjectToObject<Mesh>(value)));
}
