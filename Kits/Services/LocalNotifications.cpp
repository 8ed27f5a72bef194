#include "Kits/Services/LocalNotifications.h"

#include <cstdarg>
#include <cstdio>

#include "Kits/Services/ServicesMessages.h"

namespace
{
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}
}  // namespace

LocalNotificationCenter& LocalNotificationCenter::Standard()
{
    static LocalNotificationCenter s_Center;
    return s_Center;
}

void LocalNotificationCenter::ScheduleLocalNotification(const LocalNotification& notification)
{
    m_Scheduled.push_back(notification);
    Log(Format(kLocalNotificationScheduled, notification.fireDateSeconds, notification.alertBody.c_str(),
               int(notification.applicationIconBadgeNumber)));
}

void LocalNotificationCenter::CancelAllLocalNotifications()
{
    const size_t count = m_Scheduled.size();
    m_Scheduled.clear();
    Log(Format(kLocalNotificationsCancelled, count));
}

void LocalNotificationCenter::SetApplicationIconBadgeNumber(int32_t badgeNumber)
{
    m_BadgeNumber = badgeNumber;
    Log(Format(kApplicationBadgeNumberSet, int(badgeNumber)));
}

void LocalNotificationCenter::Reset()
{
    m_Scheduled.clear();
    m_BadgeNumber = 0;
}

void LocalNotificationCenter::Log(const std::string& line) const
{
    if (m_LogSink)
        m_LogSink(line);
}
