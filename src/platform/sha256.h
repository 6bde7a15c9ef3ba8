#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// SHA-256 with the system's own implementation (OpenSSL's libcrypto on Linux, BCrypt on
// Windows), fed piece by piece so that a file can be hashed while it streams by.
class Sha256 final
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void update(const void *data, std::size_t size);
    // The digest of everything fed since the start or the last reset, as 64 lower-case hex
    // digits; starts afresh afterwards.
    std::string final_hex();
    void reset();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest of a whole file, or nothing when it cannot be read.
std::optional<std::string> sha256_of_file(const std::filesystem::path &path);

} // namespace platform
