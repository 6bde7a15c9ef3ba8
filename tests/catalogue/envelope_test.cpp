// Envelopes signed here with OpenSSL (the maker's side) and read by the program's side.
#include "catalogue/envelope.h"
#include "platform/file_ops.h"
#include "small_disk.h"
#include "tools/catalogue_signing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;
using json = nlohmann::json;
using catalogue_trust::CatalogueStore;
using catalogue_trust::EnvelopeRead;
using catalogue_trust::TrustedKey;

namespace {

// Holds one fresh key pair. Envelopes are signed with the private half; trusted() derives the id
// from the public half, so id and key cannot drift apart. Fields it does not set keep their
// defaults, which means that the key does not vouch for releases.
struct Signer {
    catalogue_signing::KeyPair pair = *catalogue_signing::generate_key();
    TrustedKey trusted() const { return { catalogue_trust::key_id(pair.public_der), pair.public_der }; }
    std::string envelope(const std::string &catalogue) const
    {
        return catalogue_trust::make_envelope(
            catalogue, trusted().id, *catalogue_signing::sign(pair.private_pem, catalogue));
    }
};

// The static makes every call return the same key pair. With a new one per call, an envelope would
// not match the trusted key from keys().
const Signer &maker()
{
    static const Signer signer;
    return signer;
}

const Signer &stranger()
{
    static const Signer signer;
    return signer;
}

json game(const std::string &id)
{
    return { { "id", id }, { "name", "Hra " + id },
        { "steam_id", std::to_string(std::hash<std::string> {}(id) % 9999999) }, { "file", "a/b.assets" },
        { "download_url", "https://h/uc?id=" + id }, { "version", "1.0" } };
}

// The far expiry keeps the clock out of the tests that use this text; those about expiry replace
// the value. The default pair of games is what the accepted envelope cases count on.
std::string catalogue(std::int64_t serial, std::vector<json> games = { game("first"), game("second") })
{
    return json {
        { "format", 1 }, { "serial", serial }, { "published", "2026-12-16T10:00:00Z" },
        { "expires", "2099-01-01T00:00:00Z" }, { "games", games }
    }.dump();
}

// The envelope with its catalogue replaced by `bytes`, the signature kept.
std::string with_catalogue(const std::string &envelope, const std::string &bytes)
{
    json document = json::parse(envelope);
    document["catalogue"] = catalogue_trust::base64_encode(bytes);
    return document.dump();
}

std::vector<TrustedKey> keys()
{
    return { maker().trusted() };
}

} // namespace

TEST(Base64, RoundTripsEveryTailLength)
{
    // A fixed seed repeats the same bytes on each run. Sizes 0 to 69 give every remainder by 3,
    // and so every padding: no bytes left over need none, one needs "==" and two need "=".
    std::mt19937 random(7);
    for (std::size_t size = 0; size < 70; ++size) {
        std::string data(size, '\0');
        for (char &c : data)
            c = static_cast<char>(random());
        const std::string text = catalogue_trust::base64_encode(data);
        EXPECT_EQ(catalogue_trust::base64_decode(text), data) << size;
    }
    EXPECT_EQ(catalogue_trust::base64_encode("Ahoj!"), "QWhvaiE=");
}

class Base64Refusal : public ::testing::TestWithParam<const char *>
{
};

TEST_P(Base64Refusal, RefusesAnythingButOneStrictForm)
{
    EXPECT_FALSE(catalogue_trust::base64_decode(GetParam()));
}

// One byte string must have one text. "QWhvaiF=" differs from the valid "QWhvaiE=" only in two
// spare bits that carry no data: E is 4 (000100), F is 5 (000101). A lenient decoder would return
// "Ahoj!" for both. "QR==" fails likewise on its four spare bits. The others have missing or
// misplaced padding, a space, a line break or the "-" of the URL alphabet.
INSTANTIATE_TEST_SUITE_P(Base64, Base64Refusal,
    ::testing::Values(
        "QWhvaiE", "QWhva iE=", "QWhvaiE=\n", "QWh-aiE=", "QWhvaiF=", "QQ==QQ==", "=AAA", "A===", "QR=="));

