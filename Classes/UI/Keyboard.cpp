/*
 * Shows the platform keyboard with a text input above it and reports the typed text. Show fills in
 * either the multi-line text view or the single-line field, which sits inside the toolbar, and
 * queues ShowUI for the next run-loop turn. The keyboard's notifications then place the views
 * through PositionInput or hide them. Done, Cancel and the return key end in Hide, after which the
 * text can still be read. One live delegate, s_Instance, serves the C entry points, and those that
 * hide or query never create it.
 */
#include "Classes/UI/Keyboard.h"

#include <cmath>

#include "Classes/Vorna/DeviceInfo.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostRunLoop.h"
#include "Kits/Host/HostScreens.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/TouchScreenKeyboard.h"

namespace
{
// The platform's keyboard types whose keyboards bring their own return key,
// so the toolbar can go: default, ASCII, numbers and punctuation, URL and
// e-mail; the number pad and the phone pads have none.
bool HasOwnReturnKey(int keyboardType)
{
    switch (keyboardType)
    {
    case 0:
    case 1:
    case 2:
    case 3:
    case 7:
        return true;
    default:
        return false;
    }
}

constexpr float kToolbarHeight = 48.0f;
// The text field leaves room for the toolbar's Done and Cancel buttons.
constexpr float kFieldDoneButtonRoom = 54.0f;
// Both rooms come off the toolbar's width: a keyboard 320 points wide leaves a field of 320 - 54 -
// 100 = 166.
constexpr float kFieldCancelButtonRoom = 100.0f;
constexpr float kDenseScreenDPI = 300.0f;
constexpr float kTextViewHeightDense = 75.0f;
constexpr float kTextViewHeight = 100.0f;

KeyboardMainView s_DefaultMainView;
KeyboardMainView* s_MainView = &s_DefaultMainView;
bool s_HideInput = false;

KeyboardDelegate* s_Instance = nullptr;
// The instance when Initialize or Instance made it. It lives for the process
// and is never destroyed at exit: the notification centre it observes may be
// gone by then.
std::unique_ptr<KeyboardDelegate>& OwnedInstance()
{
    static auto* s_Owned = new std::unique_ptr<KeyboardDelegate>();
    return *s_Owned;
}
// Starts at 1 because 0 in m_PendingShow means that no show is waiting.
uint64_t s_NextShow = 1;

/// The keyboard's end frame from a notification, in screen points.
bool EndFrame(const HostNotification& notification, HostRect& outFrame)
{
    const HostValue* frame = notification.userInfo.IsDictionary()
                                 ? notification.userInfo.Find(kHostKeyboardFrameEndUserInfoKey)
                                 : nullptr;
    // The frame must be exactly four numbers, read as x, y, width and height. Anything else
    // returns false and leaves outFrame untouched, so callers must not use it then.
    if (frame == nullptr || !frame->IsArray() || frame->GetArray().size() != 4)
        return false;
    const std::vector<HostValue>& parts = frame->GetArray();
    for (const HostValue& part : parts)
        if (!part.IsNumber())
            return false;
    outFrame = HostRect{float(parts[0].GetReal()), float(parts[1].GetReal()), float(parts[2].GetReal()),
                        float(parts[3].GetReal())};
    return true;
}
}  // namespace

// --- The main view ---

float KeyboardMainView::GetBoundsHeight()
{
    return HostGetMainScreen().heightPoints;
}

float KeyboardMainView::GetScreenDPI()
{
    return VornaGetScreenDPI();
}

void InstallKeyboardMainView(KeyboardMainView* mainView)
{
    // Null goes back to the default view, so s_MainView can be dereferenced without a check. The
    // pointer is not owned: an installed view has to be uninstalled before it is destroyed.
    s_MainView = mainView != nullptr ? mainView : &s_DefaultMainView;
}

KeyboardMainView& GetKeyboardMainView()
{
    return *s_MainView;
}

void SetKeyboardHideInputSetting(bool hidden)
{
    s_HideInput = hidden;
}

bool GetKeyboardHideInputSetting()
{
    return s_HideInput;
}

// --- Class methods ---

void KeyboardDelegate::Initialize()
{
    // The constructor sets s_Instance itself, so a delegate made by any route counts here, not
    // just an owned one.
    if (s_Instance != nullptr)
    {
        LogError(kKeyboardInitializeAfterCreate);
        return;
    }
    OwnedInstance() = std::make_unique<KeyboardDelegate>();
}

KeyboardDelegate& KeyboardDelegate::Instance()
{
    if (s_Instance == nullptr)
        OwnedInstance() = std::make_unique<KeyboardDelegate>();
    return *s_Instance;
}

KeyboardDelegate* KeyboardDelegate::Existing()
{
    return s_Instance;
}

