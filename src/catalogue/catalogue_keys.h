#pragma once

#include <array>
#include <string_view>

// The maker's public keys for catalogue signatures (PEM). Two places, so that a new key can be
// shipped before the old one stops signing; an empty place is skipped.
inline constexpr std::array<std::string_view, 2> kMakerCatalogueKeys {
    // 582ff3d176bc56e1
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE7Lc4R04mLCP/v84t3ewEVqQAZ341\n"
    "Q04TVK66/Vz2e5iR3VwkoNmRaZ3fIptTCEkVfQLsA9BL+/dE09hk3Ob30Q==\n"
    "-----END PUBLIC KEY-----\n",
    "",
};

namespace catalogue_trust {
// One more compiled-in key (PEM, empty for none) from the build's PREKLADY_EXTRA_RELEASE_KEY_FILE:
// a build made for an end-to-end run of the update trusts the key of that run, and no other
// build does.
std::string_view extra_release_key();
} // namespace catalogue_trust
