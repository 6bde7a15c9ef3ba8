#pragma once

#include <optional>
#include <string>
#include <string_view>

// The maker's side of catalogue signatures, with OpenSSL: the program itself only verifies.
namespace catalogue_signing {

struct KeyPair {
    std::string private_pem;
    std::string public_pem;
    // SubjectPublicKeyInfo DER of the public key.
    std::string public_der;
};

// A new ECDSA P-256 key pair, or nothing when OpenSSL cannot make one.
std::optional<KeyPair> generate_key();

// The key pair of a PEM private key, or nothing when it is not a P-256 key.
std::optional<KeyPair> read_private_key(std::string_view private_pem);

// An ECDSA P-256 / SHA-256 signature of `message`, DER-encoded, as `openssl dgst -sha256 -sign`
// writes it.
std::optional<std::string> sign(std::string_view private_pem, std::string_view message);

} // namespace catalogue_signing
