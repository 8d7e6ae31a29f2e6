#include "transfer/filedownload.h"

#include "support/httpserver.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

class TestFileDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void bodyArrivesIntact_data();
    void bodyArrivesIntact();
    void failures_data();
    void failures();
    void abortFails();
    void newStartSupersedesRunningOne();
    void existingFileIsReplaced();
    void plantedSymlinkIsNotFollowed();
    void writeErrorFails();

private:
    QUrl url(const QString &path, int port = -1) const;
    QString target(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // Waits for the one finished() of a start() and checks that no second one follows.
    static bool finishedOnce(QSignalSpy &spy, int timeoutMs = 20000);
    static QByteArray randomBytes(qsizetype size);
    static QByteArray readAll(const QString &path);

    std::unique_ptr<TestHttpServer> m_server;
    QTemporaryDir m_dir;
    QByteArray m_big;
};

void TestFileDownload::initTestCase()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isRunning());
    QVERIFY(m_dir.isValid());
    m_big = randomBytes(5 * 1024 * 1024 + 123);
    QVERIFY(m_server->put(QStringLiteral("/pkgs/big.deb"), m_big));
    QVERIFY(m_server->put(QStringLiteral("/pkgs/small.deb"), "small body"));
}

void TestFileDownload::init()
{
    m_server->clearControl();
}

QUrl TestFileDownload::url(const QString &path, int port) const
{
    QUrl u(QStringLiteral("http://127.0.0.1") + path);
    if (port > 0)
        u.setPort(port);
    return u;
}

bool TestFileDownload::finishedOnce(QSignalSpy &spy, int timeoutMs)
{
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return false;
    QTest::qWait(100);
    return spy.size() == 1;
}

QByteArray TestFileDownload::randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(gen.bounded(256));
    return data;
}

QByteArray TestFileDownload::readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestFileDownload::bodyArrivesIntact_data()
{
    QTest::addColumn<bool>("portInUrl");
    QTest::newRow("default port") << false;
    QTest::newRow("port named by the URL") << true;
}

void TestFileDownload::bodyArrivesIntact()
{
    QFETCH(bool, portInUrl);
    const int port = m_server->port();
    // The wrong default port proves the URL's own one is used.
    const QUrl u = portInUrl ? url(QStringLiteral("/pkgs/big.deb?from=3.12-5"), port)
                             : url(QStringLiteral("/pkgs/big.deb?from=3.12-5"));
    const int defaultPort = portInUrl ? 1 : port;

    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    QSignalSpy progress(&download, &FileDownload::progress);
    const QString file = target(QStringLiteral("big.deb"));
    download.start(u, file, defaultPort, 10000);
    QVERIFY(download.isRunning());
    QVERIFY(finishedOnce(done));
    QCOMPARE(done.first().first().toBool(), false);
    QVERIFY2(!download.isRunning(), qPrintable(download.errorString()));
    QCOMPARE(download.httpStatus(), 200);
    QCOMPARE(download.bytesWritten(), m_big.size());
    QVERIFY(readAll(file) == m_big);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toLongLong(), m_big.size());
    QCOMPARE(progress.last().at(1).toLongLong(), m_big.size());
    QCOMPARE(m_server->requests().last(), QStringLiteral("/pkgs/big.deb?from=3.12-5"));
}

void TestFileDownload::failures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QString>("urlText"); // replaces the server URL when set
    QTest::addColumn<QString>("file");    // relative to the temporary directory

    const QString big = QStringLiteral("/pkgs/big.deb");
    const QString out = QStringLiteral("out.deb");
    QTest::newRow("404") << QStringLiteral("/pkgs/missing.deb") << QJsonObject() << QString()
                         << out;
    QTest::newRow("500") << big << QJsonObject{{QStringLiteral("status"), 500}} << QString() << out;
    QTest::newRow("cut connection")
        << big << QJsonObject{{QStringLiteral("cut"), true}} << QString() << out;
    QTest::newRow("stall") << big << QJsonObject{{QStringLiteral("stall"), true}} << QString()
                           << out;
    QTest::newRow("connection refused")
        << QString() << QJsonObject() << QStringLiteral("refused") << out;
    QTest::newRow("empty URL") << QString() << QJsonObject() << QStringLiteral("empty") << out;
    QTest::newRow("not http") << QString() << QJsonObject()
                              << QStringLiteral("file:///etc/hostname") << out;
    QTest::newRow("file cannot be created")
        << big << QJsonObject() << QString() << QStringLiteral("no-such-dir/out.deb");
}

