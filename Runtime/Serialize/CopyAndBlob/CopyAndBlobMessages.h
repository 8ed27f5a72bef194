#pragma once
// User-visible texts of the in-memory object copy, in one place so that the
// code and the tests agree on them byte for byte.

inline constexpr const char kCopySourceDestinationMismatch[] = "Source and Destination Types do not match";
inline constexpr const char kCopyErrorWritingSerializedData[] = "Error while writing serialized data.";
inline constexpr const char kCopyErrorReadingSerializedData[] = "Error while reading serialized data.";
