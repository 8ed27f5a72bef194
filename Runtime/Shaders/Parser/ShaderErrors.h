#pragma once
// The records that parsing and building a shader collect: errors and
// warnings with the line they belong to.
#include <cstdint>
#include <set>
#include <string>

struct ShaderErrorRecord
{
    std::string message;
    std::string file;  // always empty for parsed text
    int32_t line = 0;  // -1 or 0 where no line applies
    uint8_t warning = 0;
    uint8_t keep = 0;  // a record Clear leaves in place; never set by the parser
};

/// Ordered by line, then by message bytes. A record whose line and message
/// equal a stored one is not added, whatever its flags.
class ShaderErrorList
{
public:
    struct Order
    {
        bool operator()(const ShaderErrorRecord& a, const ShaderErrorRecord& b) const
        {
            if (a.line != b.line)
                return a.line < b.line;
            return a.message < b.message;
        }
    };
    using Records = std::set<ShaderErrorRecord, Order>;

    void Add(const std::string& message, int32_t line, bool warning);
    void Add(const ShaderErrorRecord& record) { m_Records.insert(record); }
    /// True when any record is not a warning.
    bool HasErrors() const;
    /// Removes every record whose keep flag is clear.
    void Clear();

    const Records& GetRecords() const { return m_Records; }
    bool IsEmpty() const { return m_Records.empty(); }
    size_t Size() const { return m_Records.size(); }

private:
    Records m_Records;
};
