#pragma once

// What the key-map download tests share: the real emulator with the simulated guest's launcher and the web
// stand-in, the launcher's report of a package in the foreground, and helpers for the files and the web
// stand-in's queries to check. Each test program derives its class from this one.

#include "installtree.h"
#include "keymapdownloads.h"
#include "keymapfile.h"
#include "screenfixture.h"
#include "webstandin.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace keymapdownloadtests {

inline const QString kGame = QStringLiteral("com.example.game");

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size() + 1);
    files.sort();
    return files;
}

} // namespace keymapdownloadtests

using namespace keymapdownloadtests;

class KeyMapDownloadTestBase : public QObject
{
    Q_OBJECT

protected:
    // Readies `fixture`'s tree for real downloads: the host declared, the real OrvDownload installed and
    // the web stand-in started for the tree; null when one of them failed.
    static std::unique_ptr<WebStandIn> startDownloads(ScreenFixture &fixture);
    // The map the service serves: a key and the fire point, made on a screen of the guest's proportions
    // (720 x 1280).
    static QByteArray servedMap();
    void startEmulator(ScreenFixture &fixture);
    // The launcher reports `package` in the foreground through a reply file.
    void reportPackage(ScreenFixture &fixture, const QString &package);

    static int queriesFor(const WebStandIn &web, const QString &package)
    {
        int n = 0;
        for (const QJsonObject &r : web.requests(QStringLiteral("keymap")))
            n += r.value(QStringLiteral("target")).toString().endsWith("?package=" + package) ? 1 : 0;
        return n;
    }

    std::unique_ptr<ProgramRun> m_emulator;
};
