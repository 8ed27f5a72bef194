/*
 * Rewrites one object's bytes from the layout its stored type tree describes into the layout of
 * the current tree. ConvertStoredLayout empties the outputs, sets a size limit and runs one
 * LayoutConverter over two cursors: one on the stored bytes, one on default bytes already in the
 * current layout. Fields are paired by name and compatible type. Paired fields are converted
 * recursively, and the rest are copied from the defaults, or zeroed inside converted array
 * elements. Both cursors must finish exactly at the end of their bytes, otherwise the output is
 * discarded and a reason is returned.
 */
#include "Runtime/Serialize/SerializedFile/StoredLayoutConversion.h"

#include <cstring>
#include <iterator>
#include <map>
#include <utility>

#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"

namespace
{
// Stored trees and their data come from files: the work a conversion may do
// is bounded by its node visits and the size of what it writes.
constexpr size_t kMaxNodeVisits = size_t(1) << 24;
constexpr size_t kOutputSlack = size_t(1) << 20;

// A childless structure counts as a leaf too, while an array node does not, even one without
// children.
bool IsLeaf(const TypeTree& node)
{
    return node.m_IsArray == 0 && node.m_Children.empty();
}

bool Aligns(const TypeTree& node)
{
    return (node.m_MetaFlag & kMetaAlignBytes) != 0;
}

/// An array node's element, its second child after "size"; null for an
/// array of another shape.
const TypeTree* ArrayElement(const TypeTree& node)
{
    // The first child is not inspected; the code that reads arrays takes the count as four bytes
    // whatever that child says.
    if (node.m_Children.size() != 2)
        return nullptr;
    return &*std::next(node.m_Children.begin());
}

size_t RoundUpTo4(size_t value)
{
    // 5 becomes 8 and 8 stays 8, so data that are already aligned gain no padding.
    return (value + 3) & ~size_t(3);
}

bool SameOrRenamedType(const TypeTree& stored, const TypeTree& current)
{
    if (stored.m_Type == current.m_Type)
        return true;
    // The lookup goes one way, from the stored name to newer ones, and the names it returns are
    // not looked up again here.
    for (const char* renamed : FindTypeRenamings(stored.m_Type.c_str()))
        if (current.m_Type == renamed)
            return true;
    return false;
}

/// Whether stored data of one node can fill the other: related types of the
/// same shape, leaves of one size, arrays of compatible elements.
bool Compatible(const TypeTree& stored, const TypeTree& current)
{
    if (!SameOrRenamedType(stored, current))
        return false;
    if ((stored.m_IsArray != 0) != (current.m_IsArray != 0) || IsLeaf(stored) != IsLeaf(current))
        return false;
    // Values are copied and not widened: a 4-byte leaf cannot fill an 8-byte one, even under a
    // renamed type, and the current field then falls back to its default or zero.
    if (IsLeaf(current))
        return stored.m_ByteSize == current.m_ByteSize;
    if (current.m_IsArray != 0)
    {
        const TypeTree* storedElement = ArrayElement(stored);
        const TypeTree* currentElement = ArrayElement(current);
        return storedElement && currentElement && Compatible(*storedElement, *currentElement);
    }
    // Structures pass without a look at their children, because those are matched one by one when
    // the structure itself is converted. A structure with no field in common is still compatible
    // and ends up filled from defaults or zeros.
    return true;
}

// Holds the state of one conversion. The plans are keyed by node address, so both trees must stay
// alive and unchanged while it is in use.
class LayoutConverter
{
public:
    LayoutConverter(std::vector<uint8_t>& out, size_t outputLimit) : m_Out(out), m_OutputLimit(outputLimit) {}

    // A read position in one block of bytes. Copies are cheap and independent, which lets a
    // structure's fields be read out of order without moving the caller's cursor.
    struct Cursor
    {
        StoredBytes bytes;
        size_t position = 0;
    };

    bool ConvertRoot(const TypeTree& current, Cursor& defaults, const TypeTree& stored, Cursor& source)
    {
        if (stored.m_IsArray != 0 || current.m_IsArray != 0)
            return Fail("the stored layout is not an object's");
        // The root is a structure even when the class has no fields.
        const Plan& plan = PlanFor(current, stored);
        // The defaults are walked although nothing is taken from them, because ConvertStoredLayout
        // requires that cursor to reach its end as well.
        if (plan.sameLayout)
            return Walk(current, defaults, false) && Walk(stored, source, true);
        return ConvertStructure(current, &defaults, stored, source, plan);
    }

