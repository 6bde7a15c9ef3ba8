#pragma once

#include <string_view>

// The private half of test_release_key.pub, the key that suites linking
// preklady_test_release_key trust as compiled in: a catalogue it signs may offer a release.
// Made for the tests alone; no build that ships knows it.
inline constexpr std::string_view kTestReleasePrivateKey
    = "-----BEGIN PRIVATE KEY-----\n"
      "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgpMFWcF4YZYGhWyCa\n"
      "G/z6SYI6GthWukUnamzwv4yWrTehRANCAAR+q5Kj6OUPyV6eBtNGHh+yzm/f7Jkk\n"
      "F1B3Ix2EksMzTo8XBKEsZFCUPilHvjkSniPrA8/3VlKt/byy1EyctWic\n"
      "-----END PRIVATE KEY-----\n";

// test_release_key.pub, as the suite signs with it.
inline constexpr std::string_view kTestReleasePublicKey
    = "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEfquSo+jlD8lengbTRh4fss5v3+yZ\n"
      "JBdQdyMdhJLDM06PFwShLGRQlD4pR745Ep4j6wPP91ZSrf28stRMnLVonA==\n"
      "-----END PUBLIC KEY-----\n";
