#pragma once
// NamedObject: the abstract base of every asset, an EditorExtension with a
// name. The name is an interned string, so assets named like one of the
// engine's common names share its text.
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Strings/InternedString.h"

class NamedObject : public EditorExtension
{
    VORNA_OBJECT_CLASS(NamedObject, 130)
public:
    explicit NamedObject(int memoryLabel) : EditorExtension(memoryLabel) {}

    const char* GetName() const override { return m_Name.c_str(); }
    /// Nothing when the text equals the current name; otherwise the name is
    /// set under the object's own memory label. Null counts as "".
    void SetName(const char* name) override;

    const InternedString& GetInternedName() const { return m_Name; }

private:
    InternedString m_Name;  // empty after construction
};