    /// Passes node over the cursor; with emit, appends the bytes again, the
    /// alignment counted on the output.
    bool Walk(const TypeTree& node, Cursor& cursor, bool emit)
    {
        if (!CountVisit())
            return false;
        if (node.m_IsArray != 0)
        {
            const TypeTree* element = ArrayElement(node);
            if (!element)
                return Fail("an array node without its element");
            uint32_t count = 0;
            if (!ReadCount(cursor, count) || (emit && !Append(&count, sizeof(count))))
                return false;
            // Unpadded leaves lie back to back, so the whole array is taken as one block and costs
            // a single visit. Leaves with the align flag need the loop below, since padding may
            // follow each of them.
            if (IsLeaf(*element) && !Aligns(*element))
            {
                if (element->m_ByteSize < 0)
                    return Fail("a field of unknown size");
                const size_t size = size_t(element->m_ByteSize);
                // Dividing avoids an overflow in count * size, and the zero test avoids dividing
                // by zero. With 18 bytes left and 4-byte elements, 18 / 4 gives 4, so a count of 5
                // is refused.
                if (size != 0 && count > Remaining(cursor) / size)
                    return Fail("an array runs past its data");
                const uint8_t* bytes = nullptr;
                if (!Take(cursor, count * size, bytes) || (emit && !Append(bytes, count * size)))
                    return false;
            }
            else
            {
                for (uint32_t i = 0; i < count; ++i)
                    if (!Walk(*element, cursor, emit))
                        return false;
            }
        }
        else if (node.m_Children.empty())
        {
            if (node.m_ByteSize < 0)
                return Fail("a field of unknown size");
            const uint8_t* bytes = nullptr;
            if (!Take(cursor, size_t(node.m_ByteSize), bytes) || (emit && !Append(bytes, size_t(node.m_ByteSize))))
                return false;
        }
        else
        {
            for (const TypeTree& child : node.m_Children)
                if (!Walk(child, cursor, emit))
                    return false;
        }
        // Source and output are padded separately because their offsets can differ. If a field
        // ends at 5 in the source and at 8 in the output, the source skips three bytes and the
        // output gains none.
        if (!AlignSource(cursor, node))
            return false;
        return !emit || AlignOutput(node);
    }

    const std::string& Error() const { return m_Error; }

private:
    struct Match
    {
        // Null when no stored field fits; the index then has no meaning.
        const TypeTree* stored = nullptr;
        size_t index = 0;
    };
    struct Plan
    {
        bool sameLayout = false;
        // Left empty when the layouts are equal or the current node is an array, so a plan may go
        // to ConvertStructure only after those cases are ruled out.
        std::vector<Match> matches;  // per current child of a structure
    };

    bool Fail(const char* reason)
    {
        // The first reason is kept. Callers may fail again with a more general message after a
        // helper has already recorded the precise one, such as an output that grew too large.
        if (m_Error.empty())
            m_Error = reason;
        return false;
    }
    // The count runs across Walk, EmitZero and Convert together. Nested structures are measured at
    // each level before their fields are converted, so one stored node can be visited several
    // times.
    bool CountVisit() { return ++m_Visits <= kMaxNodeVisits || Fail("the layout has too many fields to convert"); }
    // Relies on the position staying within the size: Take and AlignSource both check before they
    // advance, otherwise this subtraction would wrap.
    static size_t Remaining(const Cursor& cursor) { return cursor.bytes.size - cursor.position; }
    bool Take(Cursor& cursor, size_t size, const uint8_t*& outBytes)
    {
        if (size > Remaining(cursor))
            return Fail("the data end inside a field");
        outBytes = cursor.bytes.data + cursor.position;
        cursor.position += size;
        return true;
    }
    bool ReadCount(Cursor& cursor, uint32_t& outCount)
    {
        const uint8_t* bytes = nullptr;
        if (!Take(cursor, sizeof(outCount), bytes))
            return false;
        std::memcpy(&outCount, bytes, sizeof(outCount));
        // A count above the number of bytes left is refused whatever the element size, which also
        // bounds the loops over elements that take up no bytes.
        if (outCount > Remaining(cursor))
            return Fail("an array runs past its data");
        return true;
    }
    bool AlignSource(Cursor& cursor, const TypeTree& node)
    {
        if (!Aligns(node))
            return true;
        // Counted from the start of the cursor's bytes, not from the start of the node. Missing
        // padding is an error even at the very end: position 5 of 6 bytes would need to move to 8.
        const size_t aligned = RoundUpTo4(cursor.position);
        if (aligned > cursor.bytes.size)
            return Fail("the data end inside a field's padding");
        cursor.position = aligned;
        return true;
    }
    bool Append(const void* bytes, size_t size)
    {
        // The output starts empty and both append methods make this test before growing it, so its
        // size never exceeds the limit and the subtraction cannot wrap.
        if (size > m_OutputLimit - m_Out.size())
            return Fail("the converted object grows too large");
        const uint8_t* begin = static_cast<const uint8_t*>(bytes);
        m_Out.insert(m_Out.end(), begin, begin + size);
        return true;
    }
    bool AppendZeros(size_t size)
    {
        if (size > m_OutputLimit - m_Out.size())
            return Fail("the converted object grows too large");
        m_Out.resize(m_Out.size() + size, 0);
        return true;
    }
    bool AlignOutput(const TypeTree& node)
    {
        return !Aligns(node) || AppendZeros(RoundUpTo4(m_Out.size()) - m_Out.size());
    }

