/*
 * Tests the process-wide list of screens and the two ways its changes are told: direct screen
 * observers and notifications on the default center. The main screen comes first with id 0, and
 * connected screens follow in the order they came. Both kinds of listener have been called by the
 * time a connect or disconnect returns, so results are compared at once. The list, the observers
 * and the center are shared state, which the fixture cleans up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostScreens.h"

namespace
{
class HostScreensTest : public testing::Test
{
protected:
    void SetUp() override { HostResetScreens(); }
    void TearDown() override
    {
        HostResetScreens();
        // Handlers in the default center capture locals of a test by reference, so they must be
        // gone before the next test posts anything.
        HostDefaultNotificationCenter().RemoveAllObservers();
    }
};

// Fills in size and scale only. The id that counts is the one HostConnectScreen returns.
HostScreen ExternalScreen(float width, float height, float scale)
{
    HostScreen screen;
    screen.widthPoints = width;
    screen.heightPoints = height;
    screen.scale = scale;
    return screen;
}
}  // namespace

TEST_F(HostScreensTest, DefaultIsOneMainScreenOf320By480PointsAtScale2)
{
    ASSERT_EQ(HostGetScreens().size(), 1u);
    const HostScreen& main = HostGetMainScreen();
    EXPECT_EQ(main.id, 0);
    EXPECT_EQ(main.widthPoints, 320.0f);
    EXPECT_EQ(main.heightPoints, 480.0f);
    EXPECT_EQ(main.scale, 2.0f);
    EXPECT_TRUE(main.available);
}

TEST_F(HostScreensTest, ConnectAndDisconnectKeepOrderIdsAndTellObserversInOrder)
{
    std::vector<std::string> heard;
    // Notes the observer, the sign, the id and the width, so the TV gives "first+", its id and
    // "@1920". The second observer leaves out the width, which keeps the two apart in the list.
    HostAddScreenObserver([&](HostScreenEvent event, const HostScreen& screen) {
        heard.push_back(std::string(event == HostScreenEvent::Connected ? "first+" : "first-") +
                        std::to_string(screen.id) + "@" + std::to_string(int(screen.widthPoints)));
    });
    const int second = HostAddScreenObserver([&](HostScreenEvent event, const HostScreen& screen) {
        heard.push_back(std::string(event == HostScreenEvent::Connected ? "second+" : "second-") +
                        std::to_string(screen.id));
    });

    // The ids are used as returned and compared only with 0 and with each other, so the test
    // doesn't depend on how they are numbered.
    const int tv = HostConnectScreen(ExternalScreen(1920, 1080, 1));
    const int projector = HostConnectScreen(ExternalScreen(1024, 768, 1));
    EXPECT_NE(tv, 0);
    EXPECT_NE(tv, projector);
    ASSERT_EQ(HostGetScreens().size(), 3u);
    EXPECT_EQ(HostGetScreens()[0].id, 0);
    EXPECT_EQ(HostGetScreens()[1].id, tv);
    EXPECT_EQ(HostGetScreens()[2].id, projector);

    EXPECT_TRUE(HostDisconnectScreen(tv));
    ASSERT_EQ(HostGetScreens().size(), 2u);
    // The gap closes: the projector moves from index 2 to 1 but keeps its id. Code that holds on
    // to a screen must therefore remember the id, not the index.
    EXPECT_EQ(HostGetScreens()[1].id, projector);
    // The three refused calls must also be silent; expected has no entry for them.
    EXPECT_FALSE(HostDisconnectScreen(tv)) << "already gone";
    EXPECT_FALSE(HostDisconnectScreen(0)) << "the main screen never disconnects";
    EXPECT_FALSE(HostDisconnectScreen(12345));

    HostRemoveScreenObserver(second);
    const int third = HostConnectScreen(ExternalScreen(800, 600, 2));
    EXPECT_NE(third, tv) << "ids are not reused";

    // Three changes heard by two observers and one heard after the second was removed: 3 * 2 + 1 =
    // 7 entries, with the first observer ahead each time.
    const std::vector<std::string> expected = {
        "first+" + std::to_string(tv) + "@1920",        "second+" + std::to_string(tv),
        "first+" + std::to_string(projector) + "@1024", "second+" + std::to_string(projector),
        "first-" + std::to_string(tv) + "@1920",        "second-" + std::to_string(tv),
        "first+" + std::to_string(third) + "@800",
    };
    EXPECT_EQ(heard, expected);
}

TEST_F(HostScreensTest, ConnectAndDisconnectArePostedWithTheScreenInUserInfo)
{
    std::vector<HostNotification> posted;
    HostDefaultNotificationCenter().AddObserver(kHostScreenDidConnectNotification, nullptr,
                                                [&](const HostNotification& n) { posted.push_back(n); });
    HostDefaultNotificationCenter().AddObserver(kHostScreenDidDisconnectNotification, nullptr,
                                                [&](const HostNotification& n) { posted.push_back(n); });
    const int id = HostConnectScreen(ExternalScreen(1024, 768, 1.5f));
    HostDisconnectScreen(id);

    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].name, kHostScreenDidConnectNotification);
    EXPECT_EQ(posted[1].name, kHostScreenDidDisconnectNotification);
    // The disconnect notification is held to the same values as the connect one, so it still
    // describes the screen that went away.
    for (const HostNotification& n : posted)
    {
        ASSERT_NE(n.userInfo.Find("id"), nullptr);
        EXPECT_EQ(n.userInfo.Find("id")->GetInteger(), id);
        // The sizes and the scale 1.5 are exact as float, so they compare equal as double without
        // a tolerance.
        EXPECT_EQ(n.userInfo.Find("width")->GetReal(), 1024.0);
        EXPECT_EQ(n.userInfo.Find("height")->GetReal(), 768.0);
        EXPECT_EQ(n.userInfo.Find("scale")->GetReal(), 1.5);
    }
}

TEST_F(HostScreensTest, SetMainScreenKeepsIdZeroAndResetRestoresTheDefault)
{
    HostConnectScreen(ExternalScreen(1920, 1080, 1));
    HostSetMainScreen(768, 1024, 1);
    EXPECT_EQ(HostGetMainScreen().id, 0);
    EXPECT_EQ(HostGetMainScreen().widthPoints, 768.0f);
    EXPECT_EQ(HostGetMainScreen().scale, 1.0f);

    bool heard = false;
    // Added while a second screen is connected, so the flag would also catch a reset that told
    // observers about the screen it removes.
    HostAddScreenObserver([&](HostScreenEvent, const HostScreen&) { heard = true; });
    HostResetScreens();
    EXPECT_EQ(HostGetScreens().size(), 1u);
    EXPECT_EQ(HostGetMainScreen().widthPoints, 320.0f);
    HostConnectScreen(ExternalScreen(100, 100, 1));
    EXPECT_FALSE(heard) << "reset drops the observers";
}
