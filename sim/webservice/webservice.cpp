/*
 * Runs a small HTTP/1.x server on the loopback interface that records every request it can read
 * and answers each one as a control file in the state folder says. A new socket gets an empty
 * Connection in m_connections; onReadyRead gathers bytes until the header and Content-Length body
 * bytes have arrived, parseHeader fills in the method, target and headers, and handleRequest names
 * the endpoint, checks and decodes the body, and writes numbered files under "requests". answer
 * then re-reads the control file and picks the status, body, delay, hold and any misbehaving
 * reply, which sendReply, drip or sendEndless put on the wire. Each connection serves exactly one
 * request, and m_seq numbers requests across runs.
 */
#include "webservice.h"

#include "peerjournal.h"

#include "bodycodec.h"
#include "gzipbody.h"
#include "protowire.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

// The server's keys: the usage report and the base API use the report key, the logs the log key.
const QByteArray kReportKey = QByteArrayLiteral("k7@Lw!q2#Zp9&Rt4");
const QByteArray kLogKey = QByteArrayLiteral("Tq3$vN)8mE&xW2j");

// A buffer that grows past this size with no blank line yet gets a 413. A Content-Length above
// kMaxBodyBytes is refused with a 400 in parseHeader.
const int kMaxHeaderBytes = 64 * 1024;
const qint64 kMaxBodyBytes = 64 * 1024 * 1024;
// A body is written a piece of this size at a time.
const int kStreamPiece = 1024 * 1024;
// The longest body of zero bytes sent as it is.
const qint64 kMaxZeros = 256 * 1024 * 1024;

// Statuses not listed here, such as a 302 from a redirect, get the phrase "Status", so the status
// line keeps its three parts.
const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Keeps a log entry on one line: at most 80 bytes are shown, with CR and LF escaped. A 100-byte
// body shows its first 80 bytes followed by "...".
QString printable(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes.left(80));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return bytes.size() > 80 ? text + QStringLiteral("...") : text;
}

// QSaveFile writes to a temporary file and renames it on commit, so a reader never sees half a
// record. commit also reports an earlier write error, and false is returned if either opening or
// committing fails.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

WebService::WebService(const QString &stateDir, QObject *parent)
    : QObject(parent), m_stateDir(stateDir), m_server(new QTcpServer(this))
{
    // The folder must exist before the scan below and before writeFile, because QSaveFile does not
    // create folders.
    QDir().mkpath(path(QStringLiteral("requests")));
    // Numbering goes on after requests of an earlier run in the same folder.
    const QStringList stored = QDir(path(QStringLiteral("requests"))).entryList({QStringLiteral("*.json")});
    // Stored names look like "<seq>-<endpoint>.json", and the part before the first '-' is read.
    // For example, "0042-report.json" gives 42, so the next request becomes 43. A name without a
    // leading number gives 0.
    for (const QString &name : stored)
        m_seq = qMax(m_seq, name.section(QLatin1Char('-'), 0, 0).toInt());
    connect(m_server, &QTcpServer::newConnection, this, &WebService::onNewConnection);
}

bool WebService::listen(quint16 port)
{
    // Binds to loopback only. With port 0 the system picks a free port, and port() and the log
    // line report the port actually chosen.
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    log(QStringLiteral("listening on 127.0.0.1:%1").arg(m_server->serverPort()));
    return true;
}

quint16 WebService::port() const
{
    return m_server->serverPort();
}

QString WebService::errorString() const
{
    return m_server->errorString();
}

