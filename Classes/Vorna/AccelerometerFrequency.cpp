/*
 * Looks the rate up in the player settings on every call, caching nothing.
 */
#include "Classes/Vorna/AccelerometerFrequency.h"

#include "Runtime/Player/PlayerSettings.h"

int VornaGetAccelerometerFrequency()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return settings ? settings->accelerometerFrequency : 0;
}
