#pragma once
// HostTextInput: our stand-in for the device's on-screen keyboard and the
// widgets it types into: a one-line text field, a multi-line text view and a
// toolbar of buttons. There is no real keyboard on the host; tests and
// scripted input play the user (typing, the return key, the toolbar's
// buttons, a hardware keyboard that pushes the on-screen one away).
//
// The keyboard follows the first responder: when a text input becomes the
// first responder the keyboard comes up, when it resigns the keyboard goes
// down. Each change is told through the default notification centre,
// synchronously, inside the call that made it:
//   coming up:   did-change-frame, then did-show
//   going down:  will-hide, then did-change-frame (the frame below the screen)
//   moving:      did-change-frame
// User info of each: the frame before and after under the two frame keys,
// as arrays of four 'd' numbers (x, y, width, height) in points of the main
// screen.
//
// Widgets are placed in a superview given as an opaque pointer (only ever
// compared): a text input can become the first responder only while it is in
// a window, that is in a superview, or the custom view of a toolbar that is.
//
// Main thread only.
#include <functional>
#include <string>
#include <vector>

struct HostKeyboardEvent;
class HostInputSink;

struct HostRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const HostRect& other) const = default;
};

// --- Widgets ------------------------------------------------------------------

class HostToolbar;

class HostWidget
{
public:
    virtual ~HostWidget();
    HostWidget(const HostWidget&) = delete;
    HostWidget& operator=(const HostWidget&) = delete;

    /// Points, in the superview's coordinates.
    const HostRect& GetFrame() const { return m_Frame; }
    void SetFrame(const HostRect& frame) { m_Frame = frame; }
    bool IsHidden() const { return m_Hidden; }
    void SetHidden(bool hidden) { m_Hidden = hidden; }

    /// The view this widget was added to; null while in none. A toolbar's
    /// custom views have the toolbar as their parent instead.
    const void* GetSuperview() const { return m_Superview; }
    /// Adding to the view it is in already changes nothing.
    void AddToSuperview(const void* view);
    /// A first responder taken out of the window resigns first.
    void RemoveFromSuperview();
    /// In a superview, directly or through its toolbar.
    bool IsInWindow() const;
    /// In a window, and neither it nor its toolbar is hidden.
    bool IsVisible() const;

protected:
    explicit HostWidget(const HostRect& frame) : m_Frame(frame) {}
    virtual void WillLeaveWindow() {}

private:
    friend class HostToolbar;
    HostRect m_Frame;
    bool m_Hidden = false;
    const void* m_Superview = nullptr;
    HostToolbar* m_Toolbar = nullptr;  // set while this is a custom view of that toolbar
};

enum class HostTextInputKind
{
    Field,  // one line, return ends the input
    View,   // several lines, return types a line break
};

class HostTextInput;

class HostTextInputDelegate
{
public:
    virtual ~HostTextInputDelegate() = default;
    /// The return key of a text field (a text view types a line break).
    virtual bool TextFieldShouldReturn(HostTextInput& field) { return true; }
    /// The user changed the text (never called for SetText).
    virtual void TextDidChange(HostTextInput& input) {}
};

// The platform's numbers, stored as given.
inline constexpr int kHostReturnKeyDefault = 0;
inline constexpr int kHostReturnKeyDone = 9;

class HostTextInput : public HostWidget
{
public:
    HostTextInput(HostTextInputKind kind, const HostRect& frame);
    /// A first responder resigns first.
    ~HostTextInput() override;

    HostTextInputKind GetKind() const { return m_Kind; }

    const std::string& GetText() const { return m_Text; }
    void SetText(std::string text) { m_Text = std::move(text); }
    const std::string& GetPlaceholder() const { return m_Placeholder; }
    void SetPlaceholder(std::string text) { m_Placeholder = std::move(text); }

    // The keyboard's traits and the widget's looks, the platform's numbers.
    int keyboardType = 0;
    int autocorrectionType = 0;
    int keyboardAppearance = 0;
    int returnKeyType = kHostReturnKeyDefault;
    bool secureTextEntry = false;
    float fontSize = 17.0f;
    int borderStyle = 0;
    int clearButtonMode = 0;

    /// Not owned; may be null.
    void SetDelegate(HostTextInputDelegate* delegate) { m_Delegate = delegate; }
    HostTextInputDelegate* GetDelegate() const { return m_Delegate; }

