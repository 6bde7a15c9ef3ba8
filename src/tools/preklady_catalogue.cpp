// preklady-catalogue: the maker's tool for publishing a catalogue. Its messages are plain
// English on stderr; every failure exits non-zero.
#include "catalogue/catalogue.h"
#include "catalogue/envelope.h"
#include "catalogue/version.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "tools/catalogue_signing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

// Printed with exit code 2 when main cannot match the command line. The default of 30 days repeats
// `days` in main, so the two change together.
constexpr std::string_view kUsage
    = "usage:\n"
      "  preklady-catalogue keygen PRIVATE.pem PUBLIC.pem\n"
      "  preklady-catalogue digest CATALOGUE.json FOLDER [--mirror ID/FILE URL]...\n"
      "  preklady-catalogue release CATALOGUE.json --version V --windows SETUP.exe URL\n"
      "                     [--linux ARCHIVE URL] [--deb PACKAGE.deb URL] [--notes TEXT]\n"
      "  preklady-catalogue sign CATALOGUE.json PRIVATE.pem [--previous ENVELOPE.json]\n"
      "                     [--expires DAYS]   (default 30)\n"
      "  preklady-catalogue verify ENVELOPE.json PUBLIC.pem\n";

// Returns 1 so that a command can report and leave in one statement. Functions that return an
// optional call it for the message alone and drop the number.
int fail(const std::string &message)
{
    std::cerr << "preklady-catalogue: " << message << "\n";
    return 1;
}

std::optional<std::string> read_file(const std::string &name)
{
    return platform::read_small_file(platform::path_from_utf8(name), 64 * 1024 * 1024);
}

bool write_file(const fs::path &path, std::string_view text, bool private_file = false)
{
    // The text goes to a temporary file beside the target, which is then renamed over it, so a
    // failed write leaves the old file as it was. Being beside it matters: a rename cannot move a
    // file to another file system.
    const fs::path temp = platform::temp_path_beside(path);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        // Done while the file is still empty, before the key's bytes go in. The rename moves this
        // same file, so its permissions go with it.
        if (private_file) {
            std::error_code ignored;
            fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ignored);
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closed by hand before the test, because buffered bytes may be written out only now and a
        // full disk would otherwise go unseen. A failed open shows here too, as the stream keeps
        // its fail state.
        out.close();
        if (out.fail())
            return false;
    }
    std::error_code error;
    fs::rename(temp, path, error);
    return !error;
}

// The catalogue must pass the program's own reader whole: an entry it would drop is the
// maker's mistake, not something to publish.
std::optional<Catalogue> check_catalogue(std::string_view text, const std::string &name)
{
    // On failure the reason is already printed, so callers return 1 without a message of their
    // own. digest, release and sign pass the text they are about to write or sign, not the text
    // they read.
    CatalogueRead read = read_catalogue(text);
    if (!read.catalogue) {
        fail(name + ": the program would refuse this catalogue (" + read.error + ")");
        return std::nullopt;
    }
    if (!read.dropped.empty()) {
        for (const std::string &line : read.dropped)
            std::cerr << "  " << line << "\n";
        fail(name + ": the program would leave out " + std::to_string(read.dropped.size()) + " entries (listed above)");
        return std::nullopt;
    }
    return std::move(read.catalogue);
}

int keygen(const std::string &private_name, const std::string &public_name)
{
    const fs::path private_path = platform::path_from_utf8(private_name);
    std::error_code error;
    if (fs::exists(private_path, error))
        return fail(private_name + " exists already; a new key never replaces one");
    const auto pair = catalogue_signing::generate_key();
    if (!pair)
        return fail("could not generate a P-256 key");
    if (!write_file(private_path, pair->private_pem, true))
        return fail("cannot write " + private_name);
    if (!write_file(platform::path_from_utf8(public_name), pair->public_pem))
        return fail("cannot write " + public_name);
    // The id goes alone to stdout, where a script can capture it. sign and verify also compute it
    // from the DER form, so the same key shows the same id in each.
    std::cout << catalogue_trust::key_id(pair->public_der) << "\n";
    return 0;
}

