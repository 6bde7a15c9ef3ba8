#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace net {

// What a web page from the file host says instead of the file. Drive answers a file it will not
// hand over with a page of its own; each kind asks the player for something else.
enum class DrivePage {
    other, // some page that says nothing we know
    warning, // "can't scan this file for viruses": the form that gets the file
    quota, // too many downloads lately; lasts hours
    rate_limited, // "We're sorry ... automated queries" from the whole network
    malware, // flagged, and never handed over
    not_found, // deleted, or a wrong id
};

// The form a browser would send from a page: where, how, and its hidden inputs in page order.
struct PageForm {
    QString method; // "get" or "post"
    QString action; // as written, entities decoded
    QList<QPair<QString, QString>> fields;
};

// The form whose id is "download-form", when the page holds one.
std::optional<PageForm> download_form(const QByteArray &page);

// The page's kind, from the status it came with and its title, Drive's "uc-error-caption" and
// its text. A page with the download form is a warning whatever else it says.
DrivePage classify_drive_page(int status, const QByteArray &page);

// The request that sending `form` makes, from a page that came from `page_url`: a GET puts the
// fields in the query of the action (replacing any it had), a POST sends them as the body.
struct FormRequest {
    QUrl url;
    bool post = false;
    QByteArray body;
};
FormRequest form_request(const PageForm &form, const QUrl &page_url);

} // namespace net
