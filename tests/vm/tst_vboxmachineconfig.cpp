// Machine preparation and start against the simulated VirtualBox tool of a temporary installation: the exact
// command lines that reach the tool (its call log) and the machine the tool keeps afterwards: the settings
// that reach the machine, within what the host has.

#include "vboxmachinetestbase.h"

class TestVBoxMachine : public VBoxMachineTestBase
{
    Q_OBJECT

private slots:
    void settingsFlowIntoCommandLines_data();
    void settingsFlowIntoCommandLines();
};

void TestVBoxMachine::settingsFlowIntoCommandLines_data()
{
    QTest::addColumn<int>("cpus");
    QTest::addColumn<int>("ram");
    // Each row asks for a processor count and memory size and gives the host's limits; the last
    // two columns hold what the tool should receive. The rows expect memory above the host to be
    // capped at 6553 for 8192 and 204 for 256, which is four fifths rounded down. The "limit below
    // the floor" row expects that 204, under the 256 that a 200 request is raised to. A zero
    // request, or one equal to the new machine's single processor, writes no processor count.
    QTest::addColumn<QString>("hostCpus"); // empty: the host listing names none
    QTest::addColumn<QString>("hostMemory");
    QTest::addColumn<QString>("wantedCpus"); // written values; empty: nothing written
    QTest::addColumn<QString>("wantedMemory");
    QTest::newRow("within the host") << 2 << 2048 << "4"
                                     << "8192"
                                     << "2"
                                     << "2048";
    QTest::newRow("above the host") << 8 << 8000 << "4"
                                    << "8192"
                                    << "4"
                                    << "6553";
    QTest::newRow("no processors, little memory") << 0 << 200 << "4"
                                                  << "8192"
                                                  << ""
                                                  << "256";
    QTest::newRow("limit below the floor") << 1 << 4096 << "1"
                                           << "256"
                                           << ""
                                           << "204";
    QTest::newRow("host facts missing") << 6 << 5000 << ""
                                        << ""
                                        << "6"
                                        << "5000";
}

void TestVBoxMachine::settingsFlowIntoCommandLines()
{
    QFETCH(int, cpus);
    QFETCH(int, ram);
    QFETCH(QString, hostCpus);
    QFETCH(QString, hostMemory);
    QFETCH(QString, wantedCpus);
    QFETCH(QString, wantedMemory);
    writeSettings({{"Orvanta/Performance/CPUCoresCount", cpus},
                   {"Orvanta/Performance/RAMSize", ram},
                   {"Orvanta/Performance/RenderMode", "gl"},
                   {"Orvanta/Resolution/width", 1080},
                   {"Orvanta/Resolution/height", 1920},
                   {"Orvanta/Resolution/DPI", 480}});
    // An empty hostCpus selects a host listing stripped of processor and memory lines, so no cap
    // applies and 6 and 5000 pass through unchanged.
    if (hostCpus.isEmpty()) {
        // A host listing without processor and memory lines.
        setFaults(
            QJsonArray{QJsonObject{{"match", "list hostinfo"},
                                   {"stdout", "Host Information:\n\nProcessor#0 description: Stand-in\n"},
                                   {"exit", 0}}});
    } else {
        writeHost(hostCpus, hostMemory);
    }
    start();
    // Gathers the value after the option from every modifyvm call for that option. A repeated
    // write would yield several values and fail the exact comparisons below.
    const auto written = [this](const char *option) {
        QStringList values;
        for (const QStringList &args : calls()) {
            if (args.value(0) == QLatin1String("modifyvm") && args.value(2) == QLatin1String(option))
                values << args.value(3);
        }
        return values;
    };
    // A new machine has one processor and 128 MB.
    QCOMPARE(written("--cpus"), wantedCpus.isEmpty() ? QStringList() : QStringList{wantedCpus});
    QCOMPARE(written("--memory"), QStringList{wantedMemory});
    // A count that is never written leaves the new machine's single processor.
    QCOMPARE(vmValue("cpus"), wantedCpus.isEmpty() ? QStringLiteral("1") : wantedCpus);
    QCOMPARE(vmValue("memory"), wantedMemory);
    // With no host processor line the expected count is "".toInt(), which is 0.
    QCOMPARE(Global::systemInfo.hostCpuCount, hostCpus.toInt());
    const QHash<QString, QString> properties = guestProperties();
    // The expected mode joins width and height as 1080x1920 and adds a fixed -16 suffix.
    QCOMPARE(properties.value("vbox_graph_mode"), QStringLiteral("1080x1920-16"));
    QCOMPARE(properties.value("vbox_dpi"), QStringLiteral("480"));
    QCOMPARE(properties.value("orvanta_render_mode"), QStringLiteral("gl"));
}

QTEST_GUILESS_MAIN(TestVBoxMachine)
#include "tst_vboxmachineconfig.moc"
