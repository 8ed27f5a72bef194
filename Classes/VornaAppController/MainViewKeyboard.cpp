/*
 * Answers the keyboard from the controller's main view, looked up on each call so that a view
 * created later is picked up, with KeyboardMainView as the fallback.
 */
#include "Classes/VornaAppController/MainViewKeyboard.h"

#include "Classes/Vorna/GLView.h"
#include "Classes/VornaAppController/AppControllerEntryPoints.h"

const void* AppControllerKeyboardMainView::GetView()
{
    if (const VornaView* view = VornaGetMainView())
        return view;
    return KeyboardMainView::GetView();
}

float AppControllerKeyboardMainView::GetBoundsHeight()
{
    if (const VornaView* view = VornaGetMainView())
        return view->GetHeightPoints();
    return KeyboardMainView::GetBoundsHeight();
}
