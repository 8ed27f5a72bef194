/*
 * Turns application notifications into virtual calls on a listener. ObserveApplicationLifeCycle
 * walks the selectors and registers one observer for each selector the listener declares, keeping
 * the token in the slot with that selector's number. The observer comes back through Deliver,
 * which picks the virtual method. The destructor hands the tokens back, because the observers hold
 * a bare pointer to the listener.
 */
#include "Classes/PluginBase/LifeCycleListener.h"

#include <iterator>

#include "Kits/Host/HostNotificationCenter.h"

namespace
{
// Indexed by selector value, so the order must be that of LifeCycleSelector. The assertion below
// checks only the length: two swapped entries would compile and call the wrong methods.
constexpr const char* kNotificationNames[] = {
    kHostApplicationDidFinishLaunchingNotification,  kHostApplicationDidBecomeActiveNotification,
    kHostApplicationWillResignActiveNotification,    kHostApplicationDidEnterBackgroundNotification,
    kHostApplicationWillEnterForegroundNotification, kHostApplicationWillTerminateNotification,
};
static_assert(std::size(kNotificationNames) == size_t(LifeCycleSelector::Count), "one notification per selector");
}  // namespace

const char* LifeCycleNotificationName(LifeCycleSelector selector)
{
    return selector < LifeCycleSelector::Count ? kNotificationNames[size_t(selector)] : "";
}

LifeCycleListener::~LifeCycleListener()
{
    HostNotificationCenter& center = HostDefaultNotificationCenter();
    for (int token : m_Subscriptions)
    {
        if (token != 0)
            center.RemoveObserver(token);
    }
}

int LifeCycleListener::GetLifeCycleSubscriptionCount() const
{
    int count = 0;
    for (int token : m_Subscriptions)
        count += token != 0;
    return count;
}

void LifeCycleListener::Deliver(LifeCycleSelector selector, const HostNotification& notification)
{
    switch (selector)
    {
    case LifeCycleSelector::DidFinishLaunching: DidFinishLaunching(notification); break;
    case LifeCycleSelector::DidBecomeActive: DidBecomeActive(notification); break;
    case LifeCycleSelector::WillResignActive: WillResignActive(notification); break;
    case LifeCycleSelector::DidEnterBackground: DidEnterBackground(notification); break;
    case LifeCycleSelector::WillEnterForeground: WillEnterForeground(notification); break;
    case LifeCycleSelector::WillTerminate: WillTerminate(notification); break;
    case LifeCycleSelector::Count: break;
    }
}

void ObserveApplicationLifeCycle(LifeCycleListener& listener)
{
    HostNotificationCenter& center = HostDefaultNotificationCenter();
    for (size_t i = 0; i < size_t(LifeCycleSelector::Count); ++i)
    {
        const auto selector = LifeCycleSelector(i);
        // A filled slot is skipped because overwriting its token would leave an observer that the
        // destructor can no longer remove.
        if (!listener.RespondsTo(selector) || listener.m_Subscriptions[i] != 0)
            continue;
        LifeCycleListener* target = &listener;
        listener.m_Subscriptions[i] = center.AddObserver(
            kNotificationNames[i], nullptr,
            [target, selector](const HostNotification& notification) { target->Deliver(selector, notification); });
    }
}
