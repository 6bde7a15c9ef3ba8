/*
 * Wraps a catalogue in a signed JSON envelope, opens such envelopes and keeps the last accepted
 * one on disk. The envelope holds the catalogue's bytes in base64 beside signatures over those
 * bytes; read_envelope hands them to read_catalogue only after one of the given keys has verified
 * them. CatalogueStore keeps two files, the envelope and its serial, and reads them anew when
 * asked. starting_catalogue chooses between the kept catalogue and the built-in one, while offer
 * judges a new envelope against the recorded serial and saves it, envelope first.
 */
#include "catalogue/envelope.h"

#include "catalogue/catalogue_keys.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/signature.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace catalogue_trust {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives a byte's six-bit value, or -1 outside the alphabet. '=' is outside it too, so
// base64_decode refuses misplaced padding through the same lookup.
constexpr std::array<signed char, 256> kValues = [] {
    std::array<signed char, 256> values {};
    values.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return values;
}();

// More than a small file: a key, a serial.
constexpr std::size_t kSmallFile = 64 * 1024;

std::string serial_text(std::int64_t serial)
{
    return std::to_string(serial);
}

} // namespace

// The first 16 hex digits, or 8 bytes, of the key's SHA-256. In read_envelope the id only selects
// which key to try; the signature check decides.
std::string key_id(std::string_view der)
{
    platform::Sha256 sha;
    sha.update(der.data(), der.size());
    return sha.final_hex().substr(0, 16);
}

// Each three bytes become four characters. "M" (0x4D) gives the group 0x4D0000, whose six-bit
// pieces are 19, 16, 0 and 0; the last two have no byte behind them and become '=', so the text is
// "TQ==".
std::string base64_encode(std::string_view bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // The cast to unsigned char matters where char is signed: a byte from 0x80 up would
        // otherwise spread ones over the higher bits of the group.
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1)
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        text.push_back(kAlphabet[(group >> 18) & 63]);
        text.push_back(kAlphabet[(group >> 12) & 63]);
        text.push_back(left > 1 ? kAlphabet[(group >> 6) & 63] : '=');
        text.push_back(left > 2 ? kAlphabet[group & 63] : '=');
    }
    return text;
}

// Accepts no line breaks and no missing padding. An empty text is a success with empty bytes, not
// nullopt.
std::optional<std::string> base64_decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is recognised only at the end of the last group; an '=' anywhere else goes to
        // the table and fails there.
        const std::size_t padding = last ? (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0) : 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4 - padding; ++j) {
            const signed char value = kValues[static_cast<unsigned char>(text[i + j])];
            if (value < 0)
                return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // Shifts the digits to where a full group would have them. "TQ==" gives 19 << 6 | 16 =
        // 0x4D0, then 0x4D0000, and so the one byte 0x4D. "TR==" gives 0x4D1000, whose low 16 bits
        // are not zero, and is refused.
        group <<= 6 * padding;
        // Bits past the end must be zero, so that each byte string has exactly one text.
        if ((padding == 1 && (group & 0xff)) || (padding == 2 && (group & 0xffff)))
            return std::nullopt;
        bytes.push_back(static_cast<char>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<char>(group >> 8 & 0xff));
        if (padding < 1)
            bytes.push_back(static_cast<char>(group & 0xff));
    }
    return bytes;
}

// Takes the first block and ignores the text around it. Missing markers, bad base64 and an empty
// body all give nothing; whether the bytes form a usable key is not judged here.
std::optional<std::string> public_key_from_pem(std::string_view pem)
{
    constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
    constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
    const std::size_t begin = pem.find(kBegin);
    if (begin == std::string_view::npos)
        return std::nullopt;
    const std::size_t end = pem.find(kEnd, begin);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string body;
    // Line breaks and blanks have to be removed first, since base64_decode refuses them.
    for (char c : pem.substr(begin + kBegin.size(), end - begin - kBegin.size())) {
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
            body.push_back(c);
    }
    auto der = base64_decode(body);
    if (!der || der->empty())
        return std::nullopt;
    return der;
}

