/*
 * Table-driven QtTest checks of the VBoxOutput readers, which turn the VirtualBox tool's text
 * answers, settings files and appliance archives into names, tables, port sets and problem texts.
 * Each `_data` slot builds named rows of input and expected output, and its twin slot fetches a
 * row and compares what the reader returns. Most checks feed every text twice through
 * bothLineEnds, so "\n" and "\r\n" answers must read alike. Expected key/value tables are written
 * as flat lists that table turns into hashes. Archive rows are assembled in memory by tarEntry and
 * read through a QBuffer.
 */
#include "vboxoutput.h"

#include <QtTest>

using namespace VBoxOutput;

namespace {

// Every captured text is read twice: with the Linux tool's "\n" and with "\r\n" line ends.
QStringList bothLineEnds(const QString &text)
{
    // The copy is needed because replace works in place; a row that already holds "\r\n" becomes
    // "\r\r\n" in the second variant, so the reader must accept that too.
    QString crlf = text;
    crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return {text, crlf};
}

// Turns a flat list read as key, value, key, value into a hash, so expected tables compare without
// regard to order.
QHash<QString, QString> table(const QStringList &pairs)
{
    QHash<QString, QString> result;
    // The `i + 1 < size` test drops an odd last element instead of reading past the end: {"a",
    // "1", "b"} gives {a: 1}. A repeated key keeps its later value, since QHash::insert replaces.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        result.insert(pairs.at(i), pairs.at(i + 1));
    return result;
}

} // namespace

// QtTest runs each `_data` slot first and then its twin once per row; createdMachineFiles has no
// rows and runs once.
class TestVBoxOutput : public QObject
{
    Q_OBJECT

private slots:
    void vmList_data();
    void vmList();
    void orvantaNames_data();
    void orvantaNames();
    void machineInfo_data();
    void machineInfo();
    void hostInfo_data();
    void hostInfo();
    void guestProperties_data();
    void guestProperties();
    void extraData_data();
    void extraData();
    void procNetTcp_data();
    void procNetTcp();
    void forwardedHostPorts_data();
    void forwardedHostPorts();
    void wholeAnswers_data();
    void wholeAnswers();
    void createdMachineFiles();
    void hardDisks_data();
    void hardDisks();
    void settingsNames_data();
    void settingsNames();
    void applianceArchives_data();
    void applianceArchives();
    void errorAnswers_data();
    void errorAnswers();
    void shortAnswers_data();
    void shortAnswers();
};

// `names` and `uuids` are parallel lists in listing order; the expected identifiers carry no
// braces.
void TestVBoxOutput::vmList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("uuids");

    // parseVmList keeps the "<inaccessible>" entry like any other; the rows of orvantaNames_data
    // show isOrvantaVmName rejecting that name.
    QTest::newRow("four machines, one inaccessible")
        << "\"Orvanta_0\" {11111111-0000-0000-0000-000000000000}\n"
           "\"Orvanta_3\" {33333333-0000-0000-0000-000000000000}\n"
           "\"Work VM\" {77777777-0000-0000-0000-000000000000}\n"
           "\"<inaccessible>\" {99999999-0000-0000-0000-000000000000}\n"
        << QStringList{"Orvanta_0", "Orvanta_3", "Work VM", "<inaccessible>"}
        << QStringList{"11111111-0000-0000-0000-000000000000", "33333333-0000-0000-0000-000000000000",
                       "77777777-0000-0000-0000-000000000000", "99999999-0000-0000-0000-000000000000"};
    // Empty text gives no entries rather than one empty entry.
    QTest::newRow("no machines") << "" << QStringList{} << QStringList{};
    // Blank lines and a warning without a quoted name yield nothing, while a last line lacking its
    // "\n" is still read; "{1}" gives the identifier "1".
    QTest::newRow("blank lines, a warning and a last line without break")
        << "\nWARNING: Environment variable LOGNAME or USER does not correspond to effective user id.\n\n"
           "\"a\" {1}\n\n\"b\" {2}"
        << QStringList{"a", "b"} << QStringList{"1", "2"};
    // The expected name runs from the first quote to the quote before the last " {", so quotes and
    // braces inside the name survive.
    QTest::newRow("name with quotes and braces inside")
        << "\"say \"hi\" {x}\" {abc}\n"
        << QStringList{"say \"hi\" {x}"} << QStringList{"abc"};
    // A line with no identifier, one whose brace never closes and one with no quotes are each
    // dropped; only `"ok" {5}` remains.
    QTest::newRow("broken lines are skipped") << "\"no id\"\n\"short\" {\nplain\n\"ok\" {5}\n"
                                              << QStringList{"ok"} << QStringList{"5"};
}

// Names and identifiers are gathered into separate ordered lists, so both the order and the count
// of entries are checked, for both line ends.
void TestVBoxOutput::vmList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(QStringList, uuids);
    for (const QString &variant : bothLineEnds(text)) {
        QStringList gotNames, gotUuids;
        for (const VmListEntry &entry : parseVmList(variant)) {
            gotNames << entry.name;
            gotUuids << entry.uuid;
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotUuids, uuids);
    }
}

// The rows expect a match only for "Orvanta_" followed by digits, standing at the start of the
// name or after a blank, with exact case.
void TestVBoxOutput::orvantaNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isOrvanta");
    QTest::newRow("plain") << "Orvanta_0" << true;
    QTest::newRow("two digits") << "Orvanta_12" << true;
    // A blank before the word is enough, so a longer name still counts.
    QTest::newRow("word inside a longer name") << "My Orvanta_2" << true;
    // Letters glued before the word make it no match, unlike the row above.
    QTest::newRow("glued to a word") << "MyOrvanta_2" << false;
    QTest::newRow("no number") << "Orvanta_x" << false;
    QTest::newRow("base machine") << "OrvantaBase" << false;
    QTest::newRow("lower case") << "orvanta_1" << false;
    QTest::newRow("inaccessible") << "<inaccessible>" << false;
}

