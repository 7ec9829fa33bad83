/*
 * Reads the VirtualBox tool's text output, machine settings files and appliance archives into Qt
 * containers, without running anything. Most readers cut the text with splitLines and match each
 * line with a function-static regular expression, so an unexpected line is skipped instead of
 * spoiling the whole read. The isComplete checks and the complete/readable out-parameters let
 * callers tell cut-off output apart from a truly empty result. applianceArchiveProblem walks a tar
 * archive block by block, hands the descriptor it finds to applianceFiles, then checks every named
 * file against the entry sizes it collected.
 */
#include "vboxoutput.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <limits>

namespace VBoxOutput {

QStringList splitLines(const QString &text)
{
    // Static so it is compiled once; the optional \r makes "a\r\nb\n" split into "a", "b", ""
    // exactly as "a\nb\n" does.
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    return text.split(lineBreak);
}

QList<VmListEntry> parseVmList(const QString &text)
{
    // Unanchored and greedy: the name runs to the last `" {` that still leaves a closing brace, so
    // `"My "VM"" {id}` gives the name `My "VM"`.
    static const QRegularExpression entry(QStringLiteral("\"(.*)\" \\{(.*)\\}"));
    QList<VmListEntry> entries;
    for (const QString &line : splitLines(text)) {
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch())
            entries.append({match.captured(1), match.captured(2)});
    }
    return entries;
}

bool isCompleteVmList(const QString &text)
{
    // An empty listing is complete (no machines), while non-empty text must end in a line break,
    // which is what exposes a listing cut mid-line.
    if (text.isEmpty())
        return true;
    if (!text.endsWith(QLatin1Char('\n')))
        return false;
    // Unlike parseVmList's pattern, this one is anchored at both ends, so any extra text on a line
    // makes the listing count as incomplete.
    static const QRegularExpression entry(QStringLiteral("^\"(.*)\" \\{(.*)\\}$"));
    for (const QString &line : splitLines(text)) {
        if (!line.isEmpty() && !entry.match(line).hasMatch())
            return false;
    }
    return true;
}

QString createdSettingsFile(const QString &text)
{
    // Multiline so ^ and $ bind to each line; the optional \r before $ allows "\r\n" output, since
    // $ matches only before "\n".
    static const QRegularExpression line(QStringLiteral("^Settings file: '(.+)'\r?$"),
                                         QRegularExpression::MultilineOption);
    // captured(1) of a failed match is an empty QString, which serves as the "absent" result.
    return line.match(text).captured(1);
}

QString existingSettingsFile(const QString &text)
{
    static const QRegularExpression line(QStringLiteral("Machine settings file '(.+)' already exists"));
    return line.match(text).captured(1);
}

QString guestPropertyValue(const QString &text, bool *found)
{
    // The only test is for a colon, so "Value: " with nothing after it counts as found and gives
    // an empty value.
    if (found)
        *found = text.contains(QLatin1Char(':'));
    return text.section(QLatin1Char(':'), 1, 1).trimmed();
}

