#include "Runtime/Mono/TextAsset.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
/// The runtime's own judgement of the text: mono_string_new answers null for
/// bytes that are not UTF-8 (the wrapper form aborts on them instead). The
/// trial string is garbage at once. Without a domain nothing can judge it,
/// and the text is kept.
bool RuntimeAcceptsText(const std::string& text)
{
    MonoDomain* domain = mono_domain_get();
    if (!domain)
        return true;
    return mono_string_new(domain, text.c_str()) != nullptr;
}
}  // namespace

void TextAsset::FinishLoad(int)
{
}

template <class TransferFunction>
void TextAsset::Transfer(TransferFunction& transfer)
{
    TransferNamedObject(*this, transfer);
    if constexpr (TransferFunction::kIsRemapping)
        return;  // a text holds no references
    else
    {
        transfer.Transfer(m_Script, "m_Script", kMetaHideInEditor);
        transfer.Align();
        transfer.Transfer(m_PathName, "m_PathName", kMetaHideInEditor);
        transfer.Align();
    }
}

VORNA_INSTANTIATE_TRANSFER(TextAsset);

void TextAsset::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void TextAsset::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void TextAsset::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void TextAsset::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

bool TextAsset::SetScript(const std::string& text, bool containsBinaryData)
{
    m_Script = text;
    if (containsBinaryData || RuntimeAcceptsText(m_Script))
        return true;
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 126)
            kept.push_back(c);
    m_Script = std::move(kept);
    return true;
}

const std::string& TextAsset::GetScriptClassName() const
{
    static const std::string* const empty = new std::string();
    return *empty;
}

namespace
{
constexpr ClassBinding kTextAssetBinding = BindClass<TextAsset>();
}

const ClassBinding& GetTextAssetClassBinding()
{
    return kTextAssetBinding;
}