void KeyboardDelegate::StartReorientation()
{
    // Hides the input views during a rotation without ending the session: m_Active, m_Done and the
    // text stay as they are, and FinishReorientation brings the views back. The single-line field
    // needs no call of its own because it is an item of the toolbar.
    KeyboardDelegate* keyboard = s_Instance;
    if (keyboard == nullptr || !keyboard->m_Active)
        return;
    if (keyboard->m_Multiline && keyboard->m_InputView != nullptr)
        keyboard->m_InputView->SetHidden(true);
    keyboard->m_Toolbar->SetHidden(true);
}

void KeyboardDelegate::FinishReorientation()
{
    KeyboardDelegate* keyboard = s_Instance;
    if (keyboard == nullptr || !keyboard->m_Active)
        return;
    if (keyboard->m_Multiline && keyboard->m_InputView != nullptr)
        keyboard->m_InputView->SetHidden(false);
    keyboard->m_Toolbar->SetHidden(false);
    // Going down and up again makes the keyboard lay itself out for the new
    // orientation and tell us where it went.
    if (HostTextInput* input = keyboard->m_InputView)
    {
        input->ResignFirstResponder();
        input->BecomeFirstResponder();
    }
}

void KeyboardDelegate::DestroyInstanceForTests()
{
    OwnedInstance().reset();
}

// --- Life ---

KeyboardDelegate::KeyboardDelegate()
{
    // Only the first delegate is wired up. A later one still builds its controls, so its methods
    // have objects to work on, but it gets no delegate callbacks, toolbar items or observers.
    const bool first = s_Instance == nullptr;
    if (!first)
        LogError(kKeyboardSecondInstance);

    m_TextView = std::make_unique<HostTextInput>(HostTextInputKind::View, HostRect{0.0f, 480.0f, 480.0f, 30.0f});
    m_TextView->fontSize = 18.0f;
    m_TextView->SetHidden(true);

    m_TextField = std::make_unique<HostTextInput>(HostTextInputKind::Field, HostRect{0.0f, 0.0f, 120.0f, 30.0f});
    m_TextField->borderStyle = 3;      // rounded corners
    m_TextField->fontSize = 20.0f;
    m_TextField->clearButtonMode = 1;  // while editing

    m_Toolbar = std::make_unique<HostToolbar>(HostRect{0.0f, 160.0f, 320.0f, 64.0f});
    m_Toolbar->SetHidden(true);

    if (!first)
        return;
    s_Instance = this;
    m_TextView->SetDelegate(this);
    m_TextField->SetDelegate(this);

    auto done = [this] { TextInputDone(); };
    auto cancel = [this] { TextInputCancel(); };
    m_ViewToolbarItems = {HostBarItem::System(kHostBarSystemItemDone, done),
                          HostBarItem::System(kHostBarSystemItemCancel, cancel)};
    // The field is itself a toolbar item, so hiding, moving or removing the toolbar takes it
    // along. The text view is a separate view above the toolbar.
    m_FieldToolbarItems = {HostBarItem::Custom(*m_TextField), HostBarItem::System(kHostBarSystemItemDone, done),
                           HostBarItem::System(kHostBarSystemItemCancel, cancel)};

    HostNotificationCenter& center = HostDefaultNotificationCenter();
    m_ObserverTokens.push_back(center.AddObserver(
        kHostKeyboardDidShowNotification, nullptr, [this](const HostNotification& n) { KeyboardDidShow(n); }));
    m_ObserverTokens.push_back(center.AddObserver(
        kHostKeyboardWillHideNotification, nullptr, [this](const HostNotification& n) { KeyboardWillHide(&n); }));
    m_ObserverTokens.push_back(center.AddObserver(kKeyboardDidChangeFrameNotificationName, nullptr,
                                                  [this](const HostNotification& n) { KeyboardDidChangeFrame(n); }));
}

KeyboardDelegate::~KeyboardDelegate()
{
    HostNotificationCenter& center = HostDefaultNotificationCenter();
    // The observers capture this object, so they have to go before it does. An inert delegate has
    // no tokens and the loop does nothing.
    for (int token : m_ObserverTokens)
        center.RemoveObserver(token);
    // Destroying an inert second delegate must not unregister the live one.
    if (s_Instance == this)
        s_Instance = nullptr;
    m_TextView->SetDelegate(nullptr);
    m_TextField->SetDelegate(nullptr);
}

HostTextInput& KeyboardDelegate::ChosenInput()
{
    return m_Multiline ? *m_TextView : *m_TextField;
}

const HostTextInput& KeyboardDelegate::ChosenInput() const
{
    return m_Multiline ? *m_TextView : *m_TextField;
}

// --- Showing and hiding ---

