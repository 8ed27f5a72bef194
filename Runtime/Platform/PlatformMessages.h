#pragma once
// The platform layer's user-visible texts (log lines and errors), exactly as
// the engine prints them. Tests compare against these byte for byte.
// Each part of the layer keeps its texts in one block below.
