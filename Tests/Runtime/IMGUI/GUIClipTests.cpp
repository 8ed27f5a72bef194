// The clip stack: the screen entry, clipping of pushed rectangles and their
// scroll offsets, the mapping of points under the GUI matrix, the errors of
// unbalanced use, and the device set-up of a repaint (against GLM).
#include <gtest/gtest.h>

#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "Runtime/Camera/CameraServices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIClip.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/Player/ScreenManager.h"
#include "Tests/Support/LogCapture.h"

namespace
{
InputEventRecord MouseAt(float x, float y, int32_t type = 0, Vector2f delta = Vector2f(0, 0))
{
    InputEventRecord event;
    event.type = type;
    event.mousePosition = Vector2f(x, y);
    event.delta = delta;
    return event;
}

// Scales first and then moves, so x becomes sx * x + tx. With sx = 2 and tx = 30, the point 70
// lands on 170.
Matrix4x4f ScaleTranslate(float sx, float sy, float tx, float ty)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(tx, ty, 0));
    m.Scale(Vector3f(sx, sy, 1));
    return m;
}

// The mapped points go through a matrix inverse and coordinates in the hundreds, so they are
// compared with a tolerance and not exactly.
void ExpectNear(Vector2f actual, Vector2f expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
}

TEST(GUIClip, BeginOnGUIPushesTheScreenEntry)
{
    LogCapture quiet;
    GUIClipState clip;
    InputEventRecord early = MouseAt(0, 0);
    clip.Push(early, Rectf(0, 0, 1, 1), Vector2f(), Vector2f(), false);  // refused: nothing to push onto
    InputEventRecord event = MouseAt(30, 40, 0, Vector2f(3, 4));
    clip.BeginOnGUI(event);
    ASSERT_EQ(clip.GetCount(), 1u);
    const GUIClip& screen = *clip.GetTop();
    // The entry reaches from -10000 to 30000 on both axes, so ordinary screen points fall inside
    // it and pushed rectangles are not cut at the screen's edge.
    EXPECT_EQ(screen.physicalRect, Rectf(-10000, -10000, 40000, 40000));
    EXPECT_EQ(screen.rect, Rectf(-10000, -10000, 40000, 40000));
    // Cancels the entry's origin. A local point is the absolute one minus origin and scroll, here
    // 30 + 10000 - 10000 = 30, so local and screen coordinates agree.
    EXPECT_EQ(screen.scrollOffset, Vector2f(10000, 10000));
    // The 10000 is left out of the running sum, so entries pushed later count only the scroll
    // their callers asked for.
    EXPECT_EQ(screen.globalScrollOffset, Vector2f(0, 0));
    EXPECT_EQ(screen.renderOffset, Vector2f(0, 0));
    // Screen coordinates are the screen entry's own.
    EXPECT_EQ(event.mousePosition, Vector2f(30, 40));
    EXPECT_EQ(event.delta, Vector2f(3, 4));
    EXPECT_TRUE(clip.IsPointerInside());
    EXPECT_EQ(clip.GetVisibleRect(), Rectf(-10000, -10000, 40000, 40000));
}