TEST(KeyId, IsTheStartOfTheKeysDigest)
{
    // openssl pkey -pubin -outform DER | sha256sum, for the public key of this PEM.
    const auto der
        = catalogue_trust::public_key_from_pem("-----BEGIN PUBLIC KEY-----\n"
                                               "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE7Lc4R04mLCP/v84t3ewEVqQAZ341\n"
                                               "Q04TVK66/Vz2e5iR3VwkoNmRaZ3fIptTCEkVfQLsA9BL+/dE09hk3Ob30Q==\n"
                                               "-----END PUBLIC KEY-----\n");
    ASSERT_TRUE(der);
    // The id is sixteen hex digits, so the first eight bytes of the digest. It is taken over the
    // DER bytes, not the PEM text, so line breaks in the PEM do not affect it.
    EXPECT_EQ(catalogue_trust::key_id(*der), "582ff3d176bc56e1");
    // That is the maker's compiled-in key.
    EXPECT_EQ(catalogue_trust::trusted_keys().front().id, "582ff3d176bc56e1");
}

struct EnvelopeCase {
    const char *name;
    std::string text;
    EnvelopeRead::Refusal refusal;
};

class EnvelopeRules : public ::testing::TestWithParam<EnvelopeCase>
{
};

TEST_P(EnvelopeRules, ReadsOnlyWhatATrustedKeySigned)
{
    const EnvelopeRead read = catalogue_trust::read_envelope(GetParam().text, keys());
    EXPECT_EQ(read.refusal, GetParam().refusal) << read.error;
    EXPECT_EQ(read.catalogue.has_value(), GetParam().refusal == EnvelopeRead::Refusal::none);
    if (read.catalogue) {
        EXPECT_EQ(read.signed_by, maker().trusted().id);
        EXPECT_EQ(read.catalogue->games.size(), 2u);
    } else {
        EXPECT_FALSE(read.error.empty());
    }
}

std::string tampered()
{
    std::string bytes = catalogue(3);
    // The f of "first" sits four characters after the start of "Hra first". Changing its case
    // keeps the length and the JSON valid, so nothing but the signature can refuse the result.
    bytes[bytes.find("Hra first") + 4] = 'F';
    return with_catalogue(maker().envelope(catalogue(3)), bytes);
}

std::string two_signatures(bool maker_first)
{
    json document = json::parse(maker().envelope(catalogue(3)));
    // Both envelopes sign the same catalogue, so the signature that is moved is genuine for these
    // bytes but made with the wrong key. The reader must therefore try further signatures after
    // one fails under a known id, whichever order they come in.
    json other = json::parse(stranger().envelope(catalogue(3)))["signatures"][0];
    other["key"] = maker().trusted().id; // a stranger's signature under the maker's key id
    document["signatures"].insert(maker_first ? document["signatures"].end() : document["signatures"].begin(), other);
    return document.dump();
}

std::string field(const char *key, const json &value)
{
    json document = json::parse(maker().envelope(catalogue(3)));
    document[key] = value;
    return document.dump();
}

using Refusal = EnvelopeRead::Refusal;

// The refusal kind tells what was wrong. A genuine envelope padded with spaces past the cap is
// refused for its size, although it would still parse. An unknown key, an empty list of signatures
// and a signature that cannot be decoded all count as signature. The kind catalogue means that the
// maker did sign the bytes but their content breaks a rule, so a good signature does not replace
// the content checks.
INSTANTIATE_TEST_SUITE_P(Envelope, EnvelopeRules,
    ::testing::Values(EnvelopeCase { "signed_by_the_maker", maker().envelope(catalogue(3)), Refusal::none },
        EnvelopeCase { "tampered_byte", tampered(), Refusal::signature },
        EnvelopeCase { "unknown_key", stranger().envelope(catalogue(3)), Refusal::signature },
        EnvelopeCase { "stranger_under_the_makers_id_then_maker", two_signatures(false), Refusal::none },
        EnvelopeCase { "maker_then_stranger", two_signatures(true), Refusal::none },
        EnvelopeCase { "no_signatures", field("signatures", json::array()), Refusal::signature },
        EnvelopeCase { "signature_not_base64",
            field("signatures", json::array({ { { "key", maker().trusted().id }, { "sig", "@@" } } })),
            Refusal::signature },
        EnvelopeCase { "catalogue_not_base64", field("catalogue", "e30 ="), Refusal::encoding },
        EnvelopeCase { "format_2", field("format", 2), Refusal::form },
        EnvelopeCase { "not_json", "{\"format\": 1", Refusal::form },
        EnvelopeCase {
            "over_the_cap", maker().envelope(catalogue(3)) + std::string(kCatalogueMaxBytes, ' '), Refusal::size },
        EnvelopeCase {
            "signed_duplicate_ids", maker().envelope(catalogue(3, { game("a"), game("a") })), Refusal::catalogue },
        EnvelopeCase { "signed_without_expiry", maker().envelope([] {
                          // read_catalogue takes a document without "expires", as the built-in one
                          // has none, but a signed one must carry it; otherwise an old envelope
                          // could be served for ever. The key is erased before signing, so the
                          // signature is good and only the missing expiry is left to refuse.
                          json document = json::parse(catalogue(3));
                          document.erase("expires");
                          return document.dump();
                      }()),
            Refusal::catalogue }),
    [](const ::testing::TestParamInfo<EnvelopeCase> &info) { return std::string(info.param.name); });