void TestVBoxOutput::orvantaNames()
{
    QFETCH(QString, name);
    QFETCH(bool, isOrvanta);
    QCOMPARE(isOrvantaVmName(name), isOrvanta);
}

// `rules` holds the Forwarding values in their order, and `ruleNames` each rule's first comma
// field, trimmed.
void TestVBoxOutput::machineInfo_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expectedPairs");
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QStringList>("ruleNames");

    // Forwarding(n) lines go only into forwardRules and never into values; quoted keys such as
    // "IDE-0-0" lose their quotes, and unquoted numbers stay text.
    QTest::newRow("captured 7.1 excerpt")
        << "name=\"Orvanta_0\"\n"
           "UUID=\"0d5b1c2e-1111-2222-3333-444455556666\"\n"
           "memory=2048\n"
           "cpus=2\n"
           "VMState=\"poweroff\"\n"
           "\"IDE-0-0\"=\"/home/u/Orvanta/vbox/Orvanta_0/system.vdi\"\n"
           "\"IDE-0-1\"=\"none\"\n"
           "natnet1=\"nat\"\n"
           "mtu=\"0\"\n"
           "Forwarding(0)=\"adb,tcp,127.0.0.1,35000,10.0.2.15,5555\"\n"
           "Forwarding(1)=\"opengl,tcp,127.0.0.1,20000,10.0.2.15,22468\"\n"
        << QStringList{"name",    "Orvanta_0", "UUID",    "0d5b1c2e-1111-2222-3333-444455556666",
                       "memory",  "2048",      "cpus",    "2",
                       "VMState", "poweroff",  "IDE-0-0", "/home/u/Orvanta/vbox/Orvanta_0/system.vdi",
                       "IDE-0-1", "none",      "natnet1", "nat",
                       "mtu",     "0"}
        << QStringList{"adb,tcp,127.0.0.1,35000,10.0.2.15,5555", "opengl,tcp,127.0.0.1,20000,10.0.2.15,22468"}
        << QStringList{"adb", "opengl"};
    // Only the first '=' splits the line: `x="a=b"` gives key "x" and value "a=b".
    QTest::newRow("value holding '=' keeps all after the first")
        << "x=\"a=b\"\n"
        << QStringList{"x", "a=b"} << QStringList{} << QStringList{};
    // Inside a quoted value `\"` becomes a quote and `\\` one backslash.
    QTest::newRow("escaped quote and backslash")
        << "description=\"say \\\"hi\\\" c:\\\\x\"\n"
        << QStringList{"description", "say \"hi\" c:\\x"} << QStringList{} << QStringList{};
    // A quoted key is read to its closing quote, so its own '=' does not split the line.
    QTest::newRow("quoted key holding '='") << "\"a=b\"=\"c\"\n"
                                            << QStringList{"a=b", "c"} << QStringList{} << QStringList{};
    // With no closing quote the leading quote is dropped and the line splits at '=': key "a",
    // value "b".
    QTest::newRow("quoted key that never closes") << "\"a=b\n"
                                                  << QStringList{"a", "b"} << QStringList{} << QStringList{};
    // Blanks around key and value are trimmed, blank lines are skipped and a last line without a
    // break is still read, unlike parseHostInfo below.
    QTest::newRow("extra blank lines, blanks around, no final break")
        << "\n\n  VMState = \"running\"  \n\n\ncpus=1" << QStringList{"VMState", "running", "cpus", "1"}
        << QStringList{} << QStringList{};
    // A line with no '=' is stored with its whole text as both key and value.
    QTest::newRow("line without '=' is its own key and value")
        << "continued text\n"
        << QStringList{"continued text", "continued text"} << QStringList{} << QStringList{};
    // An empty quoted value still stores its key, with an empty string.
    QTest::newRow("empty value") << "groups=\"\"\n"
                                 << QStringList{"groups", ""} << QStringList{} << QStringList{};
    // Empty address fields are accepted; the rule text keeps its blanks, while the name " my rule
    // " is trimmed to "my rule".
    QTest::newRow("rule with empty addresses and blanks in the name")
        << "Forwarding(0)=\" my rule ,tcp,,2222,,22\"\n"
        << QStringList{} << QStringList{" my rule ,tcp,,2222,,22"} << QStringList{"my rule"};
}

// values is compared as a hash, so key order is free, while both rule lists are compared in order.
void TestVBoxOutput::machineInfo()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expectedPairs);
    QFETCH(QStringList, rules);
    QFETCH(QStringList, ruleNames);
    for (const QString &variant : bothLineEnds(text)) {
        const MachineInfo info = parseMachineInfo(variant);
        QCOMPARE(info.values, table(expectedPairs));
        QCOMPARE(info.forwardRules, rules);
        QCOMPARE(info.forwardRuleNames, ruleNames);
    }
}

// Each expected value is the text between a line's first and second colon, trimmed, so a line that
// ends at its colon gives an empty value.
void TestVBoxOutput::hostInfo_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expectedPairs");

    // The time value stops at its second colon; "Memory size" loses its " MByte" while "Memory
    // available" and the processor speed keep their units, so that unit is dropped for that one
    // key.
    QTest::newRow("captured listing") << "Host Information:\n\n"
                                         "Host time: 2024-10-15T12:34:56.789000000Z\n"
                                         "Processor online count: 8\n"
                                         "Processor#0 speed: 3600 MHz\n"
                                         "Processor#0 description: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
                                         "Memory size: 16384 MByte\n"
                                         "Memory available: 9876 MByte\n"
                                         "Operating system: Linux\n"
                                      << QStringList{"Host Information",
                                                     "",
                                                     "Host time",
                                                     "2024-10-15T12",
                                                     "Processor online count",
                                                     "8",
                                                     "Processor#0 speed",
                                                     "3600 MHz",
                                                     "Processor#0 description",
                                                     "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz",
                                                     "Memory size",
                                                     "16384",
                                                     "Memory available",
                                                     "9876 MByte",
                                                     "Operating system",
                                                     "Linux"};
    // Worked case: "Clock: 12:34:56" gives key "Clock" and value "12".
    QTest::newRow("time of day keeps the text between the first two colons") << "Clock: 12:34:56\n"
                                                                             << QStringList{"Clock", "12"};
    // Unlike parseMachineInfo, a final line without its break is not read: only "Processor count"
    // is expected.
    QTest::newRow("last line without a break is not read")
        << "Processor count: 4\nMemory size: 8192 MByte" << QStringList{"Processor count", "4"};
    // A line with no colon gives no entry and does not stop the lines after it.
    QTest::newRow("line without a colon is skipped") << "garbage\nProcessor count: 4\n"
                                                     << QStringList{"Processor count", "4"};
    // The blank after the colon trims away, leaving the key with an empty value.
    QTest::newRow("empty description") << "Processor#0 description: \n"
                                       << QStringList{"Processor#0 description", ""};
}