QString toolErrorText(const QString &err)
{
    // DotMatchesEverything lets the capture run across line breaks to the end; the program part
    // excludes blanks and colons, so in "x: y: error: z" the text starts at "y".
    static const QRegularExpression error(QStringLiteral("([^\\s:]+: error:.*)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = error.match(err);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool hasToolErrorLine(const QString &err)
{
    // Anchored per line, unlike toolErrorText, so "error:" in the middle of a progress line does
    // not count; the blank after "error:" is required.
    static const QRegularExpression line(QStringLiteral("^[^\\s:]+: error: "),
                                         QRegularExpression::MultilineOption);
    return line.match(err).hasMatch();
}

bool isAlreadyExists(const QString &text)
{
    return text.contains(QLatin1String("already exists")) ||
           text.contains(QLatin1String("VERR_ALREADY_EXISTS"));
}

int dryRunDiskCount(const QString &text)
{
    int count = 0;
    bool inDisks = false;
    for (const QString &line : splitLines(text)) {
        // Empty lines are skipped before the section checks, so a blank line between disk lines
        // does not end the list.
        if (line.isEmpty())
            continue;
        // Only an exact "Disks:" line opens the section. Indented lines before it are not counted,
        // and the first unindented line after it ends the scan: "Disks:", "  a", "  b", "Other"
        // gives 2.
        if (line == QLatin1String("Disks:"))
            inDisks = true;
        else if (inDisks && line.startsWith(QLatin1Char(' ')))
            ++count;
        else if (inDisks)
            break;
    }
    return count;
}

QStringList dryRunDiskFiles(const QString &text)
{
    QStringList files;
    bool inDisks = false;
    for (const QString &line : splitLines(text)) {
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("Disks:")) {
            inDisks = true;
        } else if (inDisks && line.startsWith(QLatin1Char(' '))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            // An empty name keeps the list one-to-one with the lines dryRunDiskCount counts.
            files << (fields.size() > 4 ? fields.at(4) : QString());
        } else if (inDisks) {
            break;
        }
    }
    return files;
}

bool isOrvantaVmName(const QString &name)
{
    // \b on both sides means the number must stand as its own word: "x_" before the prefix fails
    // because "_" is a word character, a letter right after the digits fails, and "<prefix>_3
    // copy" matches.
    static const QRegularExpression pattern(QStringLiteral("\\bOrvanta_(\\d+)\\b"));
    return pattern.match(name).hasMatch();
}

QString unquoteMachineReadable(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Only text wrapped in quotes at both ends is unescaped; size >= 2 keeps a lone `"` out of
    // this branch.
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('"')) && trimmed.endsWith(QLatin1Char('"'))) {
        const QString inner = trimmed.mid(1, trimmed.size() - 2);
        QString result;
        result.reserve(inner.size());
        for (int i = 0; i < inner.size(); ++i) {
            const QChar c = inner.at(i);
            // A backslash escapes only a quote or another backslash: `\"` gives `"` and `\\` gives
            // `\`, while `\n` keeps both characters. An unescaped inner quote is dropped.
            if (c == QLatin1Char('\\') && i + 1 < inner.size() &&
                (inner.at(i + 1) == QLatin1Char('"') || inner.at(i + 1) == QLatin1Char('\\'))) {
                result += inner.at(++i);
            } else if (c != QLatin1Char('"')) {
                result += c;
            }
        }
        return result;
    }
    // Unwrapped text: every quote is dropped and no escape is undone.
    QString result = trimmed;
    result.remove(QLatin1Char('"'));
    return result;
}

namespace {

// Position of the "=" between key and value. A key in double quotes (the tool quotes keys that hold a
// "=" themselves) ends at its closing quote; otherwise the first "=" separates.
int keySeparator(const QString &line)
{
    int i = 0;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    // For `"a=b"="1"`, the loop steps over escaped characters, finds the closing quote at index 4
    // and returns 5, the "=" after it (blanks may stand between).
    if (i < line.size() && line.at(i) == QLatin1Char('"')) {
        for (++i; i < line.size(); ++i) {
            if (line.at(i) == QLatin1Char('\\')) {
                ++i;
            } else if (line.at(i) == QLatin1Char('"')) {
                int j = i + 1;
                while (j < line.size() && line.at(j).isSpace())
                    ++j;
                if (j < line.size() && line.at(j) == QLatin1Char('='))
                    return j;
                // A closing quote not followed by "=" falls back to the first "=" in the line, as
                // for an unquoted key.
                break;
            }
        }
    }
    return line.indexOf(QLatin1Char('='));
}

} // namespace

