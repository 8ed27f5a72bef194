#pragma once
// The on-screen keyboard's main view over the application controller's
// VornaView: the toolbar and the text view go into it, and its bounds follow
// the content's orientation. The host's GL view keeps no rotation (its
// window shows the content in its orientation already), so a rectangle of
// the host's keyboard is one of the view as it stands.
//
// Before the controller has a main view it answers as the keyboard's
// default, a view covering the main screen. Main thread only.
#include "Classes/UI/Keyboard.h"

class AppControllerKeyboardMainView final : public KeyboardMainView
{
public:
    /// The current controller's main view; this object while there is none.
    const void* GetView() override;
    /// The main view's height in points.
    float GetBoundsHeight() override;
};
