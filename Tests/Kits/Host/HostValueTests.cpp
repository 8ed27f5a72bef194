#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "Kits/Host/HostValue.h"

TEST(HostValue, NumbersKeepTheirTypeCodeAndConvertSafely)
{
    struct Case
    {
        const char* name;
        HostValue value;
        char code;
        bool real;
        int64_t integer;
        double asReal;
        bool truth;
    };
    const Case kCases[] = {
        {"int", HostValue::Integer(-7, 'i'), 'i', false, -7, -7.0, true},
        {"default q", HostValue::Integer(5), 'q', false, 5, 5.0, true},
        {"bool", HostValue::Bool(true), 'c', false, 1, 1.0, true},
        {"false", HostValue::Bool(false), 'c', false, 0, 0.0, false},
        {"float", HostValue::Real(2.75, 'f'), 'f', true, 2, 2.75, true},
        {"negative double", HostValue::Real(-2.75), 'd', true, -2, -2.75, true},
        {"half", HostValue::Real(0.5), 'd', true, 0, 0.5, true},
        {"huge", HostValue::Real(1e300), 'd', true, std::numeric_limits<int64_t>::max(), 1e300, true},
        {"tiny", HostValue::Real(-1e300), 'd', true, std::numeric_limits<int64_t>::min(), -1e300, true},
        {"nan", HostValue::Real(std::nan("")), 'd', true, 0, std::nan(""), true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.value.IsNumber());
        EXPECT_EQ(c.value.GetNumberTypeCode(), c.code);
        EXPECT_EQ(c.value.IsRealNumber(), c.real);
        EXPECT_EQ(c.value.GetInteger(), c.integer);
        if (std::isnan(c.asReal))
            EXPECT_TRUE(std::isnan(c.value.GetReal()));
        else
            EXPECT_EQ(c.value.GetReal(), c.asReal);
        EXPECT_EQ(c.value.GetBool(), c.truth);
    }
}

TEST(HostValue, WrongKindReadsGiveEmptyDefaults)
{
    const HostValue text = HostValue::String("5");
    EXPECT_EQ(text.GetInteger(), 0);
    EXPECT_FALSE(text.GetBool());
    EXPECT_EQ(text.GetNumberTypeCode(), 0);
    EXPECT_TRUE(text.GetArray().empty());
    EXPECT_TRUE(text.GetEntries().empty());
    EXPECT_EQ(text.Find("x"), nullptr);
    EXPECT_TRUE(HostValue::Integer(1).GetString().empty());
    EXPECT_TRUE(HostValue::Integer(1).GetData().empty());

    HostValue number = HostValue::Integer(1);
    number.Set("k", HostValue::Integer(2));
    number.Append(HostValue::Integer(3));
    EXPECT_EQ(number, HostValue::Integer(1)) << "Set and Append leave other kinds alone";
    EXPECT_FALSE(number.Remove("k"));
}

TEST(HostValue, DictionariesKeepInsertionOrderAndReplaceInPlace)
{
    HostValue dict;
    dict.Set("b", HostValue::Integer(1));
    dict.Set("a", HostValue::Integer(2));
    dict.Set("c", HostValue::Integer(3));
    dict.Set("b", HostValue::String("again"));
    ASSERT_TRUE(dict.IsDictionary());
    ASSERT_EQ(dict.GetEntries().size(), 3u);
    EXPECT_EQ(dict.GetEntries()[0].key, "b");
    EXPECT_EQ(dict.GetEntries()[0].value.GetString(), "again");
    EXPECT_EQ(dict.GetEntries()[1].key, "a");
    EXPECT_TRUE(dict.Remove("a"));
    EXPECT_FALSE(dict.Remove("a"));
    EXPECT_EQ(dict.GetEntries()[1].key, "c");

    // Built from entries with a repeated key: the later value wins, in the first place.
    const HostValue built = HostValue::Dictionary({{"x", HostValue::Integer(1)}, {"y", HostValue::Integer(2)},
                                                   {"x", HostValue::Integer(3)}});
    ASSERT_EQ(built.GetEntries().size(), 2u);
    EXPECT_EQ(built.GetEntries()[0].value.GetInteger(), 3);

    HostValue list;
    list.Append(HostValue::Integer(1));
    EXPECT_TRUE(list.IsArray());
    EXPECT_EQ(list.GetArray().size(), 1u);
}

TEST(HostValue, ADictionaryBuiltFromEntriesIsWhatSettingThemInTurnMakes)
{
    // Set, entry by entry, is the oracle: a repeated key keeps its first
    // place and its last value.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u})
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const int keys = 1 + int(random() % 40);
        HostValue::Entries entries;
        HostValue oracle;
        for (int i = 0; i < 200; ++i)
        {
            const std::string key(size_t(random() % 3), char('a' + random() % keys));
            entries.push_back({key, HostValue::Integer(i)});
            oracle.Set(key, HostValue::Integer(i));
        }
        EXPECT_EQ(HostValue::Dictionary(entries), oracle);
    }
    EXPECT_EQ(HostValue::Dictionary({}), HostValue::Dictionary());
    EXPECT_TRUE(HostValue::Dictionary().IsDictionary());
    EXPECT_TRUE(HostValue::Array().IsArray());
}

TEST(HostValue, EqualityComparesKindTypeCodeAndOrder)
{
    EXPECT_NE(HostValue::Integer(1, 'i'), HostValue::Integer(1, 'q'));
    EXPECT_EQ(HostValue::Integer(1, 'd'), HostValue::Real(1, 'd')) << "a 'd' number compares as a real";
    EXPECT_NE(HostValue::Real(0.5, 'f'), HostValue::Real(0.25, 'f'));
    EXPECT_EQ(HostValue::Real(0.5, 'f'), HostValue::Real(0.5, 'f'));
    EXPECT_NE(HostValue::String("1"), HostValue::Integer(1));
    EXPECT_EQ(HostValue(), HostValue());
    EXPECT_NE(HostValue(), HostValue::Array());
    const HostValue ab = HostValue::Dictionary({{"a", HostValue::Integer(1)}, {"b", HostValue::Integer(2)}});
    const HostValue ba = HostValue::Dictionary({{"b", HostValue::Integer(2)}, {"a", HostValue::Integer(1)}});
    EXPECT_NE(ab, ba) << "order is part of a dictionary";
    EXPECT_EQ(HostValue::Data({1, 2}), HostValue::Data({1, 2}));
    EXPECT_NE(HostValue::Data({1, 2}), HostValue::Data({1}));
}