// A further address of a file, as "ID/FILE" names it (the file's path as the entry writes it).
struct Mirror {
    // Compared byte for byte with the path digest joins from the entry, so "Abc/cz.zip" does not
    // match "abc/cz.zip".
    std::string file;
    std::string url;
    // Set once digest has matched the mirror with a file it could hash; a mirror left false stops
    // the run.
    bool used = false;
};

// Works on the JSON itself rather than on the reader's Catalogue, so fields it does not touch are
// kept, in their order. All changes are made in memory; the catalogue file is replaced only at the
// end, when nothing is missing and the result passes check_catalogue.
int digest(const std::string &catalogue_name, const std::string &folder_name, std::vector<Mirror> mirrors)
{
    for (const Mirror &mirror : mirrors) {
        if (!mirror.url.starts_with("https://") || mirror.url.size() <= 8)
            return fail(mirror.url + " is not an https address");
    }
    const auto text = read_file(catalogue_name);
    if (!text)
        return fail("cannot read " + catalogue_name);
    // With exceptions turned off, bad JSON gives a discarded value instead of a throw. The order
    // of the tests below matters: [] throws on a value that is not an object, and on an object it
    // would insert a null for an absent key.
    ordered_json document = ordered_json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("games")
        || !document["games"].is_array())
        return fail(catalogue_name + " is not a catalogue (no \"games\" list)");
    const fs::path folder = platform::path_from_utf8(folder_name);
    std::vector<std::string> missing;
    std::size_t files = 0;
    // Fills one holder of a "file": an item of a game's "files" list, or the game itself when it
    // has no such list. A holder without a text "file" is passed over. With id "abc" and file
    // "cz.zip" it hashes abc/cz.zip under the folder. Failures are collected in `missing`, so one
    // run lists them all.
    const auto fill = [&](ordered_json &holder, const std::string &id) {
        if (!holder.contains("file") || !holder["file"].is_string())
            return;
        const std::string relative = id + "/" + holder["file"].get<std::string>();
        const fs::path path = folder / platform::path_from_utf8(relative);
        std::error_code error;
        const auto size = fs::is_regular_file(path, error) ? fs::file_size(path, error) : 0;
        const auto sha = error ? std::nullopt : platform::sha256_of_file(path);
        // Neither a missing path nor a folder gets past this: whatever `error` said above, only a
        // regular file with a hash is filled in.
        if (!sha || !fs::is_regular_file(path, error)) {
            missing.push_back(relative);
            return;
        }
        holder["size"] = size;
        holder["sha256"] = *sha;
        ++files;
        // The digest just filled in is what the program holds a mirror's bytes to.
        for (Mirror &mirror : mirrors) {
            if (mirror.file != relative)
                continue;
            mirror.used = true;
            // The list is created only for a file that is given a mirror. An address already in it
            // is not added again, so repeating the same command does not grow the catalogue.
            if (!holder.contains("mirrors") || !holder["mirrors"].is_array())
                holder["mirrors"] = ordered_json::array();
            if (std::find(holder["mirrors"].begin(), holder["mirrors"].end(), mirror.url) == holder["mirrors"].end())
                holder["mirrors"].push_back(mirror.url);
        }
    };
    for (ordered_json &game : document["games"]) {
        if (!game.is_object() || !game.contains("id") || !game["id"].is_string())
            continue;
        const std::string id = game["id"].get<std::string>();
        if (game.contains("files") && game["files"].is_array()) {
            for (ordered_json &file : game["files"])
                fill(file, id);
        } else {
            fill(game, id);
        }
    }
    for (const Mirror &mirror : mirrors) {
        // A mirror that matched nothing counts as missing, so a mistyped ID/FILE stops the run
        // instead of being ignored.
        if (!mirror.used)
            missing.push_back(mirror.file + " (named by --mirror, not in the catalogue)");
    }
    if (!missing.empty()) {
        for (const std::string &name : missing)
            std::cerr << "  missing: " << name << "\n";
        return fail(std::to_string(missing.size()) + " files are missing under " + folder_name
            + " (laid out as <id>/<file>); " + catalogue_name + " is unchanged");
    }
    const std::string written = document.dump(2) + "\n";
    if (!check_catalogue(written, catalogue_name))
        return 1;
    if (!write_file(platform::path_from_utf8(catalogue_name), written))
        return fail("cannot write " + catalogue_name);
    std::cerr << "filled size and sha256 of " << files << " files\n";
    return 0;
}

