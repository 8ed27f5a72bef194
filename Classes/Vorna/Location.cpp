/*
 * Stores the latest fix, the latest heading and a status for each in one shared state, written by
 * the delegate's callbacks and read through the getters. An error changes only the statuses, so
 * the last records stay readable after it.
 */
#include "Classes/Vorna/Location.h"

#include "Classes/Vorna/ContentOrientation.h"

namespace
{
struct LocationState
{
    LocationSettings settings;
    LocationServiceStatus locationStatus = kLocationServiceStopped;
    LocationServiceStatus headingStatus = kLocationServiceStopped;
    LocationRecord location;
    HeadingRecord heading;
};

// Built on first use and never moved, so references returned by the getters stay valid and show
// later updates.
LocationState& State()
{
    static LocationState s_State;
    return s_State;
}
}  // namespace

void LocationServiceDelegate::DidUpdateToLocation(const PlatformLocation& newLocation,
                                                  const PlatformLocation* /*oldLocation*/)
{
    LocationState& state = State();
    state.locationStatus = kLocationServiceRunning;
    // The coordinates narrow to float but the time stays double: near 1.7 billion seconds a float
    // can only step by 128 seconds.
    state.location = LocationRecord{
        newLocation.timestampSeconds, float(newLocation.latitude),           float(newLocation.longitude),
        float(newLocation.altitude),  float(newLocation.horizontalAccuracy), float(newLocation.verticalAccuracy),
    };
}

void LocationServiceDelegate::DidUpdateHeading(const PlatformHeading& heading)
{
    LocationState& state = State();
    state.headingStatus = kLocationServiceRunning;
    // Read once, so the raw vector and both headings are turned by the same orientation. A later
    // rotation does not re-turn the stored record.
    const int orientation = VornaGetContentOrientation();
    const OrientedVector raw = OrientVector(float(heading.x), float(heading.y), float(heading.z), orientation);
    HeadingRecord& record = state.heading;
    record.rawX = raw.x;
    record.rawY = raw.y;
    record.rawZ = heading.z;
    record.timestampSeconds = heading.timestampSeconds;
    record.magneticHeading = OrientHeading(float(heading.magneticHeading), orientation);
    record.trueHeading = OrientHeading(float(heading.trueHeading), orientation);
}

void LocationServiceDelegate::DidFailWithError(int /*errorCode*/)
{
    LocationState& state = State();
    // One error fails both services; the next update of either kind sets its own status back to
    // running.
    state.locationStatus = kLocationServiceFailed;
    state.headingStatus = kLocationServiceFailed;
}

const LocationSettings& GetLocationSettings()
{
    return State().settings;
}

LocationServiceStatus GetLocationStatus()
{
    return State().locationStatus;
}

LocationServiceStatus GetHeadingStatus()
{
    return State().headingStatus;
}

const LocationRecord& GetLastLocation()
{
    return State().location;
}

const HeadingRecord& GetLastHeading()
{
    return State().heading;
}

void ResetLocationState()
{
    State() = LocationState{};
}
