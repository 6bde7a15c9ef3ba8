#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

// What the two online documents say, read from their parsed JSON without any network or
// widgets, so that every shape a server may send is handled in one place.
namespace online {

struct ParsedJson {
    std::optional<QJsonValue> value;
    QString error; // Czech description when value is empty
};
// Parses a whole JSON text of any top-level shape.
ParsedJson parse_json(const QByteArray &body);

// The version document: {"version": ..., "download_url": ...}.
struct VersionDocument {
    QString error; // Czech; set when the document is not an object
    QString latest; // the offered version's text
    bool same = true; // no other version is offered
    QString download_url;
};
VersionDocument read_version_document(const QJsonValue &document, const QString &app_version);

// One change of the changelog, with the colour and symbol of its kind.
struct ChangeKind {
    QString color;
    QString symbol;
};
struct ChangelogEntry {
    QString date;
    QString text;
    ChangeKind kind;
};
// The entries of the changelog (an array of objects) in order; entries of another shape are
// skipped, and a document that is not an array has none.
std::vector<ChangelogEntry> read_changelog(const QJsonValue &document);

} // namespace online