void TestVBoxOutput::hostInfo()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expectedPairs);
    for (const QString &variant : bothLineEnds(text))
        QCOMPARE(parseHostInfo(variant), table(expectedPairs));
}

// The tool prints properties in two forms, and both rows sets expect only name and value, never
// timestamp or flags.
void TestVBoxOutput::guestProperties_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expectedPairs");

    // In the field form the name follows "Name: " and the value follows "value: ", each up to the
    // next comma.
    QTest::newRow("field form")
        << "Name: orvanta_ova_version, value: 1.0.0, timestamp: 1700000000000000000, flags: \n"
           "Name: /VirtualBox/HostInfo/GUI/LanguageID, value: C, timestamp: 1700000000000000001, flags: "
           "RDONLYGUEST\n"
        << QStringList{"orvanta_ova_version", "1.0.0", "/VirtualBox/HostInfo/GUI/LanguageID", "C"};
    QTest::newRow("field form: colon in the value kept, comma cuts it")
        << "Name: url, value: http://a:8080/x, timestamp: 1, flags: \n"
           "Name: list, value: a,b, timestamp: 1, flags: \n"
        << QStringList{"url", "http://a:8080/x", "list", "a"};
    // "value: ," still stores the property, with an empty value.
    QTest::newRow("field form: empty value") << "Name: orvanta_empty, value: , timestamp: 1, flags: \n"
                                             << QStringList{"orvanta_empty", ""};
    // In the aligned form the padded name is trimmed and the value is read between single quotes;
    // the " @ time" part and any flag after it are dropped.
    QTest::newRow("aligned form with times and flags")
        << "/VirtualBox/GuestInfo/OS/Product = 'Linux' @ 2024-10-15T12:34:56.789Z\n"
           "/test/a                          = 'x'     @ 2024-10-15T12:35:00.000Z TRANSIENT\n"
        << QStringList{"/VirtualBox/GuestInfo/OS/Product", "Linux", "/test/a", "x"};
    // The value spans from the first to the last single quote, so an inner quote, comma and '='
    // all stay: "it's a,b=c".
    QTest::newRow("aligned form without times, value with quote, comma and '='")
        << "emu_id     = '1234'\n"
           "orvanta_x  = 'it's a,b=c'\n"
           "orvanta_e  = ''\n"
        << QStringList{"emu_id", "1234", "orvanta_x", "it's a,b=c", "orvanta_e", ""};
    // The "No properties found." line gives an empty table, not an entry.
    QTest::newRow("nothing found") << "No properties found.\n" << QStringList{};
}

void TestVBoxOutput::guestProperties()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expectedPairs);
    for (const QString &variant : bothLineEnds(text))
        QCOMPARE(parseGuestProperties(variant), table(expectedPairs));
}

// Each line is read as "Key: K, Value: V".
void TestVBoxOutput::extraData_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expectedPairs");
    QTest::newRow("two keys")
        << "Key: VBoxInternal/Devices/orvspeed/0/Config/Path, Value: /opt/orv/OrvSpeed-x64.so\n"
           "Key: GUI/LastCloseAction, Value: PowerOff\n"
        << QStringList{"VBoxInternal/Devices/orvspeed/0/Config/Path", "/opt/orv/OrvSpeed-x64.so",
                       "GUI/LastCloseAction", "PowerOff"};
    QTest::newRow("none") << "" << QStringList{};
    // A colon inside the value is kept, and blank lines give nothing.
    QTest::newRow("value with a colon, blank lines") << "\n\nKey: k, Value: a:b\n\n"
                                                     << QStringList{"k", "a:b"};
    // "Key: lonely" has no comma and is skipped; the next line is still read.
    QTest::newRow("line without a comma is skipped") << "Key: lonely\nKey: k, Value: v\n"
                                                     << QStringList{"k", "v"};
}

void TestVBoxOutput::extraData()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expectedPairs);
    for (const QString &variant : bothLineEnds(text))
        QCOMPARE(parseExtraData(variant), table(expectedPairs));
}

