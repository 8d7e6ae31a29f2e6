/*
 * Checks how serverHostFromFile() picks a host name from a device: the last line that is not empty
 * replaces the host passed in, and without such a line that host comes back. The table rows travel
 * through a real temporary file, while two further tests cover a device that fails to open and one
 * the caller has already opened.
 */
#include "updater/core/serveraddress.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestServerAddress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lastNonEmptyLineWins_data();
    void lastNonEmptyLineWins();
    void deviceThatDoesNotOpenKeepsCurrent();
    void openDeviceIsReadFromItsPosition();
};

void TestServerAddress::lastNonEmptyLineWins_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("host");

    const QString current = QStringLiteral("update.default.lan");
    QTest::newRow("empty file keeps current") << QByteArray("") << current;
    QTest::newRow("only line breaks keep current") << QByteArray("\n\r\n\n") << current;
    QTest::newRow("one line") << QByteArray("10.8.0.1\n") << QStringLiteral("10.8.0.1");
    QTest::newRow("no final line break") << QByteArray("10.8.0.1") << QStringLiteral("10.8.0.1");
    QTest::newRow("empty line between two names")
        << QByteArray("first.lan\n\nsecond.lan\n") << QStringLiteral("second.lan");
    QTest::newRow("trailing empty lines")
        << QByteArray("first.lan\nsecond.lan\n\n\n") << QStringLiteral("second.lan");
    QTest::newRow("blanks are not trimmed")
        << QByteArray(" first.lan \n") << QStringLiteral(" first.lan ");
    // Three blanks are content, not an empty line, so they win over first.lan.
    QTest::newRow("a line of blanks replaces the host")
        << QByteArray("first.lan\n   \n") << QStringLiteral("   ");
    QTest::newRow("CRLF line breaks")
        << QByteArray("first.lan\r\nsecond.lan\r\n\r\n") << QStringLiteral("second.lan");
    // A carriage return is dropped as part of a line break, as in the CRLF row; in the middle of a
    // line it belongs to the name.
    QTest::newRow("carriage return inside a line stays")
        << QByteArray("a\rb\n") << QStringLiteral("a\rb");
    QTest::newRow("UTF-8") << QByteArray("h\xc3\xb6st\n") << QStringLiteral("h\u00f6st");
    // The length 4 counts a, NUL, b and the line break. Without it the array would end at the NUL.
    QTest::newRow("NUL byte kept")
        << QByteArray("a\0b\n", 4) << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
}

void TestServerAddress::lastNonEmptyLineWins()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, host);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("intranet_server_addr")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Closing flushes the content and hands over a closed device, which the function has to open
    // and, as checked below, close again.
    file.close();

    QCOMPARE(serverHostFromFile(file, QStringLiteral("update.default.lan")), host);
    QVERIFY(!file.isOpen());
}

void TestServerAddress::deviceThatDoesNotOpenKeepsCurrent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile missing(dir.filePath(QStringLiteral("missing")));
    QCOMPARE(serverHostFromFile(missing, QStringLiteral("h.lan")), QStringLiteral("h.lan"));

    // A directory exists but cannot be opened as a file, so the open fails for another reason than
    // a missing path.
    QFile directory(dir.path());
    QCOMPARE(serverHostFromFile(directory, QStringLiteral("h.lan")), QStringLiteral("h.lan"));
}

void TestServerAddress::openDeviceIsReadFromItsPosition()
{
    QByteArray data("skipped.lan\nread.lan\n");
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // Moves the position past skipped.lan, which leaves read.lan as the one line still to read.
    buffer.readLine();
    QCOMPARE(serverHostFromFile(buffer, QString()), QStringLiteral("read.lan"));
    QVERIFY(buffer.isOpen()); // the caller's device stays open
}

QTEST_GUILESS_MAIN(TestServerAddress)
#include "tst_serveraddress.moc"