// Each test gets an empty folder of its own. The helpers build a new CatalogueStore on every call,
// so whatever one call knows of an earlier one has gone through the files, as after a restart of
// the program.
class Store : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/preklady-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // floor is the serial of the catalogue in use. With the default 1, an old serial such as 4
    // after 5 is refused because of what the store holds, not because of the floor.
    CatalogueStore::Update offer(const std::string &envelope, std::int64_t floor = 1)
    {
        return CatalogueStore(folder_).offer(envelope, keys(), floor);
    }
    std::optional<Catalogue> kept()
    {
        std::string why;
        return CatalogueStore(folder_).kept(keys(), why);
    }

    fs::path folder_;
};

TEST_F(Store, KeepsANewerCatalogueAndRefusesToGoBack)
{
    const auto first = offer(maker().envelope(catalogue(5)));
    ASSERT_EQ(first.outcome, CatalogueStore::Outcome::accepted) << first.message;
    ASSERT_TRUE(first.catalogue);
    EXPECT_EQ(first.catalogue->serial, 5);
    EXPECT_EQ(CatalogueStore(folder_).highest_serial(), 5);
    ASSERT_TRUE(kept());
    EXPECT_EQ(kept()->serial, 5);

    EXPECT_EQ(offer(maker().envelope(catalogue(5))).outcome, CatalogueStore::Outcome::unchanged);
    const auto older = offer(maker().envelope(catalogue(4)));
    EXPECT_EQ(older.outcome, CatalogueStore::Outcome::refused);
    EXPECT_NE(older.message.find("starší"), std::string::npos) << older.message;
    EXPECT_EQ(kept()->serial, 5);

    // Without the kept envelope the serial still holds the line.
    fs::remove(CatalogueStore(folder_).envelope_path());
    EXPECT_EQ(offer(maker().envelope(catalogue(4))).outcome, CatalogueStore::Outcome::refused);
    EXPECT_EQ(offer(maker().envelope(catalogue(6))).outcome, CatalogueStore::Outcome::accepted);
    EXPECT_EQ(kept()->serial, 6);
}

TEST_F(Store, RefusedDocumentsLeaveTheKeptOneInPlace)
{
    ASSERT_EQ(offer(maker().envelope(catalogue(5))).outcome, CatalogueStore::Outcome::accepted);
    const std::string before = *platform::read_small_file(CatalogueStore(folder_).envelope_path(), kCatalogueMaxBytes);
    json escaping = game("third");
    // On its own, read_catalogue would drop this entry and keep the other. An offered catalogue
    // that would lose an entry is refused whole.
    escaping["install_dir"] = "../../..";
    for (const std::string &envelope :
        { tampered(), stranger().envelope(catalogue(9)), maker().envelope(catalogue(9, { game("first"), escaping })),
            maker().envelope(catalogue(9)) + std::string(kCatalogueMaxBytes, ' ') }) {
        const auto update = offer(envelope);
        EXPECT_EQ(update.outcome, CatalogueStore::Outcome::refused);
        EXPECT_FALSE(update.catalogue);
        EXPECT_EQ(update.message.rfind("Katalog odmítnut: ", 0), 0u) << update.message;
    }
    EXPECT_EQ(*platform::read_small_file(CatalogueStore(folder_).envelope_path(), kCatalogueMaxBytes), before);
    // Serial 9 must not be recorded by a refused offer, or genuine catalogues 6 to 8 would be
    // turned away later.
    EXPECT_EQ(CatalogueStore(folder_).highest_serial(), 5);
}

TEST_F(Store, TheKeptDocumentOfferedAgainIsNotReadAgain)
{
    const std::string envelope = maker().envelope(catalogue(5));
    ASSERT_EQ(offer(envelope).outcome, CatalogueStore::Outcome::accepted);
    // No key is trusted here: only a byte comparison can answer.
    const auto again = CatalogueStore(folder_).offer(envelope, {}, 5);
    EXPECT_EQ(again.outcome, CatalogueStore::Outcome::unchanged) << again.message;
    // One added space defeats the byte comparison; the document then has to be read, and with no
    // trusted key it fails.
    EXPECT_EQ(CatalogueStore(folder_).offer(maker().envelope(catalogue(5)) + " ", {}, 5).outcome,
        CatalogueStore::Outcome::refused);
}

