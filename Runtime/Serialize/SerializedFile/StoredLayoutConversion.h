#pragma once
// Converting reads: an object stored by an older layout of its class (a file
// that carries its type trees, whose tree for the object differs from the
// one the class's walk builds now) is rewritten into the current layout
// before the class's own walk reads it.
//
// Fields are matched by name below each structure. A current field also
// takes the data of a stored field under one of its old names
// (RegisterFieldRenaming, keyed by the enclosing type's name: the class name
// at the root), and a stored type matches a current one of the same name or
// one it was renamed to (RegisterTypeRenaming). A current field the stored
// data lack keeps the value the object has; a stored field the current
// layout lacks is skipped. Leaves match only with the same byte size; no
// value changes its encoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TypeTree;

struct StoredBytes
{
    const uint8_t* data = nullptr;
    size_t size = 0;
};

/// Writes into out the bytes of current's layout, taking each field from
/// stored (laid out as storedTree says) where a stored field matches and
/// from defaults (the object's present state, laid out as currentTree says)
/// elsewhere. Alignment follows each tree's marks, counted from the start of
/// its bytes. False, with the reason in outError, when the stored bytes do
/// not fit storedTree (truncated, an array longer than its bytes, a
/// malformed node) or the defaults do not fit currentTree.
bool ConvertStoredLayout(const TypeTree& storedTree, StoredBytes stored, const TypeTree& currentTree,
                         StoredBytes defaults, std::vector<uint8_t>& out, std::string& outError);
