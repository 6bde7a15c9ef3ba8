/*
 * Checks an ECDSA signature with OpenSSL, first narrowing what counts as a key: one complete DER
 * structure, of the EC type, on the P-256 curve. Each failed step answers false, and the two
 * deleters free the key and context on every way out.
 */
#include "platform/signature.h"

#include <memory>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

namespace platform {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

} // namespace

bool verify_p256_signature(std::string_view public_key, std::string_view message, std::string_view signature)
{
    const auto *der = reinterpret_cast<const unsigned char *>(public_key.data());
    // d2i_PUBKEY moves der past the bytes it parsed, which the length check below relies on.
    const std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &der, static_cast<long>(public_key.size())));
    // The whole text must be the key: trailing bytes would give two texts one key id each.
    if (!key || der != reinterpret_cast<const unsigned char *>(public_key.data() + public_key.size()))
        return false;
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
        return false;
    char curve[64] = {};
    // A key whose group has no name, or one too long for the buffer, fails here too.
    if (EVP_PKEY_get_group_name(key.get(), curve, sizeof curve, nullptr) != 1
        || std::string_view(curve) != SN_X9_62_prime256v1)
        return false;
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // Only 1 means valid; a mismatch gives 0 and other errors may be negative, so a plain truth
    // test would accept them.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char *>(message.data()), message.size())
        == 1;
}

} // namespace platform
