#pragma once
// What the platform delivers about notifications, kept for the scripts'
// notification services: the local notifications received, the remote (push)
// notifications parsed from their payloads, the last device token and the
// last registration error. The lists only grow: nothing in the engine removes
// an entry, and there is no bound on them (a process sees a handful of
// notifications). Also the two tables between the engine's calendar numbers
// (0 to 10) and the platform's calendar identifiers, used in both directions
// for a notification's repeat calendar.
//
// Main thread only (the platform's application callbacks).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kits/Host/HostValue.h"
#include "Kits/Services/LocalNotifications.h"

struct ServiceError;

struct RemoteNotification
{
    std::string alertBody;
    bool hasAction = true;
    int32_t badgeNumber = 0;
    std::string soundName;
    /// Every top-level payload key other than "aps", in payload order;
    /// absent when there is none.
    std::optional<HostValue> userInfo;
};

/// Reads a push payload: "aps" gives the alert ("alert" as a text, or a
/// dictionary with "body" and "show-view"), "badge" and "sound"; every other
/// key goes into the user info. Missing or mistyped keys leave the defaults.
RemoteNotification ParseRemoteNotification(const HostValue& payload);

void QueueLocalNotification(const LocalNotification& notification);
void QueueRemoteNotification(const HostValue& payload);
void SetDeviceToken(const std::vector<uint8_t>& token);
void SetRemoteRegistrationError(const ServiceError& error);

/// Received local notifications (copies), in arrival order.
const std::vector<LocalNotification>& GetLocalNotifications();
/// Parsed remote notifications, in arrival order.
const std::vector<RemoteNotification>& GetRemoteNotifications();
/// The last device token, or none.
const std::optional<std::vector<uint8_t>>& GetDeviceToken();
/// The last registration error's text; empty until one arrives.
const std::string& GetRemoteRegistrationError();
/// Empties the lists and forgets the token and the error (tests).
void ResetNotificationStore();

/// Fills the calendar tables for a device of that system version: numbers 0
/// to 6 always, 7 to 10 only from version "4.0" on. A static initialiser
/// builds them from the host configuration before start-up; tests rebuild
/// them under other versions.
void BuildCalendarIdentifierMaps(const std::string& systemVersion);
/// The identifier of a calendar number; empty when the table has none.
std::string CalendarNumberToIdentifier(int number);
/// The number of a calendar identifier; -1 when the table has none.
int CalendarIdentifierToNumber(const std::string& identifier);

