/*
 * Keeps a tree of views linked by plain pointers in both directions, without owning them. Both
 * ways of attaching a view call RemoveFromSuperview first, so it hangs under one superview or one
 * window, not both. The last entry of m_Subviews is the front.
 */
#include "Classes/VornaAppController/ShellView.h"

#include <algorithm>

namespace
{
bool s_AnimationsEnabled = true;
}

// A frame at 10, 20 sized 100 by 50 gives bounds 0, 0, 100, 50 and centre 60, 45.
ShellView::ShellView(const ViewRect& frame)
    : bounds{0.0f, 0.0f, frame.width, frame.height},
      center{frame.x + frame.width * 0.5f, frame.y + frame.height * 0.5f}
{
}

ShellView::~ShellView()
{
    RemoveFromSuperview();
    // A subview that outlives us must not point at freed memory.
    for (ShellView* subview : m_Subviews)
        subview->m_Superview = nullptr;
}

void ShellView::AddSubview(ShellView& view)
{
    if (&view == this)
        return;
    // Detaching first also means that adding a present subview again moves it to the front instead
    // of listing it twice.
    view.RemoveFromSuperview();
    view.m_Superview = this;
    m_Subviews.push_back(&view);
}

void ShellView::AddToWindow(DisplayWindow& window)
{
    RemoveFromSuperview();
    m_Window = &window;
}

void ShellView::RemoveFromSuperview()
{
    if (m_Superview)
    {
        auto& siblings = m_Superview->m_Subviews;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        m_Superview = nullptr;
    }
    m_Window = nullptr;
}

void ShellView::BringSubviewToFront(ShellView& view)
{
    auto it = std::find(m_Subviews.begin(), m_Subviews.end(), &view);
    if (it == m_Subviews.end())
        return;
    m_Subviews.erase(it);
    m_Subviews.push_back(&view);
}

void SetViewAnimationsEnabled(bool enabled)
{
    s_AnimationsEnabled = enabled;
}

bool AreViewAnimationsEnabled()
{
    return s_AnimationsEnabled;
}
