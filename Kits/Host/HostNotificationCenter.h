#pragma once
// HostNotificationCenter: named broadcasts inside the process. A poster names
// the notification, may name the object it concerns, and attaches user info
// (a HostValue tree); every observer of that name (or of every name), and of
// that object (or of any object), hears it. Delivery is synchronous, on the
// posting thread, in the order the observers were added.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Kits/Host/HostValue.h"

struct HostNotification
{
    std::string name;
    /// The object the notification concerns; only compared, never followed.
    const void* object = nullptr;
    HostValue userInfo;
};

using HostNotificationObserver = std::function<void(const HostNotification& notification)>;

class HostNotificationCenter
{
public:
    HostNotificationCenter() = default;
    HostNotificationCenter(const HostNotificationCenter&) = delete;
    HostNotificationCenter& operator=(const HostNotificationCenter&) = delete;

    /// Observes notifications of name (empty: every name) from object (null:
    /// any object). Returns a token for RemoveObserver, never 0. Any thread.
    int AddObserver(const std::string& name, const void* object, HostNotificationObserver observer);
    /// Stops an observer: no post calls it after this returns, not even one
    /// in progress (an observer that removes a later one keeps it from being
    /// called); only a call already running on another thread may finish.
    /// False for an unknown token.
    bool RemoveObserver(int token);
    /// Removes every observer (tests).
    void RemoveAllObservers();

    /// Calls each matching observer in order. Observers may post, add and
    /// remove observers; one added during a post first hears the next post.
    void Post(const HostNotification& notification);
    void Post(const std::string& name, const void* object = nullptr, const HostValue& userInfo = HostValue());

    /// How many observers are registered.
    size_t ObserverCount() const;

private:
    struct Registration
    {
        int token;
        std::string name;
        const void* object;
        // Shared so that a post can call it outside the lock while a removal
        // marks it dead.
        std::shared_ptr<HostNotificationObserver> observer;
        std::shared_ptr<bool> alive;
    };

    mutable std::mutex m_Mutex;
    std::vector<Registration> m_Registrations;
    int m_NextToken = 1;
};

/// The process's default centre (the one the application and the screens post
/// to).
HostNotificationCenter& HostDefaultNotificationCenter();

// Names of the notifications the host itself posts. Their user info:
// the application's: none; the screens': "id", "width", "height" (points)
// and "scale" as numbers.
inline constexpr const char* kHostApplicationDidFinishLaunchingNotification =
    "HostApplicationDidFinishLaunchingNotification";
inline constexpr const char* kHostApplicationWillResignActiveNotification = "HostApplicationWillResignActiveNotification";
inline constexpr const char* kHostApplicationDidEnterBackgroundNotification =
    "HostApplicationDidEnterBackgroundNotification";
inline constexpr const char* kHostApplicationWillEnterForegroundNotification =
    "HostApplicationWillEnterForegroundNotification";
inline constexpr const char* kHostApplicationDidBecomeActiveNotification = "HostApplicationDidBecomeActiveNotification";
inline constexpr const char* kHostApplicationWillTerminateNotification = "HostApplicationWillTerminateNotification";
inline constexpr const char* kHostApplicationDidReceiveMemoryWarningNotification =
    "HostApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kHostScreenDidConnectNotification = "HostScreenDidConnectNotification";
inline constexpr const char* kHostScreenDidDisconnectNotification = "HostScreenDidDisconnectNotification";
