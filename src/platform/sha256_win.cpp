/*
 * Runs Sha256 on BCrypt, with State owning one algorithm provider and one hash object. The
 * provider stays open for the object's whole life, while reset replaces the hash object. final_hex
 * ends with such a reset, because a finished hash object made without the reusable flag cannot
 * take more data.
 */
#include "platform/sha256.h"

#include <stdexcept>

// bcrypt.h needs the types of windows.h first.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

namespace platform {

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State()
    {
        // The hash object goes before the provider it was created from.
        if (hash)
            BCryptDestroyHash(hash);
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

namespace {

bool succeeded(NTSTATUS status)
{
    // Errors and warnings have the top bit set, which makes them negative as a signed NTSTATUS.
    return status >= 0;
}

} // namespace

Sha256::Sha256()
    : state_(std::make_unique<State>())
{
    if (!succeeded(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        throw std::runtime_error("SHA-256 is not available");
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset()
{
    if (state_->hash) {
        BCryptDestroyHash(state_->hash);
        // Cleared so that ~State does not destroy the same handle again if creating the next one
        // fails.
        state_->hash = nullptr;
    }
    // The provider keeps the hash object's memory when none is passed.
    if (!succeeded(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("SHA-256 is not available");
}

void Sha256::update(const void *data, std::size_t size)
{
    auto *bytes = static_cast<UCHAR *>(const_cast<void *>(data));
    // BCryptHashData takes at most 4 GiB at a time.
    while (size > 0) {
        // Pieces of at most 1 GiB fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        const ULONG piece = size > 0x40000000 ? 0x40000000UL : static_cast<ULONG>(size);
        if (!succeeded(BCryptHashData(state_->hash, bytes, piece, 0)))
            throw std::runtime_error("SHA-256 update failed");
        bytes += piece;
        size -= piece;
    }
}

std::string Sha256::final_hex()
{
    UCHAR digest[32];
    if (!succeeded(BCryptFinishHash(state_->hash, digest, sizeof digest, 0)))
        throw std::runtime_error("SHA-256 final failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const UCHAR byte : digest) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0xf]);
    }
    reset();
    return text;
}

} // namespace platform
