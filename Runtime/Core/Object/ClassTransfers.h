#pragma once
// Field walks of classes whose code sits below the serialization library.
//
// The core's classes (NamedObject, GameObject, Component ...) cannot define
// their walks where they are declared: the walks are templates over the
// transfer kinds, which live in the serialization library, built on top of
// the core. The serialization library registers each such class's walk here
// at start-up, and Object's transfer entry points dispatch through this
// table: to the walk of the object's own class, or of its nearest base that
// has one. Classes in libraries above serialization override the entry
// points directly instead.
class Object;
class BinaryWriteTransfer;
class BinaryReadTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;

struct ClassTransferFunctions
{
    void (*write)(Object&, BinaryWriteTransfer&);
    void (*read)(Object&, BinaryReadTransfer&);
    void (*remap)(Object&, PPtrRemapTransfer&);
    void (*typeTree)(Object&, TypeTreeBuildTransfer&);
};

/// Registers (or, with null, removes) the walks of a class. The table must
/// outlive every transfer. Ids outside the class range are ignored.
void SetClassTransferFunctions(int classId, const ClassTransferFunctions* functions);
/// The walks of the class, or of its nearest registered base; null for none.
const ClassTransferFunctions* FindClassTransferFunctions(int classId);