// Only the path is compared (the query is split off by the caller), and paths must match exactly.
// Anything under "/keymaps/" is served as a file, and every other path becomes "unknown", which
// gets a 404.
QString WebService::endpointFor(const QString &path)
{
    if (path == QLatin1String("/pavixtopdatareport.php"))
        return QStringLiteral("report");
    if (path == QLatin1String("/logup.php"))
        return QStringLiteral("crashlog");
    if (path == QLatin1String("/runlogUp.php"))
        return QStringLiteral("runlog");
    if (path == QLatin1String("/YeltBaseAPI.php"))
        return QStringLiteral("baseapi");
    if (path == QLatin1String("/api_service/api/get_keyboard_json.php"))
        return QStringLiteral("keymap");
    if (path.startsWith(QLatin1String("/keymaps/")))
        return QStringLiteral("keymapfile");
    return QStringLiteral("unknown");
}

QString WebService::path(const QString &name) const
{
    return m_stateDir + QLatin1Char('/') + name;
}

// The log file is opened and closed for each line, so it is complete after every call. If it
// cannot be opened, the line still goes to stderr.
void WebService::log(const QString &line)
{
    const QString stamped =
        QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(' ') + line;
    QFile file(path(QStringLiteral("webservice.log")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(stamped.toUtf8() + '\n');
    QTextStream(stderr) << "webservice: " << stamped << '\n';
}

void WebService::onNewConnection()
{
    // One newConnection signal can stand for several waiting sockets, so all pending ones are
    // taken.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The entry is removed when the client leaves, so a later lookup in onReadyRead finds
        // nothing. The socket is deleted later because it is the one emitting the signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

// The caller has already found "\r\n\r\n", so end is never negative. The header and the blank line
// are cut from the buffer, which leaves only body bytes. Lines are split on LF and trimmed, which
// drops the CR.
bool WebService::parseHeader(Connection &connection, QString *error)
{
    const int end = connection.buffer.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = connection.buffer.left(end).split('\n');
    connection.buffer.remove(0, end + 4);
    // The request line must have exactly three space-separated parts and a version starting with
    // "HTTP/1.", as in "GET /x HTTP/1.1".
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        *error = QStringLiteral("bad request line \"%1\"").arg(printable(lines.value(0)));
        return false;
    }
    connection.method = requestLine.at(0);
    connection.target = requestLine.at(1);
    // Each later line needs a non-empty name before a colon. Names are lowercased so that lookups
    // such as "content-length" work in any case, and a repeated header keeps its last value.
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0) {
            *error = QStringLiteral("bad header line \"%1\"").arg(printable(line));
            return false;
        }
        connection.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // Any Transfer-Encoding header is refused, since the body length is taken only from
    // Content-Length.
    if (connection.headers.contains("transfer-encoding")) {
        *error = QStringLiteral("chunked bodies are not accepted");
        return false;
    }
    // A missing Content-Length means an empty body. A value that is not a number, is negative, or
    // exceeds kMaxBodyBytes is an error.
    bool ok = true;
    connection.contentLength = connection.headers.contains("content-length")
                                   ? connection.headers.value("content-length").toLongLong(&ok)
                                   : 0;
    if (!ok || connection.contentLength < 0 || connection.contentLength > kMaxBodyBytes) {
        *error = QStringLiteral("bad Content-Length \"%1\"")
                     .arg(QString::fromLatin1(connection.headers.value("content-length")));
        return false;
    }
    // Marks the header as read so that later readyRead calls skip straight to waiting for the
    // body.
    connection.headerDone = true;
    return true;
}

void WebService::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection &connection = it.value();
    // Bytes are always appended first, so a request that arrives in several reads is put back
    // together.
    connection.buffer += socket->readAll();
    if (connection.answered)
        return; // one request per connection; anything after it is ignored
    if (!connection.headerDone) {
        // Until the blank line arrives, the function just waits. Setting answered after a 413
        // makes later bytes be ignored, and a seq of 0 keeps sendReply from writing its answer
        // line to the log.
        if (!connection.buffer.contains("\r\n\r\n")) {
            if (connection.buffer.size() > kMaxHeaderBytes) {
                log(QStringLiteral("header larger than %1 bytes, refused").arg(kMaxHeaderBytes));
                connection.answered = true;
                sendReply(socket, 0, 413, "header too large");
            }
            return;
        }
        QString error;
        if (!parseHeader(connection, &error)) {
            log(QStringLiteral("unreadable request: %1").arg(error));
            connection.answered = true;
            sendReply(socket, 0, 400, error.toUtf8());
            return;
        }
    }
    // Waits for the whole body. Bytes beyond Content-Length are left unused: with Content-Length
    // 10 and 14 body bytes buffered, only the first 10 are handled.
    if (connection.buffer.size() < connection.contentLength)
        return;
    // Set before handling, so any data that arrives later on this connection is ignored.
    connection.answered = true;
    const QByteArray body = connection.buffer.left(int(connection.contentLength));
    handleRequest(socket, connection, body);
}