// `ports` lists the local ports expected in the set; they come from the hexadecimal part after the
// colon of the second field, and header lines give nothing.
void TestVBoxOutput::procNetTcp_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("ports");

    const QString head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                         "timeout inode\n";
    // Worked numbers: 4E20 hex is 20000 and 9C40 is 40000; the listening (0A) and connected (01)
    // lines both count, and the remote port D2F0 is not taken.
    QTest::newRow("tcp: listening and connected")
        << head +
               "   0: 0100007F:4E20 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
               "41 1 0000000000000000 100 0 0 10 0\n"
               "   1: 0100007F:9C40 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000  1000        0 "
               "42 1 0000000000000000 20 4 30 10 -1\n"
        << QList<int>{20000, 40000};
    // Worked number: 61A8 hex is 25000; the wider tcp6 header with other column names is skipped
    // as well.
    QTest::newRow("tcp6")
        << "  sl  local_address                         remote_address                        st\n"
           "   0: 00000000000000000000000000000000:61A8 00000000000000000000000000000000:0000 0A\n"
        << QList<int>{25000};
    // A header alone gives an empty set.
    QTest::newRow("empty table, header only") << head << QList<int>{};
    QTest::newRow("nothing at all") << "" << QList<int>{};
    // An address that cannot be read yields port 0 in the set rather than dropping the line.
    QTest::newRow("word instead of an address gives 0") << head + "   0: beef 00000000:0000 0A\n"
                                                        << QList<int>{0};
    // A numbered line with no address field also yields 0.
    QTest::newRow("line without a second field gives 0") << head + "   0:\n" << QList<int>{0};
    // Found by fuzzing: more hexadecimal digits than a port has were read as a port above 65535.
    QTest::newRow("port beyond 16 bits gives 0") << head + "   0: 0100007F:1FFFFF 00000000:0000 0A\n"
                                                 << QList<int>{0};
    // "-1" is not a port either and yields 0.
    QTest::newRow("negative port gives 0") << head + "   0: 0100007F:-1 00000000:0000 0A\n" << QList<int>{0};
}

// Turning the expected list into a set means neither order nor repeats matter.
void TestVBoxOutput::procNetTcp()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, ports);
    const QSet<int> expected(ports.cbegin(), ports.cend());
    for (const QString &variant : bothLineEnds(text))
        QCOMPARE(parseProcNetTcp(variant), expected);
}

void TestVBoxOutput::forwardedHostPorts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("machines");    // in any order
    QTest::addColumn<QList<QList<int>>>("ports"); // each machine's, by the order of `machines`

    // As the real tool prints it: many lines the reader skips, a shared folder whose "Name:" line has
    // one blank, rules on two adapters, an empty host address.
    const QString work =
        "Name:                        Work VM\n"
        "Encryption:                  disabled\n"
        "Groups:                      /\n"
        "UUID:                        77777777-0000-0000-0000-000000000000\n"
        "State:                       powered off (since 2026-12-01T10:00:00.000000000)\n"
        "NIC 1:                       MAC: 080027AB12CD, Attachment: NAT, Cable connected: on, Trace: off "
        "(file: none), Type: 82540EM, Reported speed: 0 Mbps, Boot priority: 0, Promisc Policy: deny, "
        "Bandwidth group: none\n"
        "NIC 1 Settings:  MTU: 0, Socket (send: 64, receive: 64), TCP Window (send:64, receive: 64)\n"
        "NIC 1 Rule(0):   name = adb, protocol = tcp, host ip = 127.0.0.1, host port = 35000, guest ip = "
        "10.0.2.15, guest port = 5555\n"
        "NIC 1 Rule(1):   name = ssh, protocol = tcp, host ip = , host port = 2222, guest ip = , guest port "
        "= "
        "22\n"
        "NIC 2:                       disabled\n"
        "NIC 3:                       MAC: 080027AB12CE, Attachment: NAT, Cable connected: on\n"
        "NIC 3 Rule(0):   name = web, protocol = udp, host ip = 127.0.0.1, host port = 8080, guest ip = "
        "10.0.2.15, guest port = 80\n"
        "Shared folders:\n\n"
        "Name: 'event', Host path: '/tmp/event' (machine mapping), writable\n"
        "NIC 1 Rule(9):   name = late, protocol = tcp, host ip = 127.0.0.1, host port = 9999, guest ip = "
        "10.0.2.15, guest port = 1\n\n";
    // A second block after a blank line starts its own machine.
    const QString own =
        "Name:                        Orvanta_0\n"
        "NIC 1 Rule(0):   name = opengl, protocol = tcp, host ip = 127.0.0.1, host port = 20000, "
        "guest ip = 10.0.2.15, guest port = 22468\n\n";
    // Work VM gets the rules of NIC 1 and NIC 3, the udp rule 8080 included, and the rule 9999
    // after the shared folders, so the folder's "Name:" line does not start a new machine.
    QTest::newRow("two machines, the real tool's lines")
        << work + own << QStringList{"Work VM", "Orvanta_0"}
        << QList<QList<int>>{{35000, 2222, 8080, 9999}, {20000}};
    // A machine with no rules still appears, with an empty set.
    QTest::newRow("inaccessible machine, machine without rules")
        << "Name:                        <inaccessible!>\n"
           "UUID:                        99999999-0000-0000-0000-000000000000\n\n"
           "Name:                        Orvanta_3\n"
           "NIC 1:                       disabled\n\n"
        << QStringList{"<inaccessible!>", "Orvanta_3"} << QList<QList<int>>{{}, {}};
    // Labels padded less widely are read the same way.
    QTest::newRow("old tool's narrower labels")
        << "Name:            Orvanta_1\n"
           "NIC 1 Rule(0):   name = yelt, protocol = tcp, host ip = 127.0.0.1, host port = 40000, guest ip = "
           "10.0.2.15, guest port = 12121\n"
        << QStringList{"Orvanta_1"} << QList<QList<int>>{{40000}};
    // A line cut after its host port still keeps that port free: taking one port too many costs nothing.
    QTest::newRow("rule before any machine, unreadable ports, cut off")
        << "NIC 1 Rule(0):   name = a, protocol = tcp, host ip = , host port = 1000, guest ip = , guest port "
           "= 1\n"
           "Name:                        M\n"
           "NIC 1 Rule(0):   name = b, protocol = tcp, host ip = , host port = 0, guest ip = , guest port = "
           "1\n"
           "NIC 1 Rule(1):   name = c, protocol = tcp, host ip = , host port = 70000, guest ip = , guest "
           "port = 1\n"
           "NIC 1 Rule(2):   name = d, protocol = tcp, host ip = , host port = x, guest ip = , guest port = "
           "1\n"
           "NIC 1 Rule(3):   name = e, protocol = tcp, host ip = , host port = 3000, gue\n"
           "NIC 1 Rule(4):   name = f, protocol = tcp, host ip = , host port = 40"
        << QStringList{"M"} << QList<QList<int>>{{3000}};
    // Empty text gives an empty hash.
    QTest::newRow("nothing at all") << "" << QStringList{} << QList<QList<int>>{};
}

