/*
 * Checks how notification payloads become records, how the store copies what the entry points hand
 * it, and how the calendar tables follow the system version. The parser is called directly, while
 * the other notification tests go in through an entry point and read back through the getters.
 * Both the store and the calendar tables are global, so the fixture empties the store around each
 * test and rebuilds the tables afterwards. The version comparison is tested by itself because the
 * tables' contents hinge on it.
 */
#include "Runtime/Platform/NotificationStore.h"
#include "Runtime/Platform/SystemInfo.h"

#include <gtest/gtest.h>

#include "Kits/Host/HostConfiguration.h"
#include "Kits/Services/CalendarIdentifiers.h"
#include "Kits/Services/ServiceError.h"
#include "Runtime/Platform/NotificationEntryPoints.h"
#include "Runtime/Platform/PlatformMessages.h"

namespace
{
class NotificationStoreTest : public testing::Test
{
protected:
    // Several tests begin by expecting an empty store, for example no device token, so nothing may
    // be left over from before.
    void SetUp() override { ResetNotificationStore(); }
    void TearDown() override
    {
        ResetNotificationStore();
        // CalendarTablesDependOnTheSystemVersion rebuilds the global tables for other versions;
        // this puts back those of the host's own version.
        BuildCalendarIdentifierMaps(GetHostConfiguration().systemVersion);
    }
};

// Builds a dictionary in the order given, so that nested payloads can be written as literals.
HostValue Dict(HostValue::Entries entries)
{
    return HostValue::Dictionary(std::move(entries));
}

HostValue Str(const char* text)
{
    return HostValue::String(text);
}
}  // namespace

