/*
 * Builds and drives one emulator test. The constructor fills an install tree with the programs,
 * guest image and render libraries the emulator needs, scales its tool time-outs and points this
 * process's TMPDIR at the tree; the destructor gives TMPDIR back. startEmulator launches Orvanta
 * for kVm, attachGuest waits until the machine runs and binds the simulated guest, and
 * waitForInput sorts the guest's input channel into three outcomes. renew and letGo swap fixtures
 * while keeping replaced ones alive in leftBehind, and HeardStart::run chains all of these,
 * starting over at most three times when another program took the guest's port.
 */
#include "screenfixture.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

// TMPDIR is read here, before the body replaces it, so the destructor can hand back the caller's
// value.
ScreenFixture::ScreenFixture() : m_tree(std::make_unique<InstallTree>()), m_savedTmpDir(qgetenv("TMPDIR"))
{
    // The && chain stops at the first failing step, leaving m_valid false and skipping the later
    // ones.
    m_valid = m_tree->isValid() && m_tree->addProgram(QStringLiteral("Orvanta")) &&
              m_tree->addProgram(QStringLiteral("OrvantaUpdater")) &&
              m_tree->addRecorder(QStringLiteral("OrvMultiPlayer")) && m_tree->addVirtualBox() &&
              m_tree->addGuestImage();
    // A library is copied only while every earlier step succeeded; one failed copy leaves m_valid
    // false for good.
    for (const char *library : {"libOpenglRender.so", "libAngleRender.so", "libDLLHelper.so"})
        m_valid = m_valid && InstallTree::copyFile(
                                 InstallTree::stagedPlayerDir() + QLatin1Char('/') + QLatin1String(library),
                                 m_tree->playerDir() + QLatin1Char('/') + QLatin1String(library));
    // Two-minute tool time-outs become six seconds and the boot poll starts after 1.5 s: a busy machine
    // (every core taken by other work) still answers in time, and the poll stays quick.
    m_tree->setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"), QStringLiteral("0.05"));
    // renderTrace reads this same file back.
    m_tree->setEnv(QStringLiteral("ORV_RENDER_TRACE"), m_tree->root() + QStringLiteral("/render-trace.txt"));
    // This process talks to the emulator's instance channel, as a second start does.
    qputenv("TMPDIR", m_tree->tempDir().toLocal8Bit());
}

ScreenFixture::~ScreenFixture()
{
    // The tree goes first, then TMPDIR gets the value saved on construction.
    m_tree.reset();
    qputenv("TMPDIR", m_savedTmpDir);
}

std::unique_ptr<ProgramRun> ScreenFixture::startEmulator(const QStringList &extra)
{
    // The arguments are -vm=<kVm>, -debug, then `extra` in its order; a run that fails to start
    // yields null.
    auto run = std::make_unique<ProgramRun>(
        *m_tree, QStringLiteral("Orvanta"),
        QStringList{QStringLiteral("-vm=") + QLatin1String(kVm), QStringLiteral("-debug")} + extra);
    if (!run->start())
        return nullptr;
    return run;
}

void ScreenFixture::setGuestControls(const QMap<QString, QString> &controls)
{
    // Each key becomes ORV_GUEST_ plus the key upper-cased, so boot_ms sets ORV_GUEST_BOOT_MS.
    for (auto it = controls.cbegin(); it != controls.cend(); ++it)
        m_tree->setEnv(QStringLiteral("ORV_GUEST_") + it.key().toUpper(), it.value());
}

bool ScreenFixture::attachGuest(ProgramRun &emulator)
{
    // An emulator that has ended will not run the machine: the wait ends a little after it (the log may
    // still be written by what it started), not after the whole bound.
    QElapsedTimer ended;
    // The running line may show up in the emulator's own output or only in the tree's log, so both
    // are searched.
    const auto running = [&] {
        return emulator.output().contains(QLatin1String(kMachineRunning)) ||
               m_tree->logText().contains(QLatin1String(kMachineRunning));
    };
    waitUntil(
        [&] {
            if (running())
                return true;
            // The timer is kept invalid while the emulator runs and starts at the first check that
            // finds it ended, so the five seconds count from then: an emulator ending 10 s in ends
            // the wait at about 15 s instead of 60 s.
            if (emulator.isRunning())
                ended.invalidate();
            else if (!ended.isValid())
                ended.start();
            return ended.isValid() && ended.elapsed() > 5000;
        },
        60000);
    // waitUntil's result is not used: checking again tells a running machine from a time-out or an
    // ended emulator.
    if (!running()) {
        qWarning().noquote() << QStringLiteral("the machine did not run:\n") + report(emulator);
        return false;
    }
    if (m_guest.attach(*m_tree, QLatin1String(kVm)))
        return true;
    qWarning().noquote() << QStringLiteral(
                                "the machine runs, but the simulated tool keeps no file of it:\n") +
                                report(emulator);
    return false;
}