// One platform's part of the release record, from the file itself.
std::optional<ordered_json> release_file(const std::string &file_name, const std::string &url)
{
    // Tested before the hash, so a wrong address is reported without reading a large file.
    if (!url.starts_with("https://")) {
        fail(url + " is not an https address");
        return std::nullopt;
    }
    const fs::path path = platform::path_from_utf8(file_name);
    std::error_code error;
    const auto size = fs::is_regular_file(path, error) ? fs::file_size(path, error) : 0;
    const auto sha = error ? std::nullopt : platform::sha256_of_file(path);
    if (!sha || !fs::is_regular_file(path, error)) {
        fail("cannot read " + file_name);
        return std::nullopt;
    }
    ordered_json part = ordered_json::object();
    part["url"] = url;
    part["size"] = size;
    part["sha256"] = *sha;
    return part;
}

// Each pair holds the file name, then its URL. `has_notes` tells --notes "", which empties the
// notes, from no --notes at all.
struct ReleaseArgs {
    std::string version;
    std::string notes;
    bool has_notes = false;
    std::optional<std::pair<std::string, std::string>> windows, linux_archive, deb;
};

int release(const std::string &catalogue_name, const ReleaseArgs &args)
{
    if (!parse_app_version(args.version))
        return fail(args.version + " is not a version of the program's form (1.0.5, 1.0.5a)");
    const auto text = read_file(catalogue_name);
    if (!text)
        return fail("cannot read " + catalogue_name);
    ordered_json document = ordered_json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return fail(catalogue_name + " is not a catalogue");
    // The record is built anew, not merged: if the old one had windows and linux and only
    // --windows is given, the new one has no linux part. Only the notes can carry over.
    ordered_json record = ordered_json::object();
    record["version"] = args.version;
    // The notes of the record being replaced stay unless new ones are given.
    const bool same_version = document.contains("application") && document["application"].is_object()
        && document["application"].value("version", std::string()) == args.version;
    // Recording 1.0.5 again without --notes keeps its notes; going from 1.0.5 to 1.0.6 without
    // them starts with empty ones.
    if (args.has_notes)
        record["notes"] = args.notes;
    else if (same_version && document["application"].contains("notes"))
        record["notes"] = document["application"]["notes"];
    else
        record["notes"] = "";
    for (const auto &[key, given] :
        { std::pair { "windows", &args.windows }, { "linux", &args.linux_archive }, { "deb", &args.deb } }) {
        if (!*given)
            continue;
        const auto part = release_file((*given)->first, (*given)->second);
        if (!part)
            return 1;
        record[key] = *part;
    }
    document["application"] = std::move(record);
    const std::string written = document.dump(2) + "\n";
    const auto checked = check_catalogue(written, catalogue_name);
    if (!checked)
        return 1;
    // check_catalogue asks for a readable catalogue with nothing dropped, but does not look for
    // the release record, so that is tested here, before the write.
    if (!checked->application)
        return fail("the program would leave out this release record; " + catalogue_name + " is unchanged");
    if (!write_file(platform::path_from_utf8(catalogue_name), written))
        return fail("cannot write " + catalogue_name);
    std::cerr << "release " << args.version << " recorded in " << catalogue_name << "\n";
    return 0;
}

