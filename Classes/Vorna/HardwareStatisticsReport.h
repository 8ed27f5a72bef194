#pragma once
// The shell's half of the hardware-statistics report: it knows the device,
// the graphics device, the screen and the settings, so it gathers the facts
// the report describes and starts the report at graphics start-up.
#include "Runtime/Platform/HardwareStatistics.h"

/// The facts of this device, its graphics device and the loaded settings.
HardwareStatisticsFacts GatherHardwareStatisticsFacts();
/// Sends the report when everything allows it (SendHardwareStatistics) and
/// keeps its request until ReleaseHardwareStatisticsRequest.
void StartHardwareStatisticsRequest();
void ReleaseHardwareStatisticsRequest();
/// The request being held (tests).
WWW* GetHardwareStatisticsRequest();
