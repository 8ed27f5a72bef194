/*
 * Plays the on-screen keyboard, whose whole state is one first responder pointer, a hardware
 * keyboard flag and an optional frame. Whether the keyboard is up is worked out from these and
 * stored nowhere. Functions that change them store the new value first and post notifications
 * afterwards, so observers that ask see the new state. Widgets resign when they are taken out of a
 * window, and scripted events go to the first responder or to a visible toolbar's buttons. Nothing
 * here locks.
 */
#include "Kits/Host/HostTextInput.h"

#include <algorithm>

#include "Kits/Host/HostApplication.h"
#include "Kits/Host/HostInputScript.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostScreens.h"

namespace
{
struct KeyboardState
{
    HostTextInput* firstResponder = nullptr;
    bool hardwareKeyboard = false;
    bool frameSet = false;
    HostRect frame;
    // Every toolbar alive, in creation order, so that scripted Done and
    // Cancel can find the one on the screen.
    std::vector<HostToolbar*> toolbars;
};

KeyboardState& State()
{
    static KeyboardState s_State;
    return s_State;
}

// Only y changes. On the default 320 x 480 screen the frame (0, 264, 320, 216) becomes (0, 480,
// 320, 216).
HostRect BelowScreen(HostRect frame)
{
    frame.y = HostGetMainScreen().heightPoints;
    return frame;
}

HostValue RectValue(const HostRect& rect)
{
    return HostValue::Array({HostValue::Real(rect.x), HostValue::Real(rect.y), HostValue::Real(rect.width),
                             HostValue::Real(rect.height)});
}

void PostKeyboard(const char* name, const HostRect& begin, const HostRect& end)
{
    HostValue info = HostValue::Dictionary();
    info.Set(kHostKeyboardFrameBeginUserInfoKey, RectValue(begin));
    info.Set(kHostKeyboardFrameEndUserInfoKey, RectValue(end));
    HostDefaultNotificationCenter().Post(name, nullptr, info);
}

void PostComingUp()
{
    const HostRect onScreen = HostKeyboardGetOnScreenFrame();
    PostKeyboard(kHostKeyboardDidChangeFrameNotification, BelowScreen(onScreen), onScreen);
    PostKeyboard(kHostKeyboardDidShowNotification, BelowScreen(onScreen), onScreen);
}

void PostGoingDown()
{
    const HostRect onScreen = HostKeyboardGetOnScreenFrame();
    PostKeyboard(kHostKeyboardWillHideNotification, onScreen, BelowScreen(onScreen));
    PostKeyboard(kHostKeyboardDidChangeFrameNotification, onScreen, BelowScreen(onScreen));
}

// Finds the oldest visible toolbar with such a button. The test on the item matches the one in
// PressSystemItem, so a toolbar returned here has an item that a press will find.
HostToolbar* VisibleToolbarWith(int systemItem)
{
    for (HostToolbar* toolbar : State().toolbars)
    {
        if (!toolbar->IsVisible())
            continue;
        for (const HostBarItem& item : toolbar->GetItems())
            if (item.customView == nullptr && item.systemItem == systemItem)
                return toolbar;
    }
    return nullptr;
}

class ScriptSink final : public HostInputSink
{
public:
    void OnKeyboard(const HostKeyboardEvent& event) override { (void)HostKeyboardPlayEvent(event); }
};
}  // namespace

// --- HostWidget ---

HostWidget::~HostWidget()
{
    if (m_Toolbar != nullptr)
        m_Toolbar->ForgetCustomView(this);
}

// Together with SetItems this keeps at most one parent set, superview or toolbar. WillLeaveWindow
// is not called, so a first responder that moves from a toolbar to a view keeps the keyboard.
void HostWidget::AddToSuperview(const void* view)
{
    // A view has one parent: one added to a view leaves its toolbar (the
    // toolbar's item stays, showing nothing).
    m_Toolbar = nullptr;
    m_Superview = view;
}

void HostWidget::RemoveFromSuperview()
{
    if (m_Superview == nullptr)
        return;
    // Called while the superview is still set, so a text input resigns before it is out of the
    // window.
    WillLeaveWindow();
    m_Superview = nullptr;
}

bool HostWidget::IsInWindow() const
{
    if (m_Superview != nullptr)
        return true;
    // Asks the toolbar in turn, which may itself be the custom view of another toolbar.
    return m_Toolbar != nullptr && m_Toolbar->IsInWindow();
}

bool HostWidget::IsVisible() const
{
    if (m_Hidden)
        return false;
    if (m_Superview != nullptr)
        return true;
    return m_Toolbar != nullptr && m_Toolbar->IsVisible();
}

// --- HostTextInput ---

HostTextInput::HostTextInput(HostTextInputKind kind, const HostRect& frame) : HostWidget(frame), m_Kind(kind) {}

// Has to happen here: by the time the base destructor runs, the override of WillLeaveWindow can no
// longer be reached, and the shared pointer would name a dead input.
HostTextInput::~HostTextInput()
{
    if (IsFirstResponder())
        ResignFirstResponder();
}

