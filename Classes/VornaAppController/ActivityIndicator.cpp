/*
 * Keeps the single spinner in a file-level unique_ptr, which is both its owner and the sign that
 * one exists. Showing creates, attaches, centres and starts it; hiding stops, detaches and frees
 * it, after which another can be shown.
 */
#include "Classes/VornaAppController/ActivityIndicator.h"

#include <memory>

#include "Kits/Host/HostScreens.h"

namespace
{
constexpr int kStyleWhiteLarge = 0;
constexpr float kLargeSidePoints = 37.0f;
constexpr float kSmallSidePoints = 20.0f;

std::unique_ptr<ActivityIndicator> s_Indicator;

float SideForStyle(int style)
{
    // Style 0 alone gives 37 points; 1, 2 and any other value give 20.
    return style == kStyleWhiteLarge ? kLargeSidePoints : kSmallSidePoints;
}
}  // namespace

ActivityIndicator::ActivityIndicator(int style)
    : ShellView(ViewRect{0.0f, 0.0f, SideForStyle(style), SideForStyle(style)}), m_Style(style)
{
}

void ActivityIndicator::LayoutSubviews()
{
    if (const ShellView* parent = GetSuperview())
        center = {parent->bounds.width * 0.5f, parent->bounds.height * 0.5f};
}

ActivityIndicator* ActivityIndicator::Instance()
{
    return s_Indicator.get();
}

void VornaShowActivityIndicator(ShellView* parent, int style)
{
    if (s_Indicator || style < 0 || !parent)
        return;
    s_Indicator = std::make_unique<ActivityIndicator>(style);
    s_Indicator->contentScaleFactor = HostGetMainScreen().scale;
    parent->AddSubview(*s_Indicator);
    // Must follow AddSubview, since the layout reads the superview's bounds: a 320 x 480 parent
    // puts the centre at (160, 240).
    s_Indicator->LayoutSubviews();
    s_Indicator->StartAnimating();
}

void VornaHideActivityIndicator()
{
    if (!s_Indicator)
        return;
    s_Indicator->StopAnimating();
    s_Indicator->RemoveFromSuperview();
    s_Indicator.reset();
}