std::vector<TrustedKey> trusted_keys()
{
    std::vector<TrustedKey> keys;
    const auto add = [&keys](std::string_view pem, bool releases) {
        // A braced list is evaluated from left to right, so key_id reads the bytes before they are
        // moved away. A text without a key adds nothing and reports nothing.
        if (auto der = public_key_from_pem(pem))
            keys.push_back(TrustedKey { key_id(*der), std::move(*der), releases });
    };
    // Keys that vouch for releases go first, and the order matters: read_envelope stops at the
    // first key that verifies a signature. Were the same key also named by the environment and
    // listed earlier, its release record would be left out.
    for (std::string_view pem : kMakerCatalogueKeys)
        add(pem, true);
    add(extra_release_key(), true);
    // This key is added without the right to vouch for releases, so a catalogue signed by it alone
    // loses its application record. A file that cannot be read leaves the list as it is.
    if (const auto file = platform::env(kExtraKeyEnv); file && !file->empty()) {
        if (const auto pem = platform::read_small_file(platform::path_from_utf8(*file), kSmallFile))
            add(*pem, false);
    }
    return keys;
}

// Checks size, form, encoding, signature and content in that order, and `refusal` tells which one
// failed. `catalogue` and `signed_by` are both set on success and both empty on refusal.
EnvelopeRead read_envelope(std::string_view text, std::span<const TrustedKey> keys)
{
    EnvelopeRead read;
    if (text.size() > kCatalogueMaxBytes) {
        read.refusal = EnvelopeRead::Refusal::size;
        read.error = "Katalog je větší než 4\u00A0MiB.";
        return read;
    }
    const json envelope = json::parse(text.begin(), text.end(), nullptr, false);
    // The const operator[] of the JSON library requires the key to exist, hence the contains
    // before it. A discarded document is not an object, so it gives null as well.
    const auto field = [&envelope](const char *key) {
        return envelope.is_object() && envelope.contains(key) ? &envelope[key] : nullptr;
    };
    const json *format = field("format");
    const json *catalogue = field("catalogue");
    const json *signatures = field("signatures");
    if (envelope.is_discarded() || !format || !format->is_number_integer() || format->get<std::int64_t>() != 1
        || !catalogue || !catalogue->is_string() || !signatures || !signatures->is_array()) {
        read.refusal = EnvelopeRead::Refusal::form;
        read.error = "Katalog nemá podobu podepsaného dokumentu.";
        return read;
    }
    // The same decoded bytes are verified and then parsed, so the signature does not depend on how
    // the JSON around them is laid out.
    const auto bytes = base64_decode(catalogue->get_ref<const std::string &>());
    if (!bytes) {
        read.refusal = EnvelopeRead::Refusal::encoding;
        read.error = "Katalog v dokumentu není platně zakódovaný.";
        return read;
    }
    bool releases = false;
    for (const json &signature : *signatures) {
        // A malformed signature is skipped rather than refusing the envelope, since another one in
        // the list may still be valid.
        if (!signature.is_object() || !signature.contains("key") || !signature.contains("sig")
            || !signature["key"].is_string() || !signature["sig"].is_string())
            continue;
        const std::string &id = signature["key"].get_ref<const std::string &>();
        const auto sig = base64_decode(signature["sig"].get_ref<const std::string &>());
        if (!sig)
            continue;
        for (const TrustedKey &key : keys) {
            // Once a signer is found, only keys that vouch for releases are still tried. With a
            // signature by a catalogue-only key followed by one of a built-in key, the first sets
            // `signed_by` and the second replaces it and turns `releases` on.
            if (key.id == id && (read.signed_by.empty() || key.vouches_for_releases)
                && platform::verify_p256_signature(key.der, *bytes, *sig)) {
                read.signed_by = key.id;
                releases = key.vouches_for_releases;
                break;
            }
        }
        // A later signature may still be by a key that vouches for the release.
        if (releases)
            break;
    }
    if (read.signed_by.empty()) {
        read.refusal = EnvelopeRead::Refusal::signature;
        read.error = "Katalog nemá platný podpis důvěryhodného klíče.";
        return read;
    }
    CatalogueRead inner = read_catalogue(*bytes);
    // A signed word that never expires would be good for ever to whoever keeps a copy of it: a
    // frozen host could serve it, and its release, long after the maker has moved on.
    if (inner.catalogue && !inner.catalogue->expires)
        inner = { std::nullopt, "Katalog nemá datum konce platnosti.", {}, {} };
    if (!inner.catalogue) {
        read.refusal = EnvelopeRead::Refusal::catalogue;
        read.error = std::move(inner.error);
        // The signature was valid, but a refused read names no signer.
        read.signed_by.clear();
        return read;
    }
    read.catalogue = std::move(inner.catalogue);
    read.dropped = std::move(inner.dropped);
    read.release_dropped = std::move(inner.release_dropped);
    // read_catalogue sets either the application or `release_dropped`, not both, so the message
    // below overwrites no other.
    if (read.catalogue->application && !releases) {
        read.catalogue->application.reset();
        read.release_dropped = "Záznam o vydání aplikace vynechán z katalogu: katalog nepodepsal vestavěný klíč "
                               "programu (klíč "
            + read.signed_by + " platí jen pro katalog).";
    }
    return read;
}