bool HostTextInput::IsFirstResponder() const
{
    return State().firstResponder == this;
}

bool HostTextInput::BecomeFirstResponder()
{
    KeyboardState& state = State();
    if (state.firstResponder == this)
        return true;
    if (!IsInWindow())
        return false;
    // Read before the pointer is replaced. It means some input had the focus, even if a hardware
    // keyboard kept the on-screen one away.
    const bool wasUp = state.firstResponder != nullptr;
    state.firstResponder = this;
    if (wasUp)
        return true;  // the keyboard stays where it is and types here now
    if (state.hardwareKeyboard)
    {
        // Both frames are the same because nothing moves: the keyboard was below the screen and
        // stays there.
        const HostRect below = BelowScreen(HostKeyboardGetOnScreenFrame());
        PostKeyboard(kHostKeyboardDidChangeFrameNotification, below, below);
        return true;
    }
    PostComingUp();
    return true;
}

bool HostTextInput::ResignFirstResponder()
{
    KeyboardState& state = State();
    if (state.firstResponder != this)
        return true;
    // Cleared before posting, so an observer of will-hide already finds no first responder, and
    // HostKeyboardGetFrame gives it the frame below the screen.
    state.firstResponder = nullptr;
    if (!state.hardwareKeyboard)
        PostGoingDown();
    return true;
}

bool HostTextInput::Type(const std::string& text)
{
    if (!IsFirstResponder())
        return false;
    // The whole text is replaced, not extended: typing "ab" and then "abc" leaves "abc".
    m_Text = text;
    if (m_Delegate != nullptr)
        m_Delegate->TextDidChange(*this);
    return true;
}

bool HostTextInput::PressReturn()
{
    if (!IsFirstResponder())
        return false;
    // Goes through Type, so the delegate hears of the line break as of any other change.
    if (m_Kind == HostTextInputKind::View)
        return Type(m_Text + "\n");
    // The answer is ignored and the field does not resign by itself; a delegate that wants the
    // keyboard down has to resign the field.
    if (m_Delegate != nullptr)
        (void)m_Delegate->TextFieldShouldReturn(*this);
    return true;
}

void HostTextInput::WillLeaveWindow()
{
    if (IsFirstResponder())
        ResignFirstResponder();
}

// --- HostToolbar ---

HostBarItem HostBarItem::System(int systemItem, std::function<void()> action)
{
    HostBarItem item;
    item.systemItem = systemItem;
    item.action = std::move(action);
    return item;
}

HostBarItem HostBarItem::Custom(HostWidget& view)
{
    HostBarItem item;
    item.customView = &view;
    return item;
}

HostToolbar::HostToolbar(const HostRect& frame) : HostWidget(frame)
{
    State().toolbars.push_back(this);
}

HostToolbar::~HostToolbar()
{
    // Clears the views' pointers to this toolbar, so that views which outlive it do not call back
    // into it.
    ReleaseCustomViews();
    auto& toolbars = State().toolbars;
    toolbars.erase(std::remove(toolbars.begin(), toolbars.end(), this), toolbars.end());
}

void HostToolbar::ReleaseCustomViews()
{
    for (const HostBarItem& item : m_Items)
    {
        // An item can still name a view that has since moved to another parent; that view is no
        // longer this toolbar's to release.
        if (item.customView == nullptr || item.customView->m_Toolbar != this)
            continue;
        item.customView->WillLeaveWindow();
        item.customView->m_Toolbar = nullptr;
    }
}

void HostToolbar::SetItems(std::vector<HostBarItem> items)
{
    // Views that stay among the items keep their place (a first responder
    // among them keeps the keyboard).
    for (const HostBarItem& old : m_Items)
    {
        // Views that moved elsewhere are skipped, so replacing the items does not make them
        // resign.
        if (old.customView == nullptr || old.customView->m_Toolbar != this)
            continue;
        const bool stays = std::any_of(items.begin(), items.end(),
                                       [&](const HostBarItem& item) { return item.customView == old.customView; });
        if (!stays)
        {
            // The view still belongs to the toolbar at this point; the link is cut only after it
            // has resigned.
            old.customView->WillLeaveWindow();
            old.customView->m_Toolbar = nullptr;
        }
    }
    m_Items = std::move(items);
    for (const HostBarItem& item : m_Items)
    {
        // Also covers a view listed twice: the second item finds it already joined.
        if (item.customView == nullptr || item.customView->m_Toolbar == this)
            continue;
        // Makes a first responder resign if the view was in a superview. It does nothing for a
        // view coming from another toolbar, so that one keeps the keyboard.
        item.customView->RemoveFromSuperview();
        item.customView->m_Toolbar = this;
    }
}