bool isCompleteMachineInfo(const QString &text)
{
    // Empty text fails here, so a listing that produced nothing is not taken as whole.
    if (text.isEmpty() || !text.endsWith(QLatin1Char('\n')))
        return false;
    for (const QString &line : splitLines(text)) {
        if (line.isEmpty())
            continue;
        const int p = keySeparator(line);
        // p <= 0 rejects both a line without "=" and one opening with "=" (an empty key).
        if (p <= 0)
            return false;
        const QString value = line.mid(p + 1).trimmed();
        // A lone `"` (size 1) counts as unclosed, since it cannot both open and close the value.
        if (value.startsWith(QLatin1Char('"')) && (value.size() < 2 || !value.endsWith(QLatin1Char('"'))))
            return false;
    }
    return true;
}

MachineInfo parseMachineInfo(const QString &text)
{
    MachineInfo info;
    for (const QString &line : splitLines(text)) {
        if (line.isEmpty())
            continue;
        const int p = keySeparator(line);
        QString key;
        QString value;
        if (p < 0) {
            // A line with no "=" becomes both key and value, so it is kept rather than lost.
            key = value = unquoteMachineReadable(line);
        } else {
            key = unquoteMachineReadable(line.left(p));
            value = unquoteMachineReadable(line.mid(p + 1));
        }
        // Any key containing "Forwarding", such as "Forwarding(0)", goes to the rule lists; the
        // rule's name is the value before its first comma, so "ssh,tcp,,2222,,22" gives "ssh".
        if (key.contains(QLatin1String("Forwarding"))) {
            info.forwardRules.append(value);
            info.forwardRuleNames.append(value.section(QLatin1Char(','), 0, 0).trimmed());
        } else {
            // A repeated key keeps its last value, since QHash::insert replaces.
            info.values.insert(key, value);
        }
    }
    return info;
}

QHash<QString, QString> parseHostInfo(const QString &text)
{
    QHash<QString, QString> info;
    const QStringList parts = splitLines(text);
    // i + 1 < size leaves out the last part, the text after the final line break, so an
    // unterminated last line is never read.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString &line = parts.at(i);
        if (line.isEmpty())
            continue;
        // Splitting at every colon keeps only pieces 0 and 1: "Processor name: x:y" gives the
        // value "x".
        const QStringList pieces = line.split(QLatin1Char(':'));
        if (pieces.size() < 2)
            continue;
        const QString key = pieces.at(0).trimmed();
        QString value = pieces.at(1).trimmed();
        if (key == QLatin1String("Memory size"))
            value = value.section(QLatin1Char(' '), 0, 0);
        info.insert(key, value);
    }
    return info;
}

namespace {

// The text of one "label: text" field: everything after the first colon, trimmed.
QString fieldText(const QString &piece)
{
    const int colon = piece.indexOf(QLatin1Char(':'));
    return (colon < 0 ? piece : piece.mid(colon + 1)).trimmed();
}

// Reads "label: key, label: value, ..." lines; a line without a second field is skipped.
QHash<QString, QString> parseFieldLines(const QString &text, bool alignedFormToo)
{
    // "<name> = '<value>'" with an optional " @ <time> [flags]" tail, as guestproperty prints by default.
    static const QRegularExpression aligned(QStringLiteral("^(\\S.*?) += '(.*)'(?: +@ .*)?$"));
    QHash<QString, QString> table;
    for (const QString &line : splitLines(text)) {
        if (line.isEmpty())
            continue;
        // Lines opening with "Name:" always take the field form, so a field-form value holding " =
        // '" is not misread as the aligned form.
        if (alignedFormToo && !line.startsWith(QLatin1String("Name:"))) {
            const QRegularExpressionMatch match = aligned.match(line);
            if (match.hasMatch()) {
                // The greedy value capture ends at the last quote that the optional " @ ..." tail
                // can follow, so "k = 'it's' @ 1 RDONLY" gives key "k" and value "it's".
                table.insert(match.captured(1).trimmed(), match.captured(2));
                continue;
            }
        }
        // Only the first two comma pieces count, so a value holding a comma is cut there: "Key: a,
        // Value: b,c" gives "b".
        const QStringList pieces = line.split(QLatin1Char(','));
        if (pieces.size() < 2)
            continue;
        table.insert(fieldText(pieces.at(0)), fieldText(pieces.at(1)));
    }
    return table;
}

} // namespace