void TestFileDownload::failures()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, control);
    QFETCH(QString, urlText);
    QFETCH(QString, file);

    if (!control.isEmpty())
        m_server->setControl(path, control);
    QUrl u = url(path);
    if (urlText == QLatin1String("refused")) {
        QTcpServer probe; // a port that was free a moment ago
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        u = url(QStringLiteral("/x.deb"), probe.serverPort());
        probe.close();
    } else if (urlText == QLatin1String("empty")) {
        u = QUrl();
    } else if (!urlText.isEmpty()) {
        u = QUrl(urlText);
    }

    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    download.start(u, target(file), m_server->port(), 1000);
    QCOMPARE(done.size(), 0); // never from inside start()
    QVERIFY(finishedOnce(done));
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(!download.isRunning());
    QVERIFY(!download.errorString().isEmpty());
}

void TestFileDownload::abortFails()
{
    m_server->setControl(QStringLiteral("/pkgs/big.deb"), {{QStringLiteral("stall"), true}});
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    download.start(url(QStringLiteral("/pkgs/big.deb")), target(QStringLiteral("abort.deb")),
                   m_server->port(), 0);
    QTest::qWait(300);
    QVERIFY(download.isRunning());
    download.abort();
    QVERIFY(!download.isRunning());
    QCOMPARE(done.size(), 0);
    QVERIFY(finishedOnce(done));
    QCOMPARE(done.first().first().toBool(), true);
    download.abort(); // idle: nothing more is reported
    QTest::qWait(100);
    QCOMPARE(done.size(), 1);
}

void TestFileDownload::newStartSupersedesRunningOne()
{
    m_server->setControl(QStringLiteral("/pkgs/big.deb"), {{QStringLiteral("stall"), true}});
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    download.start(url(QStringLiteral("/pkgs/big.deb")), target(QStringLiteral("first.deb")),
                   m_server->port(), 0);
    QTest::qWait(200);
    const QString second = target(QStringLiteral("second.deb"));
    download.start(url(QStringLiteral("/pkgs/small.deb")), second, m_server->port(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
    QTest::qWait(100);
    QCOMPARE(done.size(), 2);
    QCOMPARE(done.at(0).first().toBool(), true);
    QCOMPARE(done.at(1).first().toBool(), false);
    QCOMPARE(readAll(second), QByteArray("small body"));
}

void TestFileDownload::existingFileIsReplaced()
{
    const QString file = target(QStringLiteral("replace.deb"));
    {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    download.start(url(QStringLiteral("/pkgs/small.deb")), file, m_server->port(), 10000);
    QVERIFY(finishedOnce(done));
    QCOMPARE(done.first().first().toBool(), false);
    QCOMPARE(readAll(file), QByteArray("small body"));
}

void TestFileDownload::plantedSymlinkIsNotFollowed()
{
    const QString victim = target(QStringLiteral("victim"));
    const QString link = target(QStringLiteral("link.deb"));
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    QVERIFY(QFile::link(victim, link));
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    download.start(url(QStringLiteral("/pkgs/small.deb")), link, m_server->port(), 10000);
    QVERIFY(finishedOnce(done));
    QCOMPARE(done.first().first().toBool(), false);
    QCOMPARE(readAll(victim), QByteArray("precious"));
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(readAll(link), QByteArray("small body"));
}

void TestFileDownload::writeErrorFails()
{
    // A file size limit makes write() fail with EFBIG, as a full disk would with ENOSPC.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto *oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 256 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    download.start(url(QStringLiteral("/pkgs/big.deb")), target(QStringLiteral("full.deb")),
                   m_server->port(), 10000);
    const bool once = finishedOnce(done);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(once);
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY2(download.errorString().contains(QLatin1String("write")),
             qPrintable(download.errorString()));
    QVERIFY(download.bytesWritten() <= qint64(small.rlim_cur));
}

QTEST_GUILESS_MAIN(TestFileDownload)
#include "tst_filedownload.moc"
