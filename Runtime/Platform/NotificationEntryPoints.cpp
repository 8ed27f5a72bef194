/*
 * Forwards each platform callback to the notification store: received notifications are appended
 * to lists, while a device token or registration error replaces the one before.
 */
#include "Runtime/Platform/NotificationEntryPoints.h"

#include "Runtime/Platform/NotificationStore.h"

void VornaNotificationReceived(const LocalNotification& notification)
{
    QueueLocalNotification(notification);
}

void VornaRemoteNotificationReceived(const HostValue& payload)
{
    QueueRemoteNotification(payload);
}

void VornaDidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken)
{
    SetDeviceToken(deviceToken);
}

void VornaDidFailToRegisterForRemoteNotifications(const ServiceError& error)
{
    SetRemoteRegistrationError(error);
}
