/*
 * Checks how readHostId() finds the machine's number, what it leaves in the id file and how it
 * changes PATH. The number comes from TORVEX_FORCED_HOST_ID if that is set, otherwise from an
 * interface listing whose output goes through the id file. Most detection cases put a script named
 * ifconfig at the front of PATH, while one uses the real tool and compares with the kernel's
 * tables. The environment and the id file are shared by the whole process, so tests set the
 * variables they depend on under an EnvGuard and check the file right after the call.
 */
#include "startup/hostid.h"

#include "common/fixedpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fake ifconfig that prints the classic listing, in a directory of its own.
const QByteArray classicListing =
    "eth0      Link encap:Ethernet  HWaddr 00:11:22:33:44:55\n"
    "          inet addr:192.168.160.131  Bcast:192.168.160.255  Mask:255.255.255.0\n"
    "lo        Link encap:Local Loopback\n"
    "          inet addr:127.0.0.1  Mask:255.0.0.0\n";

// The listing must be empty or end with a line break, because the closing EOF has to stand on a
// line of its own. The quotes around the first EOF keep the shell from expanding anything in the
// listing. The script calls cat, so PATH needs a system directory after the fake's own.
bool writeFakeIfconfig(const QTemporaryDir &dir, const QByteArray &listing)
{
    QFile fake(dir.filePath(QStringLiteral("ifconfig")));
    if (!fake.open(QIODevice::WriteOnly))
        return false;
    fake.write("#!/bin/sh\ncat <<'EOF'\n" + listing + "EOF\n");
    // Closing writes out the buffered text, and Linux refuses to run a file that is still open for
    // writing.
    fake.close();
    return fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Interface names in the order the interface listing shows them: digits compare as numbers.
bool listedBefore(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // Digit runs are compared only where both names have one: eth2 comes before eth10 because
        // 2 < 10, though '2' sorts after '1' as a character.
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Linux interface names have at most 15 characters, so a run of digits fits into 64
            // bits.
            const qint64 na = a.mid(i, ei - i).toLongLong();
            const qint64 nb = b.mid(j, ej - j).toLongLong();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    // One name has run out: the one with less left comes first, so "eth" precedes "eth0". Names
    // that differ only in leading zeros, such as eth01 and eth1, count as equal.
    return a.size() - i < b.size() - j;
}

// What the pipeline must give on this machine, worked out from the kernel's own tables rather
// than from the listing tool: the listing shows the interfaces that are up, by name, and under
// each its IPv6 addresses in the order of /proc/net/if_inet6; its first line with "inet" and a
// colon is the first such address line ("inet6 ADDR  prefixlen ..."), whose text between the
// first two colons is cut at a blank and then at the fourth dot-separated part. Empty when
// no such line exists.
QString expectedPipelineLine(bool *found)
{
    *found = false;
    QStringList up;
    const QDir net(QStringLiteral("/sys/class/net"));
    for (const QString &name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        QFile flags(net.filePath(name + QStringLiteral("/flags")));
        // The file holds a hexadecimal number such as 0x1003, whose lowest bit says that the
        // interface is up. Base 16 accepts the 0x in front.
        if (flags.open(QIODevice::ReadOnly) && (flags.readAll().trimmed().toUInt(nullptr, 16) & 1))
            up << name;
    }
    std::sort(up.begin(), up.end(), listedBefore);

    QFile table(QStringLiteral("/proc/net/if_inet6"));
    QList<QPair<QString, QString>> addresses; // interface, address text
    // Without IPv6 in the kernel the table is absent; the list then stays empty and found stays
    // false.
    if (table.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : table.readAll().split('\n')) {
            // A line has six fields, the address first and the interface name last. The name is
            // padded with blanks, which simplified() reduces to one so that the split gives no
            // empty fields. The empty piece after the last line break fails the size check.
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 6 || f.at(0).size() != 32)
                continue;
            // 32 hexadecimal digits make the 16 bytes that inet_ntop() reads for an IPv6 address.
            const QByteArray raw = QByteArray::fromHex(f.at(0));
            char text[INET6_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET6, raw.constData(), text, sizeof text))
                addresses.append({QString::fromLatin1(f.at(5)), QString::fromLatin1(text)});
        }
    }
    // The outer loop follows the listing's order of interfaces and the inner one the table's order
    // of addresses, so the first match is the first address line the tool prints.
    for (const QString &name : std::as_const(up)) {
        for (const auto &[iface, address] : std::as_const(addresses)) {
            if (iface != name)
                continue;
            *found = true;
            // Field 1 is the text between the first two colons: "db8" for 2001:db8::1, but empty
            // for fe80::211:22ff:fe33:4455. An empty result with found set is therefore a valid
            // expectation, unlike the empty result when no line exists.
            const QString field =
                address.section(QLatin1Char(':'), 1, 1).section(QLatin1Char(' '), 0, 0);
            return field.contains(QLatin1Char('.')) ? field.section(QLatin1Char('.'), 3, 3) : field;
        }
    }
    return {};
}