void KeyboardDelegate::Show(const KeyboardShowParam& param)
{
    // The old session has to end before the fields below change, since Hide uses the old
    // m_Multiline and m_InputView to decide what to take down. This also covers a show whose views
    // have not come up yet, because m_Active is set at once.
    if (m_Active)
        Hide();

    m_InitialText = param.text != nullptr ? param.text : "";
    m_Multiline = param.multiline;
    if (!m_Multiline)
        m_TextField->SetPlaceholder(param.placeholder != nullptr ? param.placeholder : "");
    HostTextInput& input = ChosenInput();
    input.SetText(m_InitialText);
    input.keyboardType = param.keyboardType;
    input.autocorrectionType = param.autocorrectionType;
    input.secureTextEntry = param.secure;
    input.keyboardAppearance = param.appearance;
    m_KeyboardType = param.keyboardType;

    m_InputView = &input;
    m_Toolbar->SetItems(m_Multiline ? m_ViewToolbarItems : m_FieldToolbarItems);

    // Needs m_Multiline and m_KeyboardType, so it comes after both are set. It only works out the
    // flag; the toolbar follows in UpdateInputHidden once the keyboard's frame is known.
    SetInputHidden(s_HideInput);
    m_TextField->returnKeyType = m_InputHidden ? kHostReturnKeyDone : kHostReturnKeyDefault;

    // Hide above may have set m_Done, so the flags are cleared only now; otherwise the new session
    // would start out finished.
    m_Done = false;
    m_Canceled = false;
    m_Active = true;

    if (s_Instance != this)
        return;  // an inert second delegate never comes up
    // The views come up on the next turn, after the caller's frame. A hide
    // or another show in between supersedes this one.
    const uint64_t show = s_NextShow++;
    m_PendingShow = show;
    const bool queued = HostDispatchToMain([this, show] {
        // The instance test comes first because this object may be gone by the time the block
        // runs, and then m_PendingShow must not be read. With show 5 queued and show 6 made after
        // it, block 5 finds 6 pending and does nothing.
        if (s_Instance == this && m_PendingShow == show)
            ShowUI();
    });
    if (!queued)
        ShowUI();  // no run loop: nothing would ever turn it
}

void KeyboardDelegate::ShowUI()
{
    m_PendingShow = 0;
    if (m_InputView == nullptr)
        return;
    const void* mainView = s_MainView->GetView();
    m_Toolbar->AddToSuperview(mainView);
    // The single-line field arrives with the toolbar, so only the text view is added separately.
    if (m_Multiline)
        m_InputView->AddToSuperview(mainView);
    m_InputView->BecomeFirstResponder();
}

// Ends the session for the buttons, the return key, callers and a new Show alike. m_InputView and
// the text are kept, so GetText still works afterwards. It can be called with nothing shown and
// still sets m_Done.
void KeyboardDelegate::Hide()
{
    // Cancels a show that is still queued, which would otherwise bring the views up after the
    // hide.
    m_PendingShow = 0;
    KeyboardWillHide(nullptr);
    if (m_InputView != nullptr)
    {
        m_InputView->ResignFirstResponder();
        if (m_Multiline)
            m_InputView->RemoveFromSuperview();
    }
    m_Toolbar->RemoveFromSuperview();
    m_Done = true;
}

void KeyboardDelegate::SetInputHidden(bool hidden)
{
    // Hiding takes away the toolbar and its Done button, so it is allowed only where a return key
    // can end the input. A number pad keeps its toolbar even when hiding is asked for, and so does
    // multi-line input.
    m_InputHidden = hidden && !m_Multiline && HasOwnReturnKey(m_KeyboardType);
}

void KeyboardDelegate::UpdateInputHidden()
{
    m_TextField->returnKeyType = m_InputHidden ? kHostReturnKeyDone : kHostReturnKeyDefault;
    m_Toolbar->SetHidden(m_InputHidden);
}

// --- Text and state ---

std::string KeyboardDelegate::GetText() const
{
    // Cancelling leaves the typed text in the control and answers with the text Show was given. A
    // SetText after a cancel therefore does not change this result until the next Show.
    if (m_Canceled)
        return m_InitialText;
    return ChosenInput().GetText();
}

void KeyboardDelegate::SetText(const std::string& text)
{
    ChosenInput().SetText(text);
}

// --- The keyboard's notifications ---

void KeyboardDelegate::KeyboardDidShow(const HostNotification& notification)
{
    HostRect screenFrame;
    if (m_InputView == nullptr || !EndFrame(notification, screenFrame))
        return;
    const HostRect rect = s_MainView->ConvertFromScreen(screenFrame);
    PositionInput(rect, rect.x, rect.y);
    m_Active = true;
}

