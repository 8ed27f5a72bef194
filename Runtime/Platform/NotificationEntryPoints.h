#pragma once
// The shell's entry points for notifications: the application controller
// calls them from the platform's callbacks. Main thread only.
#include <cstdint>
#include <vector>

class HostValue;
struct LocalNotification;
struct ServiceError;

void VornaNotificationReceived(const LocalNotification& notification);
void VornaRemoteNotificationReceived(const HostValue& payload);
void VornaDidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken);
void VornaDidFailToRegisterForRemoteNotifications(const ServiceError& error);
