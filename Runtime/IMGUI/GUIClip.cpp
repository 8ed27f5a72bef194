/*
 * Keeps a stack of nested clip rectangles for one GUI event and translates the pointer into the
 * coordinates of the innermost one. BeginOnGUI saves the absolute pointer, resets the matrices and
 * pushes the screen entry; balanced Push and Pop calls follow, and EndOnGUI puts the absolute
 * values back. Push, Pop and SetMatrix end in Apply, which works out the event's position afresh
 * from the saved pointer, so errors do not build up. Only on repaint does Apply also set the
 * device's viewport and matrices.
 */
#include "Runtime/IMGUI/GUIClip.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Bindings/InputEventRecord.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIStateMessages.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
constexpr int kEventScrollWheel = 6;
constexpr int kEventRepaint = 7;
constexpr float kScreenClipOrigin = -10000.0f;
constexpr float kScreenClipSize = 40000.0f;


/// The size drawing goes to: the active render texture's, else the screen's.
bool GetTargetSize(int& outWidth, int& outHeight)
{
    outWidth = outHeight = 0;
    if (const RenderTexture* active = RenderTexture::GetActive())
    {
        outWidth = active->GetWidth();
        outHeight = active->GetHeight();
    }
    else if (const ScreenManager* screen = GetScreenManager())
    {
        outWidth = screen->GetWidth();
        outHeight = screen->GetHeight();
    }
    // Apply divides by both sizes, so a zero in either counts as having no target.
    return outWidth > 0 && outHeight > 0;
}

/// The entry at the bottom of every behaviour's stack: the whole screen and
/// far around it.
const GUIClip& ScreenClip()
{
    static const GUIClip screen = [] {
        GUIClip clip;
        // Origin and scroll offset cancel out, so local coordinates here equal absolute ones: 300
        // - 10000 - (-10000) = 300.
        clip.physicalRect = Rectf(kScreenClipOrigin, kScreenClipOrigin, kScreenClipSize, kScreenClipSize);
        clip.rect = clip.physicalRect;
        clip.scrollOffset = Vector2f(-kScreenClipOrigin, -kScreenClipOrigin);
        return clip;
    }();
    return screen;
}

/// Halves go up.
int NearestInt(float value)
{
    // floor is needed because a plain cast truncates towards zero: -2.7 + 0.5 = -2.2 has to give
    // -3, and a cast would give -2.
    return int(std::floor(value + 0.5f));
}
}  // namespace

namespace
{
/// TransformGUIPoint, inlined into the clip's own per-event work.
[[gnu::always_inline]] inline Vector2f TransformPoint(const Matrix4x4f& m, Vector2f p)
{
    // The matrix is column-major, with the translation in m[12] and m[13]. z is taken as 0, so the
    // third column plays no part.
    const float x = m[0] * p.x + m[4] * p.y + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[13];
    const float w = m[3] * p.x + m[7] * p.y + m[15];
    if (w == 1.0f)
        return Vector2f(x, y);  // what the divide would give, without its latency
    // A point with w near zero has no finite image; the origin stands in for it and keeps
    // infinities out of the event.
    if (std::fabs(w) <= 1e-7f)
        return Vector2f(0.0f, 0.0f);
    return Vector2f(x / w, y / w);
}
}  // namespace

Vector2f TransformGUIPoint(const Matrix4x4f& m, Vector2f p)
{
    return TransformPoint(m, p);
}

GUIClipState::GUIClipState()
{
    m_Matrix.SetIdentity();
    m_InverseMatrix.SetIdentity();
}

void GUIClipState::BeginOnGUI(InputEventRecord& event)
{
    m_AbsoluteMousePosition = event.mousePosition;
    // Both ends of the movement are kept, because each has to go through the inverse matrix before
    // Apply can form a local delta.
    m_AbsoluteLastMousePosition = event.mousePosition - event.delta;
    if (!m_MatricesAreIdentity)
    {
        m_Matrix.SetIdentity();
        m_InverseMatrix.SetIdentity();
        m_MatricesAreIdentity = true;
    }
    m_Stack.clear();
    m_Stack.push_back(ScreenClip());
    Apply(event, m_Stack.back());
}

