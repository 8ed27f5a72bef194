/*
 * Replaces the waiting local notifications with a fixed series counted from the present moment.
 * ScheduleGameReminders clears the centre, reads the replaceable clock once and schedules one
 * notification per delay, with the time zone and text helpers supplying fields.
 */
#include "Classes/VornaAppController/Reminders.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "Classes/VornaAppController/AppControllerMessages.h"
#include "Kits/Services/LocalNotifications.h"

namespace
{
double SystemWallClock()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

ReminderWallClock s_WallClock = &SystemWallClock;
}  // namespace

void SetReminderWallClock(ReminderWallClock clock)
{
    s_WallClock = clock != nullptr ? clock : &SystemWallClock;
}

std::string DefaultTimeZoneName()
{
    // An empty TZ counts as unset; ":Europe/Paris" gives "Europe/Paris".
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0')
        return std::string(tz[0] == ':' ? tz + 1 : tz);
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line) && !line.empty())
        return line;
    return "UTC";
}

std::string LocalizedBundleString(const char* key)
{
    return key != nullptr ? key : "";
}

void ScheduleGameReminders(LocalNotificationCenter& center)
{
    center.SetApplicationIconBadgeNumber(0);
    // Must come before the loop: without it each launch would add five more, and after it the new
    // ones would be cancelled too.
    center.CancelAllLocalNotifications();

    // One object, refilled for each reminder; the centre keeps copies.
    LocalNotification reminder;
    // Read once so that all delays share one base: 1000 gives 260200 for the first reminder and
    // 605800 for the second.
    const double now = s_WallClock();
    for (const double delay : kReminderDelaysSeconds)
    {
        reminder.fireDateSeconds = now + delay;
        reminder.timeZone = DefaultTimeZoneName();
        reminder.alertBody = LocalizedBundleString(kReminderTextKey);
        reminder.alertAction = kReminderAction;
        reminder.soundName = kReminderSound;
        reminder.applicationIconBadgeNumber = kReminderBadgeNumber;
        center.ScheduleLocalNotification(reminder);
    }
}
