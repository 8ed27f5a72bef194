#pragma once
// LifeCycleListener: an object that hears the application's life-cycle
// notifications. Each method is optional; ObserveApplicationLifeCycle
// subscribes the object, through the default notification centre, to the
// notification of each method it declares, from any sender.
//
// Render plug-ins are listeners (RenderPluginDelegate derives from this), but
// any object can be one. A listener's subscriptions end when it is destroyed,
// so a notification never reaches a dead listener.
//
// Main thread only.
#include <cstddef>

#include "Classes/PluginBase/SelectorSet.h"

struct HostNotification;

enum class LifeCycleSelector : unsigned char
{
    DidFinishLaunching,
    DidBecomeActive,
    WillResignActive,
    DidEnterBackground,
    WillEnterForeground,
    WillTerminate,
    Count
};

using LifeCycleSelectors = SelectorSet<LifeCycleSelector>;

/// The name of the application notification that each selector hears.
const char* LifeCycleNotificationName(LifeCycleSelector selector);

class LifeCycleListener
{
public:
    /// `implemented`: the methods below this object's class overrides.
    explicit LifeCycleListener(LifeCycleSelectors implemented = {}) : m_LifeCycleSelectors(implemented) {}
    /// Ends every subscription of this object.
    virtual ~LifeCycleListener();
    LifeCycleListener(const LifeCycleListener&) = delete;
    LifeCycleListener& operator=(const LifeCycleListener&) = delete;

    bool RespondsTo(LifeCycleSelector selector) const { return m_LifeCycleSelectors.Contains(selector); }
    LifeCycleSelectors GetLifeCycleSelectors() const { return m_LifeCycleSelectors; }

    virtual void DidFinishLaunching(const HostNotification& notification) {}
    virtual void DidBecomeActive(const HostNotification& notification) {}
    virtual void WillResignActive(const HostNotification& notification) {}
    virtual void DidEnterBackground(const HostNotification& notification) {}
    virtual void WillEnterForeground(const HostNotification& notification) {}
    virtual void WillTerminate(const HostNotification& notification) {}

    /// How many notifications this object is subscribed to.
    int GetLifeCycleSubscriptionCount() const;

private:
    friend void ObserveApplicationLifeCycle(LifeCycleListener& listener);
    void Deliver(LifeCycleSelector selector, const HostNotification& notification);

    LifeCycleSelectors m_LifeCycleSelectors;
    // Observer tokens in the default centre by selector; 0 while unsubscribed.
    int m_Subscriptions[size_t(LifeCycleSelector::Count)] = {};
};

/// Subscribes the listener to the notification of each life-cycle method it
/// implements. A method already subscribed is not subscribed again, so the
/// listener hears each notification once however often this is called.
void ObserveApplicationLifeCycle(LifeCycleListener& listener);