TEST_F(Store, ACatalogueNamingOneGameTwiceIsRefusedWithBothNames)
{
    json twin = game("twin");
    twin["steam_id"] = game("first")["steam_id"];
    const auto update = offer(maker().envelope(catalogue(5, { game("first"), twin })));
    EXPECT_EQ(update.outcome, CatalogueStore::Outcome::refused);
    EXPECT_NE(update.message.find("„first“ a „twin“"), std::string::npos) << update.message;
    EXPECT_FALSE(kept());
}

TEST_F(Store, AnExpiredDocumentIsNotTakenButTheKeptOneStaysInUse)
{
    // The expiry is put in before signing, so these envelopes are genuine and only the clock
    // decides.
    const auto expiring = [](std::int64_t serial) {
        json document = json::parse(catalogue(serial));
        document["expires"] = "2027-01-16T10:00:00Z";
        return maker().envelope(document.dump());
    };
    const std::int64_t before = *parse_utc_time("2027-01-16T10:00:00Z");
    const CatalogueStore store(folder_);
    ASSERT_EQ(store.offer(expiring(5), keys(), 1, before).outcome, CatalogueStore::Outcome::accepted);

    // Past it: a newer document with the same expiry is what a frozen mirror would serve.
    const auto late = store.offer(expiring(6), keys(), 5, before + 1);
    EXPECT_EQ(late.outcome, CatalogueStore::Outcome::refused);
    EXPECT_NE(late.message.find("vypršelo 2027-01-16T10:00:00Z"), std::string::npos) << late.message;
    // The one replayed is the same as kept.
    EXPECT_EQ(store.offer(expiring(5), keys(), 5, before + 1).outcome, CatalogueStore::Outcome::unchanged);

    // The program keeps working with the kept one.
    std::string why;
    const Catalogue start = catalogue_trust::starting_catalogue(store, keys(), why);
    EXPECT_EQ(start.serial, 5);
    // Expiry is left to the caller to report: the kept catalogue is still returned, although
    // is_expired says yes.
    EXPECT_TRUE(is_expired(start, before + 1));
    EXPECT_EQ(store.highest_serial(), 5);
}

TEST_F(Store, ABadReleaseRecordIsLeftOutAndTheCatalogueTaken)
{
    json document = json::parse(catalogue(5));
    // The record breaks several rules, yet it costs only itself, unlike a bad game entry, which
    // gets the whole offer refused.
    document["application"] = { { "version", "1.0.5" }, { "windows", { { "url", "http://h/s.exe" } } } };
    const auto update = offer(maker().envelope(document.dump()));
    ASSERT_EQ(update.outcome, CatalogueStore::Outcome::accepted) << update.message;
    EXPECT_FALSE(update.catalogue->application);
    EXPECT_NE(update.release_dropped.find("není https"), std::string::npos) << update.release_dropped;
}

