#include "testrow.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QTest>
#include <QThread>

namespace {

// The marks of the streams kept now, with the lock that guards the list. A test may run programs from
// threads of its own: each thread notes only the marks it made, whose streams it alone touches. Never
// freed: a stream kept by an object that outlives main's end still finds them.
QMutex &marksLock()
{
    static auto *lock = new QMutex;
    return *lock;
}

QList<TestRowMark *> &marks()
{
    static auto *all = new QList<TestRowMark *>;
    return *all;
}

// The row this thread last noted.
thread_local QByteArray currentRow;

} // namespace

TestRowMark::TestRowMark(std::function<qint64()> size)
    : m_size(std::move(size)), m_thread(QThread::currentThread())
{
    m_seen = m_rowStart = m_size();
    QMutexLocker lock(&marksLock());
    marks().append(this);
}

TestRowMark::~TestRowMark()
{
    QMutexLocker lock(&marksLock());
    marks().removeOne(this);
}

void TestRowMark::seen(bool newRow)
{
    if (newRow)
        m_rowStart = m_seen;
    m_seen = m_size();
}

void TestRowMark::note()
{
    const char *function = QTest::currentTestFunction();
    const char *tag = QTest::currentDataTag();
    const QByteArray row = QByteArray(function ? function : "") + '\0' + QByteArray(tag ? tag : "");
    const bool newRow = row != currentRow;
    currentRow = row;
    QMutexLocker lock(&marksLock());
    for (TestRowMark *mark : marks())
        if (mark->m_thread == QThread::currentThread())
            mark->seen(newRow);
}

QString lastPart(const QString &text, int chars)
{
    if (text.isEmpty())
        return QStringLiteral("(nothing)\n");
    QString part = text.size() <= chars
                       ? text
                       : QStringLiteral("(%1 characters before these left out)\n").arg(text.size() - chars) +
                             text.right(chars);
    if (!part.endsWith(QLatin1Char('\n')))
        part += QLatin1Char('\n');
    return part;
}
