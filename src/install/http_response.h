#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPair>
#include <QString>

#include <algorithm>
#include <optional>

namespace net {

// A header value that is a whole number of decimal digits, nothing else.
inline std::optional<qint64> whole_number(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "bytes {first}-{last}/{total}"
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = 0;
};

inline std::optional<ContentRange> parse_content_range(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (!text.toLower().startsWith("bytes "))
        return std::nullopt;
    const QByteArray rest = text.mid(6).trimmed();
    const qsizetype dash = rest.indexOf('-');
    const qsizetype slash = rest.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return std::nullopt;
    const auto first = whole_number(QByteArrayView(rest).first(dash));
    const auto last = whole_number(QByteArrayView(rest).sliced(dash + 1, slash - dash - 1));
    const auto total = whole_number(QByteArrayView(rest).sliced(slash + 1));
    if (!first || !last || !total)
        return std::nullopt;
    return ContentRange { *first, *last, *total };
}

// Seconds from a Retry-After value (a number of seconds or an HTTP date).
inline std::optional<qint64> parse_retry_after(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const auto seconds = whole_number(text))
        return seconds;
    QDateTime when
        = QLocale::c().toDateTime(QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return std::nullopt;
    when.setTimeSpec(Qt::UTC);
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when));
}

// One HTTP/1.1 response read as it arrives: the status line and headers, then the body as its
// framing says. The network client cannot be used for this: it takes the end of the connection
// as the end of a body without a length whether or not TLS close_notify came, and drops bytes
// beyond a Content-Length without a word.
class ResponseReader final
{
public:
    enum class Framing {
        length, // Content-Length bytes
        chunked, // up to the last chunk and its trailer
        until_close, // up to the end of the connection
    };
    enum class BodyState { open, complete, excess, malformed };

    // Takes header bytes; returns how many of `size` it used, or -1 for a malformed or
    // oversized header block. Informational (1xx) answers are skipped.
    qint64 read_head(const char *data, qint64 size)
    {
        qint64 used = 0;
        while (used < size && !head_done_) {
            const char c = data[used++];
            if (++head_size_ > kLongestHead)
                return -1;
            if (c != '\n') {
                line_ += c;
                continue;
            }
            if (line_.endsWith('\r'))
                line_.chop(1);
            if (!take_head_line(line_))
                return -1;
            line_.clear();
        }
        return used;
    }

    bool head_done() const { return head_done_; }
    int status() const { return status_; }
    const QByteArray &reason() const { return reason_; }
    // The first value of a header (names without regard to case); empty when absent.
    QByteArray header(QByteArrayView name) const
    {
        for (const auto &[key, value] : headers_) {
            if (key == name)
                return value;
        }
        return {};
    }
    bool has_header(QByteArrayView name) const
    {
        return std::any_of(headers_.begin(), headers_.end(), [&](const auto &h) { return h.first == name; });
    }
    // Every value of a header, for one that must not differ between copies.
    QList<QByteArray> headers(QByteArrayView name) const
    {
        QList<QByteArray> values;
        for (const auto &[key, value] : headers_) {
            if (key == name)
                values << value;
        }
        return values;
    }

    void start_body(Framing framing, qint64 length = 0)
    {
        framing_ = framing;
        remaining_ = length;
        if (framing == Framing::length && length == 0)
            state_ = BodyState::complete;
    }
    Framing framing() const { return framing_; }
    BodyState state() const { return state_; }

    // Passes the body's bytes among `data` to `sink`, which answers false to stop.
    template <typename Sink> void read_body(const char *data, qint64 size, Sink &&sink)
    {
        qint64 at = 0;
        while (at < size && state_ == BodyState::open) {
            if (framing_ == Framing::until_close) {
                sink(data + at, size - at);
                return;
            }
            if (framing_ == Framing::length || chunk_ == Chunk::data) {
                const qint64 n = std::min(remaining_, size - at);
                const bool go_on = sink(data + at, n);
                at += n;
                remaining_ -= n;
                if (remaining_ == 0) {
                    if (framing_ == Framing::length)
                        state_ = BodyState::complete;
                    else
                        chunk_ = Chunk::data_end;
                }
                if (!go_on)
                    return;
                continue;
            }
            const char c = data[at++];
            if (c != '\n') {
                if (line_.size() >= kLongestChunkLine)
                    state_ = BodyState::malformed;
                line_ += c;
                continue;
            }
            if (line_.endsWith('\r'))
                line_.chop(1);
            take_chunk_line(line_);
            line_.clear();
        }
        // Anything after a complete body is more than the response said it holds.
        if (at < size && state_ == BodyState::complete)
            state_ = BodyState::excess;
    }

private:
    static constexpr qint64 kLongestHead = 64 * 1024;
    static constexpr qsizetype kLongestChunkLine = 4096;
    enum class Chunk { size_line, data, data_end, trailer };

    bool take_head_line(const QByteArray &line)
    {
        if (status_ == 0) {
            // "HTTP/1.1 200 OK"
            if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ')
                return false;
            const auto code = whole_number(QByteArrayView(line).sliced(9, 3));
            if (!code || *code < 100 || *code > 999 || (line.size() > 12 && line[12] != ' '))
                return false;
            status_ = int(*code);
            reason_ = line.mid(13).trimmed();
            return true;
        }
        if (!line.isEmpty()) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return false;
            headers_.append({ line.first(colon).trimmed().toLower(), line.mid(colon + 1).trimmed() });
            return true;
        }
        if (status_ >= 100 && status_ < 200) {
            // "100 Continue" and the like come before the real answer.
            status_ = 0;
            headers_.clear();
            return true;
        }
        head_done_ = true;
        return true;
    }

    void take_chunk_line(const QByteArray &line)
    {
        switch (chunk_) {
        case Chunk::size_line: {
            const qsizetype extension = line.indexOf(';');
            const QByteArray digits = (extension < 0 ? line : line.first(extension)).trimmed();
            bool ok = !digits.isEmpty() && digits.size() <= 15;
            const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
            if (!ok || size < 0) {
                state_ = BodyState::malformed;
            } else if (size == 0) {
                chunk_ = Chunk::trailer;
            } else {
                remaining_ = size;
                chunk_ = Chunk::data;
            }
            return;
        }
        case Chunk::data_end:
            if (!line.isEmpty())
                state_ = BodyState::malformed;
            chunk_ = Chunk::size_line;
            return;
        case Chunk::trailer:
            if (line.isEmpty())
                state_ = BodyState::complete;
            else if ((trailer_size_ += line.size()) > kLongestHead)
                state_ = BodyState::malformed;
            return;
        case Chunk::data:
            return;
        }
    }

    QByteArray line_;
    qint64 head_size_ = 0;
    bool head_done_ = false;
    int status_ = 0;
    QByteArray reason_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    Framing framing_ = Framing::until_close;
    BodyState state_ = BodyState::open;
    Chunk chunk_ = Chunk::size_line;
    qint64 remaining_ = 0;
    qint64 trailer_size_ = 0;
};

} // namespace net