void WebService::handleRequest(QTcpSocket *socket, Connection &connection, const QByteArray &body)
{
    // Only requests that get past header parsing receive a number, and refused ones leave no files
    // behind.
    const int seq = ++m_seq;
    // The target is a path plus a query, so putting a base address in front lets QUrl split the
    // two.
    const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromUtf8(connection.target));
    const QString endpoint = endpointFor(url.path());
    const bool isPost = connection.method == "POST";

    PeerJournal::append("web",
                        (endpoint + QLatin1Char(' ') + QString::fromLatin1(connection.method)).toStdString());
    QJsonObject record;
    record.insert(QStringLiteral("seq"), seq);
    record.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    record.insert(QStringLiteral("method"), QString::fromLatin1(connection.method));
    record.insert(QStringLiteral("target"), QString::fromUtf8(connection.target));
    record.insert(QStringLiteral("path"), url.path());
    record.insert(QStringLiteral("query"), url.query(QUrl::FullyEncoded));
    record.insert(QStringLiteral("endpoint"), endpoint);
    QJsonObject headers;
    for (auto h = connection.headers.cbegin(); h != connection.headers.cend(); ++h)
        headers.insert(QString::fromLatin1(h.key()), QString::fromUtf8(h.value()));
    record.insert(QStringLiteral("headers"), headers);
    record.insert(QStringLiteral("bodyLength"), body.size());
    // Latin-1 turns each byte into exactly one character, so even binary bodies fit in the JSON
    // record.
    record.insert(QStringLiteral("body"), QString::fromLatin1(body));

    QStringList problems;
    int status = 200;
    QByteArray reply;
    QString summary;

    // The four form-post endpoints share these checks. A failed check only adds a problem string,
    // and decoding still goes ahead.
    if (endpoint == QLatin1String("report") || endpoint == QLatin1String("baseapi") ||
        endpoint == QLatin1String("runlog") || endpoint == QLatin1String("crashlog")) {
        if (!isPost)
            problems
                << QStringLiteral("method %1 where POST belongs").arg(QString::fromLatin1(connection.method));
        if (connection.headers.value("content-type") != "application/x-www-form-urlencoded")
            problems << QStringLiteral("Content-Type \"%1\"")
                            .arg(QString::fromUtf8(connection.headers.value("content-type")));
        if (!connection.headers.contains("content-length"))
            problems << QStringLiteral("no Content-Length");
        // "runlog" and "crashlog" end in "log": they must carry exactly the query platform=windows
        // and are decoded with the log key. "report" and "baseapi" must have no query and use the
        // report key.
        const bool isLog = endpoint.endsWith(QLatin1String("log"));
        if (isLog && url.query() != QLatin1String("platform=windows"))
            problems << QStringLiteral("query \"%1\" where platform=windows belongs").arg(url.query());
        if (!isLog && url.hasQuery())
            problems << QStringLiteral("unexpected query \"%1\"").arg(url.query());

        const BodyCodec::Result decoded = BodyCodec::decodeBody(body, isLog ? kLogKey : kReportKey);
        QJsonObject decodeInfo{{QStringLiteral("ok"), decoded.ok},
                               {QStringLiteral("error"), decoded.error},
                               {QStringLiteral("payloadLength"), decoded.payload.size()}};
        record.insert(QStringLiteral("decode"), decodeInfo);
        // When decoding fails, no .txt or .payload file is written; the error goes into both the
        // problems and the summary.
        if (!decoded.ok) {
            problems << QStringLiteral("body: ") + decoded.error;
            summary = QStringLiteral("undecodable body: ") + decoded.error;
        } else if (isLog) {
            // Log text is kept both in the record and in a .txt file beside it.
            record.insert(QStringLiteral("text"), QString::fromUtf8(decoded.payload));
            writeFile(
                path(QStringLiteral("requests/%1-%2.txt").arg(seq, 4, 10, QLatin1Char('0')).arg(endpoint)),
                decoded.payload);
            summary = QStringLiteral("log text of %1 bytes").arg(decoded.payload.size());
        } else {
            // The raw payload is saved as a .payload file, then parsed as a RequestDataReport for
            // "report" or a YeltUnityCSPkg for "baseapi". Parse problems are added to the
            // request's problems.
            writeFile(
                path(
                    QStringLiteral("requests/%1-%2.payload").arg(seq, 4, 10, QLatin1Char('0')).arg(endpoint)),
                decoded.payload);
            const bool isReport = endpoint == QLatin1String("report");
            const ProtoWire::Decoded message = ProtoWire::decode(
                isReport ? ProtoWire::Message::RequestDataReport : ProtoWire::Message::YeltUnityCSPkg,
                decoded.payload);
            // The parsed message goes in under the endpoint's own name, and the summary counts its
            // two event arrays.
            record.insert(isReport ? QStringLiteral("report") : QStringLiteral("baseapi"), message.json);
            problems << message.problems;
            // An empty body can still decode, so it is reported separately.
            if (body.isEmpty())
                problems << QStringLiteral("empty body");
            summary = isReport
                          ? QStringLiteral("report with %1 events and %2 events with data")
                                .arg(message.json.value(QStringLiteral("commonEvents")).toArray().size())
                                .arg(message.json.value(QStringLiteral("commonExEvents")).toArray().size())
                          : QStringLiteral("base API request");
        }
        // The real server takes only what it can read.
        reply = problems.isEmpty() ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    } else if (endpoint == QLatin1String("keymap")) {
        // Answers with the address of the package's key-map file, or nothing for an unknown package.
        const QString package = QUrlQuery(url).queryItemValue(QStringLiteral("package"), QUrl::FullyDecoded);
        // The key-map file is looked up under "keymaps" in the state folder.
        const QString file = path(QStringLiteral("keymaps/") + package + QStringLiteral(".json"));
        // A package name containing '/' or naming no file gets an empty reply with status 200. The
        // name is percent-encoded in the returned address, so "a b" becomes
        // ".../keymaps/a%20b.json", which the keymapfile branch serves.
        if (!package.isEmpty() && !package.contains(QLatin1Char('/')) && QFileInfo::exists(file))
            reply = QStringLiteral("http://127.0.0.1:%1/keymaps/%2.json")
                        .arg(port())
                        .arg(QString::fromLatin1(QUrl::toPercentEncoding(package)))
                        .toUtf8();
        summary = QStringLiteral("key-map address for \"%1\": \"%2\"").arg(package, QString::fromUtf8(reply));
    } else if (endpoint == QLatin1String("keymapfile")) {
        const QString name = url.path().mid(int(qstrlen("/keymaps/")));
        QFile file(path(QStringLiteral("keymaps/") + name));
        // A name containing '/' or a file that cannot be opened gets a 404.
        if (!name.contains(QLatin1Char('/')) && file.open(QIODevice::ReadOnly)) {
            reply = file.readAll();
        } else {
            status = 404;
            reply = "not found";
        }
        summary = QStringLiteral("key-map file \"%1\"").arg(name);
    } else {
        status = 404;
        reply = "not found";
        summary = QStringLiteral("unknown path");
    }

    record.insert(QStringLiteral("problems"), QJsonArray::fromStringList(problems));
    // The numbers are padded to four digits, so request 7 for "report" becomes
    // "requests/0007-report". Every request gets a .body and a .json file here, in addition to any
    // .txt or .payload file written above.
    const QString base =
        path(QStringLiteral("requests/%1-%2").arg(seq, 4, 10, QLatin1Char('0')).arg(endpoint));
    writeFile(base + QStringLiteral(".body"), body);
    writeFile(base + QStringLiteral(".json"), QJsonDocument(record).toJson(QJsonDocument::Indented));
    // Writes one log line per request, ending with its problems when there are any.
    log(QStringLiteral("#%1 %2 %3 %4 bytes -> %5: %6%7")
            .arg(seq)
            .arg(QString::fromLatin1(connection.method), QString::fromUtf8(connection.target))
            .arg(body.size())
            .arg(endpoint, summary,
                 problems.isEmpty()
                     ? QString()
                     : QStringLiteral(" [problems: %1]").arg(problems.join(QStringLiteral("; ")))));
    // A HEAD request is answered with the headers a GET would get and no body, as web servers do.
    socket->setProperty("orvHeadRequest", connection.method == "HEAD");
    // The status and body chosen here are only defaults that the control file may replace.
    answer(socket, seq, endpoint, url.path(), status, reply);
}

