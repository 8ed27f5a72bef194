#pragma once
// LocalNotifications: the platform's scheduled local notifications (the
// reminders an application leaves for the user) and the application's icon
// badge. This host has no notification centre to show them in, so the kit
// records what was scheduled and cancelled, for tests and for the log, and
// never shows anything. Main thread only, like the platform's application
// object.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Kits/Host/HostValue.h"

/// The calendar unit a notification repeats by; None fires once.
enum class LocalNotificationRepeat
{
    None,
    Era,
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
    Week,
    Weekday,
    WeekdayOrdinal,
    Quarter,
};

struct LocalNotification
{
    /// When it fires, in seconds since 1970-01-01 00:00 UTC.
    double fireDateSeconds = 0.0;
    /// The time zone the fire date is read in; empty for an absolute date.
    std::string timeZone;
    std::string alertBody;
    /// The text of the button that opens the application.
    std::string alertAction;
    bool hasAction = true;
    /// The file of the sound played when it fires; empty for none.
    std::string soundName;
    /// The badge the application's icon gets when it fires; 0 leaves it.
    int32_t applicationIconBadgeNumber = 0;
    /// Data handed back with the notification: a dictionary, or None.
    HostValue userInfo;
    LocalNotificationRepeat repeatInterval = LocalNotificationRepeat::None;
    /// The calendar (CalendarIdentifiers.h) the repeat counts in; empty for
    /// the user's current calendar.
    std::string repeatCalendar;

    bool operator==(const LocalNotification& other) const = default;
};

class LocalNotificationCenter
{
public:
    using LogSink = std::function<void(const std::string& line)>;

    /// The application's centre.
    static LocalNotificationCenter& Standard();

    /// Keeps a copy; the caller may change and schedule its object again.
    void ScheduleLocalNotification(const LocalNotification& notification);
    void CancelAllLocalNotifications();
    /// What is scheduled, in the order it was scheduled.
    const std::vector<LocalNotification>& GetScheduledLocalNotifications() const { return m_Scheduled; }

    void SetApplicationIconBadgeNumber(int32_t badgeNumber);
    int32_t GetApplicationIconBadgeNumber() const { return m_BadgeNumber; }

    /// Receives one line per call above (null: no lines).
    void SetLogSink(LogSink sink) { m_LogSink = std::move(sink); }
    /// Nothing scheduled, badge 0; the log sink stays.
    void Reset();

private:
    void Log(const std::string& line) const;

    std::vector<LocalNotification> m_Scheduled;
    int32_t m_BadgeNumber = 0;
    LogSink m_LogSink;
};