bool HostToolbar::PressSystemItem(int systemItem)
{
    // A hidden toolbar, or one in no window, cannot be tapped.
    if (!IsVisible())
        return false;
    for (const HostBarItem& item : m_Items)
    {
        if (item.customView != nullptr || item.systemItem != systemItem)
            continue;
        // A copy: the action may replace the items.
        const std::function<void()> action = item.action;
        // A button without an action still counts as pressed.
        if (action)
            action();
        // Returns right after the action, since the loop's item may be gone if the action replaced
        // the items.
        return true;
    }
    return false;
}

void HostToolbar::ForgetCustomView(HostWidget* view)
{
    m_Items.erase(std::remove_if(m_Items.begin(), m_Items.end(),
                                 [view](const HostBarItem& item) { return item.customView == view; }),
                  m_Items.end());
}

// A toolbar cannot be first responder itself, but an input inside it can, so the call is passed on
// to the views it holds.
void HostToolbar::WillLeaveWindow()
{
    for (const HostBarItem& item : m_Items)
        if (item.customView != nullptr && item.customView->m_Toolbar == this)
            item.customView->WillLeaveWindow();
}

// --- The keyboard ---

HostTextInput* HostKeyboardFirstResponder()
{
    return State().firstResponder;
}

bool HostKeyboardIsOnScreen()
{
    return State().firstResponder != nullptr && !State().hardwareKeyboard;
}

// Says where the keyboard would be when shown, whether or not it is. The default follows the main
// screen: at 480 points high, y is 480 - 216 = 264.
HostRect HostKeyboardGetOnScreenFrame()
{
    const KeyboardState& state = State();
    if (state.frameSet)
        return state.frame;
    const HostScreen& screen = HostGetMainScreen();
    return HostRect{0.0f, screen.heightPoints - kHostKeyboardDefaultHeight, screen.widthPoints,
                    kHostKeyboardDefaultHeight};
}

HostRect HostKeyboardGetFrame()
{
    const HostRect onScreen = HostKeyboardGetOnScreenFrame();
    return HostKeyboardIsOnScreen() ? onScreen : BelowScreen(onScreen);
}

void HostKeyboardSetOnScreenFrame(const HostRect& frame)
{
    KeyboardState& state = State();
    // Must be read before the new frame is stored, or both frames in the notification would be
    // equal.
    const HostRect before = HostKeyboardGetOnScreenFrame();
    state.frameSet = true;
    state.frame = frame;
    if (HostKeyboardIsOnScreen() && !(before == frame))
        PostKeyboard(kHostKeyboardDidChangeFrameNotification, before, frame);
}

void HostKeyboardSetHardwareKeyboardAttached(bool attached)
{
    KeyboardState& state = State();
    if (state.hardwareKeyboard == attached)
        return;
    // The flag changes even with no first responder; there is then no keyboard to move, so nothing
    // is posted.
    state.hardwareKeyboard = attached;
    if (state.firstResponder == nullptr)
        return;
    // This frame does not depend on the flag, so it is still the right starting or ending place
    // after the change.
    const HostRect onScreen = HostKeyboardGetOnScreenFrame();
    if (attached)
        PostKeyboard(kHostKeyboardDidChangeFrameNotification, onScreen, BelowScreen(onScreen));
    else
        PostComingUp();
}

bool HostKeyboardIsHardwareKeyboardAttached()
{
    return State().hardwareKeyboard;
}

bool HostKeyboardPlayEvent(const HostKeyboardEvent& event)
{
    HostTextInput* input = State().firstResponder;
    // Text comes first, so that a button's action finds it already in the input. With text but no
    // first responder the event ends here, and no button is pressed.
    if (event.text.has_value())
    {
        if (input == nullptr)
            return false;
        input->Type(*event.text);
    }
    switch (event.action)
    {
    case HostKeyboardAction::Text:
        // An event without text also counts as received as long as there is a first responder.
        return input != nullptr;
    case HostKeyboardAction::Done:
        if (HostToolbar* toolbar = VisibleToolbarWith(kHostBarSystemItemDone))
            return toolbar->PressSystemItem(kHostBarSystemItemDone);
        // Without a Done button the return key ends a text field's input.
        return input != nullptr && input->GetKind() == HostTextInputKind::Field && input->PressReturn();
    case HostKeyboardAction::Cancel:
        if (HostToolbar* toolbar = VisibleToolbarWith(kHostBarSystemItemCancel))
            return toolbar->PressSystemItem(kHostBarSystemItemCancel);
        // Cancel has no key to fall back on, so without a visible button the event is lost, though
        // its text has been typed.
        return false;
    }
    return false;
}

HostInputSink& HostKeyboardScriptSink()
{
    static ScriptSink s_Sink;
    return s_Sink;
}

// Posts nothing, unlike resigning. The toolbar list is left alone because it follows the lifetime
// of the toolbars, which remove themselves.
void HostResetKeyboardForTests()
{
    KeyboardState& state = State();
    state.firstResponder = nullptr;
    state.hardwareKeyboard = false;
    state.frameSet = false;
    state.frame = HostRect{};
}