// Machines and port lists pair up by index, so each row must give both lists the same length. In
// the cut-off row the expected {3000} shows a rule before any "Name:" line is dropped, ports 0,
// 70000 and "x" are dropped, and "40", cut mid-number, is dropped too.
void TestVBoxOutput::forwardedHostPorts()
{
    QFETCH(QString, text);
    QFETCH(QStringList, machines);
    QFETCH(QList<QList<int>>, ports);
    QHash<QString, QSet<int>> expected;
    for (int i = 0; i < machines.size(); ++i)
        expected.insert(machines.at(i), QSet<int>(ports.at(i).cbegin(), ports.at(i).cend()));
    for (const QString &variant : bothLineEnds(text))
        QCOMPARE(parseForwardedHostPorts(variant), expected);
}

// `kind` chooses isCompleteVmList or isCompleteMachineInfo; texts are checked as given, without
// the line-end doubling.
void TestVBoxOutput::wholeAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("whole");
    // An empty list is whole, since no machines is a real answer; an empty machine reading is not
    // (see "info empty").
    QTest::newRow("list empty") << "list"
                                << "" << true;
    // Lines ending in "\r\n" and "\n" may mix in one whole list.
    QTest::newRow("list two") << "list"
                              << "\"Orvanta_0\" {1111}\r\n\"Work VM\" {2222}\n"
                              << true;
    // A line cut inside its identifier makes the list not whole.
    QTest::newRow("list cut in a line") << "list"
                                        << "\"Orvanta_0\" {1111}\n\"Orvanta_1\" {22" << false;
    // A list lacking its final break is not whole, though parseVmList still reads such a last
    // line.
    QTest::newRow("list without final break") << "list"
                                              << "\"Orvanta_0\" {1111}" << false;
    // A line that is no list entry makes the whole answer suspect.
    QTest::newRow("list with foreign text") << "list"
                                            << "\"Orvanta_0\" {1111}\nSegmentation fault\n"
                                            << false;
    // Quoted keys such as "IDE-0-1" count as proper lines.
    QTest::newRow("info whole") << "info"
                                << "name=\"Orvanta_1\"\n\"IDE-0-1\"=\"/v/d.vmdk\"\nmemory=1024\n"
                                << true;
    QTest::newRow("info empty") << "info"
                                << "" << false;
    // A value whose closing quote never came is not whole.
    QTest::newRow("info cut in a value") << "info"
                                         << "name=\"Orvanta_1\"\nLogFldr=\"/v/Orv" << false;
    // Even with the break after it, the missing closing quote keeps the reading from being whole.
    QTest::newRow("info cut after the quote") << "info"
                                              << "name=\"Orvanta_1\"\nLogFldr=\"/v/Orv\n"
                                              << false;
    // A line without '=' makes the reading not whole, although parseMachineInfo would store it as
    // its own key and value.
    QTest::newRow("info line without key") << "info"
                                           << "name=\"Orvanta_1\"\ngarbage\n"
                                           << false;
}

void TestVBoxOutput::wholeAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, whole);
    QCOMPARE(kind == "list" ? isCompleteVmList(text) : isCompleteMachineInfo(text), whole);
}

// The path is taken from between the quotes of the "Settings file:" line, not built from the
// machine name: "Orvanta_7." lives in "Orvanta_7_". Without that line the result is empty.
// existingSettingsFile keeps blanks inside the quoted path and gives nothing for an unrelated
// error.
void TestVBoxOutput::createdMachineFiles()
{
    QCOMPARE(createdSettingsFile("Virtual machine 'Orvanta_7.' is created and registered.\n"
                                 "UUID: 3f0c2a8e-6a51-4c5e-9d0e-1b2c3d4e5f60\n"
                                 "Settings file: '/i/vbox/Orvanta_7_/Orvanta_7_.vbox'\n"),
             QString("/i/vbox/Orvanta_7_/Orvanta_7_.vbox"));
    QCOMPARE(createdSettingsFile("Virtual machine 'x' is created and registered.\n"), QString());
    QCOMPARE(existingSettingsFile("VBoxManage: error: Machine settings file '/i/vbox/a b/a b.vbox' already "
                                  "exists\nVBoxManage: error: Details: code VBOX_E_FILE_ERROR\n"),
             QString("/i/vbox/a b/a b.vbox"));
    QCOMPARE(existingSettingsFile("VBoxManage: error: Unknown or invalid guest OS type given.\n"), QString());
}

