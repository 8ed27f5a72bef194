/*
 * Schedules, cancels and badges local notifications on a centre that only stores and logs them,
 * then checks the stored list and the exact log text. Each test works on a centre of its own
 * rather than the shared one from Standard(), so no reminders or badge numbers carry over between
 * tests. In the fixture, the log lines collect in m_Lines in call order, which lets a test find
 * the line of a call by its index.
 */
#include "Kits/Services/LocalNotifications.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "Kits/Services/CalendarIdentifiers.h"
#include "Kits/Services/ServicesMessages.h"

namespace
{
class LocalNotificationsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Center.SetLogSink([this](const std::string& line) { m_Lines.push_back(line); });
    }

    LocalNotificationCenter m_Center;
    std::vector<std::string> m_Lines;
};
}  // namespace

TEST_F(LocalNotificationsTest, SchedulesCopiesInOrderAndLogsEachCall)
{
    // The game's reminders: one object, changed and scheduled again per delay.
    LocalNotification reminder;
    reminder.timeZone = "Europe/Lisbon";
    reminder.alertBody = "Game time!";
    reminder.alertAction = "PLAY";
    reminder.soundName = "nag-sound.caf";
    reminder.applicationIconBadgeNumber = 1;
    reminder.userInfo = HostValue::Dictionary({{"id", HostValue::Integer(3)}});
    reminder.repeatInterval = LocalNotificationRepeat::Week;
    reminder.repeatCalendar = NSGregorianCalendar;
    // Three, seven and fifteen days in seconds. Each pass overwrites the fire date of the same
    // object, so the list is right only if scheduling stores a copy.
    const double delays[] = {259200, 604800, 1296000};
    for (const double delay : delays)
    {
        reminder.fireDateSeconds = 1000.0 + delay;
        m_Center.ScheduleLocalNotification(reminder);
    }
    reminder.alertBody = "changed afterwards";

    const auto& scheduled = m_Center.GetScheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), 3u);
    for (size_t i = 0; i < scheduled.size(); ++i)
    {
        EXPECT_EQ(scheduled[i].fireDateSeconds, 1000.0 + delays[i]);
        EXPECT_EQ(scheduled[i].alertBody, "Game time!");
    }
    // The body is put back because reminder was changed after the last call. The fire date already
    // matches, as the loop left it at 1000 + 1296000.
    LocalNotification expectedLast = reminder;
    expectedLast.alertBody = "Game time!";
    EXPECT_EQ(scheduled[2], expectedLast) << "every field is kept";

    ASSERT_EQ(m_Lines.size(), 3u);
    char line[256];
    // The line is checked twice: against the shared format, and against literal text that catches
    // a change to the format itself. The date is 1000 + 259200 = 260200.
    std::snprintf(line, sizeof line, kLocalNotificationScheduled, 1000.0 + delays[0], "Game time!", 1);
    EXPECT_EQ(m_Lines[0], line);
    EXPECT_EQ(m_Lines[0], "Local notification scheduled for 260200.000: \"Game time!\" (badge 1), not shown on this device");
}

TEST_F(LocalNotificationsTest, CancelAllAndTheBadge)
{
    m_Center.SetApplicationIconBadgeNumber(0);
    m_Center.CancelAllLocalNotifications();
    // Two equal notifications are both kept, which the count of 2 in the last log line confirms.
    m_Center.ScheduleLocalNotification(LocalNotification());
    m_Center.ScheduleLocalNotification(LocalNotification());
    m_Center.SetApplicationIconBadgeNumber(5);
    EXPECT_EQ(m_Center.GetApplicationIconBadgeNumber(), 5);
    m_Center.CancelAllLocalNotifications();
    EXPECT_TRUE(m_Center.GetScheduledLocalNotifications().empty());
    EXPECT_EQ(m_Center.GetApplicationIconBadgeNumber(), 5) << "cancelling leaves the badge";

    ASSERT_EQ(m_Lines.size(), 6u);
    // Setting 0 on a new centre and cancelling an empty list are logged like other calls, so the
    // two schedules take indexes 2 and 3.
    EXPECT_EQ(m_Lines[0], "Application badge number set to 0");
    EXPECT_EQ(m_Lines[1], "All 0 scheduled local notifications cancelled");
    EXPECT_EQ(m_Lines[4], "Application badge number set to 5");
    EXPECT_EQ(m_Lines[5], "All 2 scheduled local notifications cancelled");

    // Unlike cancelling, a reset clears the badge too.
    m_Center.Reset();
    EXPECT_EQ(m_Center.GetApplicationIconBadgeNumber(), 0);
}

TEST(LocalNotifications, WorksWithoutALogSink)
{
    LocalNotificationCenter center;
    // Covers a sink that was never set; the cancel below covers one set to null.
    center.ScheduleLocalNotification(LocalNotification());
    center.SetLogSink(nullptr);
    center.CancelAllLocalNotifications();
    EXPECT_TRUE(center.GetScheduledLocalNotifications().empty());
    EXPECT_EQ(&LocalNotificationCenter::Standard(), &LocalNotificationCenter::Standard());
}
