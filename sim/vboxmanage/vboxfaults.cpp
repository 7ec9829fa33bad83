/*
 * Decides, for each tool call, which rule of faults.json applies and what the call should do.
 * lookup tests the rules in order with wildcardMatch, against the arguments joined by blanks and
 * against the program name. It skips rules whose "times" are spent, raises the chosen rule's count
 * in faults.used.json while faults.lock is held, and turns that rule's keys into a FaultAction. A
 * missing file, content that is not a JSON array, or no matching rule all give a default
 * FaultAction with matched false, cutOutputBytes -1 and exitCode 1.
 */
#include "vboxfaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

// Matching is case-sensitive and must cover the whole text. For "a*c" against "abbc": the a
// matches; the star records p=1 and mark=1; c fails on the first b, so t restarts at 2; c fails on
// the second b, so t restarts at 3; c matches c, and the pattern ends exactly, so the result is
// true.
bool VBoxFaults::wildcardMatch(const QString &pattern, const QString &text)
{
    // Iterative "*" / "?" matching with backtracking to the last star.
    int p = 0, t = 0, star = -1, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern.at(p) == QLatin1Char('?') || pattern.at(p) == text.at(t))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            star = p++;
            mark = t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest, so "ab*" matches "ab".
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

FaultAction VBoxFaults::lookup(const QString &stateDir, const QString &program, const QStringList &args)
{
    FaultAction action;
    const QDir dir(stateDir);
    QFile file(dir.absoluteFilePath("faults.json"));
    if (!file.open(QIODevice::ReadOnly))
        return action;
    const QJsonArray rules = QJsonDocument::fromJson(file.readAll()).array();
    if (rules.isEmpty())
        return action;

    // Waits up to ten seconds for faults.lock, which is held until return while the counts are
    // read and rewritten. A lock file older than ten seconds counts as stale.
    QLockFile lock(dir.absoluteFilePath("faults.lock"));
    lock.setStaleLockTime(10000);
    lock.tryLock(10000);
    const QString usedPath = dir.absoluteFilePath("faults.used.json");
    QJsonObject used;
    {
        QFile usedFile(usedPath);
        if (usedFile.open(QIODevice::ReadOnly))
            used = QJsonDocument::fromJson(usedFile.readAll()).object();
    }
    const QString commandLine = args.join(QLatin1Char(' '));
    for (int i = 0; i < rules.size(); ++i) {
        const QJsonObject rule = rules.at(i).toObject();
        // A rule without "match" uses "*", which matches any command line, including an empty one.
        if (!wildcardMatch(rule.value("match").toString(QStringLiteral("*")), commandLine))
            continue;
        if (rule.contains("prog") && !wildcardMatch(rule.value("prog").toString(), program))
            continue;
        // Counts are keyed by the rule's position in the array, so reordering the rules moves
        // their counts to other rules.
        const QString key = QString::number(i);
        const int count = used.value(key).toInt();
        // A rule with "times": 0 never fires. A rule without "times" is still counted, but is
        // never spent.
        if (rule.contains("times") && count >= rule.value("times").toInt())
            continue;
        used.insert(key, count + 1);
        // The updated counts replace faults.used.json as a whole through QSaveFile, before the
        // action is built.
        QSaveFile usedFile(usedPath);
        if (usedFile.open(QIODevice::WriteOnly)) {
            usedFile.write(QJsonDocument(used).toJson(QJsonDocument::Compact));
            usedFile.commit();
        }

        action.matched = true;
        action.hang = rule.value("hang").toBool();
        action.hangAfter = rule.value("hangAfter").toBool();
        // "sleep" is in seconds and may be fractional: 0.25 gives 250 ms.
        action.sleepMs = static_cast<int>(rule.value("sleep").toDouble() * 1000);
        action.waitFor = rule.value("waitFor").toString();
        action.pass = rule.value("pass").toBool();
        if (rule.contains("cutOutput")) {
            // A negative "cutOutput" is clamped to 0. Cutting needs the command to have run and
            // written its file, so the rule also passes.
            action.cutOutputBytes = qMax<qint64>(0, static_cast<qint64>(rule.value("cutOutput").toDouble()));
            action.pass = true;
        }
        // A rule with only timing keys ("sleep", "waitFor", "hang", "hangAfter") neither responds
        // nor passes, so the command runs as usual after the delay.
        action.respond =
            !action.pass && (rule.contains("stdout") || rule.contains("stderr") || rule.contains("exit"));
        auto text = [&](const char *name) {
            QString value = rule.value(QLatin1String(name)).toString();
            value.replace(QStringLiteral("{prog}"), program);
            return value.toUtf8();
        };
        action.standardOutput = text("stdout");
        action.standardError = text("stderr");
        // Without "exit", the code is 1 when the rule gives "stderr" and 0 otherwise; for example,
        // {"stderr": "x"} exits 1.
        action.exitCode = rule.value("exit").toInt(rule.contains("stderr") ? 1 : 0);
        // Only the first live matching rule is used and counted.
        break;
    }
    return action;
}
