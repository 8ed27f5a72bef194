#pragma once
// The device facts only the shell knows: model, generation, operating
// system, identifiers, screen density and the surface size to create the
// graphics device with. Each value is computed on first use and kept for the
// process, except the advertising identifier and the tracking flag.
// Main thread.

extern "C" {
/// The machine text ("iPhone5,3"); empty when the host names none.
const char* VornaGetDeviceModel();
/// The generation code of the machine text; 0 for an unknown device.
int VornaGetDeviceGeneration();
/// The device's system name and version; null when the device gives none.
const char* VornaGetSystemName();
const char* VornaGetSystemVersion();
/// The device's value for "systemName" or "systemVersion", kept; null for
/// any other selector and for a value the device does not give.
const char* VornaQueryDeviceString(const char* selector);
/// The installation's identifier (see DeviceIdentifier.h), which is also the
/// vendor identifier.
const char* VornaGetDeviceUniqueIdentifier();
/// Fills the vendor identifier cache when it is empty.
void VornaLoadVendorIdentifier();
/// Always null: the host has no advertising identifier.
const char* VornaGetAdvertisingIdentifier();
/// Stores the advertising identifier when there is one (never, here).
void VornaLoadAdvertisingIdentifier();
/// False: without an identifier manager the last answer stands, and no
/// manager ever answered.
bool VornaIsAdvertisingTrackingEnabled();
/// Dots per inch: 160 for phones and pods, 130 for tablets (163 for
/// generation 15), times the main screen's scale.
float VornaGetScreenDPI();
/// The surface size in pixels for the player settings' target resolution.
void VornaGetTargetSurfaceSize(int* outWidth, int* outHeight);
}

/// Hands the engine the device functions above (start-up, before the engine
/// asks for device facts).
void InstallShellDeviceQueries();

// --- Sources of the target surface size ---
/// The target resolution comes from the player settings and the screen size
/// from the main display connection, which are set up elsewhere; until they
/// are wired in, the resolution is 0 (the screen's own size) and the screen
/// size is the host's main screen in pixels.
struct TargetSurfaceSources
{
    /// The player settings' "targetResolution".
    int (*getTargetResolution)() = nullptr;
    /// The main display's size in pixels.
    void (*getMainScreenSize)(float& outWidth, float& outHeight) = nullptr;
};
/// Replaces the sources; null entries (or null) fall back to the defaults.
void SetTargetSurfaceSources(const TargetSurfaceSources* sources);

/// Forgets every cached device value (tests).
void ResetDeviceInfoCachesForTests();
