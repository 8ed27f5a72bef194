#pragma once
// The game's local reminders: five notifications 3 to 60 days ahead, made
// again at every launch so that exactly five wait, counted from the latest.
#include <string>

class LocalNotificationCenter;

/// Badge 0 and every scheduled notification cancelled, then the five
/// reminders from now on.
void ScheduleGameReminders(LocalNotificationCenter& center);

/// The reminders' "now", in seconds since 1970; null restores the system's
/// wall clock (tests fix it).
using ReminderWallClock = double (*)();
void SetReminderWallClock(ReminderWallClock clock);

/// The device's time zone: $TZ when set (without a leading ':'), else
/// /etc/timezone's first line, else "UTC".
std::string DefaultTimeZoneName();
/// The bundle's localized text for a key; without a strings table, the key.
std::string LocalizedBundleString(const char* key);