    /// The value of a current node that neither the file nor the object
    /// supplies (inside array elements the object has no counterpart of):
    /// zeros, and arrays empty.
    bool EmitZero(const TypeTree& node)
    {
        if (!CountVisit())
            return false;
        if (node.m_IsArray != 0)
        {
            // Four zero bytes are an element count of zero, so no element follows.
            if (!AppendZeros(sizeof(uint32_t)))
                return false;
        }
        else if (node.m_Children.empty())
        {
            if (node.m_ByteSize < 0 || !AppendZeros(size_t(node.m_ByteSize)))
                return Fail("a field of unknown size");
        }
        else
        {
            for (const TypeTree& child : node.m_Children)
                if (!EmitZero(child))
                    return false;
        }
        return AlignOutput(node);
    }

    /// The stored field that fills child of current: the first of stored's
    /// children under the child's name, then under each old name, that is
    /// compatible.
    static Match FindStoredField(const TypeTree& current, const TypeTree& child, const TypeTree& stored)
    {
        auto find = [&](const char* name) {
            size_t index = 0;
            for (const TypeTree& candidate : stored.m_Children)
            {
                // A field of the right name but an incompatible type is passed over and the search
                // goes on. The index counts all stored children, as it later selects an entry of
                // storedStarts.
                if (candidate.m_Name == name && Compatible(candidate, child))
                    return Match{&candidate, index};
                ++index;
            }
            return Match{};
        };
        Match match = find(child.m_Name.c_str());
        if (match.stored)
            return match;
        // Old names come second, so a stored field under the present name wins over one under a
        // former name. Nothing marks a stored field as used, so two current fields may draw on the
        // same one.
        for (const char* oldName : FindOldFieldNames(current.m_Type.c_str(), child.m_Name.c_str()))
        {
            match = find(oldName);
            if (match.stored)
                return match;
        }
        return {};
    }

    /// Worked out once per pair of nodes: array elements share theirs.
    const Plan& PlanFor(const TypeTree& current, const TypeTree& stored)
    {
        auto found = m_Plans.find({&current, &stored});
        if (found != m_Plans.end())
            return found->second;
        Plan plan;
        plan.sameLayout = current == stored;
        if (!plan.sameLayout && current.m_IsArray == 0)
            for (const TypeTree& child : current.m_Children)
                plan.matches.push_back(FindStoredField(current, child, stored));
        // Inserting into a std::map leaves its other elements in place, so a caller can keep its
        // plan reference while nested conversions add more plans.
        return m_Plans.emplace(std::make_pair(&current, &stored), std::move(plan)).first->second;
    }

    /// Writes current's bytes from the stored node at source, with defaults
    /// (null inside array elements) for what the stored node lacks. Both
    /// cursors end past their node.
    bool Convert(const TypeTree& current, Cursor* defaults, const TypeTree& stored, Cursor& source)
    {
        // Apart from the root, pairs arrive here through FindStoredField or as the elements of a
        // compatible array, so their shapes and leaf sizes already agree.
        if (!CountVisit())
            return false;
        const Plan& plan = PlanFor(current, stored);
        if (plan.sameLayout || IsLeaf(current))
        {
            // One layout, or a leaf of the stored one's size: the bytes as
            // they are, padded as the current node is.
            if (defaults && !Walk(current, *defaults, false))
                return false;
            if (plan.sameLayout)
                return Walk(stored, source, true);
            const uint8_t* bytes = nullptr;
            if (stored.m_ByteSize < 0 || !Take(source, size_t(stored.m_ByteSize), bytes) ||
                !Append(bytes, size_t(stored.m_ByteSize)))
                return Fail("the data end inside a field");
            return AlignSource(source, stored) && AlignOutput(current);
        }
        if (current.m_IsArray != 0)
        {
            // The stored elements, each converted; the object's own array
            // is replaced.
            if (defaults && !Walk(current, *defaults, false))
                return false;
            const TypeTree* currentElement = ArrayElement(current);
            const TypeTree* storedElement = ArrayElement(stored);
            uint32_t count = 0;
            if (!currentElement || !storedElement)
                return Fail("an array node without its element");
            if (!ReadCount(source, count) || !Append(&count, sizeof(count)))
                return false;
            // Defaults are null from here down, because a stored element has no counterpart in the
            // object; fields it lacks become zeros.
            for (uint32_t i = 0; i < count; ++i)
                if (!Convert(*currentElement, nullptr, *storedElement, source))
                    return false;
            return AlignSource(source, stored) && AlignOutput(current);
        }
        return ConvertStructure(current, defaults, stored, source, plan);
    }

