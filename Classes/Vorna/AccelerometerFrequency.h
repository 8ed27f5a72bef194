#pragma once
// The player settings' accelerometer frequency, for the shell's sensors.

extern "C"
{
    /// Samples per second from the player settings' "accelerometerFrequency";
    /// 0 (no accelerometer updates) while no settings are loaded.
    int VornaGetAccelerometerFrequency();
}
