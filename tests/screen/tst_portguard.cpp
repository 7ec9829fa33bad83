// The guard of the guest's forwarded ports against another installation's machine of the same name:
// every installation's first machines have the same names, so a guest of another installation that
// listens on this machine's ports, started as its machine's process with "--comment <the same name>",
// gets nothing; the forwards move and this machine's own guest gets the input.

#include "screenfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

const char *const kVm = ScreenFixture::kVm;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TestPortGuard : public QObject
{
    Q_OBJECT

private slots:
    void otherInstallationsMachineOfTheSameNameGetsNothing();

private:
    int rulePort(const ScreenFixture &fixture, const QString &name) const;
};

int TestPortGuard::rulePort(const ScreenFixture &fixture, const QString &name) const
{
    const QJsonObject machine =
        QJsonDocument::fromJson(readFile(GuestStandIn::machineFile(
                                    const_cast<ScreenFixture &>(fixture).tree(), QLatin1String(kVm))))
            .object();
    for (const QJsonValue &value : machine.value("natRules").toObject().value("1").toArray())
        if (value.toObject().value("name").toString() == name)
            return value.toObject().value("hostPort").toInt();
    return 0;
}

void TestPortGuard::otherInstallationsMachineOfTheSameNameGetsNothing()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display: the start-up checks and the window are real");
    ScreenFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    // The machine takes a while to power on: long enough for the other installation's guest to take its
    // ports after they were chosen.
    const QString state = fixture.tree().root() + QStringLiteral("/vbox-state");
    QVERIFY(QDir().mkpath(state));
    QVERIFY(writeFile(state + QStringLiteral("/faults.json"),
                      R"([{"match": "startvm * --type headless", "sleep": 8, "pass": true, "times": 1}])"));
    auto emulator = fixture.startEmulator();
    QVERIFY(emulator);
    QVERIFY2(
        waitUntil([&] { return rulePort(fixture, "vinput") > 0 && rulePort(fixture, "pavix") > 0; }, 60000),
        qPrintable(fixture.tree().logText().right(3000)));
    const int inputPort = rulePort(fixture, "vinput");
    const int launcherPort = rulePort(fixture, "pavix");

    // The other installation's guest: the same program, from its own VirtualBox folder, started as the
    // process of its machine of the same name (another id).
    ScreenFixture other;
    QVERIFY(other.isValid());
    const QString otherGuest = other.tree().root() + QStringLiteral("/other-guest");
    QProcess guest;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORV_SIM_SCREEN_DIR"), otherGuest + QStringLiteral("-screens"));
    env.insert(QStringLiteral("ORV_GUEST_BOOT_MS"), QStringLiteral("0"));
    guest.setProcessEnvironment(env);
    guest.start(other.tree().vboxDir() + QStringLiteral("/orv-guest"),
                {QStringLiteral("--comment"), QLatin1String(kVm), QStringLiteral("--startvm"),
                 QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("--vinput-port"),
                 QString::number(inputPort), QStringLiteral("--pavix-port"), QString::number(launcherPort),
                 QStringLiteral("--dir"), otherGuest, QStringLiteral("--die-with-parent")});
    QVERIFY(guest.waitForStarted(10000));
    QVERIFY(waitUntil([&] { return QFile::exists(otherGuest + QStringLiteral("/guest.pid")); }, 30000));

    QVERIFY2(fixture.attachGuest(*emulator), qPrintable(fixture.tree().logText().right(3000)));
    const QString moved = QStringLiteral("the forwarding of vinput moved to port ");
    QVERIFY2(emulator->waitForText(moved, 90000),
             qPrintable(fixture.tree().logText().split('\n').filter("PortGuard").join('\n')));
    QVERIFY(waitUntil(
        [&] { return fixture.guest().inputLines().contains(QStringLiteral("CONFIG:720:1280")); }, 60000));
    QVERIFY(fixture.tree().logText().contains(QStringLiteral("not the machine's process (it runs another "
                                                             "installation's machine of that name")));
    // Nothing of this emulator's reached the other installation's guest: no line, no launcher request.
    QStringList lines;
    for (const QByteArray &line : readFile(otherGuest + QStringLiteral("/input.log")).split('\n'))
        if (line.indexOf(' ') > 0 && !line.mid(line.indexOf(' ') + 1).startsWith('#'))
            lines << QString::fromUtf8(line);
    QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    for (const QByteArray &line : readFile(otherGuest + QStringLiteral("/launcher.log")).split('\n'))
        QVERIFY2(line.trimmed().split(' ').value(1).isEmpty(), line.constData());

    guest.terminate();
    if (!guest.waitForFinished(5000))
        guest.kill();
    emulator.reset();
}

QTEST_MAIN(TestPortGuard)
#include "tst_portguard.moc"