// `complete` is what parseHardDisks reports through its flag.
void TestVBoxOutput::hardDisks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("disks"); // "<location>=<user>,<user>"
    QTest::addColumn<bool>("complete");

    // Users after "In use by VMs:" continue on indented lines; each name is the text before "
    // (UUID:", and the bracketed snapshot part after the identifier is left off.
    const QString used = "UUID:           8d5c0000-0000-4000-8000-000000000001\n"
                         "State:          created\n"
                         "Location:       /i/vbox/Gamma/a disk.vmdk\n"
                         "In use by VMs:  Other (UUID: 3f0c2a8e-0000-4000-8000-000000000002) [s (UUID: 1)]\n"
                         "                Second VM (UUID: 3f0c2a8e-0000-4000-8000-000000000004)\n";
    // A disk with no users line yields its location followed by "=" and nothing else.
    const QString unused = "UUID:           8d5c0000-0000-4000-8000-000000000005\n"
                           "Location:       /i/vbox/Alpha/b.vmdk\n"
                           "Encryption:     disabled\n";
    // Blocks end at a blank line, and disks are expected in their printed order.
    QTest::newRow("two users, one unused")
        << used + "\n" + unused + "\n"
        << QStringList{"/i/vbox/Gamma/a disk.vmdk=Other,Second VM", "/i/vbox/Alpha/b.vmdk="} << true;
    // No text means no disks, and the answer is still complete.
    QTest::newRow("no disks") << "" << QStringList{} << true;
    // "\r\n" line ends are read like "\n"; this row feeds only that variant.
    QTest::newRow("CRLF") << QString(used).replace("\n", "\r\n") + "\r\n"
                          << QStringList{"/i/vbox/Gamma/a disk.vmdk=Other,Second VM"} << true;
    // Names that hold " [" or brackets of their own are read whole; a snapshot part after the identifier
    // is left off.
    QTest::newRow("names with brackets")
        << "Location:       /i/vbox/Orvanta_1/d.vmdk\n"
           "In use by VMs:  Game [2] (UUID: 3f0c2a8e-0000-4000-8000-000000000002)\n"
           "                Orvanta_1 [copy] (UUID: 3f0c2a8e-0000-4000-8000-000000000003) [s [1] (UUID: "
           "8d5c0000-0000-4000-8000-000000000009)]\n"
           "                x (UUID: y) [z] (UUID: 3f0c2a8e-0000-4000-8000-000000000004)\n\n"
        << QStringList{"/i/vbox/Orvanta_1/d.vmdk=Game [2],Orvanta_1 [copy],x (UUID: y) [z]"} << true;
    // A block not closed by a blank line makes the answer incomplete, and it still appears as an
    // entry with an empty location and no users ("=").
    QTest::newRow("cut off in a block") << "UUID:           8d5c\nState:  created\n"
                                        << QStringList{"="} << false;
    // Worked cut: the last ten characters "00000004)\n" go, leaving the second user's line cut
    // inside its identifier, yet "Second VM" is still read and complete is false.
    QTest::newRow("cut off mid-line")
        << used.left(used.size() - 10) << QStringList{"/i/vbox/Gamma/a disk.vmdk=Other,Second VM"} << false;
}

// `whole` starts as the opposite of the expected value, so a reader that never writes the flag
// fails the check.
void TestVBoxOutput::hardDisks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, disks);
    QFETCH(bool, complete);
    bool whole = !complete;
    QStringList seen;
    for (const HardDisk &disk : parseHardDisks(text, &whole))
        seen << disk.location + '=' + disk.users.join(',');
    QCOMPARE(seen, disks);
    QCOMPARE(whole, complete);
}

// Both settings formats must give the machine's own name and identifier.
void TestVBoxOutput::settingsNames_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("uuid");
    // In XML the name and uuid attributes of the Machine element are read, and the braces around
    // "{1}" are stripped.
    QTest::newRow("XML settings")
        << QByteArray("<?xml version=\"1.0\"?>\n<VirtualBox xmlns=\"http://www.virtualbox.org/\">"
                      "<Machine uuid=\"{1}\" name=\"Job.\" OSType=\"Linux\"/></VirtualBox>\n")
        << "Job."
        << "1";
    // The machine's own identity, not the hardware identity it may have kept from the machine it was
    // imported from.
    QTest::newRow("XML settings, a kept hardware identity")
        << QByteArray(
               "<VirtualBox><Machine uuid=\"{8F0C2A8E-0000-4000-8000-00000000000A}\" name=\"Orvanta_1\">"
               "<Hardware uuid=\"{3f0c2a8e-0000-4000-8000-000000000002}\"/></Machine></VirtualBox>")
        << "Orvanta_1"
        << "8f0c2a8e-0000-4000-8000-00000000000a";
    // In JSON the identifier sits at the top level and the name inside "settings".
    QTest::newRow("JSON settings") << QByteArray(R"({"uuid": "1", "settings": {"name": "Work_"}})") << "Work_"
                                   << "1";
    // "{AB-1}" becomes "ab-1": braces stripped, letters lowered; the hardwareuuid field is not
    // taken.
    QTest::newRow("JSON settings, a kept hardware identity")
        << QByteArray(R"({"settings": {"hardwareuuid": "2", "name": "Orvanta_1"}, "uuid": "{AB-1}"})")
        << "Orvanta_1"
        << "ab-1";
    // Text cut inside the JSON gives an empty name and identifier.
    QTest::newRow("cut off") << QByteArray(R"({"uuid": "trunc)") << ""
                             << "";
    // A file with no Machine element gives empty results.
    QTest::newRow("no machine element") << QByteArray("<VirtualBox><Global/></VirtualBox>") << ""
                                        << "";
    QTest::newRow("empty") << QByteArray() << ""
                           << "";
}

// Name and identifier are checked on the same bytes, so each row covers both readers.
void TestVBoxOutput::settingsNames()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QString, uuid);
    QCOMPARE(settingsMachineName(content), name);
    QCOMPARE(settingsMachineUuid(content), uuid);
}

namespace {

// One entry of a ustar archive as the tool writes it: the header (with its checksum) and the data padded
// to whole blocks.
QByteArray tarEntry(const QByteArray &name, const QByteArray &data)
{
    // The header starts as 512 zero bytes; the name is written from offset 0, and every field left
    // untouched stays zero.
    QByteArray header(512, '\0');
    header.replace(0, name.size(), name);
    // Writes a value as zero-padded octal into the first width-1 bytes of a field, keeping the
    // last byte zero. Worked: size 700 is octal 1274, so offset 124 gets "00000001274".
    const auto octal = [&header](int offset, int width, qint64 value) {
        header.replace(offset, width - 1, QByteArray::number(value, 8).rightJustified(width - 1, '0'));
    };
    octal(100, 8, 0644);
    octal(124, 12, data.size());
    // Type flag '0' marks a regular file.
    header[156] = '0';
    header.replace(257, 6, QByteArray("ustar\0", 6));
    // The checksum field must hold eight blanks while the sum is taken, as the ustar format
    // requires.
    header.replace(148, 8, QByteArray(8, ' '));
    int sum = 0;
    // Bytes are summed as unsigned so bytes above 127 do not lower the sum.
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    // With width 7 the sum becomes six octal digits at offsets 148 to 153, and the two blanks
    // after them stay.
    octal(148, 7, sum);
    // Pads the data to whole 512-byte blocks: 700 bytes gets 324 zero bytes (1024 in all); the
    // outer % 512 keeps a 512-byte body from gaining a needless empty block.
    return header + data + QByteArray((512 - data.size() % 512) % 512, '\0');
}

} // namespace