QHash<QString, QString> parseGuestProperties(const QString &text)
{
    return parseFieldLines(text, true);
}

QHash<QString, QString> parseExtraData(const QString &text)
{
    // Extra data has no aligned form, so only the field form is tried.
    return parseFieldLines(text, false);
}

QHash<QString, QSet<int>> parseForwardedHostPorts(const QString &text)
{
    // The machine's own "Name:" label is padded to its value's column, so at least two blanks follow it.
    static const QRegularExpression machine(QStringLiteral("^Name:  +(.*)$"));
    // Rule names hold no comma (the tool takes the rule's fields apart at commas).
    static const QRegularExpression rule(
        QStringLiteral("^NIC \\d+ Rule\\(\\d+\\): +name = [^,]*, protocol = [^,]*, host ip = [^,]*, "
                       "host port = (\\d{1,5}),"));
    QHash<QString, QSet<int>> ports;
    QString current;
    bool inMachine = false;
    for (const QString &line : splitLines(text)) {
        // The machine line is tested first on every line, so a new "Name:" switches the current
        // machine even inside another machine's block.
        const QRegularExpressionMatch name = machine.match(line);
        if (name.hasMatch()) {
            current = name.captured(1).trimmed();
            inMachine = true;
            // operator[] creates an empty set, so a machine without rules still appears in the
            // result.
            ports[current];
            continue;
        }
        if (!inMachine)
            continue;
        const QRegularExpressionMatch match = rule.match(line);
        if (!match.hasMatch())
            continue;
        const int port = match.captured(1).toInt();
        // \d{1,5} admits up to 99999, so the range check keeps only 1 to 65535; port 0 is dropped.
        if (port > 0 && port <= 0xFFFF)
            ports[current].insert(port);
    }
    return ports;
}

QSet<int> parseProcNetTcp(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QSet<int> ports;
    const QStringList lines = splitLines(text);
    // Starting at 1 skips the column heads; the empty part after the final break is skipped below.
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(blanks);
        // value(1) gives an empty string for a one-field line; colon is then -1 and the port 0.
        const QString local = fields.value(1);
        const int colon = local.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        // The port is the hexadecimal text after the last colon of the local address:
        // "0100007F:1F90" gives 8080.
        const int port = colon < 0 ? 0 : local.mid(colon + 1).toInt(&ok, 16);
        // A port is 16 bits: anything else is no readable port.
        ports.insert(ok && port >= 0 && port <= 0xffff ? port : 0);
    }
    return ports;
}

