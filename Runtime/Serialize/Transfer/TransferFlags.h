#pragma once
// Transfer options (one word per transfer, fixed when it is made) and the
// meta flags a field walk gives with each field.
#include <cstdint>

/// Bits of a transfer's options word. Other bits pass through untouched.
enum TransferOptions : uint32_t
{
    kTransferNoOptions = 0,
    /// References are stored as (m_FileID, m_PathID) of the file being read
    /// or written; without it, as the raw instance id and a 0.
    kReadWriteFromSerializedFile = 0x1,
    /// Type trees: nodes whose meta flags carry kMetaNotNumbered get no index.
    kTypeTreeSkipUnnumberedNodes = 0x20,
    /// A transform's walk leaves its hierarchy links ("m_Children",
    /// "m_Father") out, in every kind.
    kTransferSkipHierarchyLinks = 0x40,
    /// The data come from a serialized file.
    kSerializedFileData = 0x100,
    /// The caller copies the object as a whole (copies, clones, layout
    /// comparisons): a game object leaves its component list out.
    kPerformWholeObjectCopy = 0x4000,
    /// The object is read on the loading thread.
    kThreadedRead = 0x800000,
    /// The file is a built-in resource file.
    kBuiltinResourceFile = 0x1000000,
};

/// Meta-flag bits with a meaning in this subsystem; every other bit is
/// carried unchanged into type-tree nodes and the reference pass's flags.
enum TransferMetaFlags : uint32_t
{
    kMetaNone = 0,
    kMetaHideInEditor = 0x1,
    /// A reference the reference collector follows (an object's closure).
    kMetaStrongReference = 0x40,
    kMetaNotNumbered = 0x1000,
    /// Type trees only: the walk called Align right after this field.
    kMetaAlignBytes = 0x4000,
    /// Type trees only: some node below this one carries kMetaAlignBytes.
    kMetaAnyChildAligns = 0x8000,
    /// The value class walks put on the references that make up an
    /// object's closure.
    kMetaClosureReference = 0x10041,
};
