#include "install/drive_page.h"

#include <cctype>
#include <functional>

using namespace Qt::StringLiterals;

namespace net {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The entities Drive's pages use in attributes and captions: named ones for markup, and
// numeric ones (&#39; for an apostrophe).
QString decode_entities(const QByteArray &raw)
{
    QString text = QString::fromUtf8(raw);
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        const qsizetype semicolon = text.indexOf(u';', i);
        if (semicolon < 0 || semicolon - i > 10) {
            out += text[i];
            continue;
        }
        const QStringView name = QStringView(text).sliced(i + 1, semicolon - i - 1);
        char32_t code = 0;
        if (name == u"amp")
            code = '&';
        else if (name == u"quot")
            code = '"';
        else if (name == u"apos")
            code = '\'';
        else if (name == u"lt")
            code = '<';
        else if (name == u"gt")
            code = '>';
        else if (name == u"nbsp")
            code = ' ';
        else if (name.startsWith(u'#')) {
            bool ok = false;
            const uint value = name.startsWith(u"#x") || name.startsWith(u"#X") ? name.sliced(2).toUInt(&ok, 16)
                                                                                : name.sliced(1).toUInt(&ok, 10);
            if (ok && value > 0 && value <= 0x10FFFF)
                code = char32_t(value);
        }
        if (code == 0) {
            out += text[i];
            continue;
        }
        out += QString::fromUcs4(&code, 1);
        i = semicolon;
    }
    return out;
}

// One start or end tag: its lower-case name and its attributes, names lower-cased.
struct Tag {
    QByteArray name;
    bool closing = false;
    QList<QPair<QByteArray, QString>> attributes;
    qsizetype end = 0; // just past '>'

    QString attribute(QByteArrayView key) const
    {
        for (const auto &[name, value] : attributes) {
            if (name == key)
                return value;
        }
        return {};
    }
    bool has(QByteArrayView key) const
    {
        for (const auto &attribute : attributes) {
            if (attribute.first == key)
                return true;
        }
        return false;
    }
};