QList<HardDisk> parseHardDisks(const QString &text, bool *complete)
{
    QList<HardDisk> disks;
    // Whole unless the text is cut mid-line; finish can still clear it later.
    bool whole = text.isEmpty() || text.endsWith(QLatin1Char('\n'));
    HardDisk current;
    bool inBlock = false;
    bool inUsers = false;
    // Closes the current block. Between consecutive blank lines it does nothing, so several blank
    // lines add no empty disks.
    const auto finish = [&] {
        if (!inBlock)
            return;
        // A block without a Location is still added, but it marks the output as incomplete.
        if (current.location.isEmpty())
            whole = false;
        disks << current;
        current = HardDisk();
        inBlock = false;
        inUsers = false;
    };
    // "name (UUID: ...)" with any " [snapshot (UUID: ...)]" part after it. The name is everything before
    // the first identifier that only snapshot parts follow, so a name holding " [" or brackets of its own
    // ("Game [2]", "Orvanta_1 [copy]") is read whole.
    const auto userName = [](const QString &entry) {
        static const QRegularExpression user(
            QStringLiteral("^(.*?) \\(UUID: [0-9A-Fa-f{}-]+\\)(?: \\[.*\\])?$"));
        const QRegularExpressionMatch match = user.match(entry);
        if (match.hasMatch())
            return match.captured(1).trimmed();
        // A line cut off inside its identifier: the name is what comes before it.
        const int uuid = entry.lastIndexOf(QLatin1String(" (UUID: "));
        return (uuid < 0 ? entry : entry.left(uuid)).trimmed();
    };
    for (const QString &line : splitLines(text)) {
        // Whitespace-only lines also end a block.
        if (line.trimmed().isEmpty()) {
            finish();
            continue;
        }
        inBlock = true;
        // Indented lines right after "In use by VMs" are further users; any other line ends that
        // list.
        if (line.startsWith(QLatin1Char(' ')) && inUsers) {
            current.users << userName(line.trimmed());
            continue;
        }
        inUsers = false;
        // Splitting at the first colon keeps a Location such as "C:\vm\a.vdi" whole.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = line.left(colon);
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("Location")) {
            current.location = value;
        } else if (key == QLatin1String("In use by VMs")) {
            current.users << userName(value);
            inUsers = true;
        }
    }
    // The last block is closed here, since the text need not end with a blank line.
    finish();
    if (complete)
        *complete = whole;
    return disks;
}

QString settingsMachineName(const QByteArray &content)
{
    // The scan stops at the first Machine element, so one without a name attribute returns empty
    // at once. JSON is tried only when the XML reading ends or fails before any Machine element.
    QXmlStreamReader xml(content);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Machine"))
            return xml.attributes().value(QLatin1String("name")).toString();
    }
    const QJsonDocument json = QJsonDocument::fromJson(content);
    if (json.isObject()) {
        const QJsonObject object = json.object();
        const QString name = object.value(QLatin1String("name")).toString();
        // A top-level name wins; otherwise the name comes from the "settings" object, and it is
        // empty when either is missing.
        return name.isEmpty() ? object.value(QLatin1String("settings"))
                                    .toObject()
                                    .value(QLatin1String("name"))
                                    .toString()
                              : name;
    }
    return QString();
}

QString settingsMachineUuid(const QByteArray &content)
{
    QString uuid;
    QXmlStreamReader xml(content);
    // Unlike settingsMachineName, a Machine element with an empty uuid does not stop the scan; a
    // later Machine element may still supply one, and JSON is tried after that.
    while (uuid.isEmpty() && !xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Machine"))
            uuid = xml.attributes().value(QLatin1String("uuid")).toString();
    }
    if (uuid.isEmpty()) {
        const QJsonDocument json = QJsonDocument::fromJson(content);
        if (json.isObject())
            uuid = json.object().value(QLatin1String("uuid")).toString();
    }
    // "{8F3A-01}" gives "8f3a-01".
    uuid.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    return uuid.trimmed().toLower();
}

namespace {

constexpr int kTarBlock = 512;
// A descriptor larger than this is no descriptor the tool writes.
constexpr qint64 kMaxDescriptorBytes = 16 * 1024 * 1024;

// A number field of a tar header: octal digits (with blanks or NULs around them), or the base-256 form
// (first byte 0x80) that archives use for sizes beyond the octal field's reach.
qint64 tarNumber(const QByteArray &field, bool *ok)
{
    *ok = false;
    if (field.isEmpty())
        return 0;
    // Base-256: the remaining bytes are big-endian. The check before each shift returns 0 with ok
    // false instead of overflowing.
    if (static_cast<unsigned char>(field.at(0)) == 0x80) {
        qint64 value = 0;
        for (int i = 1; i < field.size(); ++i) {
            if (value > (std::numeric_limits<qint64>::max() >> 8))
                return 0;
            value = (value << 8) | static_cast<unsigned char>(field.at(i));
        }
        *ok = true;
        return value;
    }
    // Octal form: the field is cut at its first NUL and its blanks trimmed, so "0000644\0" reads
    // as 420.
    const QByteArray digits =
        QByteArray(field.constData(), int(qstrnlen(field.constData(), uint(field.size())))).trimmed();
    if (digits.isEmpty())
        return 0;
    for (const char c : digits) {
        // Any non-octal character fails the whole field, leaving ok false.
        if (c < '0' || c > '7')
            return 0;
    }
    return digits.toLongLong(ok, 8);
}

// A NUL-terminated text field of a tar header.
QString tarText(const QByteArray &header, int offset, int width)
{
    const char *start = header.constData() + offset;
    // qstrnlen stops at the first NUL or at width, so a full-width field with no terminator is
    // read whole.
    return QString::fromUtf8(start, int(qstrnlen(start, uint(width))));
}

} // namespace

