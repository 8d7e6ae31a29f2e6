#include "startup/hostid.h"

#include "common/fixedpaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray idFileContent()
{
    QFile f(FixedPaths::hostIdFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Environment changes undone when the case ends.
class EnvGuard
{
public:
    explicit EnvGuard(const char *name) : m_name(name), m_set(qEnvironmentVariableIsSet(name))
    {
        m_value = qgetenv(name);
    }
    ~EnvGuard()
    {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_set;
    QByteArray m_value;
};

} // namespace

class TestHostId : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void forced_data();
    void forced();
    void detected_data();
    void detected();
    void pathPrefix_data();
    void pathPrefix();
};

void TestHostId::forced_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("id");
    QTest::newRow("number") << QByteArray("7") << 7;
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("word") << QByteArray("cassa") << 0;
    QTest::newRow("reserved forced host") << QByteArray("255") << 255;
}

void TestHostId::forced()
{
    QFETCH(QByteArray, value);
    QFETCH(int, id);
    EnvGuard forcedGuard("TORVEX_FORCED_HOST_ID");
    EnvGuard pathGuard("PATH");
    qputenv("TORVEX_FORCED_HOST_ID", value);
    const QByteArray path = "/bin:/usr/bin";
    qputenv("PATH", path);
    QCOMPARE(readHostId(), id);
    QCOMPARE(idFileContent(), value + '\n');
    QCOMPARE(qgetenv("PATH"), path); // no command ran, PATH untouched
}

void TestHostId::detected_data()
{
    QTest::addColumn<QByteArray>("listing");  // what the fake ifconfig prints
    QTest::addColumn<QByteArray>("pathTail"); // PATH after the fake's directory
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("prefixed");

    const QByteArray classic =
        "eth0      Link encap:Ethernet  HWaddr 00:11:22:33:44:55\n"
        "          inet addr:192.168.160.131  Bcast:192.168.160.255  Mask:255.255.255.0\n"
        "lo        Link encap:Local Loopback\n"
        "          inet addr:127.0.0.1  Mask:255.0.0.0\n";
    const QByteArray modern =
        "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
        "        inet 10.0.0.5  netmask 255.255.255.0  broadcast 10.0.0.255\n"
        "        inet6 fe80::211:22ff:fe33:4455  prefixlen 64  scopeid 0x20<link>\n";
    QTest::newRow("classic listing") << classic << QByteArray(":/bin:/usr/bin") << 131 << true;
    QTest::newRow("newer listing gives no number")
        << modern << QByteArray(":/bin:/usr/bin") << 0 << true;
    QTest::newRow("no interfaces") << QByteArray() << QByteArray(":/bin:/usr/bin") << 0 << true;
}

void TestHostId::detected()
{
    QFETCH(QByteArray, listing);
    QFETCH(QByteArray, pathTail);
    QFETCH(int, id);
    QFETCH(bool, prefixed);
    EnvGuard forcedGuard("TORVEX_FORCED_HOST_ID");
    EnvGuard pathGuard("PATH");
    qunsetenv("TORVEX_FORCED_HOST_ID");

    QTemporaryDir dir;
    QFile fake(dir.filePath(QStringLiteral("ifconfig")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\ncat <<'EOF'\n" + listing + "EOF\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QByteArray path = dir.path().toLocal8Bit() + pathTail;
    qputenv("PATH", path);
    QCOMPARE(readHostId(), id);
    QCOMPARE(qgetenv("PATH"), prefixed ? "/usr/local/sbin:" + path : path);
}

void TestHostId::pathPrefix_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("already first")
        << QByteArray("/usr/local/sbin:/bin") << QByteArray("/usr/local/sbin:/bin");
    QTest::newRow("without its colon")
        << QByteArray("/usr/local/sbin") << QByteArray("/usr/local/sbin:/usr/local/sbin");
    QTest::newRow("elsewhere in the list")
        << QByteArray("/bin:/usr/local/sbin") << QByteArray("/usr/local/sbin:/bin:/usr/local/sbin");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
}

void TestHostId::pathPrefix()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    EnvGuard forcedGuard("TORVEX_FORCED_HOST_ID");
    EnvGuard pathGuard("PATH");
    qunsetenv("TORVEX_FORCED_HOST_ID");
    qputenv("PATH", before);
    readHostId();
    QCOMPARE(qgetenv("PATH"), after);
}

QTEST_GUILESS_MAIN(TestHostId)
#include "tst_hostid.moc"