// The tag that starts at `at` (a '<'), or nothing for a comment or a stray '<'.
std::optional<Tag> read_tag(const QByteArray &page, qsizetype at)
{
    const qsizetype size = page.size();
    qsizetype i = at + 1;
    Tag tag;
    if (i < size && page[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype name_start = i;
    while (i < size && !is_space(page[i]) && page[i] != '>' && page[i] != '/')
        ++i;
    tag.name = page.mid(name_start, i - name_start).toLower();
    if (tag.name.isEmpty() || !std::isalpha(static_cast<unsigned char>(tag.name[0])))
        return std::nullopt;
    while (i < size) {
        while (i < size && (is_space(page[i]) || page[i] == '/'))
            ++i;
        if (i >= size)
            return std::nullopt;
        if (page[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        const qsizetype key_start = i;
        while (i < size && !is_space(page[i]) && page[i] != '=' && page[i] != '>' && page[i] != '/')
            ++i;
        QByteArray key = page.mid(key_start, i - key_start).toLower();
        while (i < size && is_space(page[i]))
            ++i;
        QByteArray value;
        if (i < size && page[i] == '=') {
            ++i;
            while (i < size && is_space(page[i]))
                ++i;
            if (i < size && (page[i] == '"' || page[i] == '\'')) {
                const char quote = page[i++];
                const qsizetype close = page.indexOf(quote, i);
                if (close < 0)
                    return std::nullopt;
                value = page.mid(i, close - i);
                i = close + 1;
            } else {
                const qsizetype value_start = i;
                while (i < size && !is_space(page[i]) && page[i] != '>')
                    ++i;
                value = page.mid(value_start, i - value_start);
            }
        }
        if (!key.isEmpty())
            tag.attributes.append({ std::move(key), decode_entities(value) });
    }
    return std::nullopt;
}

// Every tag of the page in order, comments and scripts passed over.
template <typename Visit> void for_each_tag(const QByteArray &page, Visit &&visit)
{
    qsizetype i = 0;
    while ((i = page.indexOf('<', i)) >= 0) {
        if (page.mid(i, 4) == "<!--") {
            const qsizetype end = page.indexOf("-->", i + 4);
            if (end < 0)
                return;
            i = end + 3;
            continue;
        }
        const std::optional<Tag> tag = read_tag(page, i);
        if (!tag) {
            ++i;
            continue;
        }
        if (!visit(*tag, i))
            return;
        i = tag->end;
        if (!tag->closing && (tag->name == "script" || tag->name == "style")) {
            const qsizetype end = page.toLower().indexOf(QByteArray("</" + tag->name), i);
            if (end < 0)
                return;
            i = end;
        }
    }
}

// The page's text with its tags taken out and entities decoded, lower-cased, with runs of
// blanks as one: what the player would read.
QString visible_text(const QByteArray &page)
{
    QByteArray raw;
    raw.reserve(page.size());
    qsizetype last = 0;
    for_each_tag(page, [&](const Tag &tag, qsizetype start) {
        raw += page.mid(last, start - last);
        raw += ' ';
        last = tag.end;
        return true;
    });
    raw += page.mid(last);
    return decode_entities(raw).toLower().simplified();
}

// The text inside the first element whose start tag passes `wanted`.
QString element_text(const QByteArray &page, const std::function<bool(const Tag &)> &wanted)
{
    QString found;
    for_each_tag(page, [&](const Tag &tag, qsizetype) {
        if (tag.closing || !wanted(tag))
            return true;
        const qsizetype end = page.toLower().indexOf(QByteArray("</" + tag.name), tag.end);
        found = visible_text(page.mid(tag.end, end < 0 ? -1 : end - tag.end));
        return false;
    });
    return found;
}

bool has_class(const Tag &tag, QStringView name)
{
    const QStringList classes = tag.attribute("class").split(u' ', Qt::SkipEmptyParts);
    return classes.contains(name.toString());
}

} // namespace

std::optional<PageForm> download_form(const QByteArray &page)
{
    std::optional<PageForm> form;
    bool inside = false;
    for_each_tag(page, [&](const Tag &tag, qsizetype) {
        if (!inside) {
            if (!tag.closing && tag.name == "form" && tag.attribute("id") == u"download-form") {
                form = PageForm { tag.attribute("method").toLower(), tag.attribute("action"), {} };
                if (form->method.isEmpty())
                    form->method = u"get"_s;
                inside = true;
            }
            return true;
        }
        if (tag.name == "form")
            return false;
        // A browser sends every named input; on this page all that it holds are hidden.
        if (!tag.closing && tag.name == "input" && tag.attribute("type").toLower() == u"hidden" && tag.has("name"))
            form->fields.append({ tag.attribute("name"), tag.attribute("value") });
        return true;
    });
    return form;
}

DrivePage classify_drive_page(int status, const QByteArray &page)
{
    if (download_form(page))
        return DrivePage::warning;
    const QString title = element_text(page, [](const Tag &tag) { return tag.name == "title"; });
    const QString caption = element_text(page, [](const Tag &tag) { return has_class(tag, u"uc-error-caption"); });
    const QString text = visible_text(page);
    const auto says
        = [&](QStringView words) { return title.contains(words) || caption.contains(words) || text.contains(words); };
    if (status == 429 || says(u"automated queries") || says(u"we're sorry") || says(u"we’re sorry"))
        return DrivePage::rate_limited;
    if (says(u"quota exceeded") || says(u"too many users have viewed or downloaded this file"))
        return DrivePage::quota;
    if (says(u"identified as malware") || says(u"malware or spam"))
        return DrivePage::malware;
    if (status == 404 || caption.contains(u"does not exist") || says(u"the file you have requested does not exist"))
        return DrivePage::not_found;
    return DrivePage::other;
}

FormRequest form_request(const PageForm &form, const QUrl &page_url)
{
    QByteArray encoded;
    for (const auto &[name, value] : form.fields) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    FormRequest request;
    request.url = page_url.resolved(QUrl(form.action.trimmed()));
    request.post = form.method == u"post";
    if (request.post)
        request.body = encoded;
    else
        request.url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return request;
}

} // namespace net
