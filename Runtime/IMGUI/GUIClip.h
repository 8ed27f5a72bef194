#pragma once
// The GUI's clip stack and matrix. Every group and scroll view of the
// immediate-mode GUI pushes a rectangle; the top entry decides which part of
// the screen may be drawn into, maps the pointer into the entry's local
// coordinates, and, during a repaint, sets the device's viewport and
// projection for drawing into it.
//
// Each operation is given the event it works on: pushing and popping
// rewrite the event's pointer position and movement into the new top
// entry's coordinates, and the end of a behaviour's GUI puts them back.
//
// Main thread only.
#include <cstddef>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

struct InputEventRecord;

/// One entry of the clip stack; rectangles are (x, y, width, height) with y
/// growing downwards.
struct GUIClip
{
    Rectf physicalRect;          // screen pixels before the GUI matrix, clipped to the parent
    Rectf rect;                  // as the caller passed it
    Vector2f scrollOffset;       // adjusted by what clipping cut off on the left and top
    Vector2f globalScrollOffset; // the parents' scroll offsets plus this one
    Vector2f renderOffset;
};

class GUIClipState
{
public:
    /// Identity matrix, empty stack, pointer inside.
    GUIClipState();

    /// The start of one behaviour's GUI: the pointer as the event has it,
    /// identity matrix, and the screen entry alone on the stack.
    void BeginOnGUI(InputEventRecord& event);
    /// The end of one behaviour's GUI: reports an unbalanced stack, removes
    /// the top entry and gives the event back its absolute pointer.
    void EndOnGUI(InputEventRecord& event);
    /// Pushes rect (in the top entry's coordinates), clipped to the top
    /// entry. resetOffset makes the render offset start at this entry.
    void Push(InputEventRecord& event, const Rectf& rect, Vector2f scrollOffset, Vector2f renderOffset,
              bool resetOffset);
    /// Removes the top entry; the last one stays, with an error.
    void Pop(InputEventRecord& event);
    /// Makes the entry the one the event and the device see.
    void Apply(InputEventRecord& event, const GUIClip& entry);
    /// An invertible matrix becomes the GUI matrix (and the top entry is
    /// applied again); any other is refused with an error.
    void SetMatrix(InputEventRecord& event, const Matrix4x4f& matrix);
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    const Matrix4x4f& GetInverseMatrix() const { return m_InverseMatrix; }
    /// An absolute point in the top entry's coordinates; (0, 0) on an empty
    /// stack.
    Vector2f Clip(Vector2f absolute) const;
    /// A point of the top entry's coordinates made absolute, the inverse of
    /// Clip; (0, 0) on an empty stack.
    Vector2f Unclip(Vector2f local) const;
    /// Empties the stack without a word (after a script exception).
    void Clear() { m_Stack.clear(); }

    size_t GetCount() const { return m_Stack.size(); }
    /// Null on an empty stack.
    const GUIClip* GetTop() const { return m_Stack.empty() ? nullptr : &m_Stack.back(); }
    /// The part of the top entry that can be seen, in its own coordinates.
    const Rectf& GetVisibleRect() const { return m_VisibleRect; }
    /// -1 while the pointer lies inside the top entry, else 0.
    int GetPointerInside() const { return m_PointerInside; }
    bool IsPointerInside() const { return m_PointerInside != 0; }
    Vector2f GetAbsoluteMousePosition() const { return m_AbsoluteMousePosition; }

private:
    std::vector<GUIClip> m_Stack;
    Matrix4x4f m_Matrix;
    Matrix4x4f m_InverseMatrix;
    Vector2f m_AbsoluteMousePosition;
    Vector2f m_AbsoluteLastMousePosition;  // before the event's movement
    Rectf m_VisibleRect;
    int m_PointerInside = -1;
    bool m_MatricesAreIdentity = true;  // no SetMatrix since the last reset to identity
};

/// The matrix applied to (x, y, 0, 1) with the perspective divide; (0, 0)
/// when the divisor is within 1e-7 of zero.
Vector2f TransformGUIPoint(const Matrix4x4f& matrix, Vector2f point);
