/*
 * Makes, reads and uses P-256 keys through OpenSSL, with strings at the boundary. A key is
 * generated or parsed, then pair_of writes its three text and binary forms; signing parses the PEM
 * afresh, so no key object is kept between calls. Failures come back as an empty optional, without
 * OpenSSL's reason.
 */
#include "tools/catalogue_signing.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace catalogue_signing {

namespace {

// One deleter for the three handle types, so early returns release them.
struct Free {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;

// Copies the bytes out, because the buffer belongs to the BIO and goes with it.
std::string drain(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// The key type is tested first, then the curve by OpenSSL's short name, "prime256v1".
bool is_p256(EVP_PKEY *key)
{
    char curve[64] = {};
    return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC && EVP_PKEY_get_group_name(key, curve, sizeof curve, nullptr) == 1
        && std::string_view(curve) == SN_X9_62_prime256v1;
}

// Other key types and curves give a null Key, just as unreadable PEM does. The BIO reads `pem` in
// place.
Key private_key(std::string_view pem)
{
    const std::unique_ptr<BIO, Free> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Key key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
    return key && is_p256(key.get()) ? std::move(key) : Key();
}

std::optional<KeyPair> pair_of(EVP_PKEY *key)
{
    const std::unique_ptr<BIO, Free> private_out(BIO_new(BIO_s_mem()));
    const std::unique_ptr<BIO, Free> public_out(BIO_new(BIO_s_mem()));
    if (!private_out || !public_out
        || PEM_write_bio_PrivateKey(private_out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_PUBKEY(public_out.get(), key) != 1)
        return std::nullopt;
    // Starting from null makes i2d_PUBKEY allocate the buffer, hence the OPENSSL_free below.
    unsigned char *der = nullptr;
    const int der_size = i2d_PUBKEY(key, &der);
    if (der_size <= 0)
        return std::nullopt;
    KeyPair pair { drain(private_out.get()), drain(public_out.get()),
        std::string(reinterpret_cast<const char *>(der), static_cast<std::size_t>(der_size)) };
    OPENSSL_free(der);
    return pair;
}

} // namespace

std::optional<KeyPair> generate_key()
{
    const Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key)
        return std::nullopt;
    return pair_of(key.get());
}

std::optional<KeyPair> read_private_key(std::string_view private_pem)
{
    const Key key = private_key(private_pem);
    if (!key)
        return std::nullopt;
    return pair_of(key.get());
}

std::optional<std::string> sign(std::string_view private_pem, std::string_view message)
{
    const Key key = private_key(private_pem);
    const std::unique_ptr<EVP_MD_CTX, Free> context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return std::nullopt;
    const auto *data = reinterpret_cast<const unsigned char *>(message.data());
    std::size_t size = 0;
    // With no buffer this call only reports the largest possible size.
    if (EVP_DigestSign(context.get(), nullptr, &size, data, message.size()) != 1)
        return std::nullopt;
    std::string signature(size, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size, data, message.size())
        != 1)
        return std::nullopt;
    // A DER signature varies in length: room for 72 bytes may end up holding 70, and the unused
    // tail must not stay.
    signature.resize(size);
    return signature;
}

} // namespace catalogue_signing
