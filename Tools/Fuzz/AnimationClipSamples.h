#pragma once
// Sample animation clips for the clip fuzz target and its seed corpus: the
// seed's bits choose compressed rotations, an animator constant with filled
// arrays, bindings, object-reference curves and events.
#include <cstdint>

class AnimationClip;

/// Fills a fresh clip from seed (any value gives a valid clip).
void BuildSampleClip(AnimationClip& clip, uint32_t seed);
