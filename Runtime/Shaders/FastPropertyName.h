#pragma once
// FastPropertyName: a shader property's name interned once into a 32-bit id,
// so that sheets, passes, program parameter tables and the device compare
// integers rather than strings.
//
// The top two bits of an id say where its value lives:
//   00  an ordinary name: 0, 1, 2 ... in order of first interning
//   01  built-in vector i (0x40000000 + i) of the device's values block
//   10  built-in matrix i (0x80000000 + i)
//   11  built-in texture i (0xC0000000 + i)
// -1 means "not initialised". Ordinary ids mean something only within one
// process run; files store the name, never the id.
//
// Interning is safe from any thread (materials load on the loading thread);
// callers keep the id, so the lock is taken once per call site.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint32_t kFastPropertyClassMask = 0xC0000000u;
inline constexpr uint32_t kFastPropertyIndexMask = 0x3FFFFFFFu;
inline constexpr uint32_t kFastPropertyBuiltinVectorBit = 0x40000000u;
inline constexpr uint32_t kFastPropertyBuiltinMatrixBit = 0x80000000u;
inline constexpr uint32_t kFastPropertyBuiltinTextureBits = 0xC0000000u;

struct FastPropertyName
{
    int32_t index = -1;

    FastPropertyName() = default;
    /// Interns name at once.
    explicit FastPropertyName(const char* name) { Init(name); }

    /// Interns a NUL-terminated name, stores its id and returns it. The same
    /// string gives the same id for the life of the process (until
    /// CleanupFastPropertyNames). A null name gives -1.
    int32_t Init(const char* name);

    /// The name, valid until CleanupFastPropertyNames; "<noninit>" for -1 and
    /// for an ordinary id that was never handed out. Built-in ids answer the
    /// device's name without interning it.
    const char* GetName() const;

    bool IsValid() const { return index != -1; }
    /// True for ids whose value lives in the device's built-in tables.
    bool IsBuiltin() const { return index != -1 && (uint32_t(index) & kFastPropertyClassMask) != 0; }
    bool IsBuiltinVector() const { return (uint32_t(index) & kFastPropertyClassMask) == kFastPropertyBuiltinVectorBit; }
    bool IsBuiltinMatrix() const { return (uint32_t(index) & kFastPropertyClassMask) == kFastPropertyBuiltinMatrixBit; }
    bool IsBuiltinTexture() const
    {
        return index != -1 && (uint32_t(index) & kFastPropertyClassMask) == kFastPropertyBuiltinTextureBits;
    }
    /// The index into the device table of a built-in id.
    int BuiltinIndex() const { return int(uint32_t(index) & kFastPropertyIndexMask); }

    friend bool operator==(FastPropertyName a, FastPropertyName b) { return a.index == b.index; }
    friend bool operator!=(FastPropertyName a, FastPropertyName b) { return a.index != b.index; }
    friend bool operator<(FastPropertyName a, FastPropertyName b) { return a.index < b.index; }

    // --- Serialized form: a "FastPropertyName" node holding the string "name" ---
    static const char* GetTypeString() { return "FastPropertyName"; }
    static constexpr size_t kMinSerializedBytes = 4;  // the string's byte count
    static constexpr bool kHoldsNoReferences = true;
    /// Reading interns the stored name. An uninitialised name is stored as ""
    /// and reads back uninitialised.
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

/// The id of a name built from a dynamic string (what scripts call
/// PropertyToID).
FastPropertyName MakeFastPropertyName(const char* name);
inline int32_t PropertyToID(const char* name)
{
    return MakeFastPropertyName(name).index;
}

/// A 28-bit hash of a name: CRC-32 (reflected, polynomial 0x04C11DB7) of its
/// bytes without the terminator, AND 0x0FFFFFFF. The animation system
/// addresses material properties by it.
uint32_t GetPropertyNameHash(const char* name);
/// The id of an interned name with that hash, the last in name order when
/// several match; -1 when none does.
int32_t FindPropertyByNameHash(uint32_t hash);

/// Releases every interned name and the device's built-in name tables; the
/// next Init recreates them. The ordinary-id counter keeps counting, so an
/// id handed out before never means another name afterwards.
void CleanupFastPropertyNames();

/// How many ordinary ids were handed out so far (the counter).
int32_t GetFastPropertyNameCounter();

template <class TransferFunction>
void FastPropertyName::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::kIsRemapping)
    {
        return;  // holds no references
    }
    else
    {
        std::string name;
        if constexpr (!TransferFunction::kIsReading)
        {
            if (IsValid())
                name = GetName();
        }
        transfer.Transfer(name, "name");
        if constexpr (TransferFunction::kIsReading)
        {
            if (name.empty())
                index = -1;
            else
                Init(name.c_str());
        }
    }
}
