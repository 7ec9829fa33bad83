/*
 * Follows the simulated Android guest of one machine purely through files in the install tree.
 * attach locates the machine's .vbox file and fixes m_dir, the guest's folder, from which all the
 * other members build their paths. Readers parse input.log inside that folder and the guest's
 * output in the .out file beside it. Writers drop empty request files, or a launcher reply that is
 * written under a temporary name and then renamed into place. Only report checks whether attach
 * has succeeded.
 */
#include "gueststandin.h"

#include "installtree.h"
#include "testrow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

QString GuestStandIn::machineFile(const InstallTree &tree, const QString &vm)
{
    // The file may lie at any depth below the root; the first match found is returned.
    QDirIterator it(tree.root(), {vm + QStringLiteral(".vbox")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

bool GuestStandIn::attach(const InstallTree &tree, const QString &vm)
{
    const QString file = machineFile(tree, vm);
    if (file.isEmpty())
        return false;
    // Where the simulated tool keeps the guest of a machine it started.
    m_dir = tree.root() + QStringLiteral("/vbox-state/guests/") + vm;
    return true;
}

QStringList GuestStandIn::inputLines() const
{
    QFile file(m_dir + QStringLiteral("/input.log"));
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The text after the first space is kept, so "12.5 hello" becomes "hello"; lines with no
        // space, or with a space at index 0, are dropped, including the empty piece after the
        // final newline.
        const int blank = line.indexOf(' ');
        if (blank > 0)
            lines << QString::fromUtf8(line.mid(blank + 1));
    }
    return lines;
}

QString GuestStandIn::report(int chars) const
{
    if (m_dir.isEmpty())
        return QStringLiteral("--- no guest followed (the machine never ran) ---\n");
    // An unreadable file contributes empty text, so both headings still appear in the report.
    const auto text = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    return QStringLiteral("--- the guest's input log ---\n") +
           lastPart(text(m_dir + QStringLiteral("/input.log")), chars) +
           QStringLiteral("--- the guest's output ---\n") +
           lastPart(text(m_dir + QStringLiteral(".out")), chars);
}

bool GuestStandIn::inputPortRefused() const
{
    // The simulated tool puts the guest's own output beside its folder.
    QFile output(m_dir + QStringLiteral(".out"));
    return output.open(QIODevice::ReadOnly) && output.readAll().contains("orv-guest: input port ");
}

QStringList GuestStandIn::connectionsNotFrom(qint64 pid) const
{
    const QString prefix = QStringLiteral("# connected from ");
    QStringList others;
    for (const QString &line : inputLines()) {
        // Example with pid 42: "# connected from 42" is left out, while "# connected from 420" is
        // kept.
        if (line.startsWith(prefix) && line != prefix + QString::number(pid))
            others << line;
    }
    return others;
}

void GuestStandIn::request(const QString &name) const
{
    QFile file(m_dir + QLatin1Char('/') + name);
    // Creates or truncates an empty file whose name alone is the request.
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

bool GuestStandIn::writeLauncherReply(const QString &guestDir, const QJsonObject &reply)
{
    const QString request = guestDir + QStringLiteral("/reply");
    QFile part(guestDir + QStringLiteral("/.reply.part"));
    const QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    // If the write is short, false is returned and the .reply.part file stays behind.
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate) || part.write(bytes) != bytes.size())
        return false;
    part.close();
    // The rename happens within one folder, so the guest only ever sees a complete reply;
    // QFile::rename refuses to replace an existing file, so a reply the guest has not yet removed
    // makes this call fail.
    return QFile::rename(part.fileName(), request);
}

bool GuestStandIn::reportForeground(const QString &package) const
{
    return launcherReply(QJsonObject{{"action", 9}, {"data", package}});
}
