/*
 * Turns the raw bytes of one instance's journal file into a JournalEntry that holds either the
 * usable fields or a problem in translated words, never both. The checks run in order (blank, not
 * a JSON object, another instance's, unknown action or no step), and the first that fails gives
 * the reason.
 */
#include "journalentry.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>

namespace OrvMulti {

namespace {
QString words(const char *text)
{
    // Looked up under the InstanceActions context, so these reasons share that class's
    // translations.
    return QCoreApplication::translate("OrvMulti::InstanceActions", text);
}
} // namespace

JournalEntry parseJournalEntry(const QByteArray &bytes, const QString &vm)
{
    JournalEntry entry;
    // Whitespace-only bytes count as empty, so a blank file gets its own reason rather than a
    // parse error.
    if (bytes.trimmed().isEmpty()) {
        entry.problem = words("its record of an earlier action is empty");
        return entry;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON that is an array or a plain value parses without error, so its reason becomes
    // "not a record".
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        entry.problem =
            words("its record of an earlier action cannot be read (%1)")
                .arg(error.error != QJsonParseError::NoError ? error.errorString() : words("not a record"));
        return entry;
    }
    const QJsonObject fields = document.object();
    const QString action = fields.value(QStringLiteral("action")).toString();
    if (fields.value(QStringLiteral("vm")).toString() != vm) {
        entry.problem = words("its record of an earlier action names another instance");
    } else if ((action != QLatin1String("restore") && action != QLatin1String("clone") &&
                action != QLatin1String("delete") && action != QLatin1String("rename")) ||
               fields.value(QStringLiteral("step")).toString().isEmpty()) {
        entry.problem = words("its record of an earlier action names no action the manager knows");
    } else {
        // Fields are stored only when every check passed.
        entry.fields = fields;
    }
    return entry;
}

} // namespace OrvMulti