// The marker tells a missing file from an empty one, which the "no interfaces" row expects.
QByteArray idFileContent()
{
    QFile f(FixedPaths::hostIdFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Environment changes undone when the case ends.
class EnvGuard
{
public:
    // Keeps the pointer, not a copy, so the name must outlive the guard; the tests pass string
    // literals.
    explicit EnvGuard(const char *name) : m_name(name), m_set(qEnvironmentVariableIsSet(name))
    {
        m_value = qgetenv(name);
    }
    ~EnvGuard()
    {
        // qgetenv() returns an empty value both for an unset and for an empty variable, so the
        // flag decides whether to restore or to remove it. As a destructor this also runs when a
        // failed check leaves the test early.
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
    void plantedAtIdFile_data();
    void plantedAtIdFile();
    void machinesOwnInterfaces();
    void idFileCannotBeWritten_data();
    void idFileCannotBeWritten();
};

void TestHostId::forced_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("id");
    QTest::newRow("number") << QByteArray("7") << 7;
    // Set but empty still counts as forced: the id is 0 and no detection takes place.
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
    // This PATH lacks /usr/local/sbin, so a detection run would show itself by adding it.
    const QByteArray path = "/bin:/usr/bin";
    qputenv("PATH", path);
    QCOMPARE(readHostId(), id);
    // The file gets the variable's text as it stands, not the number read from it: for "cassa" the
    // id is 0 but the file says "cassa".
    QCOMPARE(idFileContent(), value + '\n');
    QCOMPARE(qgetenv("PATH"), path); // no command ran, PATH untouched
}

void TestHostId::detected_data()
{
    QTest::addColumn<QByteArray>("listing");  // what the fake ifconfig prints
    QTest::addColumn<QByteArray>("pathTail"); // PATH after the fake's directory
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("prefixed");
    QTest::addColumn<QByteArray>("fileContent"); // the pipeline's output, as it came

    const QByteArray classic = classicListing;
    const QByteArray modern =
        "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
        "        inet 10.0.0.5  netmask 255.255.255.0  broadcast 10.0.0.255\n"
        "        inet6 fe80::211:22ff:fe33:4455  prefixlen 64  scopeid 0x20<link>\n";
    QTest::newRow("classic listing")
        << classic << QByteArray(":/bin:/usr/bin") << 131 << true << QByteArray("131\n");
    // The inet line has no colon here, so the inet6 line is the first match. Between its first two
    // colons there is nothing, which gives an empty line in the file and the id 0.
    QTest::newRow("newer listing gives no number")
        << modern << QByteArray(":/bin:/usr/bin") << 0 << true << QByteArray("\n");
    // With no matching line the pipeline prints nothing, not even a line break, so the file exists
    // but is empty.
    QTest::newRow("no interfaces")
        << QByteArray() << QByteArray(":/bin:/usr/bin") << 0 << true << QByteArray();
}

void TestHostId::detected()
{
    QFETCH(QByteArray, listing);
    QFETCH(QByteArray, pathTail);
    QFETCH(int, id);
    QFETCH(bool, prefixed);
    QFETCH(QByteArray, fileContent);
    EnvGuard forcedGuard("TORVEX_FORCED_HOST_ID");
    EnvGuard pathGuard("PATH");
    qunsetenv("TORVEX_FORCED_HOST_ID");

    QTemporaryDir dir;
    QVERIFY(writeFakeIfconfig(dir, listing));

    const QByteArray path = dir.path().toLocal8Bit() + pathTail;
    qputenv("PATH", path);
    QCOMPARE(readHostId(), id);
    // The addition to PATH stays in the process environment after the call.
    QCOMPARE(qgetenv("PATH"), prefixed ? "/usr/local/sbin:" + path : path);
    QCOMPARE(idFileContent(), fileContent);
}

// The addition is left out only when PATH is empty or already begins with "/usr/local/sbin:",
// colon included. The directory alone, or further back in the list, does not count and is put in
// front once more.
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
    // The returned id is ignored: no fake ifconfig is set up here, so it depends on the machine.
    readHostId();
    QCOMPARE(qgetenv("PATH"), after);
}

void TestHostId::plantedAtIdFile_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("forced");
    for (const char *what : {"symlink", "hard link", "file of another user", "fifo"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, forced id").arg(QLatin1String(what))))
            << QString::fromLatin1(what) << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, detected id").arg(QLatin1String(what))))
            << QString::fromLatin1(what) << false;
    }
}

// Whatever a local user left at the id file's name, the program writes a new file of its own
// there and nothing through it.
void TestHostId::plantedAtIdFile()
{
    QFETCH(QString, planted);
    QFETCH(bool, forced);
    if (planted == QLatin1String("file of another user") && ::geteuid() != 0)
        QSKIP("a file of another user can only be planted as root");
    EnvGuard forcedGuard("TORVEX_FORCED_HOST_ID");
    EnvGuard pathGuard("PATH");

    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim"));
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    const QString idFile = FixedPaths::hostIdFile();
    // The name must be free first: making a link or a fifo fails if something already exists
    // there.
    QFile::remove(idFile);
    const QByteArray name = QFile::encodeName(idFile);
    if (planted == QLatin1String("symlink")) {
        QVERIFY(QFile::link(victim, idFile));
    } else if (planted == QLatin1String("hard link")) {
        // A hard link cannot cross file systems, so the test's temporary directory and the id file
        // must be on the same one.
        QCOMPARE(::link(QFile::encodeName(victim).constData(), name.constData()), 0);
    } else if (planted == QLatin1String("fifo")) {
        // Opening a fifo for writing normally waits for a reader, so a program that merely opened
        // the name could hang here.
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    } else {
        QFile f(idFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("99\n");
        f.close();
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    }

    if (forced) {
        qputenv("TORVEX_FORCED_HOST_ID", "7");
    } else {
        qunsetenv("TORVEX_FORCED_HOST_ID");
        QVERIFY(writeFakeIfconfig(dir, classicListing));
        qputenv("PATH", dir.path().toLocal8Bit() + ":/bin:/usr/bin");
    }
    const int expected = forced ? 7 : 131;
    QCOMPARE(readHostId(), expected);

    // Through the symlink or the hard link, a write to the old name would have changed this file.
    QFile check(victim);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("precious\n"));
    struct stat st
    {
    };
    // lstat() does not follow links, so a symlink still in place would be reported as one and fail
    // the regular file check.
    QCOMPARE(::lstat(name.constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    // A count of 2 would mean that the name still shares its file with the planted hard link.
    QCOMPARE(st.st_nlink, nlink_t(1));
    QCOMPARE(idFileContent(), QByteArray::number(expected) + '\n');
    QFile::remove(idFile);
}

// The real path on this machine's own interfaces: the real interface listing through the
// pipeline, against what the kernel's tables say it must give.
void TestHostId::machinesOwnInterfaces()
{
    EnvGuard forcedGuard("TORVEX_FORCED_HOST_ID");
    EnvGuard pathGuard("PATH");
    qunsetenv("TORVEX_FORCED_HOST_ID");
    const QByteArray path = qgetenv("PATH");
    // ifconfig often lives in a system directory that an ordinary user's PATH leaves out. The
    // value already starts with "/usr/local/sbin:", so readHostId() adds nothing to it.
    qputenv("PATH", "/usr/local/sbin:/usr/sbin:/sbin:" + path);
    if (QStandardPaths::findExecutable(QStringLiteral("ifconfig")).isEmpty())
        QSKIP("ifconfig (net-tools) is not installed");
    bool found = false;
    const QString line = expectedPipelineLine(&found);
    if (!found)
        QSKIP("no interface that is up has an address line the pipeline reads");
    // Removes what an earlier case left, so that the content compared below can only come from
    // this call.
    QFile::remove(FixedPaths::hostIdFile());
    // Text that is not a decimal number, such as "db8" or an empty field, converts to 0, and
    // readHostId() must give the same.
    QCOMPARE(readHostId(), line.toInt(nullptr, 10));
    QCOMPARE(idFileContent(), line.toUtf8() + '\n');
}

void TestHostId::idFileCannotBeWritten_data()
{
    QTest::addColumn<bool>("forced");
    QTest::addColumn<int>("id");
    // The forced id is returned all the same; a detected one is unknown without its file.
    QTest::newRow("forced") << true << 7;
    // The fake listing would give 131, as in detected(); expecting 129 shows that the result does
    // not come from the listing when the file cannot be written.
    QTest::newRow("detected") << false << 129;
}

void TestHostId::idFileCannotBeWritten()
{
    QFETCH(bool, forced);
    QFETCH(int, id);
    EnvGuard forcedGuard("TORVEX_FORCED_HOST_ID");
    EnvGuard pathGuard("PATH");
    QTemporaryDir dir;
    if (forced) {
        qputenv("TORVEX_FORCED_HOST_ID", "7");
    } else {
        qunsetenv("TORVEX_FORCED_HOST_ID");
        QVERIFY(writeFakeIfconfig(dir, classicListing));
        qputenv("PATH", dir.path().toLocal8Bit() + ":/bin:/usr/bin");
    }
    // A temporary directory that is not there cannot be written, not even by root.
    FixedPaths::setTmpDir(dir.filePath(QStringLiteral("gone")));
    const int got = readHostId();
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the missing directory set for later cases.
    FixedPaths::setTmpDir(QString());
    QCOMPARE(got, id);
}

// Nothing here opens a window, so a QCoreApplication is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TestHostId)
#include "tst_hostid.moc"
