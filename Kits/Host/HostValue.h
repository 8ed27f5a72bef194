#pragma once
// HostValue: the host's property-list value. Notification user info, user
// defaults and push payloads are trees of these: numbers that remember the
// C type they were made from (a one-letter type code), strings (UTF-8), raw
// data, arrays and dictionaries. A dictionary keeps its keys in insertion
// order, which is also its enumeration order, so walks are deterministic.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class HostValue
{
public:
    enum class Kind
    {
        None,
        Number,
        String,
        Data,
        Array,
        Dictionary
    };
    struct Entry;
    using Entries = std::vector<Entry>;

    HostValue() = default;

    /// A number made from an integer of the C type the code names: 'c' char
    /// (and bool), 'i' int, 's' short, 'l' long, 'q' long long; the upper-case
    /// letters are the unsigned types.
    static HostValue Integer(int64_t value, char typeCode = 'q');
    /// A number made from a floating-point value: 'f' float, 'd' double.
    static HostValue Real(double value, char typeCode = 'd');
    /// A truth value, stored the way the platform stores it: a char number.
    static HostValue Bool(bool value);
    static HostValue String(std::string utf8);
    static HostValue Data(std::vector<uint8_t> bytes);
    // Overloads, not default arguments: a default argument would need Entry
    // complete inside the class, which clang with libstdc++ refuses.
    static HostValue Array();
    static HostValue Array(std::vector<HostValue> items);
    static HostValue Dictionary();
    /// A repeated key keeps its first place and takes its last value, as
    /// Set would; O(n log n) in the entries.
    static HostValue Dictionary(Entries entries);

    Kind GetKind() const { return m_Kind; }
    bool IsNone() const { return m_Kind == Kind::None; }
    bool IsNumber() const { return m_Kind == Kind::Number; }
    bool IsString() const { return m_Kind == Kind::String; }
    bool IsData() const { return m_Kind == Kind::Data; }
    bool IsArray() const { return m_Kind == Kind::Array; }
    bool IsDictionary() const { return m_Kind == Kind::Dictionary; }

    /// The number's type code; 0 for anything that is not a number.
    char GetNumberTypeCode() const { return m_Kind == Kind::Number ? m_TypeCode : 0; }
    /// True for numbers made from a floating-point value ('f', 'd').
    bool IsRealNumber() const;
    /// The number as an integer (a real one truncated toward zero, clamped to
    /// the int64 range); 0 for anything that is not a number.
    int64_t GetInteger() const;
    /// The number as a double; 0 for anything that is not a number.
    double GetReal() const;
    /// A number other than 0; false for anything that is not a number.
    bool GetBool() const;

    /// The text of a string; empty for anything else.
    const std::string& GetString() const;
    /// The bytes of a data value; empty for anything else.
    const std::vector<uint8_t>& GetData() const;
    /// The items of an array; empty for anything else.
    const std::vector<HostValue>& GetArray() const;
    /// Appends to an array (a None value becomes an empty array first);
    /// ignored for other kinds.
    void Append(HostValue item);

    /// The entries of a dictionary in insertion order; empty for anything else.
    const Entries& GetEntries() const;
    /// The value under key in a dictionary, or null.
    const HostValue* Find(std::string_view key) const;
    HostValue* Find(std::string_view key);
    /// Replaces the value under key in place, or appends it (a None value
    /// becomes an empty dictionary first); ignored for other kinds.
    void Set(const std::string& key, HostValue value);
    /// Removes key from a dictionary; false when it was not there.
    bool Remove(const std::string& key);

    /// Same kind and contents; numbers compare type code and value.
    bool operator==(const HostValue& other) const;
    bool operator!=(const HostValue& other) const { return !(*this == other); }

private:
    Kind m_Kind = Kind::None;
    char m_TypeCode = 0;
    int64_t m_Integer = 0;
    double m_Real = 0.0;
    std::string m_String;
    std::vector<uint8_t> m_Data;
    std::vector<HostValue> m_Items;
    Entries m_Entries;
};

struct HostValue::Entry
{
    std::string key;
    HostValue value;
};