// The envelope goes to stdout and messages to stderr, so redirecting stdout gives the envelope
// file. Every check comes before the output, so a refused run prints nothing there. The catalogue
// on disk is not changed: the new expiry exists only in the signed text.
int sign(const std::string &catalogue_name, const std::string &private_name, const std::string &previous_name,
    long expires_days)
{
    const auto original = read_file(catalogue_name);
    if (!original)
        return fail("cannot read " + catalogue_name);
    // The expiry goes into what is signed: a mirror that stops changing, or an old envelope
    // replayed, is noticed once it passes.
    ordered_json document = ordered_json::parse(*original, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return fail(catalogue_name + " is not a catalogue");
    // A day is 86400 seconds, so the default of 30 days is 2,592,000 seconds from now. An
    // "expires" already in the catalogue is replaced.
    document["expires"] = format_utc_time(utc_now() + std::int64_t(expires_days) * 86400);
    // From here on `*text` is the one string that is checked, signed and put in the envelope. A
    // signature covers exact bytes, so it must not be dumped again in between.
    const auto text = std::optional<std::string>(document.dump(2) + "\n");
    const auto catalogue = check_catalogue(*text, catalogue_name);
    if (!catalogue)
        return 1;
    if (!previous_name.empty()) {
        const auto previous_text = read_file(previous_name);
        if (!previous_text)
            return fail("cannot read " + previous_name);
        // Only the serial matters here, so any key will do: read the envelope's content as is.
        const auto previous = nlohmann::json::parse(*previous_text, nullptr, false);
        // The catalogue sits in the envelope as base64 text. Bad JSON, an absent member and bad
        // base64 all end as an empty `previous_read`, and so in one message below.
        const auto inner = previous.is_object() && previous.contains("catalogue") && previous["catalogue"].is_string()
            ? catalogue_trust::base64_decode(previous["catalogue"].get<std::string>())
            : std::nullopt;
        const CatalogueRead previous_read = inner ? read_catalogue(*inner) : CatalogueRead {};
        if (!previous_read.catalogue)
            return fail(previous_name + " is not an envelope with a readable catalogue");
        // Equal serials are refused too: after 7, another 7 fails and 8 passes.
        if (catalogue->serial <= previous_read.catalogue->serial)
            return fail("serial " + std::to_string(catalogue->serial) + " is not greater than "
                + std::to_string(previous_read.catalogue->serial) + " of " + previous_name
                + "; the program would not take it as new");
    }
    const auto private_pem = read_file(private_name);
    if (!private_pem)
        return fail("cannot read " + private_name);
    // The public half is needed for the key id and for the check of the finished envelope; the
    // signing call takes the PEM itself.
    const auto pair = catalogue_signing::read_private_key(*private_pem);
    if (!pair)
        return fail(private_name + " is not a P-256 private key in PEM form");
    const auto signature = catalogue_signing::sign(*private_pem, *text);
    if (!signature)
        return fail("signing failed");
    const std::string id = catalogue_trust::key_id(pair->public_der);
    const std::string envelope = catalogue_trust::make_envelope(*text, id, *signature);
    // The envelope must pass the program's own check before it leaves the tool.
    // The maker's own key, as the program holds it compiled in: its release record counts.
    const catalogue_trust::TrustedKey key { id, pair->public_der, true };
    if (!catalogue_trust::read_envelope(envelope, std::span(&key, 1)).catalogue)
        return fail("the signed envelope does not verify; nothing written");
    std::cout << envelope;
    std::cerr << "signed serial " << catalogue->serial << " (" << catalogue->games.size() << " games) with key " << id
              << ", expires " << catalogue->expires_text << "\n";
    return 0;
}

int verify(const std::string &envelope_name, const std::string &public_name)
{
    const auto envelope = read_file(envelope_name);
    if (!envelope)
        return fail("cannot read " + envelope_name);
    const auto pem = read_file(public_name);
    const auto der = pem ? catalogue_trust::public_key_from_pem(*pem) : std::nullopt;
    if (!der)
        return fail(public_name + " is not a PEM public key");
    const catalogue_trust::TrustedKey key { catalogue_trust::key_id(*der), *der, true };
    const auto read = catalogue_trust::read_envelope(*envelope, std::span(&key, 1));
    using Refusal = catalogue_trust::EnvelopeRead::Refusal;
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a Refusal is added. Only `none` goes on to the lines that use read.catalogue.
    switch (read.refusal) {
    case Refusal::none:
        break;
    case Refusal::size:
        return fail(envelope_name + " is larger than 4 MiB");
    case Refusal::form:
        return fail(envelope_name + " is not an envelope ({\"format\": 1, \"catalogue\", \"signatures\"})");
    case Refusal::encoding:
        return fail(envelope_name + ": its catalogue is not valid base64");
    case Refusal::signature:
        return fail(envelope_name + ": no valid signature by key " + key.id);
    case Refusal::catalogue:
        return fail(envelope_name + ": the signed catalogue is refused by the program's reader");
    }
    // Dropped entries fail the envelope even when its signature holds, the same bar that
    // check_catalogue sets before signing.
    if (!read.dropped.empty())
        return fail(
            envelope_name + ": the program would leave out " + std::to_string(read.dropped.size()) + " entries");
    std::cout << "OK: serial " << read.catalogue->serial << ", " << read.catalogue->games.size()
              << " games, signed by key " << read.signed_by << "\n";
    return 0;
}

} // namespace

