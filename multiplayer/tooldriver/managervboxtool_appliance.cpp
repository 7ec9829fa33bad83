#include "managervboxtool.h"

#include "vboxoutput.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The manager's backups: the import of an appliance as an instance and the export of an instance to one.

namespace OrvMulti {

int VBoxTool::importVm(const QString &ovaFile, const QString &vm)
{
    powerOff(vm);
    QString out;
    QString err;
    const int result = exec({QStringLiteral("import"), ovaFile, QStringLiteral("--vsys"), QStringLiteral("0"),
                             QStringLiteral("--vmname"), vm},
                            &out, &err, kApplianceTimeoutMs);
    if (result == TimedOutTwice)
        return ImportFailed;
    const QString error = VBoxOutput::toolErrorText(err);
    if (!error.isEmpty()) {
        setLastError(error);
        return ImportFailed;
    }
    exec({QStringLiteral("guestproperty"), QStringLiteral("unset"), vm, QStringLiteral("is_first_run")},
         nullptr, nullptr);
    return Success;
}

int VBoxTool::exportVm(const QString &ovaFile, const QString &vm)
{
    powerOff(vm);

    // An earlier file of that name stays as it is until the new backup is written and checked: the tool
    // writes into a fresh folder beside it (the same volume, so putting the file in place is one rename),
    // and whatever a failed or cut-off export left goes with that folder.
    const QFileInfo target(QDir::cleanPath(QFileInfo(ovaFile).absoluteFilePath()));
    const bool hadFile = target.exists();
    const auto fail = [&](const QString &reason) {
        const QString words = hadFile ? tr("The earlier file %1 is kept as it was.").arg(target.filePath())
                                      : tr("No backup file was made.");
        qCritical().noquote() << QStringLiteral("VBoxTool : export of ") + vm + QStringLiteral(" failed ") +
                                     reason;
        setLastError(reason.trimmed().isEmpty() ? words : reason.trimmed() + QLatin1Char('\n') + words);
        return ExportFailed;
    };
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                       QStringLiteral("-XXXXXX"));
    if (!work.isValid())
        return fail(
            tr("The folder %1 cannot take the backup: %2").arg(target.absolutePath(), work.errorString()));
    const QString partial = work.filePath(target.fileName());

    QString out;
    QString err;
    const int result =
        exec({QStringLiteral("export"), vm, QStringLiteral("-o"), partial}, &out, &err, kApplianceTimeoutMs);
    if (result == TimedOutTwice)
        return fail(lastError());
    const QString error = VBoxOutput::toolErrorText(err);
    if (!error.isEmpty())
        return fail(error);

    // The tool's word is not enough: every file the descriptor names must be there, whole.
    QStringList moves;
    QString problem;
    if (target.suffix().compare(QLatin1String("ovf"), Qt::CaseInsensitive) == 0) {
        // The descriptor and its files lie side by side; the descriptor moves last.
        QFile descriptor(partial);
        bool readable = false;
        const QList<VBoxOutput::ApplianceFile> files =
            descriptor.open(QIODevice::ReadOnly)
                ? VBoxOutput::applianceFiles(descriptor.read(16 << 20), &readable)
                : QList<VBoxOutput::ApplianceFile>();
        if (!readable)
            problem = tr("the descriptor %1 was not written").arg(target.fileName());
        for (const VBoxOutput::ApplianceFile &file : files) {
            const QFileInfo written(work.filePath(file.name));
            if (!problem.isEmpty())
                break;
            if (file.name.isEmpty() || file.name.contains(QLatin1Char('/')) || !written.isFile())
                problem = tr("%1 was not written").arg(file.name);
            else if (file.size >= 0 && written.size() != file.size)
                problem = tr("%1 holds %2 of its %3 bytes").arg(file.name).arg(written.size()).arg(file.size);
            else
                moves << file.name;
        }
    } else {
        QFile archive(partial);
        problem = archive.open(QIODevice::ReadOnly) ? VBoxOutput::applianceArchiveProblem(&archive)
                                                    : tr("the tool wrote no file");
    }
    if (!problem.isEmpty())
        return fail(tr("The backup was not written whole: %1.").arg(problem));
    moves << target.fileName();
    for (const QString &name : moves) {
        const QString from = work.filePath(name);
        const QString to = target.absolutePath() + QLatin1Char('/') + name;
        // A rename replaces the earlier file in one step: there is never a moment without a backup.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            return fail(tr("The backup could not be put in place as %1: %2").arg(to, reason));
        }
    }
    qInfo().noquote() << QStringLiteral("VBoxTool : ") + vm + QStringLiteral(" backed up to ") +
                             target.filePath();
    return Success;
}

} // namespace OrvMulti
