/*
 * Feeds made-up readings to the location delegate and checks the records and statuses that the
 * rest of the player reads. Location and heading share one delegate but keep separate statuses and
 * records. Headings also depend on the content orientation, a global setting that has to be in
 * place before the update arrives, so the fixture restores it along with the sensor defaults
 * around every test.
 */
#include <gtest/gtest.h>

#include "Classes/Vorna/ContentOrientation.h"
#include "Classes/Vorna/Location.h"
#include "Classes/Vorna/Sensors.h"

namespace
{
class LocationFixture : public testing::Test
{
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }
    static void Restore()
    {
        VornaInitSensorDefaults();
        VornaSetContentOrientation(1);
    }
};
}  // namespace

TEST_F(LocationFixture, StartsStoppedWithTheKilometreSettingsAndEmptyRecords)
{
    EXPECT_EQ(GetLocationStatus(), kLocationServiceStopped);
    EXPECT_EQ(GetHeadingStatus(), kLocationServiceStopped);
    EXPECT_EQ(GetLocationSettings().desiredAccuracyMeters, 1000.0);
    EXPECT_EQ(GetLocationSettings().distanceFilterMeters, 500.0);
    EXPECT_EQ(GetLastLocation().timestampSeconds, 0.0);
    EXPECT_EQ(GetLastHeading().magneticHeading, 0.0f);
    EXPECT_FALSE(LocationServiceDelegate().ShouldDisplayHeadingCalibration());
}

TEST_F(LocationFixture, HeadingsAreTurnedIntoTheContentOrientation)
{
    struct Case
    {
        int orientation;
        float heading;
        float stored;
    };
    // Code 4 adds 270 degrees, 3 adds 90 and 2 adds 180, and the result wraps at 360: 10 + 270 =
    // 280, 90 + 270 = 360 gives 0, and 359.5 + 180 = 539.5 gives 179.5. Codes 0 and 5 leave the
    // heading alone, as 1 does.
    const Case kCases[] = {
        {4, 10, 280}, {3, 10, 100}, {2, 10, 190}, {1, 10, 10},         {0, 10, 10}, {5, 10, 10},
        {4, 90, 0},   {4, 0, 270},  {3, 270, 0},  {2, 359.5f, 179.5f}, {1, 0, 0},   {1, 359, 359},
    };
    LocationServiceDelegate delegate;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " heading " << c.heading);
        VornaSetContentOrientation(c.orientation);
        PlatformHeading heading;
        heading.magneticHeading = c.heading;
        heading.trueHeading = c.heading;
        delegate.DidUpdateHeading(heading);
        EXPECT_FLOAT_EQ(GetLastHeading().magneticHeading, c.stored);
        EXPECT_FLOAT_EQ(GetLastHeading().trueHeading, c.stored);
    }
}

TEST_F(LocationFixture, HeadingKeepsItsRawVectorTurnedAndItsTime)
{
    VornaSetContentOrientation(4);
    PlatformHeading heading{10, 12, 1.5, -2.5, 40.125, 1700000000.25};
    LocationServiceDelegate().DidUpdateHeading(heading);
    const HeadingRecord& record = GetLastHeading();
    // An update marks only its own service as running.
    EXPECT_EQ(GetHeadingStatus(), kLocationServiceRunning);
    EXPECT_EQ(GetLocationStatus(), kLocationServiceStopped);
    EXPECT_FLOAT_EQ(record.magneticHeading, 280);
    EXPECT_FLOAT_EQ(record.trueHeading, 282);
    EXPECT_FLOAT_EQ(record.rawX, -2.5f);  // code 4: (y, -x)
    EXPECT_FLOAT_EQ(record.rawY, -1.5f);
    EXPECT_EQ(record.rawZ, 40.125);
    // A float steps by 128 at this size and would lose the quarter second, so the time has to stay
    // a double.
    EXPECT_EQ(record.timestampSeconds, 1700000000.25);
}

TEST_F(LocationFixture, LocationKeepsTheNewFix)
{
    // Every value differs from the new fix, so a record filled from the old one would show.
    const PlatformLocation older{100, 1, 2, 3, 4, 5};
    const PlatformLocation newer{1700000000.5, 59.3293, 18.0686, 28.5, 65, 10};
    LocationServiceDelegate().DidUpdateToLocation(newer, &older);
    const LocationRecord& record = GetLastLocation();
    EXPECT_EQ(GetLocationStatus(), kLocationServiceRunning);
    EXPECT_EQ(GetHeadingStatus(), kLocationServiceStopped);
    EXPECT_EQ(record.timestampSeconds, 1700000000.5);  // kept as a double
    // The coordinates are stored as floats, so they are compared with float literals; the double
    // 59.3293 is a slightly different number.
    EXPECT_EQ(record.latitude, 59.3293f);
    EXPECT_EQ(record.longitude, 18.0686f);
    EXPECT_EQ(record.altitude, 28.5f);
    EXPECT_EQ(record.horizontalAccuracy, 65.0f);
    EXPECT_EQ(record.verticalAccuracy, 10.0f);
}

TEST_F(LocationFixture, AFailureMarksBothStatusesAndKeepsTheRecords)
{
    LocationServiceDelegate delegate;
    delegate.DidUpdateToLocation(PlatformLocation{5, 1, 2, 3, 4, 5}, nullptr);
    // One error fails both services, although only the location had been running, and the last
    // good fix stays readable.
    delegate.DidFailWithError(1);
    EXPECT_EQ(GetLocationStatus(), kLocationServiceFailed);
    EXPECT_EQ(GetHeadingStatus(), kLocationServiceFailed);
    EXPECT_EQ(GetLastLocation().latitude, 1.0f);

    // A later fix runs again; the defaults put everything back.
    delegate.DidUpdateToLocation(PlatformLocation{6, 1, 2, 3, 4, 5}, nullptr);
    EXPECT_EQ(GetLocationStatus(), kLocationServiceRunning);
    // The new fix brings back the location alone; the heading stays failed until the defaults are
    // restored.
    EXPECT_EQ(GetHeadingStatus(), kLocationServiceFailed);
    VornaInitSensorDefaults();
    EXPECT_EQ(GetLocationStatus(), kLocationServiceStopped);
    EXPECT_EQ(GetHeadingStatus(), kLocationServiceStopped);
    EXPECT_EQ(GetLastLocation().latitude, 0.0f);
}
