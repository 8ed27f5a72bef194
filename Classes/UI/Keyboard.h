#pragma once
// KeyboardDelegate: the on-screen keyboard as scripts use it. A one-line text
// field sits in a toolbar above the keyboard, or a multi-line text view sits
// above a toolbar; the toolbar carries Done and Cancel. The engine polls
// whether the player is done and reads the text. While the content
// re-orients, the inputs are hidden and brought back afterwards.
//
// One delegate per process, over the host's text input (HostTextInput.h).
// show: sets the state at once but brings the views up on the next turn of
// the main run loop. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostTextInput.h"

struct HostNotification;

/// The arguments of KeyboardDelegate::Show.
struct KeyboardShowParam
{
    const char* text = nullptr;         // UTF-8; null shows an empty input
    const char* placeholder = nullptr;  // UTF-8; single-line input only
    int keyboardType = 0;               // the platform's keyboard type
    int autocorrectionType = 0;         // 0 default, 1 no
    int appearance = 0;                 // 0 default, 1 alert
    bool multiline = false;
    bool secure = false;
};

/// What the keyboard needs of the main view it puts its views in. The
/// application controller installs one for its main view; the default stands
/// for a main view covering the main screen unrotated, without a status bar.
class KeyboardMainView
{
public:
    virtual ~KeyboardMainView() = default;
    /// The view the toolbar and the text view are added to (only compared).
    virtual const void* GetView() { return this; }
    /// A rectangle of the main screen (points) in the view's coordinates.
    virtual HostRect ConvertFromScreen(const HostRect& screenRect) { return screenRect; }
    /// The bottom edge of the view's bounds, in points.
    virtual float GetBoundsHeight();
    /// The status bar frame's height in points; 0 while it is hidden.
    virtual float GetStatusBarHeight() { return 0.0f; }
    /// The screen's density (VornaGetScreenDPI).
    virtual float GetScreenDPI();
};

/// Installs the main view (not owned); null restores the default.
void InstallKeyboardMainView(KeyboardMainView* mainView);
KeyboardMainView& GetKeyboardMainView();

/// The process-wide hide-input setting that show: applies (false unless
/// changed; nothing in the player changes it).
void SetKeyboardHideInputSetting(bool hidden);
bool GetKeyboardHideInputSetting();

class KeyboardDelegate : public HostTextInputDelegate
{
public:
    // --- Class methods ---
    /// Creates the instance; refused, with an error, when one exists.
    static void Initialize();
    /// The instance, created on first use.
    static KeyboardDelegate& Instance();
    /// The instance without creating it; null when there is none.
    static KeyboardDelegate* Existing();
    /// Around a forced re-orientation: hide the inputs of an active keyboard,
    /// then bring them back and let the keyboard lay itself out again.
    static void StartReorientation();
    static void FinishReorientation();
    /// Drops the instance (tests).
    static void DestroyInstanceForTests();

    /// Makes the views and observes the keyboard. Only the first delegate
    /// of the process is the instance; a second one is refused with an error
    /// and stays inert (it observes nothing and never comes up).
    KeyboardDelegate();
    ~KeyboardDelegate() override;
    KeyboardDelegate(const KeyboardDelegate&) = delete;
    KeyboardDelegate& operator=(const KeyboardDelegate&) = delete;

    void Show(const KeyboardShowParam& param);
    /// The views come up: the toolbar (and a text view) into the main view,
    /// the input becomes the first responder.
    void ShowUI();
    /// The keyboard goes away and the delegate is done.
    void Hide();

    /// The text opened with after Cancel, else the input's text.
    std::string GetText() const;
    void SetText(const std::string& text);
    bool IsActive() const { return m_Active; }
    bool IsDone() const { return m_Done; }
    bool WasCanceled() const { return m_Canceled; }
    /// Hides only a single-line input whose keyboard has its own return key
    /// (types 0, 1, 2, 3 and 7).
    void SetInputHidden(bool hidden);
    bool IsInputHidden() const { return m_InputHidden; }
    bool IsMultiline() const { return m_Multiline; }

    // --- The keyboard's notifications and the buttons ---
    void KeyboardDidShow(const HostNotification& notification);
    /// notification may be null.
    void KeyboardWillHide(const HostNotification* notification);
    void KeyboardDidChangeFrame(const HostNotification& notification);
    void TextInputDone();
    void TextInputCancel();
    bool TextFieldShouldReturn(HostTextInput& field) override;

    /// Lays the inputs out above the keyboard: rect in the main view's
    /// coordinates, (x, y) its top-left corner.
    void PositionInput(const HostRect& keyboardRect, float x, float y);
    void UpdateInputHidden();

    // --- The views (tests) ---
    HostTextInput& GetTextView() { return *m_TextView; }
    HostTextInput& GetTextField() { return *m_TextField; }
    HostToolbar& GetToolbar() { return *m_Toolbar; }
    /// The input in use; null before the first show:.
    HostTextInput* GetInputView() { return m_InputView; }
    const std::string& GetInitialText() const { return m_InitialText; }
    int GetKeyboardType() const { return m_KeyboardType; }

private:
    HostTextInput& ChosenInput();
    const HostTextInput& ChosenInput() const;

    std::unique_ptr<HostTextInput> m_TextView;
    std::unique_ptr<HostTextInput> m_TextField;
    HostTextInput* m_InputView = nullptr;  // one of the two above
    std::unique_ptr<HostToolbar> m_Toolbar;
    std::vector<HostBarItem> m_ViewToolbarItems;
    std::vector<HostBarItem> m_FieldToolbarItems;
    std::string m_InitialText;
    int m_KeyboardType = 0;
    uint64_t m_PendingShow = 0;  // the show: whose queued showUI may still run
    bool m_InputHidden = false;
    bool m_Multiline = false;
    bool m_Active = false;
    bool m_Done = false;
    bool m_Canceled = false;
    std::vector<int> m_ObserverTokens;
};

// --- The engine's keyboard entry points ---
extern "C" {
/// keyboardType 0 to 7 is the platform's own; the flags as the bindings give them.
void VornaKeyboardShow(int keyboardType, bool autocorrection, bool multiline, bool secure, bool alert,
                       const char* text, const char* placeholder);
/// Hides the keyboard when there is a delegate.
void VornaKeyboardHide();
/// False when there is no delegate.
bool VornaKeyboardIsDone();
}
/// The keyboard's text (UTF-8); empty when there is no delegate.
void VornaKeyboardGetText(std::string& outText);

/// Hands the engine's keyboard wrappers the entry points above (start-up).
void InstallShellKeyboard();
