#pragma once
// PreloadData (class id 150): the assets a level needs, listed at build
// time. It is the object with local id 1 of the level's shared-assets file;
// the level operation loads everything it lists before the level's objects.
#include <vector>

#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"

class BinaryReadTransfer;
class BinaryWriteTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;

class PreloadData : public NamedObject
{
    VORNA_OBJECT_CLASS(PreloadData, 150)
public:
    /// The local id of the list in a shared-assets file.
    static constexpr int kLocalIdInSharedAssets = 1;

    explicit PreloadData(int memoryLabel) : NamedObject(memoryLabel) {}

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    std::vector<PPtr<Object>>& GetAssets() { return m_Assets; }
    const std::vector<PPtr<Object>>& GetAssets() const { return m_Assets; }

private:
    std::vector<PPtr<Object>> m_Assets;
};

/// The class binding of PreloadData, for RegisterAllClasses.
const ClassBinding& GetPreloadDataClassBinding();
