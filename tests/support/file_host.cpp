/*
 * Runs an HTTPS file host for tests and tells it what to answer. start() either launches a Python
 * script or joins a host that is already running, and in both cases learns the ports and the
 * certificate file from a line of JSON. After that the two sides talk through a shared folder:
 * serve() writes a JSON route for a file id, and requests() reads back the log of what was asked.
 * Response objects only collect the JSON description of an answer; the script acts on it. start()
 * must succeed before the addresses, routes or activate() are of use.
 */
#include "file_host.h"

#include "catalogue/file_links.h"
#include "child_process.h"
#include "install/network.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <map>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Must match PATTERN_BLOCK in file_host.py.
constexpr qint64 kPatternBlock = 1048573;

// Builds the repeating block for a seed from SHA-256 hashes of "seed:0", "seed:1" and so on. At 32
// bytes a hash it takes 32768 of them, 1048576 bytes, of which the last 3 are cut off. The
// returned reference stays valid after the lock is released, because map entries do not move and
// none is erased.
const QByteArray &pattern_block(quint32 seed)
{
    static std::mutex mutex;
    static std::map<quint32, QByteArray> blocks;
    // The lock is held while a block is built, so two threads asking for the same seed do not both
    // do the work.
    const std::lock_guard lock(mutex);
    auto it = blocks.find(seed);
    if (it == blocks.end()) {
        QByteArray block;
        block.reserve(kPatternBlock + 32);
        for (qint64 i = 0; block.size() < kPatternBlock; ++i)
            block += QCryptographicHash::hash(
                QByteArray(QByteArray::number(seed) + ':' + QByteArray::number(i)), QCryptographicHash::Sha256);
        block.truncate(kPatternBlock);
        it = blocks.emplace(seed, block).first;
    }
    return it->second;
}

// Hands the pattern to the sink in pieces that lie within one block, so a large size needs no
// large buffer. A size of 1048583 gives a slice of 1048573 bytes and one of 10; a size of 0 gives
// none.
template <typename Sink> void for_each_pattern_slice(quint32 seed, qint64 size, Sink &&sink)
{
    const QByteArray &block = pattern_block(seed);
    qint64 position = 0;
    while (position < size) {
        const qint64 start = position % kPatternBlock;
        const qint64 n = std::min(kPatternBlock - start, size - position);
        sink(QByteArrayView(block.constData() + start, n));
        position += n;
    }
}

// Keeps a list rather than a map, so repeated names and their order survive. A value that is not
// an array gives an empty list, and a missing element gives an empty string.
QList<QPair<QString, QString>> pairs(const QJsonValue &value)
{
    QList<QPair<QString, QString>> list;
    for (const QJsonValue &item : value.toArray()) {
        const QJsonArray pair = item.toArray();
        list.append({ pair.at(0).toString(), pair.at(1).toString() });
    }
    return list;
}

} // namespace

TestFileHost::Response TestFileHost::Response::pattern(quint32 seed, qint64 size)
{
    // Only the seed and size go into the route, which stays small however large the file is. The
    // expected content can be computed here with pattern() or pattern_sha256() from the same two
    // numbers.
    Response r;
    r.spec_[u"body"_s] = QJsonObject { { u"kind"_s, u"pattern"_s }, { u"seed"_s, qint64(seed) }, { u"size"_s, size } };
    return r;
}

TestFileHost::Response TestFileHost::Response::bytes(const QByteArray &body)
{
    Response r;
    // JSON text cannot carry arbitrary bytes, so the body travels as Base64.
    r.spec_[u"body"_s] = QJsonObject { { u"kind"_s, u"bytes"_s }, { u"data"_s, QString::fromLatin1(body.toBase64()) } };
    return r;
}

TestFileHost::Response TestFileHost::Response::redirect_to(const QString &file_id, int status)
{
    // The location has no host name, so a client resolves it against the host it has just asked.
    // The id is percent-encoded: "a b" becomes a%20b, and an ampersand cannot start another query
    // field.
    Response r = bytes({});
    r.with_status(status);
    r.with_header(u"Location"_s,
        u"/download?id="_s + QString::fromLatin1(QUrl::toPercentEncoding(file_id)) + u"&export=download&confirm=t"_s);
    return r;
}