    /// Brings up the keyboard for this input (the previous first responder,
    /// if any, gives way without the keyboard going down). False while the
    /// input is in no window.
    bool BecomeFirstResponder();
    /// The keyboard goes down; true also when this was not the first responder.
    bool ResignFirstResponder();
    bool IsFirstResponder() const;

    // --- The user ---
    /// The text typed so far replaces the input's text; false unless this is
    /// the first responder.
    bool Type(const std::string& text);
    /// A text field asks its delegate; a text view types a line break. False
    /// unless this is the first responder.
    bool PressReturn();

protected:
    void WillLeaveWindow() override;

private:
    HostTextInputKind m_Kind;
    std::string m_Text;
    std::string m_Placeholder;
    HostTextInputDelegate* m_Delegate = nullptr;
};

// The toolbar's system items, the platform's numbers.
inline constexpr int kHostBarSystemItemDone = 0;
inline constexpr int kHostBarSystemItemCancel = 1;

struct HostBarItem
{
    /// A system button (kHostBarSystemItem...) with its action, or a custom view.
    int systemItem = -1;
    std::function<void()> action;
    HostWidget* customView = nullptr;  // not owned

    static HostBarItem System(int systemItem, std::function<void()> action);
    static HostBarItem Custom(HostWidget& view);
};

class HostToolbar : public HostWidget
{
public:
    explicit HostToolbar(const HostRect& frame);
    /// The custom views leave the toolbar.
    ~HostToolbar() override;

    /// The custom views of the new items join the toolbar (and leave any
    /// other); those of the old items that are not among the new leave it.
    void SetItems(std::vector<HostBarItem> items);
    const std::vector<HostBarItem>& GetItems() const { return m_Items; }

    /// The user taps the first system item of that kind: false while the
    /// toolbar is not visible or has none.
    bool PressSystemItem(int systemItem);

protected:
    void WillLeaveWindow() override;

private:
    friend class HostWidget;
    void ReleaseCustomViews();
    /// A custom view being destroyed takes its item with it.
    void ForgetCustomView(HostWidget* view);
    std::vector<HostBarItem> m_Items;
};

// --- The on-screen keyboard ---------------------------------------------------

inline constexpr const char* kHostKeyboardDidShowNotification = "HostKeyboardDidShowNotification";
inline constexpr const char* kHostKeyboardWillHideNotification = "HostKeyboardWillHideNotification";
/// Applications look this one up by name at run time, so it keeps the
/// platform's own name.
inline constexpr const char* kHostKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
inline constexpr const char* kHostKeyboardFrameBeginUserInfoKey = "HostKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kHostKeyboardFrameEndUserInfoKey = "HostKeyboardFrameEndUserInfoKey";

/// The keyboard's height unless a frame was set.
inline constexpr float kHostKeyboardDefaultHeight = 216.0f;

/// The text input the keyboard types into; null when none.
HostTextInput* HostKeyboardFirstResponder();
/// True while the keyboard is on the screen: there is a first responder and
/// no hardware keyboard keeps the on-screen one away.
bool HostKeyboardIsOnScreen();
/// The frame the keyboard takes while on the screen, in points of the main
/// screen: the one set, else the whole width at the bottom of the main screen,
/// kHostKeyboardDefaultHeight high.
HostRect HostKeyboardGetOnScreenFrame();
/// The keyboard's frame now: on the screen, or the same frame moved just
/// below the main screen's bottom edge.
HostRect HostKeyboardGetFrame();
/// A new layout (another orientation, a split keyboard); the observers hear
/// of it while the keyboard is on the screen.
void HostKeyboardSetOnScreenFrame(const HostRect& frame);
/// While a hardware keyboard is attached the on-screen keyboard stays below
/// the screen: attaching one moves a shown keyboard away (did-change-frame
/// only: the input keeps the first responder), detaching brings it back
/// (did-change-frame, then did-show). A first responder taken meanwhile
/// gets did-change-frame with the frame below the screen, and no did-show.
void HostKeyboardSetHardwareKeyboardAttached(bool attached);
bool HostKeyboardIsHardwareKeyboardAttached();

/// Plays one scripted keyboard event: text types into the first responder;
/// done and cancel type their text (when given) and then press the visible
/// toolbar's Done or Cancel button; done without a visible Done button
/// presses the first responder's return key. False when nothing received it.
bool HostKeyboardPlayEvent(const HostKeyboardEvent& event);
/// An input sink that plays the application's scripted keyboard events
/// (add it to the HostApplication).
HostInputSink& HostKeyboardScriptSink();

/// No first responder, no hardware keyboard, the default frame (tests).
void HostResetKeyboardForTests();