// Reads the control file: "key=value" lines; "<endpoint>.key=value" applies to one endpoint only
// and wins over the plain key. Lines starting with "#" are comments.
static QHash<QString, QString> readControl(const QString &file, const QString &endpoint)
{
    // With no control file, an empty map is returned and every answer uses its defaults.
    QHash<QString, QString> general;
    QHash<QString, QString> specific;
    QFile control(file);
    if (!control.open(QIODevice::ReadOnly))
        return general;
    const QList<QByteArray> lines = control.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        // Blank lines, comments, and lines with no '=' or an empty key are skipped.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // A dotted key applies only when its prefix equals this endpoint; keys for other endpoints
        // are dropped. For endpoint "report", "report.status=503" wins over "status=200".
        const int dot = key.indexOf(QLatin1Char('.'));
        if (dot < 0)
            general.insert(key, value);
        else if (key.left(dot) == endpoint)
            specific.insert(key.mid(dot + 1), value);
    }
    // Endpoint-specific keys are merged last, so they replace the plain keys of the same name.
    for (auto it = specific.cbegin(); it != specific.cend(); ++it)
        general.insert(it.key(), it.value());
    return general;
}

void WebService::answer(QTcpSocket *socket, int seq, const QString &endpoint, const QString &requestPath,
                        int defaultStatus, const QByteArray &defaultBody)
{
    // The control file is read again for each answer, so edits take effect without a restart.
    QHash<QString, QString> control = readControl(path(QStringLiteral("control")), endpoint);
    // A redirect answers every request of its endpoint except the one for its own target, which is
    // answered as usual (so that a client that follows it gets the file).
    if (control.contains(QStringLiteral("location"))) {
        // The location is resolved against the root, so a relative or an absolute location can be
        // compared with the request path. For example, "/keymaps/a.json" matches a request for
        // that same file, which is then served normally.
        const QUrl target = QUrl(QStringLiteral("http://127.0.0.1/"))
                                .resolved(QUrl(control.value(QStringLiteral("location"))));
        if (target.path() == requestPath) {
            control.remove(QStringLiteral("location"));
            control.remove(QStringLiteral("status"));
            control.remove(QStringLiteral("reply"));
        } else if (!control.contains(QStringLiteral("status"))) {
            control.insert(QStringLiteral("status"), QStringLiteral("302"));
        }
    }
    // Order matters here: the answer mode is applied first, explicit status and reply keys
    // override it, and gzip then encodes whatever body results.
    const QString mode = control.value(QStringLiteral("answer"), QStringLiteral("normal"));
    int status = defaultStatus;
    QByteArray body = defaultBody;
    if (mode == QLatin1String("accept")) {
        body = "1";
    } else if (mode == QLatin1String("refuse")) {
        body = "0";
    } else if (mode == QLatin1String("error")) {
        status = 500;
        body = "server error";
    }
    if (control.contains(QStringLiteral("status")))
        status = control.value(QStringLiteral("status")).toInt();
    if (control.contains(QStringLiteral("reply")))
        body = control.value(QStringLiteral("reply")).toUtf8();
    const bool gzip = control.value(QStringLiteral("encoding")) == QLatin1String("gzip");
    // With gzip, the zero bytes are compressed here. Without it, the body is emptied and sendReply
    // generates the zeros as it sends them.
    if (control.contains(QStringLiteral("zeros"))) {
        const qint64 count = control.value(QStringLiteral("zeros")).toLongLong();
        // Without an encoding the zeros are made piece by piece as they are sent (sendReply).
        body = gzip ? GzipBody::zeros(count) : QByteArray();
    } else if (gzip) {
        body = GzipBody::compress(body);
    }

    // In hang mode nothing is ever written, and the socket stays open until the client leaves.
    if (mode == QLatin1String("hang")) {
        log(QStringLiteral("#%1 not answered (hang)").arg(seq));
        return;
    }

    // The delivery may run much later, so the QPointer reveals a socket that was deleted after a
    // disconnect.
    QPointer<QTcpSocket> guarded(socket);
    auto deliver = [this, guarded, seq, mode, status, body, control] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState) {
            log(QStringLiteral("#%1 client went away before the answer").arg(seq));
            return;
        }
        // abort resets the connection without sending a single byte.
        if (mode == QLatin1String("close")) {
            log(QStringLiteral("#%1 closed without an answer").arg(seq));
            guarded->abort();
            return;
        }
        if (mode == QLatin1String("headers")) {
            log(QStringLiteral("#%1 answered with a header that never ends").arg(seq));
            sendEndless(guarded, "HTTP/1.1 200 OK\r\nX-Padding: ");
            return;
        }
        if (mode == QLatin1String("chunkline")) {
            log(QStringLiteral("#%1 answered with a chunk-size line that never ends").arg(seq));
            sendEndless(guarded, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1");
            return;
        }
        // The explicit length is needed because the text starts with a NUL byte; sizeof minus one
        // drops only the terminator.
        if (mode == QLatin1String("garbage")) {
            log(QStringLiteral("#%1 answered with bytes that are not HTTP").arg(seq));
            static const char garbage[] = "\x00\xff garbage, not HTTP\r\n\r\n";
            guarded->write(QByteArray(garbage, sizeof(garbage) - 1));
            guarded->disconnectFromHost();
            return;
        }
        sendReply(guarded, seq, status, body, control);
    };

    // A missing delayMs gives 0, which still defers delivery to the next turn of the event loop.
    const int delayMs = control.value(QStringLiteral("delayMs")).toInt();
    const bool hold = control.value(QStringLiteral("hold")) == QLatin1String("1");
    // Polls every 20 ms for a "release" file in the state folder, then starts the delay. The file
    // is never removed, so while it exists, later held requests pass almost at once.
    if (hold) {
        log(QStringLiteral("#%1 held until the file \"release\" exists").arg(seq));
        auto *poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [this, poll, deliver, delayMs] {
            if (!QFileInfo::exists(path(QStringLiteral("release"))))
                return;
            poll->deleteLater();
            poll->stop();
            QTimer::singleShot(delayMs, this, deliver);
        });
        poll->start();
    } else {
        QTimer::singleShot(delayMs, this, deliver);
    }
}

