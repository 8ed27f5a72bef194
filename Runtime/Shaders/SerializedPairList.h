#pragma once
// A "map" field as files store it: an "Array" of "data" "pair" entries in
// stored order. Readers decide themselves what a repeated key means (the
// shader runtime keeps the first), so the list keeps every entry it read.
// Include only from files that implement field walks.
#include <utility>
#include <vector>

#include "Runtime/Serialize/Transfer/SerializeTraits.h"

template <class Key, class Value>
struct SerializedPairList : std::vector<std::pair<Key, Value>>
{
};

template <class Key, class Value>
struct SerializeTraits<SerializedPairList<Key, Value>>
    : serialize_detail::ArrayTraits<SerializedPairList<Key, Value>, std::pair<Key, Value>>
{
    static const char* TypeName() { return "map"; }
};
