#pragma once
// The latest location fix and compass heading, as the platform's location
// manager reports them to its delegate, kept for the scripts with the
// heading and the raw magnetometer turned into the content orientation.
//
// Nothing in this player starts location or heading updates, so the records
// stay empty unless something does. Main thread only.

/// The location and heading statuses.
enum LocationServiceStatus : int
{
    kLocationServiceStopped = 0,
    kLocationServiceRunning = 2,
    kLocationServiceFailed = 3,
};

/// What updates would be asked for, once something starts them.
struct LocationSettings
{
    double desiredAccuracyMeters = 1000.0;  // the platform's one-kilometre accuracy
    double distanceFilterMeters = 500.0;
};

struct LocationRecord
{
    double timestampSeconds = 0.0;  // since 1970
    float latitude = 0.0f;
    float longitude = 0.0f;
    float altitude = 0.0f;
    float horizontalAccuracy = 0.0f;
    float verticalAccuracy = 0.0f;
};

struct HeadingRecord
{
    float magneticHeading = 0.0f;  // degrees, content orientation
    float trueHeading = 0.0f;
    float rawX = 0.0f;  // microtesla, content orientation
    float rawY = 0.0f;
    double rawZ = 0.0;
    double timestampSeconds = 0.0;
};

/// A fix as the platform reports it.
struct PlatformLocation
{
    double timestampSeconds = 0.0;  // since 1970
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    double horizontalAccuracy = 0.0;
    double verticalAccuracy = 0.0;
};

/// A heading as the platform reports it, in device axes.
struct PlatformHeading
{
    double magneticHeading = 0.0;  // degrees
    double trueHeading = 0.0;
    double x = 0.0, y = 0.0, z = 0.0;  // raw magnetometer
    double timestampSeconds = 0.0;
};

/// The location manager's delegate: it only records.
class LocationServiceDelegate
{
public:
    /// Location status running; the new fix becomes the last location.
    void DidUpdateToLocation(const PlatformLocation& newLocation, const PlatformLocation* oldLocation);
    /// Heading status running; the heading becomes the last heading, turned
    /// into the content orientation.
    void DidUpdateHeading(const PlatformHeading& heading);
    /// Never: the game shows no calibration screen.
    bool ShouldDisplayHeadingCalibration() const { return false; }
    /// Both statuses failed.
    void DidFailWithError(int errorCode);
};

const LocationSettings& GetLocationSettings();
LocationServiceStatus GetLocationStatus();
LocationServiceStatus GetHeadingStatus();
const LocationRecord& GetLastLocation();
const HeadingRecord& GetLastHeading();

/// The settings above, both statuses stopped and empty records.
void ResetLocationState();
