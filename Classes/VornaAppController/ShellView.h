#pragma once
// ShellView: the shell's views that are not GL views, the launch image and
// the activity indicator. A view has bounds in points (origin usually 0, 0),
// a centre in its superview's coordinates, a rotation about that centre, a
// content scale and its subviews, back to front. A DisplayWindow keeps no
// views of its own, so a view put straight into a window records the window.
//
// Also the toolkit's process-wide switch for view animations, which the view
// controllers turn off and on around rotations.
// Main thread only.
#include <vector>

struct DisplayWindow;

struct ViewPoint
{
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const ViewPoint&) const = default;
};

struct ViewRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const ViewRect&) const = default;
};

/// A view's transform: only rotations about the view's centre are used.
struct ViewTransform
{
    float rotationRadians = 0.0f;
    bool IsIdentity() const { return rotationRadians == 0.0f; }
    bool operator==(const ViewTransform&) const = default;
};

class ShellView
{
public:
    /// Bounds (0, 0, width, height) and the frame's centre.
    explicit ShellView(const ViewRect& frame);
    /// Leaves its superview or window; its subviews are left without one.
    virtual ~ShellView();
    ShellView(const ShellView&) = delete;
    ShellView& operator=(const ShellView&) = delete;

    ViewRect bounds;
    ViewPoint center;
    ViewTransform transform;
    float contentScaleFactor = 1.0f;
    /// Flexible width and height: the view follows its parent's size.
    bool flexibleSize = false;
    bool autoresizesSubviews = false;

    /// Puts view in front of the other subviews, taking it out of its
    /// previous superview or window first.
    void AddSubview(ShellView& view);
    /// Puts the view into a window (it leaves its superview first).
    void AddToWindow(DisplayWindow& window);
    void RemoveFromSuperview();
    /// Moves a subview in front of the others; nothing for a view that is
    /// not one of them.
    void BringSubviewToFront(ShellView& view);
    ShellView* GetSuperview() const { return m_Superview; }
    DisplayWindow* GetWindow() const { return m_Window; }
    const std::vector<ShellView*>& GetSubviews() const { return m_Subviews; }

    virtual void LayoutSubviews() {}

private:
    ShellView* m_Superview = nullptr;     // not owned
    DisplayWindow* m_Window = nullptr;    // not owned; set only for a view put straight into a window
    std::vector<ShellView*> m_Subviews;  // not owned, back to front
};

/// The toolkit's view-animation switch; on until switched off.
void SetViewAnimationsEnabled(bool enabled);
bool AreViewAnimationsEnabled();
