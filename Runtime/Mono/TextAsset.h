#pragma once
// TextAsset (class id 49): a text, or raw bytes, loaded from a serialized
// file. It is also the base of the script asset and of the shader, which keep
// their source in the same storage and override the set-text operation and
// the class name query.
#include <string>

#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/NamedObject.h"

class BinaryReadTransfer;
class BinaryWriteTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;

class TextAsset : public NamedObject
{
    VORNA_OBJECT_CLASS(TextAsset, 49)
public:
    explicit TextAsset(int memoryLabel) : NamedObject(memoryLabel) {}

    /// Nothing to derive from the loaded text; the classes built on this one
    /// call it from their own.
    void FinishLoad(int mode) override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Stores the text. Unless it is marked binary, text the managed runtime
    /// would refuse as UTF-8 keeps only its bytes up to 126, so that scripts
    /// can always read it as a string. Always true.
    virtual bool SetScript(const std::string& text, bool containsBinaryData);
    virtual bool SetScript(const std::string& text) { return SetScript(text, false); }
    /// The name of the class the text defines; empty for a plain text.
    virtual const std::string& GetScriptClassName() const;

    /// Stores the text without any test.
    void AssignScriptText(const std::string& text) { m_Script = text; }

    const std::string& GetScript() const { return m_Script; }
    const std::string& GetPathName() const { return m_PathName; }
    void SetPathName(const std::string& pathName) { m_PathName = pathName; }

private:
    std::string m_PathName;
    std::string m_Script;  // any byte values
};

/// The class binding of TextAsset, for RegisterAllClasses.
const ClassBinding& GetTextAssetClassBinding();
