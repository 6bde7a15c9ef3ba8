#include "platform/signature.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

// bcrypt.h needs the types of windows.h first.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

namespace platform {

namespace {

// BCrypt takes neither of OpenSSL's encodings: the key goes in as its bare point and the
// signature as r and s side by side. Only the framing is taken apart here; the arithmetic is
// BCrypt's.

// A P-256 SubjectPublicKeyInfo: this header (id-ecPublicKey, prime256v1, a 66-byte bit string
// without unused bits, an uncompressed point) and the point's 64 bytes.
constexpr std::array<std::uint8_t, 27> kP256KeyHeader { 0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce,
    0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04 };
constexpr std::size_t kCoordinate = 32;

// One DER INTEGER at `at`, written right-aligned into `out` (32 bytes); moves `at` past it.
bool read_integer(std::string_view der, std::size_t &at, std::uint8_t *out)
{
    if (der.size() - at < 2 || static_cast<std::uint8_t>(der[at]) != 0x02)
        return false;
    std::size_t length = static_cast<std::uint8_t>(der[at + 1]);
    at += 2;
    if (length == 0 || length > der.size() - at)
        return false;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(der.data() + at);
    at += length;
    if (bytes[0] & 0x80)
        return false; // negative
    if (bytes[0] == 0 && length > 1) {
        if (!(bytes[1] & 0x80))
            return false; // not the shortest form
        ++bytes;
        --length;
    }
    if (length > kCoordinate)
        return false;
    std::memset(out, 0, kCoordinate);
    std::memcpy(out + (kCoordinate - length), bytes, length);
    return true;
}

std::optional<std::array<std::uint8_t, 2 * kCoordinate>> raw_signature(std::string_view der)
{
    // SEQUENCE { INTEGER r, INTEGER s }: at most 72 bytes of contents, so a one-byte length.
    if (der.size() < 2 || static_cast<std::uint8_t>(der[0]) != 0x30
        || static_cast<std::uint8_t>(der[1]) != der.size() - 2)
        return std::nullopt;
    std::array<std::uint8_t, 2 * kCoordinate> raw {};
    std::size_t at = 2;
    if (!read_integer(der, at, raw.data()) || !read_integer(der, at, raw.data() + kCoordinate) || at != der.size())
        return std::nullopt;
    return raw;
}

bool succeeded(NTSTATUS status)
{
    return status >= 0;
}

struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    explicit Algorithm(LPCWSTR name)
    {
        if (!succeeded(BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0)))
            handle = nullptr;
    }
    Algorithm(const Algorithm &) = delete;
    Algorithm &operator=(const Algorithm &) = delete;
    ~Algorithm()
    {
        if (handle)
            BCryptCloseAlgorithmProvider(handle, 0);
    }
};

bool sha256(std::string_view message, std::array<std::uint8_t, 32> &digest)
{
    const Algorithm algorithm(BCRYPT_SHA256_ALGORITHM);
    if (!algorithm.handle)
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!succeeded(BCryptCreateHash(algorithm.handle, &hash, nullptr, 0, nullptr, 0, 0)))
        return false;
    bool ok = true;
    // BCrypt takes at most 4 GiB at a time; a catalogue is far smaller, but the loop costs nothing.
    for (std::size_t at = 0; ok && at < message.size();) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(message.size() - at, 1u << 30));
        ok = succeeded(
            BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char *>(message.data() + at)), piece, 0));
        at += piece;
    }
    ok = ok && succeeded(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    BCryptDestroyHash(hash);
    return ok;
}

} // namespace

bool verify_p256_signature(std::string_view public_key, std::string_view message, std::string_view signature)
{
    if (public_key.size() != kP256KeyHeader.size() + 2 * kCoordinate
        || std::memcmp(public_key.data(), kP256KeyHeader.data(), kP256KeyHeader.size()) != 0)
        return false;
    const auto raw = raw_signature(signature);
    if (!raw)
        return false;
    std::array<std::uint8_t, 32> digest {};
    if (!sha256(message, digest))
        return false;

    std::vector<std::uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinate);
    BCRYPT_ECCKEY_BLOB header { BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(kCoordinate) };
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, public_key.data() + kP256KeyHeader.size(), 2 * kCoordinate);

    const Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!algorithm.handle)
        return false;
    BCRYPT_KEY_HANDLE key = nullptr;
    if (!succeeded(BCryptImportKeyPair(
            algorithm.handle, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob.data(), static_cast<ULONG>(blob.size()), 0)))
        return false;
    auto signature_bytes = *raw;
    const bool valid = succeeded(BCryptVerifySignature(key, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
        signature_bytes.data(), static_cast<ULONG>(signature_bytes.size()), 0));
    BCryptDestroyKey(key);
    return valid;
}

} // namespace platform