QList<ApplianceFile> applianceFiles(const QByteArray &descriptor, bool *readable)
{
    QList<ApplianceFile> files;
    *readable = false;
    QXmlStreamReader xml(descriptor);
    bool envelope = false;
    // A depth counter rather than a flag, so nested References elements close the section only at
    // the matching end tag.
    int referencesDepth = 0;
    while (!xml.atEnd() && !xml.hasError()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("Envelope"))
                envelope = true;
            if (xml.name() == QLatin1String("References")) {
                ++referencesDepth;
            } else if (referencesDepth > 0 && xml.name() == QLatin1String("File")) {
                ApplianceFile file;
                for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                    if (attribute.name() == QLatin1String("href")) {
                        file.name = attribute.value().toString();
                    } else if (attribute.name() == QLatin1String("size")) {
                        bool ok = false;
                        const qint64 size = attribute.value().toLongLong(&ok);
                        // A missing, non-numeric or negative size stays -1, which
                        // applianceArchiveProblem treats as "not given" and does not compare.
                        file.size = ok && size >= 0 ? size : -1;
                    }
                }
                files << file;
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("References") &&
                   referencesDepth > 0) {
            --referencesDepth;
        }
    }
    // The XML result counts only when an Envelope element was seen and the whole document read
    // without error; otherwise the collected files are dropped and JSON is tried.
    if (envelope && !xml.hasError()) {
        *readable = true;
        return files;
    }
    files.clear();
    const QJsonDocument json = QJsonDocument::fromJson(descriptor);
    const QJsonValue systems =
        json.isObject() ? json.object().value(QLatin1String("virtualSystems")) : QJsonValue();
    if (!systems.isArray())
        return files;
    for (const QJsonValue &system : systems.toArray()) {
        for (const QJsonValue &disk : system.toObject().value(QLatin1String("disks")).toArray()) {
            const QJsonObject object = disk.toObject();
            ApplianceFile file;
            file.name = object.value(QLatin1String("file")).toString();
            const QJsonValue size = object.value(QLatin1String("size"));
            // Sizes that are not numbers or lie outside 0 to 9e15 stay -1; the bound keeps the
            // value below 2^53, where a double holds whole numbers exactly, so the cast is exact.
            if (size.isDouble() && size.toDouble() >= 0 && size.toDouble() < 9e15)
                file.size = static_cast<qint64>(size.toDouble());
            files << file;
        }
    }
    *readable = true;
    return files;
}