void GUIClipState::EndOnGUI(InputEventRecord& event)
{
    // Used and ignored events skip the balance messages. Entries still left over do not reach the
    // next event, as BeginOnGUI clears the stack.
    if (m_Stack.size() != 1 && event.type != kInputEventRecordIgnore && event.type != kInputEventRecordUsed)
    {
        if (m_Stack.empty())
        {
            LogError(kGUIClipPoppingMore);
            return;
        }
        LogError(kGUIClipPushingMore);
    }
    if (m_Stack.empty())
        return;
    m_Stack.pop_back();
    event.mousePosition = m_AbsoluteMousePosition;
    // This gives back the delta BeginOnGUI saw, the wheel's included, apart from float rounding.
    event.delta = m_AbsoluteMousePosition - m_AbsoluteLastMousePosition;
}

void GUIClipState::Push(InputEventRecord& event, const Rectf& rect, Vector2f scrollOffset, Vector2f renderOffset,
                        bool resetOffset)
{
    if (m_Stack.empty())
    {
        LogError(kGUIClipPushEmptyStack);
        return;
    }
    const GUIClip& parent = m_Stack.back();
    const Rectf& p = parent.physicalRect;
    // rect is in the parent's local coordinates; adding the parent's origin and scroll offset
    // takes it to the physical space all entries share, which lies before the GUI matrix.
    float x0 = rect.x + p.x + parent.scrollOffset.x;
    float y0 = rect.y + p.y + parent.scrollOffset.y;
    float x1 = rect.x + rect.width + p.x + parent.scrollOffset.x;
    float y1 = rect.y + rect.height + p.y + parent.scrollOffset.y;
    // What is cut off on the left and top moves into the scroll offset, so
    // that local coordinates still line up with the unclipped rectangle.
    if (x0 < p.x)
    {
        // With the parent at 100 and a child of width 100 starting at 70, the offset drops by 30
        // and x0 becomes 100. A pointer at 100 is then local 100 + 30 - 100 = 30, as it would be
        // unclipped.
        scrollOffset.x += x0 - p.x;
        x0 = p.x;
    }
    if (y0 < p.y)
    {
        scrollOffset.y += y0 - p.y;
        y0 = p.y;
    }
    x1 = std::min(x1, p.x + p.width);
    y1 = std::min(y1, p.y + p.height);

    GUIClip entry;
    // A child wholly outside its parent gets size zero here instead of a negative one.
    entry.physicalRect = Rectf(x0, y0, std::max(x0, x1) - x0, std::max(y0, y1) - y0);
    entry.rect = rect;
    entry.scrollOffset = scrollOffset;
    entry.globalScrollOffset = parent.globalScrollOffset + scrollOffset;
    // With resetOffset, the subtraction in Apply cancels the physical position and leaves minus
    // the scroll and render offsets; otherwise the offset adds to the parent's.
    entry.renderOffset = resetOffset ? Vector2f(x0 + scrollOffset.x + renderOffset.x, y0 + scrollOffset.y + renderOffset.y)
                                     : parent.renderOffset + renderOffset;
    // parent and p point into the stack, and this call may reallocate it, so neither may be used
    // from here on.
    m_Stack.push_back(entry);
    Apply(event, m_Stack.back());
}

void GUIClipState::Pop(InputEventRecord& event)
{
    if (m_Stack.size() <= 1)
    {
        LogError(kGUIClipInvalidPop);
        return;
    }
    m_Stack.pop_back();
    Apply(event, m_Stack.back());
}

Vector2f GUIClipState::Clip(Vector2f absolute) const
{
    if (m_Stack.empty())
        return Vector2f(0.0f, 0.0f);
    const GUIClip& top = m_Stack.back();
    const Vector2f p = TransformPoint(m_InverseMatrix, absolute);
    return Vector2f(p.x - top.scrollOffset.x - top.physicalRect.x, p.y - top.scrollOffset.y - top.physicalRect.y);
}

Vector2f GUIClipState::Unclip(Vector2f local) const
{
    if (m_Stack.empty())
        return Vector2f(0.0f, 0.0f);
    // The offsets come off before the matrix, as Clip takes them off after
    // its inverse: the two invert each other under any GUI matrix.
    const GUIClip& top = m_Stack.back();
    return TransformPoint(m_Matrix, Vector2f(local.x + top.scrollOffset.x + top.physicalRect.x,
                                                local.y + top.scrollOffset.y + top.physicalRect.y));
}

