#pragma once
// The device's motion sensors fed into the engine's input state.
//
// Accelerometer samples arrive on a background operation queue and enter the
// engine through its locked accelerometer queue, turned into the content
// orientation. Once per frame the shell reads the gyroscope and device
// motion the same way. Gyroscope and device-motion updates are never started
// in this player, so those readings stay zero and the attitude is the
// content orientation's own rotation.
//
// Main thread, apart from the accelerometer handler on the motion queue.
class HostMotionManager;

extern "C"
{
    /// The location settings and statuses back to their start (the orientation
    /// rotations are constants).
    void VornaInitSensorDefaults();
    /// Creates the motion queue and manager when missing. On a manager's first
    /// start, and when the player settings' accelerometer frequency is at least
    /// 1 on a device with an accelerometer, starts accelerometer updates at
    /// 1 / frequency seconds.
    void VornaStartMotionSensors();
    /// Stops every update and releases the manager and then the queue, whose
    /// samples already received are queued first.
    void VornaStopMotionSensors();
    /// Hands the engine the gyroscope rate, the device-motion rate, the user
    /// acceleration, gravity and the attitude, all in the content orientation.
    void VornaReadMotionSensors();
}

/// The shell's motion manager, or null when the sensors are not started.
HostMotionManager* GetShellMotionManager();

/// Where the accelerometer frequency comes from; null restores
/// VornaGetAccelerometerFrequency.
void SetAccelerometerFrequencySource(int (*source)());