void TestVBoxOutput::applianceArchives_data()
{
    QTest::addColumn<QByteArray>("archive");
    // An expected problem need only be contained in the returned text.
    QTest::addColumn<QString>("problem"); // empty: whole; otherwise a part of the words

    // The disk sizes match the 700 and 90 bytes that the descriptor promises.
    const QByteArray disk1(700, 'a');
    const QByteArray disk2(90, 'b');
    const QByteArray json = R"({"virtualSystems":[{"name":"Orvanta_1","disks":[)"
                            R"({"file":"b-disk001.vmdk","size":700},{"file":"b-disk002.vmdk","size":90}]}]})";
    // Two zero blocks form the archive's end block.
    const QByteArray end(1024, '\0');
    // Worked layout: descriptor header at 0 and its short text padded to 512, first disk header at
    // 1024 with data up to 2560, second disk header at 2560, its data at 3072, end block from
    // 3584, 4608 bytes in all.
    const QByteArray whole =
        tarEntry("b.ovf", json) + tarEntry("b-disk001.vmdk", disk1) + tarEntry("b-disk002.vmdk", disk2) + end;
    QTest::newRow("whole (the stand-in's descriptor)") << whole << "";
    // Here sizes come from ovf:size in References; file2 gives none, so its 90 bytes are not
    // checked against a size.
    const QByteArray ovf = R"(<?xml version="1.0"?>
<Envelope ovf:version="1.0" xmlns="http://schemas.dmtf.org/ovf/envelope/1"
          xmlns:ovf="http://schemas.dmtf.org/ovf/envelope/1">
  <References>
    <File ovf:id="file1" ovf:href="b-disk001.vmdk" ovf:size="700"/>
    <File ovf:id="file2" ovf:href="b-disk002.vmdk"/>
  </References>
  <DiskSection><Disk ovf:diskId="vmdisk1" ovf:fileRef="file1"/></DiskSection>
</Envelope>
)";
    QTest::newRow("whole (an OVF descriptor)") << tarEntry("b.ovf", ovf) + tarEntry("b-disk001.vmdk", disk1) +
                                                      tarEntry("b-disk002.vmdk", disk2) + end
                                               << "";
    // What a full volume leaves: the first 8 KB, the first 4 KB, a cut right after a disk's header.
    QTest::newRow("cut inside a disk") << whole.left(512 * 4 + 100) << "cut off inside b-disk001.vmdk";
    // lastIndexOf finds the name in the second disk's header at 2560, not in the descriptor text;
    // 2560 + 512 keeps the whole header and none of its data.
    QTest::newRow("cut after a header")
        << whole.left(whole.lastIndexOf("b-disk002.vmdk") + 512) << "cut off inside b-disk002.vmdk";
    // 2560 + 100 stops inside the second disk's header.
    QTest::newRow("cut inside a header")
        << whole.left(whole.lastIndexOf("b-disk002.vmdk") + 100) << "cut off inside the header";
    // Every entry is whole, but the 1024 end bytes are gone.
    QTest::newRow("cut before the end block") << whole.left(whole.size() - 1024) << "no end block";
    // A disk the descriptor lists but the archive lacks is named in the problem.
    QTest::newRow("a disk missing") << tarEntry("b.ovf", json) + tarEntry("b-disk001.vmdk", disk1) + end
                                    << "b-disk002.vmdk is not in the archive";
    // The header says 512 bytes, but the descriptor promised 700, and the message gives both
    // numbers.
    QTest::newRow("a disk short of its size")
        << tarEntry("b.ovf", json) + tarEntry("b-disk001.vmdk", disk1.left(512)) +
               tarEntry("b-disk002.vmdk", disk2) + end
        << "b-disk001.vmdk holds 512 of its 700 bytes";
    // The OVF size (700) is checked the same way against the 10 bytes held.
    QTest::newRow("an OVF disk short of its size")
        << tarEntry("b.ovf", ovf) + tarEntry("b-disk001.vmdk", disk1.left(10)) +
               tarEntry("b-disk002.vmdk", disk2) + end
        << "b-disk001.vmdk holds 10 of its 700 bytes";
    // The byte is changed after tarEntry computed the checksum, so the stored sum no longer
    // matches: offset 2560 + 3 lies inside the second disk's name.
    QByteArray damaged = whole;
    damaged[whole.lastIndexOf("b-disk002.vmdk") + 3] = 'X'; // in the name of the second disk's header
    QTest::newRow("a damaged header") << damaged << "is damaged";
    // An archive with disks but no descriptor entry is reported as such.
    QTest::newRow("no descriptor") << tarEntry("b-disk001.vmdk", disk1) + end << "no descriptor";
    // A descriptor that is neither the JSON form nor OVF XML cannot be read.
    QTest::newRow("a descriptor that is neither form")
        << tarEntry("b.ovf", "not a descriptor") + end << "cannot be read";
    // Empty input is reported as lacking the end block.
    QTest::newRow("empty") << QByteArray() << "no end block";
    // Twenty bytes are less than one 512-byte header.
    QTest::newRow("a text file") << QByteArray("These are my notes.\n") << "cut off inside the header";
}

// The archive is read through a QIODevice, as a file would be; on a failed match the text found is
// printed.
void TestVBoxOutput::applianceArchives()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, problem);
    QBuffer buffer(&archive);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const QString found = applianceArchiveProblem(&buffer);
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
}

