#pragma once
// Message digests over libcrypto, as lower-case hexadecimal text.
#include <cstddef>
#include <string>

/// The SHA-1 digest of the bytes as 40 lower-case hexadecimal digits, two per
/// byte in digest order. Empty only when the digest routine itself fails (it
/// cannot allocate), so callers that name files with it must check.
std::string ComputeSHA1Hex(const void* bytes, size_t length);
/// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits;
/// empty when the digest routine fails.
std::string ComputeSHA256Hex(const void* bytes, size_t length);
/// The MD5 digest of the bytes as 32 lower-case hexadecimal digits; empty
/// when the digest routine fails.
std::string ComputeMD5Hex(const void* bytes, size_t length);