void GUIClipState::SetMatrix(InputEventRecord& event, const Matrix4x4f& matrix)
{
    Matrix4x4f inverse;
    // The inverse goes to a local first, so a matrix that cannot be inverted leaves the current
    // pair in place and matching.
    if (!InvertMatrix4x4Full(matrix, inverse))
    {
        LogError(kGUIInvalidMatrix);
        return;
    }
    m_Matrix = matrix;
    m_InverseMatrix = inverse;
    m_MatricesAreIdentity = false;
    if (!m_Stack.empty())
        Apply(event, m_Stack.back());
}

void GUIClipState::Apply(InputEventRecord& event, const GUIClip& entry)
{
    if (!m_Stack.empty())
    {
        // The pointer through the inverse matrix, once: Clip's first step.
        const GUIClip& top = m_Stack.back();
        const Vector2f pointer = TransformPoint(m_InverseMatrix, m_AbsoluteMousePosition);
        event.mousePosition = Vector2f(pointer.x - top.scrollOffset.x - top.physicalRect.x,
                                       pointer.y - top.scrollOffset.y - top.physicalRect.y);
        // The test uses the pointer after the inverse matrix, since physical rectangles are not
        // transformed by the GUI matrix.
        m_PointerInside = top.physicalRect.Contains(pointer.x, pointer.y) ? -1 : 0;
        // A scroll's delta is the wheel's, not a movement.
        if (event.type != kEventScrollWheel)
        {
            const Vector2f last = TransformPoint(m_InverseMatrix, m_AbsoluteLastMousePosition);
            event.delta = event.mousePosition - Vector2f(last.x - top.scrollOffset.x - top.physicalRect.x,
                                                         last.y - top.scrollOffset.y - top.physicalRect.y);
        }
    }
    // The visible part in local coordinates: a child with 30 cut off on the left has scroll offset
    // -30, so its visible area starts at x = 30.
    m_VisibleRect = Rectf(-entry.scrollOffset.x, -entry.scrollOffset.y, entry.physicalRect.width,
                          entry.physicalRect.height);
    if (event.type != kEventRepaint)
        return;

    GfxDevice* device = GetGfxDevice();
    int targetWidth = 0;
    int targetHeight = 0;
    if (device && GetTargetSize(targetWidth, targetHeight))
    {
        const float ix = float(NearestInt(entry.physicalRect.x - entry.renderOffset.x));
        const float iy = float(NearestInt(entry.physicalRect.y - entry.renderOffset.y));
        const float w = float(int(std::max(0.0f, entry.physicalRect.width) + 0.5f));
        const float h = float(int(std::max(0.0f, entry.physicalRect.height) + 0.5f));
        const Vector3f scale(w / float(targetWidth), h / float(targetHeight), 1.0f);
        const Vector2f t = TransformPoint(m_Matrix, Vector2f(ix, iy));
        Matrix4x4f k;
        k.SetTranslate(Vector3f(t.x * scale.x, t.y * scale.y, 0.0f));
        k.Scale(scale);
        device->SetViewport(0, 0, targetWidth, targetHeight);
        const Vector2f o = TransformPoint(m_Matrix, Vector2f(-entry.scrollOffset.x, -entry.scrollOffset.y));
        const Matrix4x4f p = k * m_Matrix;
        const float left = o.x * scale.x;
        const float right = left + std::floor(entry.physicalRect.width + 0.5f);
        const float top = o.y * scale.y;
        const float bottom = top + std::floor(entry.physicalRect.height + 0.5f);
        Matrix4x4f ortho;
        ortho.SetOrtho(left, right, bottom, top, -1.0f, 100.0f);
        ApplyHalfTexelOffset(*device, false, ortho);
        device->SetProjectionMatrix(ortho * p);
        Matrix4x4f identity;
        // The clip's whole transform already sits in the projection, so the view has to be
        // identity.
        device->SetViewMatrix(identity.SetIdentity());
    }
    SetGUIClipRect(m_VisibleRect);
}
