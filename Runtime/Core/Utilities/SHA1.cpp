/*
 * Runs each digest through one helper, which hashes the bytes in a single libcrypto call and
 * returns the result as hexadecimal text.
 */
#include "Runtime/Core/Utilities/SHA1.h"

#include <openssl/evp.h>

#include "Runtime/Core/Strings/StringUtility.h"

namespace
{
std::string DigestHex(const EVP_MD* algorithm, const void* bytes, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // EVP_Digest reads nothing for a zero length, but still wants a pointer.
    static const unsigned char kNoBytes = 0;
    if (EVP_Digest(length == 0 ? &kNoBytes : bytes, length, digest, &digestLength, algorithm, nullptr) != 1)
        return std::string();
    // The buffer fits the largest digest, so only the reported length is converted: 20 bytes for
    // SHA-1, which make 40 digits.
    return BytesToHexString(digest, digestLength);
}
}  // namespace

std::string ComputeSHA1Hex(const void* bytes, size_t length)
{
    return DigestHex(EVP_sha1(), bytes, length);
}

std::string ComputeSHA256Hex(const void* bytes, size_t length)
{
    return DigestHex(EVP_sha256(), bytes, length);
}

std::string ComputeMD5Hex(const void* bytes, size_t length)
{
    return DigestHex(EVP_md5(), bytes, length);
}
