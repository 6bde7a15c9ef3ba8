/*
 * Turns the body of a server answer into plain values for the news page and the update check.
 * parse_json comes first and yields either a JSON value or a Czech error text; that value then
 * goes to read_version_document or read_changelog. Nothing is kept between calls, and errors
 * travel inside the returned structs. A missing version reads as no update, while a malformed
 * changelog entry is dropped and the rest still come through.
 */
#include "online/documents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace online {

namespace {

// A version member that is not a string is still shown, as its JSON text.
QString json_text(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // QJsonDocument holds only an array or an object at its top, so the value is wrapped in a
    // one-element array and the brackets are cut off again: 2 becomes [2], then 2.
    const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// A missing type counts as "add", which shares the last return with unknown names. A number, a
// boolean or null turns into an empty string here and ends there too.
ChangeKind change_kind(const QJsonValue &type)
{
    const QString name = type.isUndefined() ? u"add"_s : type.toString();
    if (name == u"update"_s)
        return { u"#f5c400"_s, u"↺"_s };
    if (name == u"fix"_s)
        return { u"#2196f3"_s, u"✱"_s };
    if (name == u"remove"_s)
        return { u"#f44336"_s, u"−"_s };
    return { u"#4caf50"_s, u"+"_s };
}

// A member that is present must have its documented shape; an entry that breaks it is skipped
// rather than shown half-guessed.
std::optional<ChangelogEntry> read_entry(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue date = object.value(u"date"_s);
    const QJsonValue text = object.value(u"text"_s);
    const QJsonValue type = object.value(u"type"_s);
    // Missing members pass and become empty strings below, but null is neither undefined nor a
    // string, so {"date": null} drops the whole entry.
    if (!(date.isUndefined() || date.isString()) || !(text.isUndefined() || text.isString()))
        return std::nullopt;
    if (type.isArray() || type.isObject())
        return std::nullopt;
    return ChangelogEntry { date.toString(), text.toString(), change_kind(type) };
}

QString describe(QJsonParseError::ParseError error)
{
    switch (error) {
    case QJsonParseError::UnterminatedObject:
        return u"neukončený objekt"_s;
    case QJsonParseError::MissingNameSeparator:
        return u"chybí dvojtečka za názvem"_s;
    case QJsonParseError::UnterminatedArray:
        return u"neukončený seznam"_s;
    case QJsonParseError::MissingValueSeparator:
        return u"chybí čárka mezi hodnotami"_s;
    case QJsonParseError::IllegalValue:
        return u"neplatná hodnota"_s;
    case QJsonParseError::TerminationByNumber:
        return u"text končí uprostřed čísla"_s;
    case QJsonParseError::IllegalNumber:
        return u"neplatné číslo"_s;
    case QJsonParseError::IllegalEscapeSequence:
        return u"neplatná úniková sekvence"_s;
    case QJsonParseError::IllegalUTF8String:
        return u"neplatné znaky UTF-8"_s;
    case QJsonParseError::UnterminatedString:
        return u"neukončený řetězec"_s;
    case QJsonParseError::MissingObject:
        return u"chybí objekt"_s;
    case QJsonParseError::DeepNesting:
        return u"příliš hluboké vnoření"_s;
    case QJsonParseError::DocumentTooLarge:
        return u"dokument je příliš velký"_s;
    case QJsonParseError::GarbageAtEnd:
        return u"nadbytečný text za koncem"_s;
    case QJsonParseError::NoError:
        break;
    }
    return u"neznámá chyba"_s;
}

} // namespace

ParsedJson parse_json(const QByteArray &body)
{
    ParsedJson parsed;
    // Whitespace alone counts as empty too, and gets this plainer message instead of a parser
    // error.
    if (body.trimmed().isEmpty()) {
        parsed.error = u"Server vrátil prázdnou odpověď."_s;
        return parsed;
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        parsed.error = u"Odpověď serveru není platný JSON: "_s + describe(error.error) + u" (znak "_s
            + QString::number(error.offset) + u")."_s;
        return parsed;
    }
    parsed.value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    return parsed;
}

VersionDocument read_version_document(const QJsonValue &document, const QString &app_version)
{
    VersionDocument read;
    if (!document.isObject()) {
        read.error = u"Odpověď serveru není objekt JSON."_s;
        return read;
    }
    const QJsonObject object = document.toObject();
    const QJsonValue version_value = object.value(u"version"_s);
    read.latest = version_value.isUndefined() ? app_version : json_text(version_value);
    // Only a string can equal the running version: with app_version "2", the number 2 is shown as
    // "2" yet is not the same. The update check still compares the versions before it offers
    // anything.
    read.same = version_value.isUndefined() || (version_value.isString() && read.latest == app_version);
    // Any other shape than a string (null included) counts as no address.
    read.download_url = object.value(u"download_url"_s).toString();
    return read;
}

std::vector<ChangelogEntry> read_changelog(const QJsonValue &document)
{
    std::vector<ChangelogEntry> entries;
    // toArray gives an empty array for any other shape, so the loop then does nothing. Entries are
    // not sorted; the news page relies on their order for its date headings.
    for (const QJsonValue &value : document.toArray()) {
        if (auto entry = read_entry(value))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

} // namespace online