    /// A structure: where each field starts on either side, then each
    /// current field from its match, the defaults, or zeros.
    bool ConvertStructure(const TypeTree& current, Cursor* defaults, const TypeTree& stored, Cursor& source,
                          const Plan& plan)
    {
        // Stored fields may be in another order, and their sizes depend on the data, so a first
        // pass records where they start. With 4-byte fields, stored a, b and current b, c, a: the
        // stored starts are 0 and 4, the default starts 0, 4 and 8. Output then takes b from
        // stored 4, c from default 4 and a from stored 0.
        std::vector<size_t> storedStarts;
        storedStarts.reserve(stored.m_Children.size());
        for (const TypeTree& child : stored.m_Children)
        {
            storedStarts.push_back(source.position);
            if (!Walk(child, source, false))
                return false;
        }
        // After this the caller's cursor is already past the node; the second pass reads through
        // its own cursors.
        if (!AlignSource(source, stored))
            return false;
        std::vector<size_t> defaultStarts;
        if (defaults)
        {
            defaultStarts.reserve(current.m_Children.size());
            for (const TypeTree& child : current.m_Children)
            {
                defaultStarts.push_back(defaults->position);
                if (!Walk(child, *defaults, false))
                    return false;
            }
            if (!AlignSource(*defaults, current))
                return false;
        }
        size_t index = 0;
        // Matches and default starts were both built in the order of these children, so one index
        // serves all three.
        for (const TypeTree& child : current.m_Children)
        {
            const Match& match = plan.matches[index];
            Cursor defaultField;
            if (defaults)
                defaultField = Cursor{defaults->bytes, defaultStarts[index]};
            bool good = true;
            if (match.stored)
            {
                Cursor storedField{source.bytes, storedStarts[match.index]};
                good = Convert(child, defaults ? &defaultField : nullptr, *match.stored, storedField);
            }
            else if (defaults)
                good = Walk(child, defaultField, true);
            else
                good = EmitZero(child);
            if (!good)
                return false;
            ++index;
        }
        return AlignOutput(current);
    }

    std::vector<uint8_t>& m_Out;
    size_t m_OutputLimit;
    size_t m_Visits = 0;
    std::string m_Error;
    std::map<std::pair<const TypeTree*, const TypeTree*>, Plan> m_Plans;
};
}  // namespace

bool ConvertStoredLayout(const TypeTree& storedTree, StoredBytes stored, const TypeTree& currentTree,
                         StoredBytes defaults, std::vector<uint8_t>& out, std::string& outError)
{
    // Neither input may point into out, which is emptied here and may reallocate as it grows.
    out.clear();
    outError.clear();
    // For 100 stored and 60 default bytes the limit is 400 + 60 + 1048576 = 1049036 bytes.
    LayoutConverter converter(out, 4 * stored.size + defaults.size + kOutputSlack);
    LayoutConverter::Cursor source{stored, 0};
    LayoutConverter::Cursor present{defaults, 0};
    bool good = converter.ConvertRoot(currentTree, present, storedTree, source);
    // Leftover bytes mean the tree does not describe the data, even though each field could be
    // read, so the result is rejected.
    if (good && source.position != stored.size)
    {
        outError = "the stored data are longer than their layout";
        good = false;
    }
    else if (good && present.position != defaults.size)
    {
        outError = "the class's layout does not describe its data";
        good = false;
    }
    else if (!good)
        outError = converter.Error();
    // A failure can come after part of the object was written; the caller gets an empty output
    // instead of that part.
    if (!good)
        out.clear();
    return good;
}