TestFileHost::Response TestFileHost::Response::hang()
{
    Response r;
    r.spec_[u"hang"_s] = true;
    return r;
}

TestFileHost::Response TestFileHost::Response::sequence(const QList<Response> &steps)
{
    // The steps are copied as they are now, and later changes to them do not reach the sequence. A
    // modifier called on the result is stored beside the list, not inside the steps.
    QJsonArray list;
    for (const Response &step : steps)
        list.append(step.spec_);
    Response r;
    r.spec_[u"sequence"_s] = list;
    return r;
}

TestFileHost::Response TestFileHost::Response::drive_warning(const Response &file, const Warning &warning)
{
    Response r;
    r.spec_[u"drive"_s] = u"warning"_s;
    r.spec_[u"file"_s] = file.spec_;
    r.spec_[u"require_uuid"_s] = warning.require_uuid;
    r.spec_[u"method"_s] = warning.method;
    r.spec_[u"page_always"_s] = warning.page_always;
    // The action key is left out when no action was given, so the script can tell that apart from
    // an empty one.
    if (!warning.action.isEmpty())
        r.spec_[u"action"_s] = warning.action;
    return r;
}

TestFileHost::Response TestFileHost::Response::drive(DriveRefusal refusal)
{
    Response r;
    // The words are the script's own and need not match the enumerator: rate_limit is sent as
    // "sorry".
    switch (refusal) {
    case DriveRefusal::quota:
        r.spec_[u"drive"_s] = u"quota"_s;
        break;
    case DriveRefusal::sign_in:
        r.spec_[u"drive"_s] = u"sign_in"_s;
        break;
    case DriveRefusal::not_found:
        r.spec_[u"drive"_s] = u"not_found"_s;
        break;
    case DriveRefusal::rate_limit:
        r.spec_[u"drive"_s] = u"sorry"_s;
        break;
    case DriveRefusal::malware:
        r.spec_[u"drive"_s] = u"malware"_s;
        break;
    }
    return r;
}