// `der_signature` must be made over exactly the bytes of `catalogue_json`, since those are what
// read_envelope verifies after decoding. Nothing is checked here.
std::string make_envelope(std::string_view catalogue_json, std::string_view key_id, std::string_view der_signature)
{
    json envelope = json::object();
    envelope["format"] = 1;
    envelope["catalogue"] = base64_encode(catalogue_json);
    // A braced list of pairs that start with a text becomes a JSON object, so this is an array
    // with one signature object in it.
    envelope["signatures"] = json::array({ json { { "key", key_id }, { "sig", base64_encode(der_signature) } } });
    return envelope.dump(2) + "\n";
}

CatalogueStore::CatalogueStore(fs::path folder)
    : folder_(std::move(folder))
{ }

// Zero stands for no record: a missing file, a text that does not start with a number, a number
// out of range and one that is not positive all give it.
std::int64_t CatalogueStore::highest_serial() const
{
    const auto text = platform::read_small_file(serial_path(), kSmallFile);
    if (!text)
        return 0;
    std::int64_t serial = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), serial);
    return error == std::errc() && serial > 0 ? serial : 0;
}

// Const although it writes files, because the object itself holds just the folder. Each return
// before the save leaves the folder as it was and gives the reason in `message`.
CatalogueStore::Update CatalogueStore::offer(
    std::string_view envelope, std::span<const TrustedKey> keys, std::int64_t floor, std::int64_t now) const
{
    Update update;
    // The host answers most checks with the very document kept here: it was verified when it
    // was taken and again at this start, so it is not parsed and verified a third time.
    if (const auto same = platform::read_small_file(envelope_path(), kCatalogueMaxBytes); same && *same == envelope) {
        update.outcome = Outcome::unchanged;
        update.message = "Katalog je beze změny (stejný dokument jako uložený).";
        return update;
    }
    EnvelopeRead read = read_envelope(envelope, keys);
    if (!read.catalogue) {
        update.message = "Katalog odmítnut: " + read.error;
        return update;
    }
    update.dropped = std::move(read.dropped);
    // Signed or not, a document with an entry that breaks a rule is not the maker's intent.
    if (!update.dropped.empty()) {
        update.message = "Katalog odmítnut: počet her, které porušují pravidla katalogu: "
            + std::to_string(update.dropped.size()) + ".";
        return update;
    }
    // Unlike a dropped game, a dropped release record does not stop the catalogue from being
    // accepted.
    update.release_dropped = std::move(read.release_dropped);
    const std::int64_t serial = read.catalogue->serial;
    // `floor` can raise the limit above what the folder has recorded: with nothing recorded and a
    // floor of 7, serial 6 is refused.
    const std::int64_t highest = std::max(highest_serial(), floor);
    if (serial < highest) {
        update.message = "Katalog odmítnut: vydání " + serial_text(serial) + " je starší než už přijaté vydání "
            + serial_text(highest) + ".";
        return update;
    }
    // With 9 recorded but 8 or nothing valid in the kept envelope, an offered 9 is unmatched and
    // taken again. With 5 recorded and a floor of 9, an offered 9 is unchanged. kept_serial comes
    // last in the condition because it reads and verifies a whole envelope.
    const std::int64_t recorded = highest_serial();
    // A serial recorded without its envelope kept beside it stands for a catalogue that is not
    // in use: saying "unchanged" then would hide that the program runs on an older one.
    const bool unmatched = serial == highest && recorded == serial && kept_serial(keys) != serial;
    // The serial alone decides, even if the bytes differ. This comes before the expiry test, so an
    // expired document with the current serial is reported as unchanged, not refused.
    if (serial == highest && !unmatched) {
        update.outcome = Outcome::unchanged;
        update.message = "Katalog je beze změny (vydání " + serial_text(serial) + ").";
        return update;
    }
    // A document past its expiry is what a frozen mirror serves: taking it would hide that.
    if (is_expired(*read.catalogue, now)) {
        update.message
            = "Katalog odmítnut: vydání " + serial_text(serial) + " vypršelo " + read.catalogue->expires_text + ".";
        return update;
    }
    // The envelope first, on the disk before the serial is: a serial then always has its
    // envelope kept, and an envelope whose serial did not follow still holds the line itself,
    // since a kept envelope is the catalogue in use at the next start.
    std::error_code error;
    fs::create_directories(folder_, error);
    const bool kept = !error && platform::write_file_durably(envelope_path(), envelope, error);
    if (kept)
        platform::write_file_durably(serial_path(), serial_text(serial), error);
    // A failed save does not refuse the catalogue, which is still used for this run. If only the
    // serial could not be written, `kept` is true and the message does not say that the catalogue
    // ends with the run.
    if (error) {
        update.save_error = "Katalog vydání " + serial_text(serial) + " nelze uložit do složky stavu ("
            + platform::describe_error(error) + (kept ? ")." : "); platí jen do konce běhu programu.");
    }
    update.outcome = Outcome::accepted;
    update.message = (unmatched ? "Uložený katalog vydání " + serial_text(serial)
                                 + " ve složce stavu chyběl; přijat znovu ze serveru ("
                                : "Přijat katalog vydání " + serial_text(serial) + " (")
        + std::to_string(read.catalogue->games.size()) + " her).";
    // Moved last, because the message above still counts its games.
    update.catalogue = std::move(read.catalogue);
    return update;
}