// The state folder's disk fills up while a newer catalogue is saved: with no room left at all,
// and with room for one of its two files. Whatever was kept, the next start tells the truth:
// either it starts with the new catalogue, or the host's copy is taken again; never "unchanged"
// over an older one.
TEST_F(Store, AFullDiskBetweenTheTwoWritesIsSaidAndTheNextStartIsRight)
{
    for (const std::size_t free_pages : { 0u, 1u }) {
        SCOPED_TRACE("pages free: " + std::to_string(free_pages));
        const fs::path state = folder_ / ("state" + std::to_string(free_pages));
        // 16 KiB are four pages of 4096 bytes, and the envelope below fits in one. The filler
        // takes 16384 bytes for no free page and 12288 for one; in the second case the envelope,
        // which is written first, finds room and the serial does not.
        const SmallDisk disk(state.string(), std::size_t { 16 } * 1024);
        if (!disk.unavailable_reason().empty())
            GTEST_SKIP() << "needs a small disk of its own (root): " << disk.unavailable_reason();
        const std::string envelope = maker().envelope(catalogue(9));
        ASSERT_LT(envelope.size(), 4096u);
        {
            std::ofstream filler(state / "filler", std::ios::binary);
            filler << std::string((4 - free_pages) * 4096, 'x');
            ASSERT_TRUE(filler.flush());
        }
        const auto saved = CatalogueStore(state).offer(envelope, keys(), 1);
        // Accepted in spite of the failed save: the catalogue is verified and can be used in this
        // run, while save_error reports the disk separately.
        ASSERT_EQ(saved.outcome, CatalogueStore::Outcome::accepted) << saved.message;
        EXPECT_NE(saved.save_error.find("nelze uložit"), std::string::npos) << saved.save_error;

        // The next start, with room again.
        fs::remove(state / "filler");
        std::string why;
        const CatalogueStore store(state);
        const Catalogue start = catalogue_trust::starting_catalogue(store, keys(), why);
        const auto next = store.offer(envelope, keys(), start.serial);
        if (free_pages == 0) {
            EXPECT_EQ(start.serial, builtin_catalogue().serial);
            // Acceptance needs a built-in serial below 9, since an equal one would give unchanged;
            // the same goes for the next test, which also offers 9 over the built-in catalogue.
            EXPECT_EQ(next.outcome, CatalogueStore::Outcome::accepted) << next.message;
            EXPECT_TRUE(next.save_error.empty()) << next.save_error;
        } else {
            // The envelope was kept; the serial, which did not follow, is the envelope's.
            EXPECT_EQ(start.serial, 9);
            EXPECT_EQ(next.outcome, CatalogueStore::Outcome::unchanged) << next.message;
        }
        ASSERT_TRUE(CatalogueStore(state).kept(keys(), why));
        EXPECT_EQ(CatalogueStore(state).kept(keys(), why)->serial, 9);
    }
}

// A serial recorded without its envelope (a folder that an older program wrote, a file removed
// by hand): the same serial from the host is taken again, and the log says so.
TEST_F(Store, ASerialWithoutItsEnvelopeTakesTheHostsCatalogueAgain)
{
    ASSERT_EQ(offer(maker().envelope(catalogue(9))).outcome, CatalogueStore::Outcome::accepted);
    fs::remove(CatalogueStore(folder_).envelope_path());
    std::string why;
    const Catalogue start = catalogue_trust::starting_catalogue(CatalogueStore(folder_), keys(), why);
    EXPECT_EQ(start.serial, builtin_catalogue().serial);
    EXPECT_NE(why.find("chybí jeho dokument"), std::string::npos) << why;
    // The recorded serial is 9 as well, but with no envelope behind it the offer is taken and not
    // called unchanged. Otherwise the program would be stuck on the built-in catalogue until
    // serial 10.
    const auto again = offer(maker().envelope(catalogue(9)), start.serial);
    EXPECT_EQ(again.outcome, CatalogueStore::Outcome::accepted);
    EXPECT_NE(again.message.find("přijat znovu ze serveru"), std::string::npos) << again.message;
    ASSERT_TRUE(kept());
    EXPECT_EQ(kept()->serial, 9);
    // Kept now: the next offer of it is unchanged again, and an older one is still refused.
    EXPECT_EQ(offer(maker().envelope(catalogue(9)) + " ", 9).outcome, CatalogueStore::Outcome::unchanged);
    // The floor is 1 here, so it is the store's own 9 that refuses 8.
    EXPECT_EQ(offer(maker().envelope(catalogue(8))).outcome, CatalogueStore::Outcome::refused);
}

TEST_F(Store, TheFloorIsTheCatalogueInUse)
{
    // The folder is empty, so the floor alone decides: 3 is below 4 and refused, 4 equals it and
    // is unchanged. Neither is written, hence nothing is kept.
    EXPECT_EQ(offer(maker().envelope(catalogue(3)), 4).outcome, CatalogueStore::Outcome::refused);
    EXPECT_EQ(offer(maker().envelope(catalogue(4)), 4).outcome, CatalogueStore::Outcome::unchanged);
    EXPECT_FALSE(kept());
}

