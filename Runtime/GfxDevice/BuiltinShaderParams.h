#pragma once
// Built-in shader parameters: the values every shader may read that no
// material sets (camera, lights, fog, shadows, time, the fixed-function
// emulation's state), held by the device in one block and addressed by small
// indices, and the names under which shader code asks for them.
//
// Interned property ids (Runtime/Shaders/FastPropertyName.h) encode built-in
// vector, matrix and texture i directly, so a lookup of a built-in name reads
// the block without any search. The per-draw names are values the device
// computes itself at each draw; a GPU program records where it takes them in
// a BuiltinShaderParamIndices table.
#include <cstdint>
#include <span>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

inline constexpr int kBuiltinVectorCount = 118;
inline constexpr int kBuiltinMatrixCount = 15;
inline constexpr int kBuiltinTextureCount = 14;
// The per-draw counts and the per-program table of where the per-draw values
// go are in BuiltinShaderParamIndices.h.

/// Vector indices the device itself fills.
enum BuiltinVectorIndex
{
    kBuiltinVecLightPosition0 = 8,
    kBuiltinVecLightPosition7 = 15,
    kBuiltinVecLightTextureB0TexelSize = 97,
    kBuiltinVecFFColor = 101,
    kBuiltinVecFogParams = 117,
};

// --- Name tables -------------------------------------------------------------------

struct BuiltinParamNamePair
{
    const char* name;  // static string
    int index;
};

/// The five name lists, in the order they are built.
enum class BuiltinParamList
{
    PerDrawMatrix,
    PerDrawVector,
    Vector,  // the 118 names, then the 16 aliases
    Matrix,  // the 15 names, then the 5 aliases
    Texture,
};

/// Builds the five lists (each sorted byte-wise once) and releases them.
/// Create is idempotent and safe from any thread; Destroy belongs to engine
/// clean-up, when no other thread looks names up. A lookup while the lists
/// do not exist creates them.
struct BuiltinParamNameTables
{
    static void Create();
    static void Destroy();
    static bool IsCreated();
};

/// The sorted pairs of one list.
std::span<const BuiltinParamNamePair> GetBuiltinParamNameList(BuiltinParamList list);

/// True, with outIndex set, when name is in that list (the vector and matrix
/// finders accept the aliases). outIndex is untouched when false.
bool FindBuiltinVector(const char* name, int& outIndex);
bool FindBuiltinMatrix(const char* name, int& outIndex);
bool FindBuiltinTexture(const char* name, int& outIndex);
bool FindPerDrawMatrix(const char* name, int& outIndex);
bool FindPerDrawVector(const char* name, int& outIndex);

/// The static name of index i (never an alias); null outside the list.
const char* GetBuiltinVectorName(int index);
const char* GetBuiltinMatrixName(int index);
const char* GetBuiltinTextureName(int index);
const char* GetPerDrawMatrixName(int index);

// --- Per-program indices ---------------------------------------------------------------

struct BuiltinShaderParamIndices;

/// When name is a per-draw matrix name, stores {location, rows, columns} in
/// that matrix's entry and answers true; otherwise changes nothing.
bool SetBuiltinParamIndicesMatrix(BuiltinShaderParamIndices& indices, const char* name, int location, int rows,
                                  int columns);
/// The same for the per-draw vector ("vorna_Scale"), storing its component
/// count.
bool SetBuiltinParamIndicesVector(BuiltinShaderParamIndices& indices, const char* name, int location, int count);

// --- Values --------------------------------------------------------------------------

/// The device's block of built-in values. The built-in texture environments
/// belong to the shader runtime above the device
/// (Runtime/Shaders/PennaformGlobals.h, GetBuiltinTexEnv), which is where
/// texture environments are defined; the vectors and matrices live here.
class BuiltinShaderParamValues
{
public:
    /// Every value zero, except the light positions (vectors 8 to 15), which
    /// are (1, 0, 0, 0).
    BuiltinShaderParamValues();

    const Vector4f& GetVectorParam(int index) const { return m_Vectors[index]; }
    Vector4f& GetWritableVectorParam(int index) { return m_Vectors[index]; }
    void SetVectorParam(int index, const Vector4f& value) { m_Vectors[index] = value; }

    const Matrix4x4f& GetMatrixParam(int index) const { return m_Matrices[index]; }
    Matrix4x4f& GetWritableMatrixParam(int index) { return m_Matrices[index]; }
    void SetMatrixParam(int index, const Matrix4x4f& value) { m_Matrices[index] = value; }

    /// The per-object vector behind "vorna_Scale": (0, 0, 0, inverse scale).
    const Vector4f& GetInstanceVectorParam() const { return m_InstanceVector; }
    void SetInstanceVectorParam(const Vector4f& value) { m_InstanceVector = value; }

private:
    Vector4f m_Vectors[kBuiltinVectorCount];
    Matrix4x4f m_Matrices[kBuiltinMatrixCount];
    Vector4f m_InstanceVector;
};
