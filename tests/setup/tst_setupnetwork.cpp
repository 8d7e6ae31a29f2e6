// The shop network plan as the set-up dialog reads it from the station's files.
#include "setup/connectdialog.h"

#include "common/installsettings.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Marks a path that must be a directory instead of a file (opens but cannot be read as one).
const QByteArray asDirectory = QByteArrayLiteral("<directory>");

// A null content leaves the file out.
bool place(const QString &path, const QByteArray &content)
{
    // QByteArray tells null from empty: the "no files" row passes a default-constructed array and
    // creates nothing, while QByteArray("") goes on to write a file of zero bytes.
    if (content.isNull())
        return true;
    if (content == asDirectory)
        return QDir().mkpath(path);
    QFile f(path);
    // An empty content passes too, as 0 bytes written equals size 0. The file closes when f goes
    // out of scope, so its bytes are flushed before the dialog looks for them.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Gives the same 64 KiB in every run, so a failure can be repeated. The unsigned arithmetic wraps
// at 2^32: the first step turns 12345 into 3554416254.
QByteArray binaryGarbage()
{
    QByteArray bytes(64 * 1024, '\0');
    quint32 x = 12345;
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after a few steps.
        // The first byte is 3554416254 >> 24 = 211.
        c = char(x >> 24);
    }
    return bytes;
}

} // namespace

class TestSetupNetwork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test drops the pattern after each test function, so it is set again before each row. A
    // wrong or missing file must therefore give the fallback without any warning, and so must
    // matching with an invalid regular expression, which Qt warns about.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void masterAddress_data();
    void masterAddress();
};

