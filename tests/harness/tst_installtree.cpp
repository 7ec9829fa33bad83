// The install tree as the black-box tests use it: a fixture copies the tree's environment into its own
// process (TMPDIR, XDG_RUNTIME_DIR, HOME, PATH) to run product code in-process; once the tree is gone, the
// process must see its own values again, or the next row's tree and temporary files land in a removed
// folder (with TMPDIR, at the root of the file system).
#include "installtree.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

class TestInstallTree : public QObject
{
    Q_OBJECT
private slots:
    void variablesCopiedFromTheTreeGoBack_data();
    void variablesCopiedFromTheTreeGoBack();
};

void TestInstallTree::variablesCopiedFromTheTreeGoBack_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("setBefore");
    for (const char *name : {"TMPDIR", "XDG_RUNTIME_DIR", "HOME", "PATH"}) {
        QTest::newRow(QByteArray(name).append(", unset before").constData()) << QByteArray(name) << false;
        QTest::newRow(QByteArray(name).append(", set before").constData()) << QByteArray(name) << true;
    }
}

void TestInstallTree::variablesCopiedFromTheTreeGoBack()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, setBefore);
    const bool wasSet = qEnvironmentVariableIsSet(name.constData());
    const QByteArray was = qgetenv(name.constData());
    QTemporaryDir own;
    QVERIFY(own.isValid());
    const QString ownTemp = QFileInfo(own.path()).canonicalFilePath();
    if (setBefore)
        qputenv(name.constData(),
                QFile::encodeName(name == "PATH" ? QString::fromLocal8Bit(was) + QLatin1Char(':') + ownTemp
                                                 : ownTemp));
    else
        qunsetenv(name.constData());
    const bool setNow = qEnvironmentVariableIsSet(name.constData());
    const QByteArray before = qgetenv(name.constData());
    const QString tempBefore = QDir::tempPath();

    QString firstRoot;
    {
        InstallTree tree;
        QVERIFY(tree.isValid());
        firstRoot = tree.root();
        QVERIFY(QDir(tree.environment().value(QString::fromLatin1(name))).exists() || name == "PATH");
        qputenv(name.constData(), tree.environment().value(QString::fromLatin1(name)).toLocal8Bit());
    }
    QVERIFY(!QFileInfo::exists(firstRoot));
    const bool setAfter = qEnvironmentVariableIsSet(name.constData());
    const QByteArray after = qgetenv(name.constData());
    const QString tempAfter = QDir::tempPath();
    // The next tree is made where the first one was, not in a removed folder.
    QString nextRoot;
    {
        InstallTree next;
        nextRoot = next.root();
    }
    if (wasSet)
        qputenv(name.constData(), was);
    else
        qunsetenv(name.constData());

    QCOMPARE(setAfter, setNow);
    QCOMPARE(after, before);
    QCOMPARE(tempAfter, tempBefore);
    QCOMPARE(QFileInfo(nextRoot).absolutePath(), QFileInfo(firstRoot).absolutePath());
}

QTEST_GUILESS_MAIN(TestInstallTree)
#include "tst_installtree.moc"
