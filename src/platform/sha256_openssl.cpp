/*
 * Runs Sha256 on one OpenSSL digest context, which State owns and frees. The constructor allocates
 * and initialises it, update feeds it, and final_hex closes the digest and initialises the context
 * again for the next message.
 */
#include "platform/sha256.h"

#include <new>
#include <openssl/evp.h>
#include <stdexcept>

namespace platform {

struct Sha256::State {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : state_(std::make_unique<State>())
{
    // Throwing here leaks nothing, as state_ is already built and gets destroyed.
    if (!state_->context)
        throw std::bad_alloc();
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset()
{
    if (EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

void Sha256::update(const void *data, std::size_t size)
{
    if (size != 0 && EVP_DigestUpdate(state_->context, data, size) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::final_hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1)
        throw std::runtime_error("SHA-256 final failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so byte 0x3f becomes "3f".
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0xf]);
    }
    // A finalised context takes no more data until it is initialised again.
    reset();
    return text;
}

} // namespace platform