// When none of the shaping keys is present, this falls back to the plain sendReply, which writes
// everything at once.
void WebService::sendReply(QTcpSocket *socket, int seq, int status, const QByteArray &body,
                           const QHash<QString, QString> &control)
{
    const QString location = control.value(QStringLiteral("location"));
    // A value of -1 means a key is off. Zero is a real setting: truncate=0 sends only the header,
    // and splitMs=0 sends the rest on the next turn of the loop.
    const int splitMs = control.value(QStringLiteral("splitMs"), QStringLiteral("-1")).toInt();
    const int truncate = control.value(QStringLiteral("truncate"), QStringLiteral("-1")).toInt();
    const QString encoding = control.value(QStringLiteral("encoding"));
    const int dripMs = control.value(QStringLiteral("dripMs"), QStringLiteral("-1")).toInt();
    if (location.isEmpty() && splitMs < 0 && truncate < 0 && encoding.isEmpty() && dripMs < 0 &&
        !control.contains(QStringLiteral("zeros"))) {
        sendReply(socket, seq, status, body);
        return;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\n";
    if (!encoding.isEmpty())
        response += "Content-Encoding: " + encoding.toLatin1() + "\r\n";
    if (!location.isEmpty())
        response += "Location: " + location.toUtf8() + "\r\n";
    // Zeros without an encoding: a body of this many zero bytes, never held whole.
    const qint64 zeros = encoding.isEmpty() && control.contains(QStringLiteral("zeros"))
                             ? qMin(control.value(QStringLiteral("zeros")).toLongLong(), kMaxZeros)
                             : -1;
    // Zeros are announced at their capped count, and a truncated body at its full length, so the
    // client expects more bytes than it will get.
    response += "Content-Length: " + QByteArray::number(zeros >= 0 ? zeros : qint64(body.size())) + "\r\n";
    response += "Connection: close\r\n\r\n";
    // A truncated answer announces the whole body, sends only its start and closes.
    const QByteArray sent = socket->property("orvHeadRequest").toBool() ? QByteArray()
                            : truncate >= 0                             ? body.left(truncate)
                                                                        : body;
    // For HEAD the body is empty, so total is 0. For example, truncate=5 on a 20-byte body
    // announces 20 and sends 5.
    const qint64 total = zeros >= 0 && !socket->property("orvHeadRequest").toBool() ? zeros : sent.size();
    // The body from `at`, at most one piece.
    const auto pieceAt = [sent, zeros](qint64 at, qint64 size) {
        // Zeros are created per piece instead of being held. Callers ask for at most one piece, or
        // for half the body when splitting.
        return zeros >= 0 ? QByteArray(int(size), '\0') : sent.mid(int(at), int(size));
    };
    // Sends one byte per tick across the header and then the body. With a 100-byte header,
    // position 100 is body byte 0.
    if (dripMs >= 0) {
        drip(
            socket, response.size() + total,
            [response, pieceAt](qint64 at) {
                return at < response.size() ? response.at(int(at)) : pieceAt(at - response.size(), 1).at(0);
            },
            dripMs);
        log(QStringLiteral("#%1 answered %2, a byte every %3 ms").arg(seq).arg(status).arg(dripMs));
        return;
    }
    // A large body goes out a piece at a time as the client takes it, so its first bytes leave at once.
    const qint64 half = splitMs >= 0 ? total / 2 : qMin<qint64>(total, kStreamPiece);
    socket->write(response + pieceAt(0, half));
    socket->flush();
    QPointer<QTcpSocket> guarded(socket);
    const auto rest = [this, guarded, total, pieceAt, half] {
        if (!guarded)
            return;
        // The offset is shared, so every copy of next advances the same position across
        // bytesWritten calls.
        auto at = std::make_shared<qint64>(half);
        const auto next = [guarded, total, pieceAt, at] {
            // A new piece is written only once the socket has drained, so at most one piece is
            // queued even for 256 MiB of zeros.
            if (!guarded || guarded->bytesToWrite() > 0)
                return;
            // disconnectFromHost closes only after pending data is written. A truncated answer
            // therefore ends short of its Content-Length.
            if (*at >= total) {
                guarded->disconnectFromHost();
                return;
            }
            const qint64 size = qMin<qint64>(total - *at, kStreamPiece);
            *at += size;
            guarded->write(pieceAt(*at - size, size));
        };
        // Right after the first write, data is still pending and next returns early; bytesWritten
        // drives it from then on. If the body already fit in the first write, next closes the
        // connection once the socket has drained.
        connect(guarded, &QTcpSocket::bytesWritten, this, next);
        next();
    };
    if (splitMs >= 0)
        QTimer::singleShot(splitMs, this, rest);
    else
        rest();
    // The log shows the zero count or the byte count for generated or encoded bodies, and the
    // printable text otherwise.
    log(QStringLiteral("#%1 answered %2 \"%3\"%4%5%6%7")
            .arg(seq)
            .arg(status)
            .arg(zeros >= 0           ? QStringLiteral("%1 zero bytes").arg(zeros)
                 : encoding.isEmpty() ? printable(sent)
                                      : QStringLiteral("%1 bytes").arg(sent.size()))
            .arg(encoding.isEmpty() ? QString() : QStringLiteral(" encoded ") + encoding)
            .arg(location.isEmpty() ? QString() : QStringLiteral(" location ") + location)
            .arg(splitMs >= 0 ? QStringLiteral(" in two pieces %1 ms apart").arg(splitMs) : QString())
            .arg(truncate >= 0 ? QStringLiteral(" cut to %1 of %2 bytes").arg(sent.size()).arg(body.size())
                               : QString()));
}

// Each tick writes one byte with no wait for draining. The timer stops and the connection closes
// once total bytes are out or the socket is gone or no longer connected.
void WebService::drip(QTcpSocket *socket, qint64 total, std::function<char(qint64)> byteAt, int ms)
{
    QPointer<QTcpSocket> guarded(socket);
    auto *timer = new QTimer(this);
    auto at = std::make_shared<qint64>(0);
    connect(timer, &QTimer::timeout, this, [guarded, timer, total, byteAt, at] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState || *at >= total) {
            if (guarded)
                guarded->disconnectFromHost();
            timer->deleteLater();
            timer->stop();
            return;
        }
        // The post-increment means the byte at the current position is sent, and the next tick
        // moves on to the following one.
        const char byte = byteAt((*at)++);
        guarded->write(&byte, 1);
    });
    timer->start(ms);
}