// A missing, an unreadable and a refused envelope all give nothing. The recorded serial is not
// consulted; offer makes that comparison.
std::optional<std::int64_t> CatalogueStore::kept_serial(std::span<const TrustedKey> keys) const
{
    const auto text = platform::read_small_file(envelope_path(), kCatalogueMaxBytes);
    if (!text)
        return std::nullopt;
    const EnvelopeRead read = read_envelope(*text, keys);
    return read.catalogue ? std::optional(read.catalogue->serial) : std::nullopt;
}

// No catalogue together with an empty `why` means that nothing has been stored yet, as on a first
// start. Expiry is not tested, so an expired catalogue is still returned and the caller has to ask
// is_expired.
std::optional<Catalogue> CatalogueStore::kept(std::span<const TrustedKey> keys, std::string &why) const
{
    why.clear();
    std::error_code error;
    if (!fs::exists(envelope_path(), error)) {
        if (const std::int64_t serial = highest_serial(); serial > 0)
            why = "Ve složce stavu je zapsané vydání katalogu " + serial_text(serial)
                + ", ale chybí jeho dokument; katalog se ze serveru převezme znovu.";
        return std::nullopt;
    }
    const auto text = platform::read_small_file(envelope_path(), kCatalogueMaxBytes);
    if (!text) {
        why = "Uložený katalog nelze přečíst.";
        return std::nullopt;
    }
    EnvelopeRead read = read_envelope(*text, keys);
    if (!read.catalogue) {
        why = "Uložený katalog odmítnut: " + read.error;
        return std::nullopt;
    }
    // A kept envelope newer than the record is accepted: that is what a save leaves behind when
    // the envelope was written and the serial was not.
    if (read.catalogue->serial < highest_serial()) {
        why = "Uložený katalog je starší než už přijaté vydání.";
        return std::nullopt;
    }
    return std::move(read.catalogue);
}

// The kept catalogue wins a tie; the built-in one wins once the program carries a higher serial.
// `log` receives the reason from kept and stays empty when the kept catalogue merely has the lower
// serial.
Catalogue starting_catalogue(const CatalogueStore &store, std::span<const TrustedKey> keys, std::string &log)
{
    auto kept = store.kept(keys, log);
    if (kept && kept->serial >= builtin_catalogue().serial)
        return std::move(*kept);
    return builtin_catalogue();
}

} // namespace catalogue_trust
