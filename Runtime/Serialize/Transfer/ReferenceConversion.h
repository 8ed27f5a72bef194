#pragma once
// The on-disk form of an object reference and the converter between it and
// run-time instance ids, used by the binary transfers with option
// kReadWriteFromSerializedFile.
#include <cstdint>

/// A reference as stored in a serialized file: m_FileID is 0 for the file
/// itself, else 1 + an index into its external references; m_PathID is the
/// object's local id in that file.
struct SerializedReference
{
    int32_t fileId = 0;
    int32_t pathId = 0;
    bool operator==(const SerializedReference&) const = default;
};

/// Maps instance ids to the identifiers of the file being read or written
/// and back. The persistent manager supplies the engine's; tests supply
/// their own.
class PersistentReferenceConverter
{
public:
    virtual ~PersistentReferenceConverter() = default;
    /// (0, 0) for an id the file cannot name.
    virtual SerializedReference InstanceIdToSerialized(int32_t instanceId) = 0;
    /// 0 for an identifier that names no object.
    virtual int32_t SerializedToInstanceId(SerializedReference reference) = 0;
};
