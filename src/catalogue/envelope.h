#pragma once

#include "catalogue/catalogue.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The signed form in which the maker publishes a catalogue:
//   {"format": 1, "catalogue": "<base64 of the catalogue's JSON>", "signatures": [{"key", "sig"}]}
// with ECDSA P-256 / SHA-256 signatures over the exact decoded bytes.
namespace catalogue_trust {

// A public key the program trusts: its SubjectPublicKeyInfo DER and its id.
struct TrustedKey {
    std::string id;
    std::string der;
    // Whether a catalogue it signed may offer a release of the program. A release record names
    // a setup that the program runs, so only the compiled-in keys vouch for one: a key named in
    // the environment is good for the catalogue alone.
    bool vouches_for_releases = false;
};

// The first 16 hex digits of the SHA-256 of a public key's DER.
std::string key_id(std::string_view der);
// Standard base64 with padding; decoding refuses anything else, white space included.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
// The DER of the first "PUBLIC KEY" block of a PEM text.
std::optional<std::string> public_key_from_pem(std::string_view pem);

// Environment variable naming one more trusted PEM public key (tests, a maker's own mirror).
inline constexpr std::string_view kExtraKeyEnv = "PREKLADY_CATALOGUE_KEY_FILE";
// The maker's compiled-in keys (which vouch for releases), then the one named by kExtraKeyEnv
// when it reads as a key (which does not).
std::vector<TrustedKey> trusted_keys();

struct EnvelopeRead {
    std::optional<Catalogue> catalogue;
    enum class Refusal { none, size, form, encoding, signature, catalogue };
    Refusal refusal = Refusal::none;
    // Why the envelope is refused (Czech).
    std::string error;
    // Entries left out of an accepted catalogue (Czech log lines).
    std::vector<std::string> dropped;
    // Why its release record was left out (Czech log line), empty when it was not.
    std::string release_dropped;
    // The id of the key whose signature was accepted.
    std::string signed_by;
};

// Accepts an envelope only when a signature by one of `keys` verifies over its catalogue and
// the catalogue reads; the serial is the caller's business. Its release record is kept only when
// a key that vouches for releases signed it (`release_dropped` says so otherwise).
EnvelopeRead read_envelope(std::string_view text, std::span<const TrustedKey> keys);

// Builds an envelope (the maker's tool).
std::string make_envelope(std::string_view catalogue_json, std::string_view key_id, std::string_view der_signature);

// What the state folder keeps between runs: the last accepted envelope, written whole under a
// temporary name and renamed, and the highest serial ever accepted, which never goes back.
class CatalogueStore final
{
public:
    explicit CatalogueStore(std::filesystem::path folder);

    enum class Outcome { accepted, unchanged, refused };
    struct Update {
        Outcome outcome = Outcome::refused;
        // The new catalogue, when accepted.
        std::optional<Catalogue> catalogue;
        // One log line (Czech) saying what became of the document and, when refused, why.
        std::string message;
        std::vector<std::string> dropped;
        std::string release_dropped;
        // Why an accepted catalogue could not be kept in the state folder (Czech, one line),
        // empty when it was. It is still used until the program ends.
        std::string save_error;
    };

    // A downloaded envelope: verified, every entry within the rules (`dropped` names those that
    // are not), held against the highest serial accepted so far (and `floor`, the serial of the
    // catalogue in use), and kept when newer and not expired at `now`. The envelope reaches the
    // disk before its serial does, so a serial never stands for an envelope that is not kept;
    // one that does all the same (a folder written otherwise) takes the offered one again.
    Update offer(std::string_view envelope, std::span<const TrustedKey> keys, std::int64_t floor,
        std::int64_t now = utc_now()) const;
    // The kept envelope verified again, or nothing (with the reason in `why`, empty when
    // nothing was kept).
    std::optional<Catalogue> kept(std::span<const TrustedKey> keys, std::string &why) const;
    // The highest serial accepted so far, 0 when none.
    std::int64_t highest_serial() const;

    std::filesystem::path envelope_path() const { return folder_ / "catalogue.envelope.json"; }
    std::filesystem::path serial_path() const { return folder_ / "catalogue.serial"; }

private:
    // The serial of the kept envelope when it verifies, else nothing.
    std::optional<std::int64_t> kept_serial(std::span<const TrustedKey> keys) const;

    std::filesystem::path folder_;
};

// The catalogue to start with: the kept one when it verifies and is not older than the
// compiled-in one, else the compiled-in one. `log` receives why a kept one was passed over.
Catalogue starting_catalogue(const CatalogueStore &store, std::span<const TrustedKey> keys, std::string &log);

} // namespace catalogue_trust
