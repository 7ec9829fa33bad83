/*
 * Builds a fresh install tree for every test and reads back what a run left in it. init skips the
 * test without an X display, then adds the programs, the recording manager, the tool and the
 * render libraries, and sets the scaled time-out. It also points TMPDIR at the tree. cleanup
 * destroys the tree and restores the TMPDIR captured when the object was built. statusWords,
 * toolCalls, vmState and progressSteps read the manager's calls, the tool's call log, the machine
 * state and the log's progress lines; writeFaults scripts the tool through the same vbox-state
 * folder.
 */
#include "startuptestbase.h"
#include "testwaits.h"

void StartupTestBase::init()
{
    // The start-up checks read the display's colour depth and OpenGL version; without an X server the
    // required checks fail and the check dialog holds the start-up (the suite runs under xvfb-run).
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display for the start-up's environment checks");
    m_tree = std::make_unique<InstallTree>();
    QVERIFY(m_tree->isValid());
    QVERIFY(m_tree->addProgram(QStringLiteral("Orvanta")));
    QVERIFY(m_tree->addProgram(QStringLiteral("OrvantaUpdater")));
    QVERIFY(m_tree->addRecorder(QStringLiteral("OrvMultiPlayer")));
    QVERIFY(m_tree->addVirtualBox());
    // The render library stand-ins, for the Android window that follows a machine start.
    for (const char *library : {"libOpenglRender.so", "libDLLHelper.so"})
        QVERIFY(
            InstallTree::copyFile(InstallTree::stagedPlayerDir() + QLatin1Char('/') + QLatin1String(library),
                                  m_tree->playerDir() + QLatin1Char('/') + QLatin1String(library)));
    // Derived constructors set m_timeoutScale before init runs, so PowerOffTestBase's value
    // reaches the tree here.
    m_tree->setEnv(QStringLiteral("ORV_TIMEOUT_SCALE"),
                   QString::fromLatin1(TestWaits::timeoutScale(m_timeoutScale)));
    // This process talks to the emulator's instance channel, as a second start does.
    qputenv("TMPDIR", m_tree->tempDir().toLocal8Bit());
}

void StartupTestBase::cleanup()
{
    m_tree.reset();
    qputenv("TMPDIR", m_savedTmpDir);
}

QStringList StartupTestBase::statusWords() const
{
    QStringList words;
    for (const QStringList &call : m_tree->calls(QStringLiteral("OrvMultiPlayer"))) {
        // Only two-argument calls for this machine count. mid(8) drops the eight characters of
        // "-status=", so "-status=RUNNING" gives "RUNNING".
        if (call.size() == 2 && call.at(0) == QStringLiteral("-vm=") + kVm &&
            call.at(1).startsWith(QLatin1String("-status=")))
            words << call.at(1).mid(8);
    }
    return words;
}

QString StartupTestBase::vmState() const
{
    QProcess tool;
    tool.setProcessEnvironment(m_tree->environment());
    tool.start(m_tree->vboxDir() + QStringLiteral("/VBoxManage"),
               {QStringLiteral("showvminfo"), kVm, QStringLiteral("--machinereadable")});
    // A hung tool yields an empty state, which fails the caller's comparison instead of blocking
    // it.
    if (!tool.waitForFinished(TestWaits::ms(10000)))
        return QString();
    // MultilineOption lets ^ match at each line of the listing; no VMState line gives an empty
    // string.
    const QRegularExpression state(QStringLiteral("^VMState=\"([^\"]*)\""),
                                   QRegularExpression::MultilineOption);
    return state.match(QString::fromUtf8(tool.readAllStandardOutput())).captured(1);
}

QList<QStringList> StartupTestBase::toolCalls() const
{
    // The same folder that writeFaults writes to, under the tree root.
    return readToolCalls(m_tree->root() + QStringLiteral("/vbox-state"));
}

QStringList StartupTestBase::progressSteps(const QString &log) const
{
    QStringList steps;
    static const QRegularExpression step(QStringLiteral("Loading    : progress (\\S+) -> (\\S+)"));
    auto it = step.globalMatch(log);
    while (it.hasNext()) {
        const auto match = it.next();
        // The line "Loading    : progress 12 -> 35" becomes "12>35".
        steps << match.captured(1) + QLatin1Char('>') + match.captured(2);
    }
    return steps;
}

void StartupTestBase::writeFaults(const QByteArray &json)
{
    QDir().mkpath(m_tree->root() + QStringLiteral("/vbox-state"));
    QFile file(m_tree->root() + QStringLiteral("/vbox-state/faults.json"));
    // Truncate lets a shorter rule list, such as "[]", fully replace a longer one.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
}

std::unique_ptr<ProgramRun> StartupTestBase::startEmulator()
{
    auto run =
        std::make_unique<ProgramRun>(*m_tree, QStringLiteral("Orvanta"),
                                     QStringList{QStringLiteral("-vm=") + kVm, QStringLiteral("-debug")});
    // On a failed start callers get nullptr, which they check with QVERIFY before use.
    if (!run->start())
        return nullptr;
    return run;
}