TEST_F(NotificationStoreTest, ParsesPayloads)
{
    struct Case
    {
        const char* name;
        HostValue payload;
        RemoteNotification expected;
    };
    // Leaving out userInfo means the parsed record must have none at all, which is different from
    // an empty dictionary.
    auto expect = [](std::string body, bool hasAction, int32_t badge, std::string sound,
                     std::optional<HostValue> userInfo = std::nullopt) {
        // The values are matched to the fields by position, so a change to the field order of
        // RemoteNotification must be followed here.
        return RemoteNotification{std::move(body), hasAction, badge, std::move(sound), std::move(userInfo)};
    };
    // Keys beside "aps" become userInfo. Without usable fields the record keeps its defaults:
    // empty body and sound, badge 0, and hasAction true. Numbers are accepted across types, so
    // Real 4.0 gives badge 4 and Integer 1 gives a true show-view, but the text "3" is not
    // converted and leaves the badge at 0.
    const Case cases[] = {
        {"alert as a text", Dict({{"aps", Dict({{"alert", Str("Your fleet is ready")}})}}),
         expect("Your fleet is ready", true, 0, "")},
        {"alert dictionary, badge and one custom key",
         Dict({{"aps", Dict({{"alert", Dict({{"body", Str("Come back")}, {"show-view", HostValue::Bool(false)}})},
                             {"badge", HostValue::Integer(3, 'i')}})},
               {"mission", Str("7")}}),
         expect("Come back", false, 3, "", Dict({{"mission", Str("7")}}))},
        {"sound, show-view true, alert without body",
         Dict({{"aps", Dict({{"alert", Dict({{"show-view", HostValue::Integer(1, 'c')}})},
                             {"sound", Str("horn.caf")}})}}),
         expect("", true, 0, "horn.caf")},
        {"custom keys around aps keep their order",
         Dict({{"b", HostValue::Integer(2)}, {"aps", Dict({{"badge", HostValue::Real(4.0)}})},
               {"a", Dict({{"x", HostValue::Integer(1)}})}}),
         expect("", true, 4, "", Dict({{"b", HostValue::Integer(2)}, {"a", Dict({{"x", HostValue::Integer(1)}})}}))},
        {"empty payload", Dict({}), expect("", true, 0, "")},
        {"aps that is not a dictionary", Dict({{"aps", Str("alert")}}), expect("", true, 0, "")},
        {"mistyped fields keep the defaults",
         Dict({{"aps", Dict({{"alert", HostValue::Integer(5)}, {"badge", Str("3")}, {"sound", HostValue::Integer(1)}})}}),
         expect("", true, 0, "")},
        {"only custom keys", Dict({{"id", HostValue::Data({1, 2})}}),
         expect("", true, 0, "", Dict({{"id", HostValue::Data({1, 2})}}))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RemoteNotification parsed = ParseRemoteNotification(c.payload);
        EXPECT_EQ(parsed.alertBody, c.expected.alertBody);
        EXPECT_EQ(parsed.hasAction, c.expected.hasAction);
        EXPECT_EQ(parsed.badgeNumber, c.expected.badgeNumber);
        EXPECT_EQ(parsed.soundName, c.expected.soundName);
        // Stops the test on a mismatch, since both optionals are dereferenced below.
        ASSERT_EQ(parsed.userInfo.has_value(), c.expected.userInfo.has_value());
        if (parsed.userInfo)
        {
            EXPECT_EQ(*parsed.userInfo, *c.expected.userInfo);
        }
    }
}

TEST_F(NotificationStoreTest, EntryPointsQueueInArrivalOrder)
{
    LocalNotification local;
    local.alertBody = "first";
    VornaNotificationReceived(local);
    local.alertBody = "second";
    VornaNotificationReceived(local);
    // One object serves both calls and is then changed, so a store that kept references would show
    // this text in both entries.
    local.alertBody = "changed after";
    ASSERT_EQ(GetLocalNotifications().size(), 2u);
    EXPECT_EQ(GetLocalNotifications()[0].alertBody, "first");
    EXPECT_EQ(GetLocalNotifications()[1].alertBody, "second") << "the store keeps copies";

    // Remote notifications have their own queue and are parsed on the way in: the getter returns
    // records, not payloads.
    VornaRemoteNotificationReceived(Dict({{"aps", Dict({{"alert", Str("one")}})}}));
    VornaRemoteNotificationReceived(Dict({{"aps", Dict({{"alert", Str("two")}})}}));
    ASSERT_EQ(GetRemoteNotifications().size(), 2u);
    EXPECT_EQ(GetRemoteNotifications()[0].alertBody, "one");
    EXPECT_EQ(GetRemoteNotifications()[1].alertBody, "two");
}

TEST_F(NotificationStoreTest, ASecondDeviceTokenReplacesTheFirst)
{
    EXPECT_FALSE(GetDeviceToken().has_value());
    std::vector<uint8_t> token = {1, 2, 3, 4};
    VornaDidRegisterForRemoteNotifications(token);
    token[0] = 9;
    ASSERT_TRUE(GetDeviceToken().has_value());
    EXPECT_EQ(*GetDeviceToken(), (std::vector<uint8_t>{1, 2, 3, 4})) << "a copy, not the caller's bytes";
    // The second token is shorter than the first, so a leftover tail of the old bytes would be
    // noticed.
    VornaDidRegisterForRemoteNotifications({7, 7});
    EXPECT_EQ(*GetDeviceToken(), (std::vector<uint8_t>{7, 7}));
}

TEST_F(NotificationStoreTest, RegistrationErrorKeepsTheLastDescription)
{
    EXPECT_EQ(GetRemoteRegistrationError(), "");
    VornaDidFailToRegisterForRemoteNotifications({"NSCocoaErrorDomain", 3010, std::string("no network")});
    EXPECT_EQ(GetRemoteRegistrationError(), "no network");
    // An error without a description replaces the earlier text with a fixed one; "no network" must
    // not linger.
    VornaDidFailToRegisterForRemoteNotifications({"NSCocoaErrorDomain", 3000, std::nullopt});
    EXPECT_EQ(GetRemoteRegistrationError(), kRemoteRegistrationUnknownError);
    // Pins the literal text as well, so that editing the constant alone fails here.
    EXPECT_EQ(GetRemoteRegistrationError(), "unknown error");
}

TEST_F(NotificationStoreTest, CalendarTablesDependOnTheSystemVersion)
{
    // The position in this array is the calendar's number, from 0 for Gregorian to 10 for ISO
    // 8601, so the order must not change.
    const char* const identifiers[] = {
        NSGregorianCalendar, NSBuddhistCalendar,        NSChineseCalendar, NSHebrewCalendar,
        NSIslamicCalendar,   NSIslamicCivilCalendar,    NSJapaneseCalendar, NSRepublicOfChinaCalendar,
        NSPersianCalendar,   NSIndianCalendar,          NSISO8601Calendar,
    };
    struct Case
    {
        const char* version;
        bool hasLaterCalendars;
    };
    // "10.0" and "3.10" tell a numeric comparison from a textual one.
    const Case cases[] = {{"3.2", false}, {"3.10", false}, {"", false}, {"4.0", true},
                          {"4", true},    {"4.0.1", true}, {"10.0", true}, {"7.0", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        // The tables start out built for the host's version, so the "3.2" case also shows that a
        // rebuild drops entries that no longer apply.
        BuildCalendarIdentifierMaps(c.version);
        for (int number = 0; number <= 10; ++number)
        {
            // Numbers 0 to 6 exist for each version tried here, 7 to 10 only from 4.0 on. With
            // "3.10", number 7 therefore gives an empty text and its identifier gives -1. An empty
            // version counts as older than 4.0.
            const bool present = number < 7 || c.hasLaterCalendars;
            EXPECT_EQ(CalendarNumberToIdentifier(number), present ? identifiers[number] : "") << number;
            EXPECT_EQ(CalendarIdentifierToNumber(identifiers[number]), present ? number : -1) << number;
        }
        // One past either end of the range gives an empty text instead of reading outside the
        // table.
        EXPECT_EQ(CalendarNumberToIdentifier(11), "");
        EXPECT_EQ(CalendarNumberToIdentifier(-1), "");
        // The name of the constant is not its value, so as a text it is an unknown identifier.
        EXPECT_EQ(CalendarIdentifierToNumber("NSGregorianCalendar"), -1);
    }
}

TEST_F(NotificationStoreTest, StartUpTablesFollowTheHostConfiguration)
{
    // Built before main from the default configuration ("7.0"); TearDown of
    // the other tests rebuilds them the same way.
    ASSERT_EQ(CompareSystemVersions(GetHostConfiguration().systemVersion, "4.0") >= 0, true);
    // Number 10 is present only when the version is at least 4.0, which is why that is asserted
    // first.
    EXPECT_EQ(CalendarNumberToIdentifier(10), NSISO8601Calendar);
    EXPECT_EQ(CalendarIdentifierToNumber(NSGregorianCalendar), 0);
}

TEST(SystemVersionCompare, ComparesPartsNumerically)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // Missing parts count as zero, so "4" equals "4.0.0". A part is read up to its first
    // non-digit: "6.1b2" compares as 6.1 and "7.x" as 7.0. Leading zeros do not matter, and a
    // number too large for an integer must still compare as large.
    const Case cases[] = {
        {"4.0", "4.0", 0},   {"4", "4.0.0", 0},   {"4.10", "4.9", 1},  {"10.0", "4.0", 1},  {"3.2", "4.0", -1},
        {"4.0.1", "4.0", 1}, {"", "0", 0},        {"6.1b2", "6.1", 0}, {"7.x", "7.0", 0},   {"5.1", "5.01", 0},
        {"99999999999999999999999", "1", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int result = CompareSystemVersions(c.a, c.b);
        // Only the sign of the result matters, so it is reduced to -1, 0 or 1: a result of 6
        // becomes 1 - 0 = 1.
        EXPECT_EQ((result > 0) - (result < 0), c.expected);
        const int reverse = CompareSystemVersions(c.b, c.a);
        // Swapping the arguments must flip the sign, and equal versions must stay at 0.
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.expected);
    }
}
