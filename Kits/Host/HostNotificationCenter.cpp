/*
 * Keeps a list of observers and delivers each posted notification to those whose name and object
 * filters match. Posting takes a snapshot of the matches under the lock, then calls them one by
 * one without it. A shared alive flag links the snapshot to the list, so an observer removed
 * during delivery is skipped if its turn has not come.
 */
#include "Kits/Host/HostNotificationCenter.h"

int HostNotificationCenter::AddObserver(const std::string& name, const void* object, HostNotificationObserver observer)
{
    std::scoped_lock lock(m_Mutex);
    // Tokens count upwards and are not handed out again after a removal, so an old token does not
    // remove a newer observer.
    const int token = m_NextToken++;
    // Observer and flag are shared so that a delivery in progress can still use them after the
    // registration is erased.
    m_Registrations.push_back(Registration{token, name, object,
                                           std::make_shared<HostNotificationObserver>(std::move(observer)),
                                           std::make_shared<bool>(true)});
    return token;
}

bool HostNotificationCenter::RemoveObserver(int token)
{
    std::scoped_lock lock(m_Mutex);
    for (auto it = m_Registrations.begin(); it != m_Registrations.end(); ++it)
    {
        if (it->token == token)
        {
            *it->alive = false;
            m_Registrations.erase(it);
            return true;
        }
    }
    return false;
}

void HostNotificationCenter::RemoveAllObservers()
{
    std::scoped_lock lock(m_Mutex);
    for (Registration& registration : m_Registrations)
        *registration.alive = false;
    m_Registrations.clear();
}

size_t HostNotificationCenter::ObserverCount() const
{
    std::scoped_lock lock(m_Mutex);
    return m_Registrations.size();
}

void HostNotificationCenter::Post(const HostNotification& notification)
{
    struct Target
    {
        std::shared_ptr<HostNotificationObserver> observer;
        std::shared_ptr<bool> alive;
    };
    std::vector<Target> targets;
    {
        std::scoped_lock lock(m_Mutex);
        for (const Registration& registration : m_Registrations)
        {
            // An empty registered name matches every notification, and a null object below matches
            // every sender. A registration with name "a" and no object gets "a" from any sender
            // but not "b".
            if (!registration.name.empty() && registration.name != notification.name)
                continue;
            if (registration.object && registration.object != notification.object)
                continue;
            // Observers added during delivery are not in this snapshot and first hear the next
            // post.
            targets.push_back(Target{registration.observer, registration.alive});
        }
    }
    // Called outside the lock, so observers may post and (un)register.
    for (const Target& target : targets)
    {
        bool alive;
        {
            std::scoped_lock lock(m_Mutex);
            // Read afresh before each call, because an earlier observer may have removed this one.
            alive = *target.alive;
        }
        if (alive)
            (*target.observer)(notification);
    }
}

void HostNotificationCenter::Post(const std::string& name, const void* object, const HostValue& userInfo)
{
    Post(HostNotification{name, object, userInfo});
}

HostNotificationCenter& HostDefaultNotificationCenter()
{
    static HostNotificationCenter s_Center;
    return s_Center;
}