TEST_F(Store, AKeptEnvelopeIsVerifiedAgainAtStart)
{
    std::string why;
    // An empty folder is the normal first start: no catalogue and no reason to log.
    EXPECT_FALSE(CatalogueStore(folder_).kept(keys(), why));
    EXPECT_TRUE(why.empty());
    EXPECT_EQ(catalogue_trust::starting_catalogue(CatalogueStore(folder_), keys(), why).games.size(),
        builtin_catalogue().games.size());

    ASSERT_EQ(offer(maker().envelope(catalogue(5))).outcome, CatalogueStore::Outcome::accepted);
    Catalogue start = catalogue_trust::starting_catalogue(CatalogueStore(folder_), keys(), why);
    EXPECT_EQ(start.serial, 5);
    ASSERT_EQ(start.games.size(), 2u);

    // A kept file changed on the disk is passed over, with the reason for the log.
    {
        std::ofstream out(CatalogueStore(folder_).envelope_path(), std::ios::binary | std::ios::trunc);
        // The text is well formed but its signature does not match, so the store must check it at
        // each start and not rely on the check made when it was saved.
        out << tampered();
    }
    start = catalogue_trust::starting_catalogue(CatalogueStore(folder_), keys(), why);
    EXPECT_EQ(start.serial, builtin_catalogue().serial);
    EXPECT_NE(why.find("podpis"), std::string::npos) << why;
}

// A release names a setup that the program runs: only a key that vouches for releases keeps it,
// whichever of the document's signatures comes first.
TEST(ReleaseTrust, OnlyAKeyThatVouchesForReleasesKeepsTheRecord)
{
    json document = json::parse(catalogue(3));
    document["application"] = { { "version", "9.0.0" },
        { "windows", { { "url", "https://h/s.exe" }, { "size", 1000 }, { "sha256", std::string(64, 'a') } } } };
    const std::string bytes = document.dump();
    // The same key pair that stranger() signs with, now with the right to vouch for releases. That
    // right belongs to the list given to the reader, not to the envelope.
    TrustedKey releaser = stranger().trusted();
    releaser.vouches_for_releases = true;
    const TrustedKey catalogue_only = maker().trusted();

    json both = json::parse(maker().envelope(bytes));
    // Both signatures cover the same bytes, so one can be moved into the other's envelope and both
    // stay valid.
    both["signatures"].push_back(json::parse(stranger().envelope(bytes))["signatures"][0]);
    json both_reversed = both;
    std::swap(both_reversed["signatures"][0], both_reversed["signatures"][1]);

    struct Case {
        const char *name;
        std::string envelope;
        bool kept;
    };
    const Case cases[] = {
        { "a key for the catalogue only", maker().envelope(bytes), false },
        { "a key that vouches for releases", stranger().envelope(bytes), true },
        { "both, the catalogue's first", both.dump(), true },
        { "both, the release's first", both_reversed.dump(), true },
    };
    const std::vector<TrustedKey> trusted { catalogue_only, releaser };
    for (const Case &c : cases) {
        const EnvelopeRead read = catalogue_trust::read_envelope(c.envelope, trusted);
        ASSERT_TRUE(read.catalogue) << c.name << ": " << read.error;
        EXPECT_EQ(read.catalogue->serial, 3) << c.name;
        EXPECT_EQ(bool(read.catalogue->application), c.kept) << c.name;
        // With both keys present, signed_by names the one that vouches, even if its signature
        // stands second: the reader must not stop at the first good signature.
        EXPECT_EQ(read.signed_by, c.kept ? releaser.id : catalogue_only.id) << c.name;
        EXPECT_EQ(read.release_dropped.find("nepodepsal vestavěný klíč") != std::string::npos, !c.kept)
            << c.name << ": " << read.release_dropped;
    }
}

TEST(TrustedKeys, TheEnvironmentAddsOneKey)
{
    char pattern[] = "/tmp/preklady-key-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path file = fs::path(pattern) / "key.pem";
    // The temporary stream is closed at the end of the statement, so the key is written out before
    // trusted_keys reads it.
    std::ofstream(file) << stranger().pair.public_pem;
    setenv(std::string(catalogue_trust::kExtraKeyEnv).c_str(), file.c_str(), 1);
    const auto with_extra = catalogue_trust::trusted_keys();
    // Cleared before the next assertion that can leave the test: an early return would otherwise
    // hand the extra key to later tests in the same process.
    unsetenv(std::string(catalogue_trust::kExtraKeyEnv).c_str());
    fs::remove_all(pattern);
    ASSERT_EQ(with_extra.size(), 2u);
    EXPECT_EQ(with_extra.back().id, stranger().trusted().id);
    // It vouches for the catalogue, never for a release; the compiled-in key does.
    EXPECT_FALSE(with_extra.back().vouches_for_releases);
    EXPECT_TRUE(with_extra.front().vouches_for_releases);
    EXPECT_TRUE(catalogue_trust::read_envelope(stranger().envelope(catalogue(3)), with_extra).catalogue);
    // Back to one key once the variable is gone: it is looked up on each call, not remembered.
    EXPECT_EQ(catalogue_trust::trusted_keys().size(), 1u);
}
