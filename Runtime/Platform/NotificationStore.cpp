/*
 * Collects the notifications, device token and registration error the platform delivers, and maps
 * calendar numbers to identifiers and back. Remote payloads are parsed on arrival. The getters
 * return references into one shared state and remove nothing, so the lists grow until
 * ResetNotificationStore. The calendar tables are separate: they are filled during static
 * initialisation for the configured system version, and that reset leaves them alone.
 */
#include "Runtime/Platform/NotificationStore.h"

#include <map>

#include "Kits/Host/HostConfiguration.h"
#include "Kits/Services/CalendarIdentifiers.h"
#include "Kits/Services/ServiceError.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/SystemInfo.h"

namespace
{
struct NotificationState
{
    std::vector<LocalNotification> localNotifications;
    std::vector<RemoteNotification> remoteNotifications;
    std::optional<std::vector<uint8_t>> deviceToken;
    std::string registrationError;
};

NotificationState& State()
{
    static NotificationState s_State;
    return s_State;
}

struct CalendarTables
{
    std::map<int, std::string> numberToIdentifier;
    std::map<std::string, int> identifierToNumber;
};

// A function-local static, so the start-up builder below can fill it whatever
// order the initialisers of this library run in.
CalendarTables& Tables()
{
    static CalendarTables s_Tables;
    return s_Tables;
}

struct CalendarRow
{
    int number;
    const char* identifier;
};

constexpr CalendarRow kCalendars[] = {
    {0, NSGregorianCalendar}, {1, NSBuddhistCalendar},       {2, NSChineseCalendar},
    {3, NSHebrewCalendar},    {4, NSIslamicCalendar},        {5, NSIslamicCivilCalendar},
    {6, NSJapaneseCalendar},  {7, NSRepublicOfChinaCalendar}, {8, NSPersianCalendar},
    {9, NSIndianCalendar},    {10, NSISO8601Calendar},
};
static_assert(std::size(kCalendars) == 11, "one row per calendar number 0 to 10");
// The calendars from this number on came with system version 4.0.
constexpr int kFirstVersion4Calendar = 7;

// The platform builds these tables before the application starts.
const bool s_CalendarTablesBuilt = [] {
    // Can run this early because kCalendars is constexpr and so already in place before any
    // initialiser runs.
    BuildCalendarIdentifierMaps(GetHostConfiguration().systemVersion);
    return true;
}();

void ParseAps(const HostValue& aps, RemoteNotification& out)
{
    // An alert is either plain text or a dictionary. A missing key or a value of another type
    // leaves its field at the default, so such a payload still gives a notification.
    if (const HostValue* alert = aps.Find("alert"))
    {
        if (alert->IsString())
        {
            out.alertBody = alert->GetString();
        }
        else if (alert->IsDictionary())
        {
            if (const HostValue* body = alert->Find("body"); body && body->IsString())
                out.alertBody = body->GetString();
            if (const HostValue* showView = alert->Find("show-view"); showView && showView->IsNumber())
                out.hasAction = showView->GetBool();
        }
    }
    if (const HostValue* badge = aps.Find("badge"); badge && badge->IsNumber())
        out.badgeNumber = int32_t(badge->GetInteger());
    if (const HostValue* sound = aps.Find("sound"); sound && sound->IsString())
        out.soundName = sound->GetString();
}

}  // namespace

RemoteNotification ParseRemoteNotification(const HostValue& payload)
{
    RemoteNotification result;
    for (const HostValue::Entry& entry : payload.GetEntries())
    {
        if (entry.key == "aps")
        {
            ParseAps(entry.value, result);
            continue;
        }
        // Made at the first key other than aps, so a payload of aps alone leaves userInfo unset,
        // while aps plus id gives a dictionary holding just id.
        if (!result.userInfo)
            result.userInfo = HostValue::Dictionary();
        result.userInfo->Set(entry.key, entry.value);
    }
    return result;
}

void QueueLocalNotification(const LocalNotification& notification)
{
    State().localNotifications.push_back(notification);
}

void QueueRemoteNotification(const HostValue& payload)
{
    State().remoteNotifications.push_back(ParseRemoteNotification(payload));
}

void SetDeviceToken(const std::vector<uint8_t>& token)
{
    State().deviceToken = token;
}

void SetRemoteRegistrationError(const ServiceError& error)
{
    // The fixed text stands in when the error carries no description.
    State().registrationError =
        error.localizedDescription ? *error.localizedDescription : std::string(kRemoteRegistrationUnknownError);
}

// The returned reference sees later arrivals, but queueing another notification may move the
// elements, so iterators and element references must not be held across it.
const std::vector<LocalNotification>& GetLocalNotifications()
{
    return State().localNotifications;
}

const std::vector<RemoteNotification>& GetRemoteNotifications()
{
    return State().remoteNotifications;
}

const std::optional<std::vector<uint8_t>>& GetDeviceToken()
{
    return State().deviceToken;
}

const std::string& GetRemoteRegistrationError()
{
    return State().registrationError;
}

void ResetNotificationStore()
{
    State() = NotificationState();
}

void BuildCalendarIdentifierMaps(const std::string& systemVersion)
{
    CalendarTables& tables = Tables();
    // Starts from empty tables, so a rebuild for an older version keeps no newer calendars.
    tables = CalendarTables();
    const bool hasVersion4Calendars = CompareSystemVersions(systemVersion, "4.0") >= 0;
    for (const CalendarRow& row : kCalendars)
    {
        // Both directions skip the same rows: version 3.2 gets the numbers 0 to 6, version 4.0 all
        // of 0 to 10.
        if (row.number >= kFirstVersion4Calendar && !hasVersion4Calendars)
            continue;
        tables.numberToIdentifier[row.number] = row.identifier;
        tables.identifierToNumber[row.identifier] = row.number;
    }
}

std::string CalendarNumberToIdentifier(int number)
{
    const auto& table = Tables().numberToIdentifier;
    const auto found = table.find(number);
    // An unknown number and one left out for the system version look the same to the caller: an
    // empty string.
    return found == table.end() ? std::string() : found->second;
}

int CalendarIdentifierToNumber(const std::string& identifier)
{
    const auto& table = Tables().identifierToNumber;
    const auto found = table.find(identifier);
    // The failure value is -1 because 0 is a real number here, the Gregorian calendar's.
    return found == table.end() ? -1 : found->second;
}
