#pragma once
// What the bindings of GUIStyle, GUIStyleState and RectOffset need of the
// style records, which live in the GUI library above the bindings: it
// installs an implementation at start-up. The handlers reach each record's
// members through the typed addresses below; without an implementation a
// managed style, state or offset gets no record (its handlers then raise
// the empty NullReferenceException).
#include <cstdint>
#include <string>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

enum class GUIScriptRecord
{
    Style,
    State,
    Offset,
};

/// The members of one style that the bindings read and write.
struct GUIStyleFields
{
    int32_t* imagePosition;
    int32_t* alignment;
    int32_t* fontStyle;
    bool* wordWrap;
    bool* stretchWidth;
    bool* stretchHeight;
    float* fixedWidth;
    float* fixedHeight;
    Vector2f* contentOffset;
    Vector2f* clipOffset;
    int32_t* fontInstanceId;
};

struct GUIStyleStateFields
{
    int32_t* backgroundInstanceId;
    ColorRGBAf* textColor;
};

struct RectOffsetFields
{
    int32_t* left;
    int32_t* right;
    int32_t* top;
    int32_t* bottom;
};

class GUIStyleScriptServices
{
public:
    virtual ~GUIStyleScriptServices() = default;

    /// A record with its defaults; freed with DeleteRecord.
    virtual void* NewRecord(GUIScriptRecord kind) = 0;
    virtual void DeleteRecord(GUIScriptRecord kind, void* record) = 0;

    virtual std::string& Name(void* style) = 0;
    /// State 0 (normal) to 7 (on-focused), offset 0 (border) to 3 (overflow),
    /// inside the style; the caller keeps the index in range.
    virtual void* StateAddress(void* style, int index) = 0;
    virtual void* OffsetAddress(void* style, int index) = 0;
    virtual GUIStyleFields Fields(void* style) = 0;
    virtual GUIStyleStateFields StateFields(void* state) = 0;
    virtual RectOffsetFields OffsetFields(void* offset) = 0;
};

/// Not owned; null removes it. Main thread, at start-up and shutdown.
void InstallGUIStyleScriptServices(GUIStyleScriptServices* services);
GUIStyleScriptServices* GetGUIStyleScriptServices();
