// The installed version from "last_update.info": its last line, stripped, when that is a
// version; anything else is no version.

#include "updater/core/installedversion.h"
#include "updater/core/versions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The reader is tried on files written into a temporary directory, the shape check on plain
// strings. An expected QString() stands for no version; QCOMPARE takes a null and an empty string
// as equal, so a row doesn't tell the two apart.
class TestInstalledVersion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lastLine_data();
    void lastLine();
    void longFile_data();
    void longFile();
    void missingFile();
    void versionShape_data();
    void versionShape();

private:
    // Shared by the file tests and deleted with the test object. Rows of one test write the same
    // file name, so the file is opened with Truncate to drop the content of the row before.
    QTemporaryDir m_dir;
};

void TestInstalledVersion::lastLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("version");
    const QString v = QStringLiteral("3.12-5");
    QTest::newRow("last of two lines") << QByteArray("3.10-0\n3.12-5\n") << v;
    QTest::newRow("between blanks") << QByteArray("3.10-0\n  3.12-5 \t\n") << v;
    QTest::newRow("no final line break") << QByteArray("3.10-0\n3.12-5") << v;
    QTest::newRow("CRLF") << QByteArray("3.10-0\r\n3.12-5\r\n") << v;
    // One final line break ends the last line, a second one makes an empty last line; the version
    // above it isn't used instead.
    QTest::newRow("empty last line") << QByteArray("3.12-5\n\n") << QString();
    QTest::newRow("blank last line") << QByteArray("3.12-5\n   \n") << QString();
    QTest::newRow("empty file") << QByteArray() << QString();
    // The whole line has to be a version: one at its start, as here, or at its end, as in the next
    // row, isn't picked out.
    QTest::newRow("a suffix after the version") << QByteArray("3.12-5+b1&x=1\n") << QString();
    QTest::newRow("words") << QByteArray("versione 3.12-5\n") << QString();
    QTest::newRow("no revision") << QByteArray("3.12\n") << QString();
    QTest::newRow("markup") << QByteArray("<b>3.12-5</b>\n") << QString();
}

void TestInstalledVersion::lastLine()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, version);
    const QString path = m_dir.filePath(QStringLiteral("last_update.info"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    QCOMPARE(readInstalledVersion(path), version);
}

void TestInstalledVersion::longFile_data()
{
    QTest::addColumn<qint64>("before"); // bytes of one line without a break before the end
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QString>("version");
    const qint64 huge = 150 * 1000 * 1000;
    QTest::newRow("a long line, then the version")
        << qint64(100 * 1024) << QByteArray("\n3.12-5\n") << QStringLiteral("3.12-5");
    QTest::newRow("150 MB, then the version")
        << huge << QByteArray("\n3.12-5\n") << QStringLiteral("3.12-5");
    // Without a line break the 150,000,000 zero bytes belong to the last line, so the version at
    // its end must not count.
    QTest::newRow("one line of 150 MB ending in a version")
        << huge << QByteArray("3.12-5\n") << QString();
    // The last line has 6 + 71,680 + 2 bytes. Its end alone shows blanks and an x, its start alone
    // a version; neither makes the line one.
    QTest::newRow("a version after a last line longer than what is read")
        << qint64(0) << QByteArray("3.12-5") + QByteArray(70 * 1024, ' ') + "x\n"
        << QString();
}

void TestInstalledVersion::longFile()
{
    QFETCH(qint64, before);
    QFETCH(QByteArray, end);
    QFETCH(QString, version);
    const QString path = m_dir.filePath(QStringLiteral("long.info"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A sparse run of zero bytes: no line break in it, and no disk space taken.
    QVERIFY(f.resize(before));
    // The write position is still at the start after resize(), and writing there would put the
    // text before the zero bytes.
    QVERIFY(f.seek(before));
    f.write(end);
    f.close();
    QCOMPARE(readInstalledVersion(path), version);
}

void TestInstalledVersion::missingFile()
{
    QCOMPARE(readInstalledVersion(m_dir.filePath(QStringLiteral("none.info"))), QString());
}

void TestInstalledVersion::versionShape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isVersion");
    QTest::newRow("3.12-5") << QStringLiteral("3.12-5") << true;
    QTest::newRow("0.0-0") << QStringLiteral("0.0-0") << true;
    QTest::newRow("leading zeros") << QStringLiteral("03.012-005") << true;
    QTest::newRow("empty") << QString() << false;
    // Blanks aren't forgiven here, though the file reader accepts them around its last line.
    QTest::newRow("blank around") << QStringLiteral(" 3.12-5") << false;
    QTest::newRow("epoch") << QStringLiteral("1:3.12-5") << false;
    QTest::newRow("letters") << QStringLiteral("3.12-5a") << false;
    QTest::newRow("three parts before the dash") << QStringLiteral("3.12.1-5") << false;
    // A regular expression ending in $ would accept this, since $ also matches before a final line
    // break.
    QTest::newRow("line break") << QStringLiteral("3.12-5\n") << false;
    // QChar::isDigit() is true for these, so the check has to ask for the ASCII digits 0 to 9.
    QTest::newRow("other digits") << QString::fromUtf8("٣.١٢-٥") << false;
}

void TestInstalledVersion::versionShape()
{
    QFETCH(QString, text);
    QFETCH(bool, isVersion);
    QCOMPARE(isVersionText(text), isVersion);
}

QTEST_GUILESS_MAIN(TestInstalledVersion)
#include "tst_installedversion.moc"