QString applianceArchiveProblem(QIODevice *archive)
{
    // size and seek need random access, hence the sequential check.
    if (!archive || !archive->isOpen() || archive->isSequential())
        return QStringLiteral("the archive cannot be read");
    const qint64 total = archive->size();
    QHash<QString, qint64> sizes;
    QString descriptorName;
    QByteArray descriptor;
    QString longName;
    bool ended = false;
    while (true) {
        const qint64 at = archive->pos();
        const QByteArray header = archive->read(kTarBlock);
        if (header.isEmpty())
            break;
        if (header.size() < kTarBlock)
            return QStringLiteral("the archive is cut off inside the header at byte %1").arg(at);
        if (header.count('\0') == kTarBlock) {
            ended = true;
            break;
        }
        // The checksum counts the header's bytes with its own field read as blanks.
        qint64 sum = 0;
        for (int i = 0; i < kTarBlock; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header.at(i));
        bool ok = false;
        const qint64 stored = tarNumber(header.mid(148, 8), &ok);
        if (!ok || stored != sum)
            return QStringLiteral("the header at byte %1 is damaged").arg(at);
        const qint64 size = tarNumber(header.mid(124, 12), &ok);
        if (!ok || size < 0)
            return QStringLiteral("the header at byte %1 has no readable size").arg(at);
        QString name = tarText(header, 0, 100);
        // Only ustar headers carry a prefix field, which is joined in front of the name with a
        // slash.
        const QString prefix = header.mid(257, 5) == "ustar" ? tarText(header, 345, 155) : QString();
        if (!prefix.isEmpty())
            name = prefix + QLatin1Char('/') + name;
        // A preceding "L" entry's long name replaces this entry's own name, for this entry only.
        if (!longName.isEmpty()) {
            name = longName;
            longName.clear();
        }
        const qint64 dataStart = archive->pos();
        // Comparing with total - dataStart avoids adding size to the position: total 2048, data at
        // 1024 and size 1500 reports 1024 of 1500 bytes.
        if (size > total - dataStart) {
            return QStringLiteral("the archive is cut off inside %1: %2 of its %3 bytes are there")
                .arg(name)
                .arg(qMax<qint64>(0, total - dataStart))
                .arg(size);
        }
        const char type = header.at(156);
        if (type == 'L') {
            // The long name of the next entry.
            longName = QString::fromUtf8(archive->read(qMin<qint64>(size, 65536)).constData());
        } else if (type == '0' || type == '\0' || type == '7') {
            // Only the first .ovf entry is the descriptor. The seek below is absolute, so reading
            // its data here does not disturb the walk.
            if (descriptorName.isEmpty() && name.endsWith(QLatin1String(".ovf"), Qt::CaseInsensitive)) {
                if (size > kMaxDescriptorBytes)
                    return QStringLiteral("the descriptor %1 is too large").arg(name);
                descriptorName = name;
                descriptor = archive->read(size);
            }
            // A later entry with the same name replaces the earlier size.
            sizes.insert(name, size);
        }
        // Data is padded to whole blocks: size 1000 takes 1024 bytes, 1024 stays 1024, and 0 stays
        // 0.
        const qint64 padded = size + (kTarBlock - size % kTarBlock) % kTarBlock;
        if (!archive->seek(dataStart + padded))
            break;
    }
    if (!ended)
        return QStringLiteral("the archive has no end block: it was cut off");
    if (descriptorName.isEmpty())
        return QStringLiteral("the archive holds no descriptor (.ovf)");
    bool readable = false;
    const QList<ApplianceFile> files = applianceFiles(descriptor, &readable);
    if (!readable)
        return QStringLiteral("the descriptor %1 cannot be read").arg(descriptorName);
    // Files are checked in descriptor order, and the first problem found is the one reported.
    for (const ApplianceFile &file : files) {
        if (file.name.isEmpty())
            return QStringLiteral("the descriptor %1 names a file without a name").arg(descriptorName);
        const auto found = sizes.constFind(file.name);
        if (found == sizes.constEnd())
            return QStringLiteral("%1 is not in the archive").arg(file.name);
        // A size of -1 (not given in the descriptor) is not compared.
        if (file.size >= 0 && found.value() != file.size)
            return QStringLiteral("%1 holds %2 of its %3 bytes")
                .arg(file.name)
                .arg(found.value())
                .arg(file.size);
    }
    return QString();
}

} // namespace VBoxOutput
