#pragma once
// The spinning indicator shown over the launch image while the engine
// starts. Its style is the bundle's "Vorna_LoadingActivityIndicatorStyle":
// 0 large white, 1 white, 2 grey; a negative style shows none.
// At most one exists. Main thread only.
#include "Classes/VornaAppController/ShellView.h"

class ActivityIndicator : public ShellView
{
public:
    /// The platform's sizes: 37 points square for the large style, 20 otherwise.
    explicit ActivityIndicator(int style);

    int GetStyle() const { return m_Style; }
    bool IsAnimating() const { return m_Animating; }
    void StartAnimating() { m_Animating = true; }
    void StopAnimating() { m_Animating = false; }

    /// Centres the indicator on its superview: half its bounds' width and
    /// height.
    void LayoutSubviews() override;

    /// The indicator shown, or null.
    static ActivityIndicator* Instance();

private:
    int m_Style;
    bool m_Animating = false;
};

/// Nothing when an indicator exists, the style is negative or there is no
/// parent; otherwise an indicator of that style at the main screen's scale,
/// added to parent, laid out and started.
void VornaShowActivityIndicator(ShellView* parent, int style);
/// Stops, removes and releases the indicator; nothing when none is shown.
void VornaHideActivityIndicator();
