#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Where the test's current row (its function and data tag) begins in what the harness keeps of its
// programs: a program's output, an install tree's debug log. A failure message then shows what those
// programs said during the row, and not the hours before it.
//
// Each of the harness's waits and program starts calls note(). The first call of a new row marks, in
// every stream that is kept, the row's start: where that stream stood at the last call of the row
// before (what came between that call and this one may belong to either row; it is shown).
class TestRowMark
{
public:
    // `size` gives the stream's length now, in its own unit; called at every note().
    explicit TestRowMark(std::function<qint64()> size);
    ~TestRowMark();
    TestRowMark(const TestRowMark &) = delete;
    TestRowMark &operator=(const TestRowMark &) = delete;

    // Where the current row's part of the stream starts.
    qint64 rowStart() const { return m_rowStart; }

    // Notices the row QtTest runs now; the harness calls it at each of its waits and starts.
    static void note();

private:
    void seen(bool newRow);

    std::function<qint64()> m_size;
    void *m_thread; // the QThread that made the mark
    qint64 m_seen = 0;
    qint64 m_rowStart = 0;
};

// The last `chars` characters of `text`, with a note of how much went before them, ending with a line
// end; "(nothing)" for an empty text.
QString lastPart(const QString &text, int chars);
