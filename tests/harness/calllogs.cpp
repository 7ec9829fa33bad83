/*
 * Reads the JSON-lines call logs that recording programs and the simulated VirtualBox tool write,
 * turning them into argument lists or fuller records. Every reader goes through lines(), which
 * yields the file's non-empty lines, or nothing for a file it cannot open. readRecordedCalls
 * accepts two line forms and reorders the calls by start time only when every line carries one.
 * readToolCalls and readToolCallRecords read the tool's calls.log in file order.
 * isReadOnlyToolCall classifies a command line by its first two arguments alone.
 */
#include "calllogs.h"

#include <algorithm>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// QJsonValue::toString gives an empty string for any non-string element, so a number in the array
// shows up as "".
QStringList strings(const QJsonArray &array)
{
    QStringList result;
    for (const QJsonValue &value : array)
        result << value.toString();
    return result;
}

// A missing or unreadable file gives the same empty list as an empty one.
QList<QByteArray> lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> result = file.readAll().split('\n');
    // Drops blank lines, including the empty piece that split leaves after a trailing newline.
    result.removeAll(QByteArray());
    return result;
}

} // namespace

QList<QStringList> readRecordedCalls(const QString &path)
{
    struct Call
    {
        QStringList args;
        qint64 start;
        // Breaks ties between calls that share a start value; 0 when the line has no "pid".
        qint64 pid;
    };
    QList<Call> calls;
    // One array line, or one object without a usable start, switches sorting off for the whole
    // file.
    bool timed = true;
    for (const QByteArray &line : lines(path)) {
        // A line that is not valid JSON gives a null document whose object() is empty: it is kept
        // as a call with no arguments and a start of -1, which also turns sorting off.
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isArray()) {
            // A stand-in that records its arguments alone: the lines' order is all there is.
            calls.append({strings(document.array()), -1, 0});
            timed = false;
            continue;
        }
        const QJsonObject object = document.object();
        // JSON numbers arrive as doubles; a missing "start" yields the -1 default.
        const qint64 start = static_cast<qint64>(object.value(QStringLiteral("start")).toDouble(-1));
        timed = timed && start >= 0;
        calls.append({strings(object.value(QStringLiteral("args")).toArray()), start,
                      static_cast<qint64>(object.value(QStringLiteral("pid")).toDouble())});
    }
    // In the order the calls were started (the process ids tell apart two started in one clock tick),
    // not the order in which their processes got to write their lines.
    if (timed) {
        // Example: starts 7, 5, 5 with pids 3, 20, 10 come out as pid 10, pid 20, pid 3; the sort
        // is stable, so equal start and pid keep their file order.
        std::stable_sort(calls.begin(), calls.end(), [](const Call &a, const Call &b) {
            return a.start != b.start ? a.start < b.start : a.pid < b.pid;
        });
    }
    QList<QStringList> result;
    for (const Call &call : calls)
        result << call.args;
    return result;
}

QList<QStringList> readToolCalls(const QString &stateDir)
{
    QList<QStringList> calls;
    for (const QByteArray &line : lines(stateDir + QStringLiteral("/calls.log"))) {
        // Unparsable lines and array lines both give an empty object here and are skipped, not
        // recorded as empty calls.
        const QJsonObject call = QJsonDocument::fromJson(line).object();
        if (!call.isEmpty())
            calls << strings(call.value(QStringLiteral("args")).toArray());
    }
    return calls;
}

QList<ToolCallRecord> readToolCallRecords(const QString &stateDir)
{
    QList<ToolCallRecord> calls;
    for (const QByteArray &line : lines(stateDir + QStringLiteral("/calls.log"))) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        ToolCallRecord call;
        call.args = strings(object.value(QStringLiteral("args")).toArray());
        call.program = object.value(QStringLiteral("prog")).toString();
        // 0 when "pid" is missing.
        call.pid = static_cast<qint64>(object.value(QStringLiteral("pid")).toDouble());
        call.start =
            QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        // A missing or malformed "end" gives an invalid QDateTime, which durationMs turns into -1.
        call.end = QDateTime::fromString(object.value(QStringLiteral("end")).toString(), Qt::ISODateWithMs);
        calls << call;
    }
    return calls;
}

bool isReadOnlyToolCall(const QStringList &args)
{
    // value() returns an empty string past the end, so lists shorter than two entries simply
    // compare as empty.
    const QString command = args.value(0);
    const QString sub = args.value(1);
    // guestproperty counts as reading only with get or enumerate; for example, "guestproperty set"
    // counts as a change.
    return command == QLatin1String("list") || command == QLatin1String("showvminfo") ||
           command == QLatin1String("getextradata") ||
           (command == QLatin1String("guestproperty") &&
            (sub == QLatin1String("get") || sub == QLatin1String("enumerate")));
}