void TestSetupNetwork::masterAddress_data()
{
    QTest::addColumn<QByteArray>("network");
    QTest::addColumn<QByteArray>("hosts");
    QTest::addColumn<QString>("master");

    const QByteArray none;
    const QString fallback = QStringLiteral("192.168.160.128");
    // The gateway is in 10.1.2.x as well, so the rows that expect the fallback with this file also
    // show that GATEWAY is not used.
    const QByteArray till3 = "NETWORKING=yes\nHOSTNAME=till3\nGATEWAY=10.1.2.1\n";
    // The built-in name of the master in the standard plan, used without a HOSTNAME line.
    const QByteArray masterLine =
        "10.5.5.5 " + InstallSettings::instance().masterHostName().toLatin1() + " m\n";

    QTest::newRow("no files") << none << none << fallback;
    QTest::newRow("empty files") << QByteArray("") << QByteArray("") << fallback;
    QTest::newRow("name with alias")
        << till3 << QByteArray("127.0.0.1 localhost\n10.1.2.7 till3 t3\n")
        << QStringLiteral("10.1.2.128");
    // A blank has to follow the name on its line. A line break or the end of the file does not
    // count, but a single trailing blank does, as two rows further down.
    QTest::newRow("name ends the line") << till3 << QByteArray("10.1.2.7 till3\n") << fallback;
    QTest::newRow("name ends the file") << till3 << QByteArray("10.1.2.7 till3") << fallback;
    QTest::newRow("trailing blank after name")
        << till3 << QByteArray("10.1.2.7\ttill3 \n") << QStringLiteral("10.1.2.128");
    QTest::newRow("last matching host line wins")
        << till3 << QByteArray("10.1.2.7 till3 a\n10.9.8.7 till3 b\n172.16.0.3 other x\n")
        << QStringLiteral("10.9.8.128");
    QTest::newRow("last HOSTNAME line wins")
        << QByteArray("HOSTNAME=till1\nHOSTNAME=till3\n")
        << QByteArray("10.1.1.1 till1 a\n10.3.3.3 till3 a\n") << QStringLiteral("10.3.3.128");
    QTest::newRow("HOSTNAME with trailing blanks and CRLF")
        << QByteArray("HOSTNAME=till3  \r\n") << QByteArray("10.1.2.7 till3 a\n")
        << QStringLiteral("10.1.2.128");
    QTest::newRow("HOSTNAME with two words keeps the default name")
        << QByteArray("HOSTNAME=till3 x\n") << QByteArray("10.1.2.7 till3 a\n") + masterLine
        << QStringLiteral("10.5.5.128");
    QTest::newRow("empty HOSTNAME keeps the default name")
        << QByteArray("HOSTNAME=\n") << masterLine << QStringLiteral("10.5.5.128");
    QTest::newRow("lower-case key is no HOSTNAME line")
        << QByteArray("hostname=till3\n") << QByteArray("10.1.2.7 till3 a\n") << fallback;
    QTest::newRow("default name without a network file")
        << none << masterLine << QStringLiteral("10.5.5.128");
    QTest::newRow("quotes stay part of the name")
        << QByteArray("HOSTNAME=\"till3\"\n") << QByteArray("10.1.2.7 till3 a\n") << fallback;
    QTest::newRow("quoted name in the host table")
        << QByteArray("HOSTNAME=\"till3\"\n") << QByteArray("10.1.2.7 \"till3\" a\n")
        << QStringLiteral("10.1.2.128");
    QTest::newRow("longer name does not match")
        << till3 << QByteArray("10.1.2.7 till33 a\n") << fallback;
    QTest::newRow("name only as alias does not match")
        << till3 << QByteArray("10.1.2.7 other till3 x\n") << fallback;
    QTest::newRow("indented or commented line does not match")
        << till3 << QByteArray(" 10.1.2.7 till3 a\n# 10.1.2.8 till3 a\n") << fallback;
    QTest::newRow("dot in the name matches any character")
        << QByteArray("HOSTNAME=till.3\n") << QByteArray("10.7.7.7 tillX3 a\n")
        << QStringLiteral("10.7.7.128");
    QTest::newRow("octets are not range-checked")
        << till3 << QByteArray("999.1.2.7 till3 a\n") << QStringLiteral("999.1.2.128");
    // The default name has a line here too. A bad name must not lead back to it, or the result
    // would be 10.5.5.128.
    QTest::newRow("name making an invalid pattern matches nothing")
        << QByteArray("HOSTNAME=till(\n") << QByteArray("10.1.2.7 till( a\n") + masterLine
        << fallback;
    QTest::newRow("binary garbage") << binaryGarbage() << binaryGarbage() << fallback;
    QTest::newRow("megabyte HOSTNAME")
        << (QByteArray("HOSTNAME=") + QByteArray(1 << 20, 'a') + "\n") << masterLine << fallback;
    // The long lines fail in different ways: digits without dots, an address with a megabyte of
    // blanks before a wrong name, and plain text. The scan has to get past them to the last line.
    QTest::newRow("megabyte host lines")
        << till3
        << (QByteArray(1 << 20, '1') + "\n10.1.2.7" + QByteArray(1 << 20, ' ') + "x\n" +
            QByteArray(1 << 20, 'z') + "\n10.1.2.7 till3 a\n")
        << QStringLiteral("10.1.2.128");
    // The name acts as a pattern. Forty a's without a b can be split in 2^39 ways, so a
    // backtracking matcher may take very long to fail, here on 200 lines.
    QTest::newRow("name with nested repetition")
        << QByteArray("HOSTNAME=(a+)+b\n")
        << (QByteArray("1.2.3.4 ") + QByteArray(40, 'a') + " c\n").repeated(200) << fallback;
    QTest::newRow("directories instead of files") << asDirectory << asDirectory << fallback;
    QTest::newRow("network file unreadable, host table read")
        << asDirectory << masterLine << QStringLiteral("10.5.5.128");
}

void TestSetupNetwork::masterAddress()
{
    QFETCH(QByteArray, network);
    QFETCH(QByteArray, hosts);
    QFETCH(QString, master);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // Restores the working directory even when a check returns early. Declared after dir, it runs
    // first, so the process has left the temporary directory before that is removed.
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    // The path is relative, so this has to follow setCurrent(). place() makes no parent
    // directories for a file.
    QVERIFY(QDir().mkpath(QStringLiteral("system_etc/sysconfig")));
    QVERIFY(place(QStringLiteral("system_etc/sysconfig/network"), network));
    QVERIFY(place(QStringLiteral("system_etc/hosts"), hosts));

    ConnectDialog dialog;
    dialog.setConfigMode(3);
    // Read without running an event loop, so the address must be in the field by the time
    // setConfigMode() returns.
    QCOMPARE(dialog.editHostname->text(), master);
}

QTEST_MAIN(TestSetupNetwork)
#include "tst_setupnetwork.moc"
