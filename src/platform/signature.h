#pragma once

#include <string_view>

namespace platform {

// Whether `signature` (DER, as OpenSSL writes it) is an ECDSA P-256 signature with SHA-256 of
// `message` by the key `public_key` (SubjectPublicKeyInfo DER). Any malformed input, a key of
// another kind or curve included, answers no. Done by the system's own libraries (OpenSSL's
// libcrypto on Linux, BCrypt on Windows).
bool verify_p256_signature(std::string_view public_key, std::string_view message, std::string_view signature);

} // namespace platform
