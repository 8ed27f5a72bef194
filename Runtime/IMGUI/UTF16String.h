#pragma once
// UTF16String: the text that is laid out or measured, as UTF-16 code units.
// It owns its buffer, or borrows one: the characters of a managed string, so
// that text coming from scripts is not copied for one GUI call. A borrowing
// string must not outlive the managed string it points into.
#include <cstdint>

typedef struct _MonoString MonoString;

struct UTF16String
{
    /// Null for an empty string; not terminated by a zero unit.
    uint16_t* text = nullptr;
    int length = 0;
    bool owns = false;

    UTF16String() = default;
    /// The UTF-8 text converted; a text with an invalid sequence gives an
    /// owning string of length 0, an empty text an empty string.
    explicit UTF16String(const char* utf8);
    UTF16String(const UTF16String& other);
    UTF16String& operator=(const UTF16String& other);
    ~UTF16String();

    /// Points at the managed string's characters (or becomes empty for null
    /// or an empty string), releasing what this string owned.
    void BorrowScriptingString(MonoString* managed);
    /// A new managed string of these units; null for an empty string.
    MonoString* GetScriptingString() const;

private:
    void Release();
    void CopyFrom(const UTF16String& other);
};