ScreenFixture::InputChannel ScreenFixture::waitForInput(const ProgramRun &emulator, int timeoutMs, int lines)
{
    const bool connected = waitUntil(
        [&] {
            return m_guest.inputLines().size() >= lines || m_guest.inputPortRefused() ||
                   !m_guest.connectionsNotFrom(emulator.pid()).isEmpty();
        },
        timeoutMs);
    // Checked before the line count, so a foreign connection or refused port gives TakenByAnother
    // even when enough input lines also came.
    if (m_guest.inputPortRefused() || !m_guest.connectionsNotFrom(emulator.pid()).isEmpty()) {
        qWarning().noquote() << "another program took this test's guest port:"
                             << m_guest.connectionsNotFrom(emulator.pid())
                             << (m_guest.inputPortRefused() ? "(the guest could not listen on it)" : "");
        return InputChannel::TakenByAnother;
    }
    // Connected here means the guest got at least `lines` input lines.
    return connected ? InputChannel::Connected : InputChannel::Silent;
}

QString ScreenFixture::report(ProgramRun &emulator) const
{
    return m_guest.report() + emulator.sinceRowBegan();
}

QString ScreenFixture::inputReport() const
{
    // Only the last 2500 characters of the log are included.
    return QStringLiteral("the guest's input lines: ") + m_guest.inputLines().join(QStringLiteral(" | ")) +
           QStringLiteral("\nthe emulator's log: ") + m_tree->logText().right(2500);
}

QStringList ScreenFixture::renderTrace() const
{
    QFile file(m_tree->root() + QStringLiteral("/render-trace.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing file gives an empty list; blank lines are dropped.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList ScreenFixture::statusWords() const
{
    QStringList words;
    // Only calls with exactly two arguments for this VM count; "-status=running" contributes
    // "running" (8 is the length of "-status=").
    for (const QStringList &call : m_tree->calls(QStringLiteral("OrvMultiPlayer"))) {
        if (call.size() == 2 && call.at(0) == QStringLiteral("-vm=") + QLatin1String(kVm) &&
            call.at(1).startsWith(QLatin1String("-status=")))
            words << call.at(1).mid(8);
    }
    return words;
}

void ScreenFixture::writeSetting(const QString &key, const QVariant &value)
{
    QSettings settings(m_tree->appDataDir() + QStringLiteral("/Halvora/") + QLatin1String(kVm) +
                           QStringLiteral(".ini"),
                       QSettings::IniFormat);
    settings.setValue(key, value);
}

bool ScreenFixture::renew(std::unique_ptr<ScreenFixture> &fixture, std::unique_ptr<ProgramRun> &emulator,
                          std::vector<std::unique_ptr<ScreenFixture>> &leftBehind)
{
    // The old emulator is ended first; the old fixture is not destroyed but kept in leftBehind, so
    // its tree outlives this call.
    if (emulator)
        emulator->terminate();
    emulator.reset();
    if (fixture)
        leftBehind.push_back(std::move(fixture));
    fixture = std::make_unique<ScreenFixture>();
    // On false the new, invalid fixture is still held in `fixture`.
    if (!fixture->isValid())
        return false;
    fixture->setGuestControls({{QStringLiteral("boot_ms"), QStringLiteral("0")}});
    return true;
}

void ScreenFixture::letGo(std::unique_ptr<ScreenFixture> &fixture, std::unique_ptr<ProgramRun> &emulator,
                          std::vector<std::unique_ptr<ScreenFixture>> &leftBehind)
{
    if (emulator)
        emulator->terminate();
    emulator.reset();
    fixture.reset();
    // The newest fixture goes first, then leftBehind from the back: each fixture saved the TMPDIR
    // its predecessor had set, so this order ends with the value from before the first fixture.
    while (!leftBehind.empty())
        leftBehind.pop_back();
}

QString HeardStart::run(std::unique_ptr<ScreenFixture> &fixture, std::unique_ptr<ProgramRun> &emulator,
                        std::vector<std::unique_ptr<ScreenFixture>> &leftBehind) const
{
    // Each pass renews the fixture and starts a fresh emulator; only a port taken by another
    // program leads to another pass.
    for (int moves = 0;; ++moves) {
        if (!ScreenFixture::renew(fixture, emulator, leftBehind))
            return QStringLiteral("no install tree");
        // prepare and shown are optional hooks; prepare runs on the new fixture before the
        // emulator starts.
        if (prepare)
            prepare(*fixture);
        emulator = fixture->startEmulator(args);
        if (!emulator)
            return QStringLiteral("the emulator did not start");
        // Each failure prints its report (QtTest cuts a failure's own message short) and names itself.
        const auto failed = [&](const QString &what) {
            qWarning().noquote() << what + QStringLiteral(":\n") + fixture->report(*emulator);
            return what + QStringLiteral(" (the guest's and the emulator's report above)");
        };
        if (!fixture->attachGuest(*emulator))
            return failed(QStringLiteral("the machine did not run"));
        if (!emulator->waitForText(QLatin1String(ScreenFixture::kShowAndroid), 30000))
            return failed(QStringLiteral("the Android window did not show"));
        if (shown && !shown())
            return failed(QStringLiteral("the emulator's windows are not as expected"));
        const ScreenFixture::InputChannel input = fixture->waitForInput(*emulator);
        // Passes 0, 1 and 2 may start over; a fourth TakenByAnother is reported as a failure.
        if (input == ScreenFixture::InputChannel::TakenByAnother && moves < 3)
            continue;
        if (input != ScreenFixture::InputChannel::Connected)
            return failed(QStringLiteral("the guest did not hear the emulator"));
        // An empty string means the emulator started and the guest heard it.
        return QString();
    }
}