TEST(GUIClip, PushedRectanglesAreClippedToTheirParent)
{
    struct Case
    {
        const char* name;
        Rectf rect;
        Vector2f scroll;
        // The rectangle in unscaled screen space after the cut. Its size stops at 0 when nothing
        // is left, as in the last two cases, and its origin then stays beyond the parent.
        Rectf physical;
        // Whatever is cut off at the left or top is taken from the scroll. In the scrolled case
        // the rectangle starts at 100 - 40 = 60, 40 above the parent, so y goes from 3 to 3 - 40 =
        // -37. Cuts at the right or bottom change only the size.
        Vector2f scrollAfter;
    };
    // Inside a parent at (100, 100) of 200 by 200 on screen.
    const Case cases[] = {
        {"inside", Rectf(10, 20, 50, 60), Vector2f(0, 0), Rectf(110, 120, 50, 60), Vector2f(0, 0)},
        {"left of the parent", Rectf(-30, 10, 50, 50), Vector2f(0, 0), Rectf(100, 110, 20, 50), Vector2f(-30, 0)},
        {"above the parent, scrolled", Rectf(5, -40, 20, 60), Vector2f(-2, 3), Rectf(105, 100, 20, 20), Vector2f(-2, -37)},
        {"past the right and bottom", Rectf(180, 190, 50, 50), Vector2f(0, 0), Rectf(280, 290, 20, 10), Vector2f(0, 0)},
        {"wholly to the right", Rectf(500, 0, 50, 50), Vector2f(0, 0), Rectf(600, 100, 0, 50), Vector2f(0, 0)},
        {"wholly below", Rectf(0, 300, 50, 50), Vector2f(0, 0), Rectf(100, 400, 50, 0), Vector2f(0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GUIClipState clip;
        InputEventRecord event = MouseAt(150, 150);
        clip.BeginOnGUI(event);
        clip.Push(event, Rectf(100, 100, 200, 200), Vector2f(0, 0), Vector2f(0, 0), false);
        clip.Push(event, c.rect, c.scroll, Vector2f(0, 0), false);
        const GUIClip& top = *clip.GetTop();
        EXPECT_EQ(top.physicalRect, c.physical);
        // The entry also keeps the rectangle as the caller passed it, relative to the parent and
        // uncut.
        EXPECT_EQ(top.rect, c.rect);
        EXPECT_EQ(top.scrollOffset, c.scrollAfter);
        // The parent and the screen entry add nothing to the sum here, so it equals the entry's
        // own scroll.
        EXPECT_EQ(top.globalScrollOffset, c.scrollAfter);
        // Local coordinates line up with the unclipped rectangle: a point
        // is measured from where the rectangle would start on screen.
        const Vector2f origin(100 + c.rect.x + c.scroll.x, 100 + c.rect.y + c.scroll.y);
        // For "left of the parent" the origin is 100 - 30 = 70, so x is 150 - 70 = 80. The entry
        // gives the same by its own numbers: 150 - 100 + 30.
        ExpectNear(clip.Clip(Vector2f(150, 150)), Vector2f(150 - origin.x, 150 - origin.y), "clip");
        // Push also rewrites the event, so code that runs inside the clip reads a local pointer
        // without calling Clip() itself.
        ExpectNear(event.mousePosition, Vector2f(150 - origin.x, 150 - origin.y), "event");
        // The visible part in local coordinates. For "left of the parent" it starts at x = 30,
        // because the first 30 units of the content are cut away.
        EXPECT_EQ(clip.GetVisibleRect(), Rectf(-c.scrollAfter.x, -c.scrollAfter.y, c.physical.width, c.physical.height));
    }
}

TEST(GUIClip, RenderOffsetsAddUpUnlessReset)
{
    GUIClipState clip;
    InputEventRecord event = MouseAt(0, 0);
    clip.BeginOnGUI(event);
    clip.Push(event, Rectf(10, 20, 100, 100), Vector2f(1, 2), Vector2f(3, 4), false);
    EXPECT_EQ(clip.GetTop()->renderOffset, Vector2f(3, 4));
    clip.Push(event, Rectf(5, 5, 10, 10), Vector2f(0, 0), Vector2f(1, 1), false);
    // Without the reset flag the parent's offset is added: 3 + 1 and 4 + 1.
    EXPECT_EQ(clip.GetTop()->renderOffset, Vector2f(4, 5));
    // The scroll of the first entry carries on into its child, whose own scroll is zero.
    EXPECT_EQ(clip.GetTop()->globalScrollOffset, Vector2f(1, 2));
    // Reset: the entry's origin plus scroll plus its own offset.
    clip.Push(event, Rectf(2, 2, 4, 4), Vector2f(0.5f, 0), Vector2f(1, 1), true);
    const GUIClip& top = *clip.GetTop();
    // A child is placed from its parent's origin plus the parent's scroll. That is why the 1 is in
    // the sum: 10 + 1 + 5 + 2 = 18.
    EXPECT_EQ(top.physicalRect.x, 10 + 1 + 5 + 2);
    // With the reset flag the inherited (4, 5) is dropped. The result is 18 + 0.5 + 1 = 19.5
    // across and 29 + 0 + 1 = 30 down.
    EXPECT_EQ(top.renderOffset, Vector2f(top.physicalRect.x + 0.5f + 1, top.physicalRect.y + 0 + 1));
}

TEST(GUIClip, ClipAndUnclipInvertEachOtherUnderAScaledMatrix)
{
    GUIClipState clip;
    InputEventRecord event = MouseAt(0, 0);
    clip.BeginOnGUI(event);
    // Set before the pushes, so both entries are made with the matrix in force. The axes have
    // different scales, so a mix-up of x and y would show.
    clip.SetMatrix(event, ScaleTranslate(2.0f, 0.5f, 30.0f, -12.0f));
    clip.Push(event, Rectf(40, 50, 300, 300), Vector2f(-7, 3), Vector2f(), false);
    clip.Push(event, Rectf(-20, 10, 100, 80), Vector2f(4, 0), Vector2f(), false);
    // Some of these points lie well outside the clip. The mapping does not clamp, and without that
    // the round trip would fail for them.
    for (Vector2f p : {Vector2f(0, 0), Vector2f(123.5f, -40), Vector2f(-300, 900)})
    {
        ExpectNear(clip.Unclip(clip.Clip(p)), p, "absolute");
        ExpectNear(clip.Clip(clip.Unclip(p)), p, "local");
    }
    // The local point, worked out without the stack.
    const Vector2f p(170, 90);
    // The matrix is undone first, giving (70, 204). The inner rectangle's content starts at 40 - 7
    // - 20 + 4 = 17 and 50 + 3 + 10 = 63, so the local point is (53, 141).
    const Vector2f unscaled((170 - 30) / 2.0f, (90 + 12) / 0.5f);
    const GUIClip& top = *clip.GetTop();
    ExpectNear(clip.Clip(p),
               Vector2f(unscaled.x - top.physicalRect.x - top.scrollOffset.x,
                        unscaled.y - top.physicalRect.y - top.scrollOffset.y),
               "by hand");

    // With no entry there is nothing to map by, and both directions answer zero rather than return
    // the point unchanged.
    GUIClipState empty;
    EXPECT_EQ(empty.Clip(Vector2f(5, 5)), Vector2f(0, 0));
    EXPECT_EQ(empty.Unclip(Vector2f(5, 5)), Vector2f(0, 0));
}

TEST(GUIClip, ApplyMapsThePointerAndItsMovement)
{
    GUIClipState clip;
    // Moved from (95, 90) to (110, 130).
    InputEventRecord event = MouseAt(110, 130, kGUIMouseDrag, Vector2f(15, 40));
    clip.BeginOnGUI(event);
    clip.SetMatrix(event, ScaleTranslate(2, 2, 0, 0));
    clip.Push(event, Rectf(50, 60, 10, 10), Vector2f(), Vector2f(), false);
    // 110 / 2 - 50 = 5 and 130 / 2 - 60 = 5: the matrix is undone before the clip's origin is
    // subtracted.
    ExpectNear(event.mousePosition, Vector2f(110 / 2.0f - 50, 130 / 2.0f - 60), "position");
    // Movement is a difference of two positions, so the clip's origin drops out and only the scale
    // remains: 7.5 and 20.
    ExpectNear(event.delta, Vector2f(15 / 2.0f, 40 / 2.0f), "delta");
    EXPECT_TRUE(clip.IsPointerInside());  // (55, 65) is in (50, 60, 10, 10)
    // The end gives the event its absolute pointer back.
    clip.Pop(event);
    clip.EndOnGUI(event);
    // The values are the ones the event came in with, not the local ones run back through the
    // scale.
    EXPECT_EQ(event.mousePosition, Vector2f(110, 130));
    EXPECT_EQ(event.delta, Vector2f(15, 40));
    EXPECT_EQ(clip.GetCount(), 0u);

    // A scroll keeps its wheel delta.
    InputEventRecord scroll = MouseAt(110, 130, kGUIScrollWheel, Vector2f(0, 3));
    clip.BeginOnGUI(scroll);
    clip.Push(scroll, Rectf(50, 60, 10, 10), Vector2f(), Vector2f(), false);
    EXPECT_EQ(scroll.delta, Vector2f(0, 3));
    // BeginOnGUI went back to the identity matrix, so the pointer is measured at (110, 130),
    // outside the rectangle. Under the old scale of 2 it would have been at (55, 65), inside.
    EXPECT_FALSE(clip.IsPointerInside());  // the matrix went with the begin

    // The pointer test: left and top edges in, right and bottom out.
    for (auto [x, inside] : {std::pair{50.0f, true}, std::pair{59.99f, true}, std::pair{60.0f, false}})
    {
        // y lies exactly on the top edge in each round, so the two rounds that report true also
        // prove that edge to be inside.
        InputEventRecord edge = MouseAt(x, 60);
        clip.BeginOnGUI(edge);
        clip.Push(edge, Rectf(50, 60, 10, 10), Vector2f(), Vector2f(), false);
        EXPECT_EQ(clip.IsPointerInside(), inside) << x;
    }

}

TEST(GUIClip, UnbalancedUseIsReportedWithTheEnginesTexts)
{
    LogCapture log;
    GUIClipState clip;
    InputEventRecord event = MouseAt(1, 1);
    clip.Push(event, Rectf(0, 0, 5, 5), Vector2f(), Vector2f(), false);
    EXPECT_EQ(clip.GetCount(), 0u);
    EXPECT_EQ(log.Count("GUIClip pushing empty stack not allowed."), 1);

    clip.BeginOnGUI(event);
    // Only the screen entry is left at this point. Pop refuses to remove it, since EndOnGUI is the
    // call that takes it off.
    clip.Pop(event);
    EXPECT_EQ(clip.GetCount(), 1u) << "the last entry stays";
    EXPECT_EQ(log.Count("Invalid GUIClip stack popping"), 1);

    clip.Push(event, Rectf(0, 0, 5, 5), Vector2f(), Vector2f(), false);
    clip.Push(event, Rectf(0, 0, 5, 5), Vector2f(), Vector2f(), false);
    // Three entries are on the stack: the screen and the two pushed ones. EndOnGUI expects only
    // the screen, reports the surplus and removes a single entry.
    clip.EndOnGUI(event);
    EXPECT_EQ(log.Count("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced)"), 1);
    EXPECT_EQ(clip.GetCount(), 2u) << "only the top entry goes";

    clip.Clear();
    // The opposite case: the stack is already empty when the end comes, which has a message of its
    // own.
    clip.EndOnGUI(event);
    EXPECT_EQ(log.Count("GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced)"), 1);

    // Ignored and used events say nothing.
    for (int32_t type : {kGUIIgnore, kGUIUsed})
    {
        InputEventRecord quiet = MouseAt(1, 1, type);
        // The calls repeat the mistakes from above: an end on an empty stack here, and one with a
        // rectangle still pushed further down. For these two event types neither is reported.
        clip.EndOnGUI(quiet);
        clip.BeginOnGUI(quiet);
        clip.Push(quiet, Rectf(0, 0, 5, 5), Vector2f(), Vector2f(), false);
        clip.EndOnGUI(quiet);
        // Whatever the unbalanced calls left is dropped, so the second event type starts from an
        // empty stack as the first did.
        clip.Clear();
    }
    for (const LogCapture::Entry& entry : log.Entries())
        EXPECT_EQ(entry.type, LogType_Error);
    // One entry for each of the four texts counted above, so the loop over ignored and used events
    // added none.
    EXPECT_EQ(log.Entries().size(), 4u);
}

TEST(GUIClip, AMatrixWithoutInverseIsRefused)
{
    LogCapture log;
    GUIClipState clip;
    InputEventRecord event = MouseAt(20, 20);
    clip.BeginOnGUI(event);
    const Matrix4x4f good = ScaleTranslate(2, 2, 0, 0);
    clip.SetMatrix(event, good);
    Matrix4x4f flat;
    // A zero on the Z axis makes the determinant 0 although x and y would still map. The whole
    // matrix has to be invertible, since the pointer is mapped by its inverse.
    flat.SetScale(Vector3f(1, 1, 0));
    clip.SetMatrix(event, flat);
    EXPECT_EQ(log.Count("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you "
                        "scale by 0 on Z-axis?"),
              1);
    // Compared exactly, as the refused call must leave the previous matrix untouched.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(clip.GetMatrix()[i], good[i]) << i;
    EXPECT_EQ(event.mousePosition, Vector2f(10, 10)) << "the good matrix still maps the pointer";
}

// --- The repaint's device set-up ---

class FixedScreen final : public ScreenManager
{
public:
    // Width and height differ, so swapped axes in the viewport or the projection would be noticed.
    int GetWidth() const override { return 640; }
    int GetHeight() const override { return 480; }
};

// Puts a recording device over a null one, so nothing is drawn and the state a repaint sets can be
// read back. The screen manager supplies the size the viewport and projection are built from.
class GUIClipRepaint : public testing::Test
{
protected:
    void SetUp() override
    {
        auto recording = std::make_unique<RecordingGfxDevice>(std::make_unique<GfxDeviceNull>());
        // The pointer is taken before ownership moves to SetGfxDevice. It does not own the device
        // and is valid until TearDown replaces it.
        m_Device = recording.get();
        SetGfxDevice(std::move(recording));
        // The factory has to be in place before InitScreenManager, which creates the manager
        // through it.
        SetScreenManagerFactory([]() -> std::unique_ptr<ScreenManager> { return std::make_unique<FixedScreen>(); });
        InitScreenManager();
    }
    void TearDown() override
    {
        // The GUI drawing resources are let go first, while the device is still installed. The
        // device is removed last.
        ForgetGUIDrawingResources();
        ReleaseScreenManager();
        SetScreenManagerFactory(nullptr);
        SetGfxDevice(nullptr);
    }
    RecordingGfxDevice* m_Device = nullptr;
};

// Maps a point in the z = 0 plane and divides by w. For the scale-and-move matrices used here w is
// 1, so the division changes nothing.
glm::vec2 Divide(const glm::mat4& m, float x, float y)
{
    const glm::vec4 v = m * glm::vec4(x, y, 0, 1);
    return glm::vec2(v.x / v.w, v.y / v.w);
}

TEST_F(GUIClipRepaint, ViewportProjectionAndClipRect)
{
    struct Case
    {
        const char* name;
        Matrix4x4f matrix;
        glm::mat4 glmMatrix;
        Rectf rect;
        Vector2f scroll;
        Vector2f renderOffset;
    };
    const Case cases[] = {
        {"identity", ScaleTranslate(1, 1, 0, 0), glm::mat4(1.0f), Rectf(20, 30, 200, 100), Vector2f(0, 0), Vector2f(0, 0)},
        {"scaled and moved", ScaleTranslate(1.5f, 2, 10, -4),
         glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(10, -4, 0)), glm::vec3(1.5f, 2, 1)), Rectf(-15, 40, 300.4f, 99.6f),
         Vector2f(3, -7), Vector2f(2.5f, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GUIClipState clip;
        InputEventRecord event = MouseAt(0, 0, kGUIRepaint);
        clip.BeginOnGUI(event);
        clip.SetMatrix(event, c.matrix);
        // The device state read below is that of this top entry. In the second case the size is
        // 300.4 by 99.6, which makes the rounding to whole pixels visible: 300 by 100.
        clip.Push(event, c.rect, c.scroll, c.renderOffset, false);
        const GUIClip& e = *clip.GetTop();

        // The viewport is the whole screen and not the clip's rectangle; placing and cutting the
        // content is left to the projection and the clip rectangle.
        int viewport[4] = {};
        m_Device->GetViewport(viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], 640);
        EXPECT_EQ(viewport[3], 480);

        // The projection as the repaint describes it, composed in GLM.
        const float ix = std::floor(e.physicalRect.x - e.renderOffset.x + 0.5f);
        // The origin is rounded to a whole pixel after the render offset is taken off. In the
        // second case that gives floor(-15 - 2.5 + 0.5) = -17 and floor(40 - 1 + 0.5) = 39.
        const float iy = std::floor(e.physicalRect.y - e.renderOffset.y + 0.5f);
        const float w = float(int(e.physicalRect.width + 0.5f));
        const float h = float(int(e.physicalRect.height + 0.5f));
        const glm::vec3 scale(w / 640.0f, h / 480.0f, 1.0f);
        const glm::vec2 t = Divide(c.glmMatrix, ix, iy);
        // Moves by the mapped origin, shrunk by the share of the screen the clip covers. In the
        // second case x is -17 * 1.5 + 10 = -15.5, times 300 / 640.
        const glm::mat4 k = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(t.x * scale.x, t.y * scale.y, 0)), scale);
        const glm::vec2 o = Divide(c.glmMatrix, -e.scrollOffset.x, -e.scrollOffset.y);
        const float left = o.x * scale.x;
        const float top = o.y * scale.y;
        // The larger y is passed as the bottom, so y grows downwards as in GUI coordinates. The
        // GUI matrix is multiplied in here as well.
        const glm::mat4 expected =
            glm::ortho(left, left + std::floor(e.physicalRect.width + 0.5f), top + std::floor(e.physicalRect.height + 0.5f),
                       top, -1.0f, 100.0f) *
            (k * c.glmMatrix);
        const Matrix4x4f& projection = m_Device->GetSnapshot().projection;
        // GLM indexes the column first and Get() the row first, hence the swapped order.
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                EXPECT_NEAR(projection.Get(row, col), expected[col][row], 1e-5f) << row << "," << col;
        const Matrix4x4f& view = m_Device->GetSnapshot().view;
        // In a 4 by 4 matrix the diagonal is at 0, 5, 10 and 15. The view stays the identity
        // because the GUI matrix is already in the projection, and having it here too would apply
        // it twice.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(view[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
        // The clip rectangle is kept outside GUIClipState, and a repaint has to bring it up to
        // date with the top entry, in local coordinates.
        EXPECT_EQ(GetGUIClipRect(), clip.GetVisibleRect());
        EXPECT_EQ(GetGUIClipRect(), Rectf(-e.scrollOffset.x, -e.scrollOffset.y, e.physicalRect.width, e.physicalRect.height));
    }
}

TEST_F(GUIClipRepaint, OtherEventsLeaveTheDeviceAlone)
{
    GUIClipState clip;
    InputEventRecord event = MouseAt(0, 0, kGUIMouseDown);
    // Drops what was recorded up to here, so the count below covers only the clip calls.
    m_Device->ClearLog();
    // A negative size is nothing a clip would set, so finding it unchanged shows that no call
    // wrote the rectangle.
    SetGUIClipRect(Rectf(-1, -1, -1, -1));
    clip.BeginOnGUI(event);
    clip.Push(event, Rectf(1, 2, 3, 4), Vector2f(), Vector2f(), false);
    EXPECT_EQ(m_Device->GetLog().size(), 0u);
    EXPECT_EQ(GetGUIClipRect(), Rectf(-1, -1, -1, -1));
}
}  // namespace
