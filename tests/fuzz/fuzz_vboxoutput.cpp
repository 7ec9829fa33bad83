// libFuzzer target: one reader of the VirtualBox tool's output, chosen at build time (ORV_FUZZ_READER),
// fed the bytes as the tool driver decodes them.
#include "vboxoutput.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

// Each build compiles exactly one branch, picked by ORV_FUZZ_READER, and any other value stops the
// build at #error; most readers' results are thrown away, so only a crash or one of the explicit
// traps counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLocal8Bit(reinterpret_cast<const char *>(data), static_cast<int>(size));
#if ORV_FUZZ_READER == 1
    VBoxOutput::isCompleteVmList(text);
    for (const VBoxOutput::VmListEntry &entry : VBoxOutput::parseVmList(text))
        VBoxOutput::isOrvantaVmName(entry.name);
#elif ORV_FUZZ_READER == 2
    VBoxOutput::isCompleteMachineInfo(text);
    const VBoxOutput::MachineInfo info = VBoxOutput::parseMachineInfo(text);
    // The rules and their names are parallel lists: each forwarding rule read must come with a
    // name, so their lengths must match for any input.
    if (info.forwardRules.size() != info.forwardRuleNames.size())
        __builtin_trap();
#elif ORV_FUZZ_READER == 3
    VBoxOutput::parseHostInfo(text);
#elif ORV_FUZZ_READER == 4
    VBoxOutput::parseGuestProperties(text);
#elif ORV_FUZZ_READER == 5
    VBoxOutput::parseExtraData(text);
#elif ORV_FUZZ_READER == 6
    // A port read from the socket table must fit 0..65535; 0 passes here, unlike reader 9, where
    // only 1..65535 is accepted.
    for (int port : VBoxOutput::parseProcNetTcp(text)) {
        if (port < 0 || port > 65535)
            __builtin_trap();
    }
#elif ORV_FUZZ_READER == 7
    VBoxOutput::createdSettingsFile(text);
    VBoxOutput::existingSettingsFile(text);
#elif ORV_FUZZ_READER == 8
    bool complete = false;
    // A disk without a location traps only when the reader reports the listing complete; a listing
    // it marks incomplete may end inside a record.
    for (const VBoxOutput::HardDisk &disk : VBoxOutput::parseHardDisks(text, &complete)) {
        if (complete && disk.location.isEmpty())
            __builtin_trap();
    }
    // The settings-file readers take raw bytes, not the decoded text, so the same input is handed
    // over again undecoded.
    VBoxOutput::settingsMachineName(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    const QString uuid = VBoxOutput::settingsMachineUuid(
        QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    // Any uuid returned, empty included, must contain no brace and no upper-case letter.
    if (uuid.contains(QLatin1Char('{')) || uuid != uuid.toLower())
        __builtin_trap();
#elif ORV_FUZZ_READER == 9
    for (const QSet<int> &ports : VBoxOutput::parseForwardedHostPorts(text)) {
        for (int port : ports) {
            if (port <= 0 || port > 65535)
                __builtin_trap();
        }
    }
#elif ORV_FUZZ_READER == 10
    // An appliance archive as the export left it, and any bytes as its descriptor.
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    // The QBuffer presents the input as a read-only device, so the archive check reads it as it
    // would an opened file.
    QBuffer archive(&bytes);
    archive.open(QIODevice::ReadOnly);
    VBoxOutput::applianceArchiveProblem(&archive);
    bool readable = false;
    VBoxOutput::applianceFiles(bytes, &readable);
#elif ORV_FUZZ_READER == 11
    // The short answers: an error text, a guest property, an import's dry run.
    const QString error = VBoxOutput::toolErrorText(text);
    // Whenever an error line is detected, the extracted error text must not be empty.
    if (VBoxOutput::hasToolErrorLine(text) && error.isEmpty())
        __builtin_trap();
    VBoxOutput::isAlreadyExists(text);
    bool found = false;
    VBoxOutput::guestPropertyValue(text, &found);
    // A dry run's disk count must equal the number of disk files the other reader lists from the
    // same text.
    if (VBoxOutput::dryRunDiskCount(text) != VBoxOutput::dryRunDiskFiles(text).size())
        __builtin_trap();
#else
#error "ORV_FUZZ_READER names no reader"
#endif
    return 0;
}