// Each command has its own test of the argument count and options. A command line that fits none
// falls through to the usage text and exit code 2; a command that runs gives 0 or 1. `args` leaves
// out the program's name, so its size counts the command as the first word.
int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string command = args.empty() ? std::string() : args[0];
    try {
        if (command == "keygen" && args.size() == 3)
            return keygen(args[1], args[2]);
        // After the first three words, mirrors come in threes: "digest c.json dir --mirror
        // abc/cz.zip URL" has 6 words, and (6 - 3) % 3 is 0.
        if (command == "digest" && args.size() >= 3 && (args.size() - 3) % 3 == 0) {
            std::vector<Mirror> mirrors;
            bool understood = true;
            for (std::size_t i = 3; i + 2 < args.size(); i += 3) {
                understood = understood && args[i] == "--mirror";
                mirrors.push_back({ args[i + 1], args[i + 2] });
            }
            if (understood)
                return digest(args[1], args[2], std::move(mirrors));
        }
        if (command == "sign" && args.size() >= 3) {
            std::string previous;
            long days = 30;
            bool understood = true;
            for (std::size_t i = 3; i < args.size(); i += 2) {
                if (i + 1 >= args.size())
                    understood = false;
                else if (args[i] == "--previous")
                    previous = args[i + 1];
                else if (args[i] == "--expires") {
                    // stol stops at the first character that is not part of the number: "30d"
                    // gives 30 with `used` at 2 against a size of 3, and is refused. A value with
                    // no number throws, and ends in the catch below with exit code 1.
                    std::size_t used = 0;
                    days = std::stol(args[i + 1], &used);
                    understood = understood && used == args[i + 1].size() && days > 0 && days <= 3650;
                } else
                    understood = false;
            }
            if (understood)
                return sign(args[1], args[2], previous, days);
        }
        if (command == "release" && args.size() >= 2) {
            ReleaseArgs release_args;
            bool understood = true;
            // Options take 2 words or 3, so each branch moves `i` itself. An unknown word does not
            // move it; the loop ends because `understood` turns false.
            for (std::size_t i = 2; i < args.size() && understood;) {
                if (args[i] == "--version" && i + 1 < args.size()) {
                    release_args.version = args[i + 1];
                    i += 2;
                } else if (args[i] == "--notes" && i + 1 < args.size()) {
                    release_args.notes = args[i + 1];
                    release_args.has_notes = true;
                    i += 2;
                } else if ((args[i] == "--windows" || args[i] == "--linux" || args[i] == "--deb")
                    && i + 2 < args.size()) {
                    (args[i] == "--windows"        ? release_args.windows
                            : args[i] == "--linux" ? release_args.linux_archive
                                                   : release_args.deb)
                        = std::pair { args[i + 1], args[i + 2] };
                    i += 3;
                } else {
                    understood = false;
                }
            }
            if (understood && !release_args.version.empty() && release_args.windows)
                return release(args[1], release_args);
        }
        if (command == "verify" && args.size() == 3)
            return verify(args[1], args[2]);
    } catch (const std::exception &error) {
        // Reached by what the libraries throw, such as stol on a bad number or the JSON dump on
        // --notes text that is not UTF-8.
        return fail(error.what());
    }
    std::cerr << kUsage;
    return 2;
}