// Reached from the notification and, with null, from Hide. It hides the views and clears m_Active
// but leaves m_Done alone: only Hide marks the input as finished.
void KeyboardDelegate::KeyboardWillHide(const HostNotification* notification)
{
    (void)notification;
    if (m_InputView == nullptr)
        return;
    m_Toolbar->SetHidden(true);
    m_TextView->SetHidden(true);
    m_Active = false;
}

void KeyboardDelegate::KeyboardDidChangeFrame(const HostNotification& notification)
{
    m_Active = true;
    HostRect screenFrame;
    if (!EndFrame(notification, screenFrame))
        return;
    const HostRect rect = s_MainView->ConvertFromScreen(screenFrame);
    // A keyboard whose top is at or below the view's bottom edge is off screen: with a height of
    // 480, a y of 480 already counts.
    if (rect.y >= s_MainView->GetBoundsHeight())
    {
        // A hardware keyboard took over: the input goes, but the player has
        // not finished typing.
        m_Active = false;
        m_Toolbar->SetHidden(true);
        m_TextView->SetHidden(true);
        return;
    }
    PositionInput(rect, rect.x, rect.y);
}

// Stacks the input on the keyboard's top edge, y. Multi-line with y = 264 puts the toolbar at 264
// - 48 = 216 and the text view at 216 - 75 = 141 above 300 DPI, or at 116 otherwise; exactly 300
// takes the taller view. Single-line also subtracts the whole points of the status bar: 20.5 gives
// 264 - 48 - 20 = 196.
void KeyboardDelegate::PositionInput(const HostRect& keyboardRect, float x, float y)
{
    (void)x;
    const float width = keyboardRect.width;
    if (m_Multiline)
    {
        m_Toolbar->SetFrame(HostRect{0.0f, y - kToolbarHeight, width, kToolbarHeight});
        const float height = s_MainView->GetScreenDPI() > kDenseScreenDPI ? kTextViewHeightDense : kTextViewHeight;
        m_TextView->SetFrame(HostRect{0.0f, y - kToolbarHeight - height, width, height});
        m_TextView->SetHidden(false);
    }
    else
    {
        const float statusBarHeight = std::trunc(s_MainView->GetStatusBarHeight());
        m_Toolbar->SetFrame(HostRect{0.0f, y - kToolbarHeight - statusBarHeight, width, kToolbarHeight});
        // Only the width changes; the field keeps its position and height within the toolbar.
        HostRect field = m_TextField->GetFrame();
        field.width = width - kFieldDoneButtonRoom - kFieldCancelButtonRoom;
        m_TextField->SetFrame(field);
    }
    // Shows the toolbar again after KeyboardWillHide or Show's set-up left it hidden, unless the
    // input is to stay hidden.
    UpdateInputHidden();
}

// --- Buttons ---

void KeyboardDelegate::TextInputDone()
{
    Hide();
}

void KeyboardDelegate::TextInputCancel()
{
    // Set before Hide, so that once m_Done is true GetText already returns the initial text. A
    // cancelled input ends as done too.
    m_Canceled = true;
    Hide();
}

bool KeyboardDelegate::TextFieldShouldReturn(HostTextInput& field)
{
    (void)field;
    Hide();
    return true;
}

// --- Entry points ---

extern "C" {
void VornaKeyboardShow(int keyboardType, bool autocorrection, bool multiline, bool secure, bool alert,
                       const char* text, const char* placeholder)
{
    KeyboardShowParam param;
    param.text = text;
    param.placeholder = placeholder;
    param.keyboardType = keyboardType;
    param.autocorrectionType = autocorrection ? 0 : 1;  // default : no
    param.appearance = alert ? 1 : 0;                   // alert : default
    param.multiline = multiline;
    param.secure = secure;
    KeyboardDelegate::Instance().Show(param);
}

void VornaKeyboardHide()
{
    if (KeyboardDelegate* keyboard = KeyboardDelegate::Existing())
        keyboard->Hide();
}

bool VornaKeyboardIsDone()
{
    // Before any keyboard exists the answer is false, and asking does not create one.
    const KeyboardDelegate* keyboard = KeyboardDelegate::Existing();
    return keyboard != nullptr && keyboard->IsDone();
}
}

void VornaKeyboardGetText(std::string& outText)
{
    const KeyboardDelegate* keyboard = KeyboardDelegate::Existing();
    outText = keyboard != nullptr ? keyboard->GetText() : std::string();
}

void InstallShellKeyboard()
{
    ShellKeyboardFunctions functions;
    functions.show = &VornaKeyboardShow;
    functions.hide = &VornaKeyboardHide;
    functions.getText = &VornaKeyboardGetText;
    functions.isDone = &VornaKeyboardIsDone;
    SetShellKeyboardFunctions(&functions);
}
