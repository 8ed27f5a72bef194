/*
 * Checks how a notification center picks the observers for a post, carries the attached values and
 * copes with handlers that change it while it is posting. Handlers run inside Post, so each test
 * can compare what they noted as soon as Post returns. AddObserver gives back a token, which
 * RemoveObserver takes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kits/Host/HostNotificationCenter.h"

TEST(HostNotificationCenter, MatchesByNameAndObjectInOrderAdded)
{
    HostNotificationCenter center;
    // Used only for their addresses, as two distinct senders; the values play no part.
    int a = 0, b = 0;
    std::vector<std::string> heard;
    center.AddObserver("Ping", nullptr, [&](const HostNotification& n) { heard.push_back("ping-any:" + n.name); });
    center.AddObserver("Ping", &a, [&](const HostNotification&) { heard.push_back("ping-a"); });
    center.AddObserver("", nullptr, [&](const HostNotification& n) { heard.push_back("all:" + n.name); });
    center.AddObserver("Pong", nullptr, [&](const HostNotification&) { heard.push_back("pong"); });

    // The post from a reaches three observers, the one from b skips the observer registered for a,
    // and Other reaches one: 3 + 2 + 1 = 6 entries.
    center.Post("Ping", &a);
    center.Post("Ping", &b);
    center.Post("Other");
    const std::vector<std::string> expected = {"ping-any:Ping", "ping-a", "all:Ping", "ping-any:Ping",
                                               "all:Ping",      "all:Other"};
    EXPECT_EQ(heard, expected);
}

TEST(HostNotificationCenter, UserInfoArrivesWhole)
{
    HostNotificationCenter center;
    HostValue received;
    center.AddObserver("Info", nullptr, [&](const HostNotification& n) { received = n.userInfo; });
    HostValue info = HostValue::Dictionary();
    info.Set("count", HostValue::Integer(3, 'i'));
    info.Set("ratio", HostValue::Real(0.5, 'f'));
    info.Set("name", HostValue::String("x"));
    info.Set("bytes", HostValue::Data({1, 2, 3}));
    info.Set("list", HostValue::Array({HostValue::Bool(true)}));
    center.Post("Info", nullptr, info);
    EXPECT_EQ(received, info);
    // Pins that the number still has the type code it was created with.
    EXPECT_EQ(received.Find("count")->GetNumberTypeCode(), 'i');
}

TEST(HostNotificationCenter, ObserversMayRemoveAddAndPostDuringAPost)
{
    HostNotificationCenter center;
    std::vector<std::string> heard;
    // The handler captures both tokens by reference, because they get their values only when
    // AddObserver returns, before the first post.
    int second = 0;
    int self = 0;
    self = center.AddObserver("N", nullptr, [&](const HostNotification&) {
        heard.push_back("first");
        center.RemoveObserver(self);
        center.RemoveObserver(second);  // not called in this post either
        center.AddObserver("N", nullptr, [&](const HostNotification&) { heard.push_back("added"); });
        center.Post("Nested");
    });
    second = center.AddObserver("N", nullptr, [&](const HostNotification&) { heard.push_back("second"); });
    center.AddObserver("Nested", nullptr, [&](const HostNotification&) { heard.push_back("nested"); });

    // In the first post the handler removes itself and second, and its nested post is delivered
    // before it returns; the observer it adds is not called yet. The second post finds that new
    // observer alone, which gives first, nested, added.
    center.Post("N");
    center.Post("N");
    const std::vector<std::string> expected = {"first", "nested", "added"};
    EXPECT_EQ(heard, expected);
    EXPECT_FALSE(center.RemoveObserver(self));
    // Left are the observer added by the handler and the one for Nested.
    EXPECT_EQ(center.ObserverCount(), 2u);
}