// Each row checks three readers: toolErrorText, hasToolErrorLine and isAlreadyExists.
void TestVBoxOutput::errorAnswers_data()
{
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("errorLine");
    QTest::addColumn<bool>("exists");

    QTest::newRow("nothing") << ""
                             << "" << false << false;
    // Progress written to the error stream is neither error text nor an error line.
    QTest::newRow("progress of a deletion")
        << "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n"
        << "" << false << false;
    // A warning line gives no error text.
    QTest::newRow("warning only") << "OrvvmManage: warning: careful\n"
                                  << "" << false << false;
    // The error text starts at the first error line and keeps the lines after it; progress before
    // it is dropped.
    QTest::newRow("error after the progress")
        << "0%...10%...\nVBoxManage: error: Clone VM failed\nVBoxManage: error: Details: code E_FAIL\n"
        << "VBoxManage: error: Clone VM failed\nVBoxManage: error: Details: code E_FAIL\n"
        << true << false;
    // "<word>: error: " inside a line still starts the error text, taken from the tool name on,
    // but only a line that begins with it counts as an error line.
    QTest::newRow("error inside a line") << "note: OrvvmManage: error: late\n"
                                         << "OrvvmManage: error: late\n"
                                         << false << false;
    // Without a blank after "error:" the text is still returned, but it is no error line.
    QTest::newRow("no blank after the word") << "VBoxManage: error:x\n"
                                             << "VBoxManage: error:x\n"
                                             << false << false;
    // "already exists" in the text sets the exists flag.
    QTest::newRow("settings file in the way")
        << "OrvvmManage: error: Machine settings file '/i/vbox/Orvanta_3/Orvanta_3.vbox' already exists\n"
        << "OrvvmManage: error: Machine settings file '/i/vbox/Orvanta_3/Orvanta_3.vbox' already exists\n"
        << true << true;
    // The VERR_ALREADY_EXISTS code also counts, and the error text keeps the "\r\n" as given.
    QTest::newRow("code of a file in the way")
        << "VBoxManage: error: Could not create (VERR_ALREADY_EXISTS)\r\n"
        << "VBoxManage: error: Could not create (VERR_ALREADY_EXISTS)\r\n"
        << true << true;
    // The exists test looks at the words alone and needs no error line.
    QTest::newRow("exists without an error line") << "the folder already exists\n"
                                                  << "" << false << true;
}

// toolErrorText and isAlreadyExists are checked on the text as given; only hasToolErrorLine gets
// both line ends.
void TestVBoxOutput::errorAnswers()
{
    QFETCH(QString, err);
    QFETCH(QString, errorText);
    QFETCH(bool, errorLine);
    QFETCH(bool, exists);
    QCOMPARE(toolErrorText(err), errorText);
    for (const QString &variant : bothLineEnds(err))
        QCOMPARE(hasToolErrorLine(variant), errorLine);
    QCOMPARE(isAlreadyExists(err), exists);
}

// For "property" `value` is the expected text; for "disks" it is the expected count, and `found`
// is not read.
void TestVBoxOutput::shortAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("found");

    QTest::newRow("property set") << "property"
                                  << "Value: 1.2.0\n"
                                  << "1.2.0" << true;
    QTest::newRow("property not set") << "property"
                                      << "No value set!\n"
                                      << "" << false;
    // The value ends at its first colon: "a:b" gives "a".
    QTest::newRow("property with a colon") << "property"
                                           << "Value: a:b\n"
                                           << "a" << true;
    // "Value: " with nothing after it is found with an empty value, unlike "No value set!".
    QTest::newRow("property empty") << "property"
                                    << "Value: \n"
                                    << "" << true;
    // The indented lines between "Disks:" and "Virtual system" are counted: two.
    QTest::newRow("two disks") << "disks"
                               << "Disks:\n  vmdisk1\t8 GB\n  vmdisk2\t2 GB\nVirtual system 0:\n  0: name\n"
                               << "2" << true;
    // An empty line inside the disk list neither ends it nor counts: three disks.
    QTest::newRow("disks with an empty line")
        << "disks"
        << "Disks:\n  vmdisk1\n\n  vmdisk2\n  vmdisk3\nVirtual system 0:\n"
        << "3" << true;
    // Without a "Disks:" line the count is 0.
    QTest::newRow("no disks line") << "disks"
                                   << "Virtual system 0:\n  0: Suggested OS type: Linux\n"
                                   << "0" << true;
    // The tab-separated fields of one line give one disk and one file.
    QTest::newRow("disk files")
        << "disks"
        << "Disks:\n  vmdisk1\t10\t-1\thttp://x\tkeep-disk001.vmdk\t-1\t<NULL>\t\n\nVirtual system 0:\n"
        << "1" << true;
    // Indented lines of a virtual system after the disks are not counted: one disk.
    QTest::newRow("indented lines of a system")
        << "disks"
        << "Disks:\n  vmdisk1\nVirtual system 0:\n  1: name\n  2: cpus\n"
        << "1" << true;
}

// For disks the count and the number of files must agree for both line ends.
void TestVBoxOutput::shortAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, value);
    QFETCH(bool, found);
    for (const QString &variant : bothLineEnds(text)) {
        if (kind == "property") {
            // `gotFound` starts opposite to the expected value, so a reader that never sets it
            // fails.
            bool gotFound = !found;
            QCOMPARE(guestPropertyValue(variant, &gotFound), value);
            QCOMPARE(gotFound, found);
        } else {
            QCOMPARE(dryRunDiskCount(variant), value.toInt());
            QCOMPARE(dryRunDiskFiles(variant).size(), value.toInt());
            // The file name inside the appliance is the line's fifth tab-separated field.
            if (variant.contains(QLatin1String("keep-disk001.vmdk")))
                QCOMPARE(dryRunDiskFiles(variant), QStringList{QStringLiteral("keep-disk001.vmdk")});
        }
    }
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestVBoxOutput)
#include "tst_vboxoutput.moc"
