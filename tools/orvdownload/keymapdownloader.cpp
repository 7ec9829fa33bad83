/*
 * Fetches one key map for a machine and an Android package when called with type pkg. The key-map
 * server is first asked for an address, which it returns as text, and that address is then
 * downloaded into the machine's key-map file through HttpDownload. One deadline bounds the query
 * and both download attempts, and at most one redirect is followed. run returns 0 in every case;
 * the outcome shows only in the log and in whether the file is in place.
 */
#include "keymapdownloader.h"

#include "httprequest.h"
#include "keymapfile.h"
#include "serverconfig.h"
#include "timeoutscale.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

void KeyMapDownloader::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Single-dash words are long options, so -vm name reads like --vm name; a missing option
    // leaves its value empty.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption vm(QStringLiteral("vm"), QString(), QStringLiteral("vm"));
    const QCommandLineOption pkg(QStringLiteral("pkg"), QString(), QStringLiteral("pkg"));
    const QCommandLineOption type(QStringLiteral("type"), QString(), QStringLiteral("type"));
    parser.addOption(vm);
    parser.addOption(pkg);
    parser.addOption(type);
    // process ends the program with a message on an unknown option or a missing value.
    parser.process(arguments);
    m_vm = parser.value(vm);
    m_pkg = parser.value(pkg);
    m_type = parser.value(type);
    qDebug().noquote() << " vm " + m_vm << " pkg " + m_pkg;
}

int KeyMapDownloader::run()
{
    // Any other type, including none, does nothing.
    if (m_type == QLatin1String("pkg"))
        download();
    return 0;
}

bool KeyMapDownloader::download()
{
    // Only names that cannot leave the key-map folder reach a path.
    const QString target = KeyMapFile::filePath(m_vm, m_pkg);
    if (!KeyMapFile::isValidMachineName(m_vm)) {
        qInfo().noquote() << "refused: the machine name \"" + m_vm + "\" cannot name a key-map folder";
        return false;
    }
    if (target.isEmpty()) {
        qInfo().noquote() << "refused: \"" + m_pkg + "\" is no Android package name";
        return false;
    }

    // budget gives each step its own limit, cut to what the deadline leaves and never below 1 ms:
    // 30000 with 12000 left gives 12000, and an expired deadline gives 1.
    const QDeadlineTimer deadline(TimeoutScale::ms(kRunLimitMs));
    const auto budget = [&deadline](int limitMs) {
        return int(qMax<qint64>(1, qMin<qint64>(limitMs, deadline.remainingTime())));
    };
    const QUrl query(ServerConfig::keymapServer() + QLatin1String(kQueryPath) + QStringLiteral("?package=") +
                     m_pkg);
    QByteArray answer;
    {
        HttpWebBlockRequest request;
        request.setServer(QUrl(ServerConfig::keymapServer()));
        const int error = request.get(query, budget(TimeoutScale::ms(kQueryTimeoutMs)));
        // A transport error or a non-2xx status ends the run with the target untouched.
        if (error != 0 || request.httpStatus() < 200 || request.httpStatus() >= 300) {
            qInfo() << "the key-map query failed:" << error << "status" << request.httpStatus();
            return false;
        }
        answer = request.body();
    }
    const QString text = QString::fromUtf8(answer).trimmed();
    if (text.isEmpty()) {
        qInfo().noquote() << "no key map for " + m_pkg;
        return false;
    }
    const QString address =
        text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))
            ? text
            : QStringLiteral("http://") + text;
    const QUrl url(address, QUrl::StrictMode);
    // StrictMode refuses malformed addresses, and one without a host is refused too; at most 200
    // characters of the answer are logged.
    if (!url.isValid() || url.host().isEmpty()) {
        qInfo().noquote() << "the service answered no address: " + text.left(200);
        return false;
    }

    const QString folder = QFileInfo(target).absolutePath();
    // The folder must exist before download, which makes its temporary file there.
    if (!QDir().mkpath(folder)) {
        qInfo().noquote() << "cannot create " + folder;
        return false;
    }
    HttpDownload download;
    // Only a key map the emulator plays is kept: a page of the service's web server, anything else,
    // or a map of more buttons than the emulator shows stays out.
    download.setAcceptor([](const QByteArray &body) {
        int buttons = 0;
        const KeyMapFile::FileVerdict verdict = KeyMapFile::judge(body, &buttons);
        if (verdict == KeyMapFile::FileVerdict::TooManyButtons)
            qInfo().noquote() << QStringLiteral("the answer is a key map of %1 buttons, more than %2")
                                     .arg(buttons)
                                     .arg(KeyMapFile::kMaxButtons);
        // Only Playable is kept; TooManyButtons is logged with its count, and other verdicts are
        // refused without a line.
        return verdict == KeyMapFile::FileVerdict::Playable;
    });
    // A file the emulator cannot play (empty, broken, or too many buttons) gives way to the download; a
    // playable one, which the player may have saved, never does.
    download.setReplacer([](const QByteArray &existing) {
        const KeyMapFile::FileVerdict verdict = KeyMapFile::judge(existing);
        // The verdict text names the replaced file in HttpDownload's log line.
        return verdict == KeyMapFile::FileVerdict::Playable ? QString() : KeyMapFile::verdictText(verdict);
    });
    // The result code is not read; saved() and redirected() tell the outcome.
    download.download(url, target, kDownloadIntervalMs, budget(kDownloadOverallMs));
    if (download.redirected()) {
        const QUrl next(download.redirectLocation());
        // Only the scheme is checked here, since HttpDownload already resolved the address against
        // the one asked for.
        if (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")) {
            qInfo().noquote() << "redirection to a non-web address refused: " + download.redirectLocation();
            return false;
        }
        // One redirect is followed; a second one ends here without a file.
        if (deadline.hasExpired())
            return false;
        // The same object is reused and resets its flags, so a redirect on this attempt is not
        // followed and leaves no file.
        download.download(next, target, kDownloadIntervalMs, budget(kDownloadOverallMs));
    }
    if (download.saved())
        qInfo().noquote() << "key map of " + m_pkg + " saved";
    // Whether the file was placed; run does not use this value.
    return download.saved();
}
