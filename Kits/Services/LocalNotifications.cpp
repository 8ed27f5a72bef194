/*
 * Keeps the scheduled notifications and the badge number in memory and sends one line to the log
 * sink for each schedule, cancel or badge call. The state changes before the line goes out, so a
 * sink that reads the centre sees the new state.
 */
#include "Kits/Services/LocalNotifications.h"

#include "Kits/Host/HostFormat.h"
#include "Kits/Services/ServicesMessages.h"

LocalNotificationCenter& LocalNotificationCenter::Standard()
{
    static LocalNotificationCenter s_Center;
    return s_Center;
}

void LocalNotificationCenter::ScheduleLocalNotification(const LocalNotification& notification)
{
    m_Scheduled.push_back(notification);
    Log(HostFormatText(kLocalNotificationScheduled, notification.fireDateSeconds, notification.alertBody.c_str(),
               int(notification.applicationIconBadgeNumber)));
}

void LocalNotificationCenter::CancelAllLocalNotifications()
{
    // Taken before the clear, after which the size would be 0.
    const size_t count = m_Scheduled.size();
    m_Scheduled.clear();
    Log(HostFormatText(kLocalNotificationsCancelled, count));
}

void LocalNotificationCenter::SetApplicationIconBadgeNumber(int32_t badgeNumber)
{
    m_BadgeNumber = badgeNumber;
    Log(HostFormatText(kApplicationBadgeNumberSet, int(badgeNumber)));
}

void LocalNotificationCenter::Reset()
{
    // Unlike the calls above, this writes no log line.
    m_Scheduled.clear();
    m_BadgeNumber = 0;
}

void LocalNotificationCenter::Log(const std::string& line) const
{
    if (m_LogSink)
        m_LogSink(line);
}