// The modifiers change this object and return it, so calls can be chained. Setting the same key
// again replaces the earlier value, while with_header() adds to a list.
TestFileHost::Response &TestFileHost::Response::with_status(int status)
{
    spec_[u"status"_s] = status;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::with_header(const QString &name, const QString &value)
{
    // toArray() gives a copy, so the extended list has to be stored back. Appending lets a
    // response carry the same header name twice.
    QJsonArray headers = spec_[u"headers"_s].toArray();
    headers.append(QJsonArray { name, value });
    spec_[u"headers"_s] = headers;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::with_content_type(const QString &value)
{
    return with_header(u"Content-Type"_s, value);
}

TestFileHost::Response &TestFileHost::Response::without_content_length()
{
    spec_[u"content_length"_s] = u"none"_s;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::with_content_length(const QString &value)
{
    // The value is text, which lets a test declare a length that is wrong or not even a number. It
    // shares its key with without_content_length(), so the later call wins.
    spec_[u"content_length"_s] = value;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::chunked()
{
    spec_[u"chunked"_s] = true;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::without_close_notify()
{
    spec_[u"close_notify"_s] = false;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::gzipped()
{
    spec_[u"gzip"_s] = true;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::stall_after(qint64 bytes)
{
    // This limit and those of drop_after() and close_after() have keys of their own, so setting
    // one does not replace another.
    spec_[u"stall_after"_s] = bytes;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::drop_after(qint64 bytes)
{
    spec_[u"drop_after"_s] = bytes;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::close_after(qint64 bytes)
{
    spec_[u"close_after"_s] = bytes;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::with_chunk_delay(int milliseconds)
{
    spec_[u"chunk_delay_ms"_s] = milliseconds;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::with_chunk_size(qint64 bytes)
{
    spec_[u"chunk_size"_s] = bytes;
    return *this;
}

TestFileHost::Response &TestFileHost::Response::with_ranges(Ranges mode)
{
    switch (mode) {
    case Ranges::honour:
        spec_[u"ranges"_s] = u"honour"_s;
        break;
    case Ranges::ignore:
        spec_[u"ranges"_s] = u"ignore"_s;
        break;
    case Ranges::wrong_start:
        spec_[u"ranges"_s] = u"wrong_start"_s;
        break;
    case Ranges::wrong_total:
        spec_[u"ranges"_s] = u"wrong_total"_s;
        break;
    }
    return *this;
}

QString TestFileHost::Request::header(const QString &name) const
{
    // Header names are compared without regard to case, as HTTP requires, and the first match
    // wins. An absent header gives an empty string, just like an empty one; has_header() tells the
    // two apart.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString TestFileHost::Request::field(const QString &name) const
{
    // Unlike header names, query names must match exactly, letter case included.
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return {};
}

bool TestFileHost::Request::has_header(const QString &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TestFileHost::TestFileHost() = default;

// Defined here, where ChildProcess and QTemporaryDir are complete types, as the unique pointers
// need in order to delete them.
TestFileHost::~TestFileHost() = default;

bool TestFileHost::start()
{
    // A host already running for the whole run (the Windows suites under Wine, which cannot start
    // the script themselves: it runs natively beside them) is shared through its folder.
    if (const QString shared = qEnvironmentVariable("PREKLADY_TEST_SHARED_FILE_HOST"); !shared.isEmpty())
        return attach(shared);
    // The folder is a member because QTemporaryDir deletes it when destroyed, and the script uses
    // it for as long as it runs.
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/preklady-host-XXXXXX"_s);
    if (!folder_->isValid()) {
        error_ = u"no temporary folder: "_s + folder_->errorString();
        return false;
    }
    root_ = folder_->path();
    // The script ends when its input closes, so it never outlives this process.
    process_ = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.stdin_pipe = true;
    options.stdout_pipe = true;
    if (!process_->start({ "/usr/bin/python3", PREKLADY_TEST_FILE_HOST_SCRIPT, root_.toStdString() }, options)) {
        error_ = u"file host did not start"_s;
        return false;
    }
    std::string line;
    // Waits up to 30 seconds for the script's first line, which carries the ports. Returning
    // earlier would leave base_url() without a port.
    if (!process_->read_line(line, 30000)) {
        error_ = u"file host did not report its ports"_s;
        return false;
    }
    // The empty second argument means that the certificate path is taken from the script's own
    // report.
    return read_ports(QByteArray::fromStdString(line), QString());
}

bool TestFileHost::attach(const QString &folder)
{
    // On this path process_ and folder_ stay empty, so destroying this object neither stops the
    // shared host nor deletes its folder.
    root_ = folder;
    QFile ports(folder + u"/ports.json"_s);
    if (!ports.open(QIODevice::ReadOnly)) {
        error_ = u"no shared file host in "_s + folder;
        return false;
    }
    // Only the requests of this test count.
    requests_offset_ = QFileInfo(folder + u"/requests.log"_s).size();
    // The script names its authority by its own path; the folder is the same one seen from here.
    return read_ports(ports.readAll().trimmed(), folder + u"/ca.pem"_s);
}

bool TestFileHost::read_ports(const QByteArray &line, const QString &ca_file)
{
    // Text that is not valid JSON gives an empty object, and its ports read as 0. The check on the
    // main port below therefore catches a garbled line as well as a missing field.
    const QJsonObject ports = QJsonDocument::fromJson(line).object();
    port_ = ports[u"port"_s].toInt();
    untrusted_port_ = ports[u"untrusted_port"_s].toInt();
    wrong_name_port_ = ports[u"wrong_name_port"_s].toInt();
    silent_port_ = ports[u"silent_port"_s].toInt();
    ca_file_ = ca_file.isEmpty() ? ports[u"ca"_s].toString() : ca_file;
    if (port_ == 0 || ca_file_.isEmpty()) {
        error_ = u"file host reported: "_s + QString::fromUtf8(line);
        return false;
    }
    return true;
}

QString TestFileHost::base_url() const
{
    return u"https://127.0.0.1:%1"_s.arg(port_);
}

QString TestFileHost::ca_file() const
{
    return ca_file_;
}

QString TestFileHost::untrusted_base_url() const
{
    return u"https://127.0.0.1:%1"_s.arg(untrusted_port_);
}

QString TestFileHost::wrong_name_base_url() const
{
    return u"https://127.0.0.1:%1"_s.arg(wrong_name_port_);
}

QString TestFileHost::silent_base_url() const
{
    return u"https://127.0.0.1:%1"_s.arg(silent_port_);
}

QString TestFileHost::refused_base_url()
{
    // A port that was free a moment ago; nothing listens on it now.
    QTcpServer probe;
    // Port 0 lets the system choose a free one. The number has to be read before close(), since a
    // server that is not listening reports 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return u"https://127.0.0.1:%1"_s.arg(port);
}

QString TestFileHost::download_url(const QString &file_id) const
{
    return base_url() + u"/download?id="_s + QString::fromLatin1(QUrl::toPercentEncoding(file_id))
        + u"&export=download&confirm=t"_s;
}

QString TestFileHost::catalogue_link(const QString &file_id)
{
    // The prefix is copied by its length, so it need not end in a zero byte.
    return QString::fromUtf8(kCatalogueLinkPrefix.data(), qsizetype(kCatalogueLinkPrefix.size())) + file_id;
}

void TestFileHost::serve(const QString &file_id, const Response &response)
{
    // The id is written in hexadecimal so that it is a valid file name whatever it contains: "a/b"
    // becomes 612f62.json. Serving the same id again replaces its route.
    const QString name = QString::fromLatin1(file_id.toUtf8().toHex()) + u".json"_s;
    // A serial number makes every serving a new route, so that a sequence starts over even
    // when the same one is served again.
    // A shared host hears from several test processes in turn, so the numbers start at the
    // clock's.
    static std::atomic<qint64> served { QDateTime::currentMSecsSinceEpoch() * 1000 };
    QJsonObject route = response.json();
    // The starting number is the clock in milliseconds times 1000, so a process whose first
    // serving comes 5 ms later starts 5000 higher. That leaves room for a thousand servings per
    // millisecond before the numbers of two processes could meet.
    route[u"serial"_s] = ++served;
    // QSaveFile writes to a temporary file and puts it in place on commit(), so the script cannot
    // read a half-written route. Without the commit the route would not appear.
    QSaveFile file(root_ + u"/routes/"_s + name);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(route).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

void TestFileHost::activate()
{
    // Both variables must be set before the certificate is installed from the environment. They
    // belong to the whole process and remain set after this object is gone.
    qputenv("PREKLADY_FILE_HOST", base_url().toUtf8());
    qputenv("PREKLADY_EXTRA_CA_FILE", ca_file().toUtf8());
    net::install_extra_ca_from_env();
}

QList<TestFileHost::Request> TestFileHost::requests() const
{
    QList<Request> list;
    QFile log(root_ + u"/requests.log"_s);
    // Starting at the offset leaves out what a shared host logged before this test joined it. A
    // log that cannot be opened counts as no requests.
    if (!log.open(QIODevice::ReadOnly) || !log.seek(requests_offset_))
        return list;
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The line end after the last entry leaves an empty piece when the text is split.
        if (line.isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        list.append(Request { entry[u"path"_s].toString(), entry[u"method"_s].toString(), entry[u"id"_s].toString(),
            pairs(entry[u"query"_s]), pairs(entry[u"headers"_s]) });
    }
    return list;
}

QByteArray TestFileHost::pattern(quint32 seed, qint64 size)
{
    QByteArray bytes;
    bytes.reserve(size);
    // Holds the whole content in memory, which suits small files; for large ones pattern_sha256()
    // gives a digest to compare instead.
    for_each_pattern_slice(seed, size, [&](QByteArrayView slice) { bytes.append(slice); });
    return bytes;
}

QByteArray TestFileHost::pattern_sha256(quint32 seed, qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing slice by slice needs just the one cached block, about 1 MB, whatever the size.
    for_each_pattern_slice(seed, size, [&](QByteArrayView slice) { hash.addData(slice); });
    return hash.result();
}

QByteArray TestFileHost::file_sha256(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, which cannot equal a real digest of 32
    // bytes. An empty file still gives a full digest.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}