// Writes the start, then 1 MiB runs of 'a' without CR or LF, so the header line or chunk-size line
// never ends.
void WebService::sendEndless(QTcpSocket *socket, const QByteArray &start)
{
    socket->write(start);
    QPointer<QTcpSocket> guarded(socket);
    auto sent = std::make_shared<qint64>(0);
    const auto next = [guarded, sent] {
        if (!guarded || guarded->bytesToWrite() > 0)
            return;
        // The check runs before each write, so 256 pieces (256 MiB) go out before the connection
        // closes.
        if (*sent >= kMaxZeros) {
            guarded->disconnectFromHost();
            return;
        }
        *sent += kStreamPiece;
        guarded->write(QByteArray(kStreamPiece, 'a'));
    };
    connect(guarded, &QTcpSocket::bytesWritten, this, next);
    next();
}

// The whole response goes out in one write and the socket closes once it is sent. A HEAD request
// still gets the body's Content-Length but no body, and a seq of 0 suppresses the log line.
void WebService::sendReply(QTcpSocket *socket, int seq, int status, const QByteArray &body)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (!socket->property("orvHeadRequest").toBool())
        response += body;
    socket->write(response);
    socket->disconnectFromHost();
    if (seq > 0)
        log(QStringLiteral("#%1 answered %2 \"%3\"").arg(seq).arg(status).arg(printable(body)));
}
