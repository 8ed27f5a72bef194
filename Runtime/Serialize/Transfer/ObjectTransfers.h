#pragma once
// The object model in field walks: object references (PPtr) as the
// Reference category, an object's name as a "string" field, the walks of the
// root classes, and GenerateTypeTree over an object's TransferTypeTree.
// Include only from files that implement field walks.
#include <string>

#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Serialize/Transfer/SerializeTraits.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"

class TypeTree;

template <class T>
struct SerializeTraits<PPtr<T>> : SerializeReferenceTraitsBase
{
    /// "PPtr<" + class name + ">", built once for the process.
    static const char* TypeName()
    {
        static const std::string name = std::string("PPtr<") + T::kClassName + ">";
        return name.c_str();
    }
    static int32_t GetInstanceId(const PPtr<T>& reference) { return reference.GetInstanceId(); }
    static void SetInstanceId(PPtr<T>& reference, int32_t id) { reference.SetInstanceId(id); }
};

/// A name read of fewer bytes than this needs no heap block beside the name's
/// own copy; a longer one is read through a std::string.
constexpr size_t kObjectNameBufferSize = 128;

/// An object's name (interned) as a "string" field; a read sets it with
/// Object::SetName, which keeps it under the object's own memory label.
template <class TransferFunction>
void TransferObjectName(Object& object, TransferFunction& transfer, const char* fieldName, uint32_t metaFlags)
{
    if constexpr (TransferFunction::kIsBuildingTypeTree)
        transfer.TransferString(fieldName, nullptr, metaFlags);  // the text lies outside the object
    else if constexpr (TransferFunction::kIsReading)
    {
        // Names are short: read them into a stack buffer, so that the only
        // copy made is the name's own.
        char buffer[kObjectNameBufferSize];
        std::string overflow;
        object.SetName(transfer.TransferStringToBuffer(buffer, sizeof(buffer), overflow));
    }
    else if constexpr (TransferFunction::kIsWriting)
    {
        std::string name = object.GetName();
        transfer.Transfer(name, fieldName, metaFlags);
    }
}

/// Object and EditorExtension serialize no fields.
template <class TransferFunction>
void TransferEditorExtension(EditorExtension&, TransferFunction&)
{
}

/// "m_Name" (meta flags 0x1), then Align.
template <class TransferFunction>
void TransferNamedObject(NamedObject& object, TransferFunction& transfer);

/// Enters the walks of the core's serializable classes (NamedObject and the
/// classes below the serialization library) into the class-transfer table,
/// so that their objects' transfer entry points run them. A static
/// initialiser of this library does it in every program that links the
/// library; calling it again only restores walks a test removed.
void RegisterCoreClassTransfers();

/// Resets tree and fills it from the object's TransferTypeTree: the root
/// "Base" of the object's class name, bounded by the class's instance size.
void GenerateTypeTree(Object& object, TypeTree& tree, uint32_t options);
