#include "transfer/filedownload.h"

#include "support/httpserver.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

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
    void slowButSteadyTransferSucceeds();
    void totalTimeIsBounded();
    void bodyIsStoredAsSent();
    void resume_data();
    void resume();
    void resumeValidator_data();
    void resumeValidator();
    void failedResumeKeepsWhatCame();
    void abortFails();
    void destroyedWhileRunning();
    void newStartSupersedesRunningOne();
    void existingFileIsReplaced();
    void plantedSymlinkIsNotFollowed_data();
    void plantedSymlinkIsNotFollowed();
    void writeErrorFails();

private:
    QUrl url(const QString &path, int port = -1) const;
    static TransferLimits limits(int defaultPort, int stallMs, qint64 lowSpeed = 0,
                                 qint64 maxBytes = 0);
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
    QVERIFY(m_server->put(QStringLiteral("/pkgs/text.txt"), QByteArray(3000, 't')));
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

TransferLimits TestFileDownload::limits(int defaultPort, int stallMs, qint64 lowSpeed,
                                        qint64 maxBytes)
{
    TransferLimits l;
    l.defaultPort = defaultPort;
    l.stallTimeoutMs = stallMs;
    l.lowSpeedBytes = lowSpeed;
    l.maxBytes = maxBytes;
    return l;
}

bool TestFileDownload::finishedOnce(QSignalSpy &spy, int timeoutMs)
{
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return false;
    // A second end would come at once: a moment passes to show that none does.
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
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<qint64>("maxBytes");
    QTest::newRow("default port") << false << QJsonObject() << qint64(0);
    QTest::newRow("port named by the URL") << true << QJsonObject() << qint64(0);
    QTest::newRow("chunked, no length announced")
        << false << QJsonObject{{QStringLiteral("chunked"), true}} << qint64(0);
    QTest::newRow("exactly the largest size") << false << QJsonObject() << m_big.size();
    QTest::newRow("chunked, exactly the largest size")
        << false << QJsonObject{{QStringLiteral("chunked"), true}} << m_big.size();
}

void TestFileDownload::bodyArrivesIntact()
{
    QFETCH(bool, portInUrl);
    QFETCH(QJsonObject, control);
    QFETCH(qint64, maxBytes);
    if (!control.isEmpty())
        m_server->setControl(QStringLiteral("/pkgs/big.deb"), control);
    const int port = m_server->port();
    // The wrong default port proves the URL's own one is used.
    const QUrl u = portInUrl ? url(QStringLiteral("/pkgs/big.deb?from=3.12-5"), port)
                             : url(QStringLiteral("/pkgs/big.deb?from=3.12-5"));
    const int defaultPort = portInUrl ? 1 : port;

    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    QSignalSpy progress(&download, &FileDownload::progress);
    const QString file = target(QStringLiteral("big.deb"));
    download.start(u, file, limits(defaultPort, 10000, 1024, maxBytes));
    QVERIFY(download.isRunning());
    QVERIFY(finishedOnce(done));
    QVERIFY2(!done.first().first().toBool(), qPrintable(download.errorString()));
    QVERIFY(!download.isRunning());
    QCOMPARE(download.failure(), TransferFailure::None);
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
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<TransferFailure>("failure");

    const QString big = QStringLiteral("/pkgs/big.deb");
    const QString text = QStringLiteral("/pkgs/text.txt");
    const QString out = QStringLiteral("out.deb");
    const qint64 none = 0;
    auto control = [](const char *key, const QJsonValue &value) {
        return QJsonObject{{QLatin1String(key), value}};
    };
    QTest::newRow("404") << QStringLiteral("/pkgs/missing.deb") << QJsonObject() << QString() << out
                         << none << TransferFailure::HttpStatus;
    QTest::newRow("500") << big << control("status", 500) << QString() << out << none
                         << TransferFailure::HttpStatus;
    QTest::newRow("cut connection") << big << control("cut", true) << QString() << out << none
                                    << TransferFailure::ConnectionLost;
    QTest::newRow("stall") << big << control("stall", true) << QString() << out << none
                           << TransferFailure::TooSlow;
    // A byte every 0.2 s: never a whole second of silence, far under 1024 bytes a second.
    QTest::newRow("drip") << text << control("drip", 0.2) << QString() << out << none
                          << TransferFailure::TooSlow;
    QTest::newRow("connection refused") << QString() << QJsonObject() << QStringLiteral("refused")
                                        << out << none << TransferFailure::CannotConnect;
    QTest::newRow("empty URL") << QString() << QJsonObject() << QStringLiteral("empty") << out
                               << none << TransferFailure::BadUrl;
    QTest::newRow("not http") << QString() << QJsonObject()
                              << QStringLiteral("file:///etc/hostname") << out << none
                              << TransferFailure::BadUrl;
    QTest::newRow("file cannot be created")
        << big << QJsonObject() << QString() << QStringLiteral("no-such-dir/out.deb") << none
        << TransferFailure::LocalFile;
    QTest::newRow("announced length over the limit")
        << big << QJsonObject() << QString() << out << qint64(1024 * 1024)
        << TransferFailure::TooLarge;
    QTest::newRow("chunked body over the limit")
        << big << control("chunked", true) << QString() << out << qint64(1024 * 1024)
        << TransferFailure::TooLarge;
    QTest::newRow("chunked body one byte over the limit")
        << text << control("chunked", true) << QString() << out << qint64(2999)
        << TransferFailure::TooLarge;
    // Chunked framing ends the body where the server says, whatever length it announced: the
    // length still counts.
    QTest::newRow("length announced, chunked body ends short")
        << big
        << QJsonObject{{QStringLiteral("chunked"), true},
                       {QStringLiteral("announce"), true},
                       {QStringLiteral("short"), true}}
        << QString() << out << none << TransferFailure::Incomplete;
    // Unpacked on the way, half a compressed body would read as a whole shorter one.
    QTest::newRow("gzip body cut at half")
        << big << QJsonObject{{QStringLiteral("gzip"), true}, {QStringLiteral("cut"), true}}
        << QString() << out << none << TransferFailure::ConnectionLost;
    QTest::newRow("gzip chunked body ends short")
        << big
        << QJsonObject{{QStringLiteral("gzip"), true},
                       {QStringLiteral("chunked"), true},
                       {QStringLiteral("announce"), true},
                       {QStringLiteral("short"), true}}
        << QString() << out << none << TransferFailure::Incomplete;
    // A part of a body, to a request for all of it, is no body.
    QTest::newRow("206 to a request without Range")
        << big << control("partial_whole", true) << QString() << out << none
        << TransferFailure::RangeRefused;
    QTest::newRow("absurd chunk size, then silence")
        << text << control("bad_chunk", QStringLiteral("ffffffffffffffffffff")) << QString() << out
        << none << TransferFailure::TooSlow;
    QTest::newRow("absurd chunk size, silence, then the connection closes")
        << text
        << QJsonObject{{QStringLiteral("bad_chunk"), QStringLiteral("7fffffffffffffff")},
                       {QStringLiteral("then_close"), 0.5}}
        << QString() << out << none << TransferFailure::ConnectionLost;
}

void TestFileDownload::failures()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, control);
    QFETCH(QString, urlText);
    QFETCH(QString, file);
    QFETCH(qint64, maxBytes);
    QFETCH(TransferFailure, failure);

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
    QElapsedTimer clock;
    clock.start();
    download.start(u, target(file), limits(m_server->port(), 1000, 1024, maxBytes));
    QCOMPARE(done.size(), 0); // never from inside start()
    QVERIFY(finishedOnce(done));
    // Within the stall timeout and a few checks more, whatever the server does.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(!download.isRunning());
    QVERIFY(!download.errorString().isEmpty());
    QVERIFY2(download.failure() == failure, qPrintable(download.errorString()));
    // Nothing of a failed transfer is left behind.
    QVERIFY(!QFileInfo::exists(target(file)));
}

void TestFileDownload::slowButSteadyTransferSucceeds()
{
    // About 300 bytes a second with a pause after every byte: slow, never silent for the
    // stall timeout, and above the lowest rate of 100 bytes a second over every half second.
    QVERIFY(m_server->put(QStringLiteral("/pkgs/steady.txt"), QByteArray(600, 's')));
    m_server->setControl(QStringLiteral("/pkgs/steady.txt"), {{QStringLiteral("drip"), 0.003}});
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    const QString file = target(QStringLiteral("steady.txt"));
    download.start(url(QStringLiteral("/pkgs/steady.txt")), file,
                   limits(m_server->port(), 500, 100));
    QVERIFY(finishedOnce(done));
    QVERIFY2(!done.first().first().toBool(), qPrintable(download.errorString()));
    QCOMPARE(readAll(file), QByteArray(600, 's'));
}

// A steady trickle well above the lowest rate still ends at the request's time bound.
void TestFileDownload::totalTimeIsBounded()
{
    m_server->setControl(QStringLiteral("/pkgs/text.txt"), {{QStringLiteral("rate"), 2000}});
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    const QString file = target(QStringLiteral("trickle.txt"));
    TransferLimits l = limits(m_server->port(), 1000, 1024);
    l.totalTimeoutMs = 700;
    QElapsedTimer clock;
    clock.start();
    download.start(url(QStringLiteral("/pkgs/text.txt")), file, l);
    QVERIFY(finishedOnce(done));
    QVERIFY(clock.elapsed() < 1400);
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY2(download.failure() == TransferFailure::TimedOut, qPrintable(download.errorString()));
    QVERIFY(download.errorString().startsWith(QLatin1String("too slow")));
    QVERIFY(!QFileInfo::exists(file));

    // The same transfer within a bound long enough succeeds.
    l.totalTimeoutMs = 10000;
    download.start(url(QStringLiteral("/pkgs/text.txt")), file, l);
    done.clear();
    QVERIFY(finishedOnce(done));
    QVERIFY2(!done.first().first().toBool(), qPrintable(download.errorString()));
    QCOMPARE(readAll(file), QByteArray(3000, 't'));
}

// No content encoding is asked for; a server that sends one anyway gets its bytes stored as
// they came, counted against the length it announced.
void TestFileDownload::bodyIsStoredAsSent()
{
    m_server->setControl(QStringLiteral("/pkgs/text.txt"), {{QStringLiteral("gzip"), true}});
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    const QString file = target(QStringLiteral("encoded.txt"));
    download.start(url(QStringLiteral("/pkgs/text.txt")), file, limits(m_server->port(), 10000));
    QVERIFY(finishedOnce(done));
    QVERIFY2(!done.first().first().toBool(), qPrintable(download.errorString()));
    const QJsonObject answer = m_server->transfers().constLast();
    QCOMPARE(answer.value(QStringLiteral("accept_encoding")).toString(),
             QStringLiteral("identity"));
    const QByteArray stored = readAll(file);
    QCOMPARE(stored.size(), answer.value(QStringLiteral("sent")).toInt());
    QVERIFY(stored.startsWith("\x1f\x8b")); // the gzip magic: nothing was unpacked
}

void TestFileDownload::resume_data()
{
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QString>("validator"); // "served": the one the server gives the file
    QTest::addColumn<qint64>("offset");     // bytes kept; -1: the whole file and one more
    QTest::addColumn<int>("status");
    QTest::addColumn<TransferFailure>("failure");
    const qint64 kept = 2 * 1024 * 1024 + 17;
    const QString served = QStringLiteral("served");
    QTest::newRow("same file: goes on")
        << QJsonObject() << served << kept << 206 << TransferFailure::None;
    QTest::newRow("another file: starts over")
        << QJsonObject() << QStringLiteral("\"old\"") << kept << 200 << TransferFailure::None;
    QTest::newRow("ranges ignored: starts over")
        << QJsonObject{{QStringLiteral("ignore_ranges"), true}} << served << kept << 200
        << TransferFailure::None;
    // A server that answers a range it was not asked for, or with the bytes of another file,
    // would glue foreign bytes to those kept.
    QTest::newRow("206 from another offset")
        << QJsonObject{{QStringLiteral("range_shift"), 1}} << served << kept << 206
        << TransferFailure::RangeRefused;
    QTest::newRow("206 of another file")
        << QJsonObject{{QStringLiteral("etag_206"), QStringLiteral("\"other\"")}} << served << kept
        << 206 << TransferFailure::RangeRefused;
    // What the 206 says it holds is the rest of the file: a body that ends before that is no
    // whole file, however the framing ends it.
    QTest::newRow("resumed body ends short of its length")
        << QJsonObject{{QStringLiteral("chunked"), true},
                       {QStringLiteral("announce"), true},
                       {QStringLiteral("short"), true}}
        << served << kept << 206 << TransferFailure::Incomplete;
    QTest::newRow("206 whose length stops short of its range")
        << QJsonObject{{QStringLiteral("short_206"), true}} << served << kept << 206
        << TransferFailure::RangeRefused;
    QTest::newRow("206 of a range that stops short of the end")
        << QJsonObject{{QStringLiteral("short_range"), true}} << served << kept << 206
        << TransferFailure::RangeRefused;
    QTest::newRow("past the end: 416")
        << QJsonObject() << served << qint64(-1) << 416 << TransferFailure::RangeRefused;
}

// Range and If-Range: the file goes on where it stopped only while it is the same file.
void TestFileDownload::resume()
{
    QFETCH(QJsonObject, control);
    QFETCH(QString, validator);
    QFETCH(qint64, offset);
    QFETCH(int, status);
    QFETCH(TransferFailure, failure);
    if (!control.isEmpty())
        m_server->setControl(QStringLiteral("/pkgs/big.deb"), control);
    const QString file = target(QStringLiteral("resumed.deb"));
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    // The validator the server gives the file, from a first whole transfer.
    download.start(url(QStringLiteral("/pkgs/big.deb")), file, limits(m_server->port(), 10000));
    QVERIFY(finishedOnce(done));
    const QByteArray served = download.validator();
    QVERIFY(!served.isEmpty());

    if (offset < 0)
        offset = m_big.size() + 1;
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // What was kept, then bytes the validator never covered (a write after the cut).
        f.write(offset <= m_big.size() ? m_big.left(offset) : m_big + "x");
        f.write("garbage");
    }
    TransferResume resume{offset,
                          validator == QLatin1String("served") ? served : validator.toLatin1()};
    QSignalSpy progress(&download, &FileDownload::progress);
    done.clear();
    download.start(url(QStringLiteral("/pkgs/big.deb")), file, limits(m_server->port(), 10000),
                   resume, true);
    QVERIFY(finishedOnce(done));
    QCOMPARE(download.httpStatus(), status);
    QVERIFY2(download.failure() == failure, qPrintable(download.errorString()));
    const QJsonObject answer = m_server->transfers().constLast();
    // (A body the client cut off at its headers is never recorded by the server.)
    if (failure == TransferFailure::None || status == 416)
        QCOMPARE(answer.value(QStringLiteral("range")).toString(),
                 QStringLiteral("bytes=%1-").arg(offset));
    if (failure != TransferFailure::None) {
        QCOMPARE(done.first().first().toBool(), true);
        return;
    }
    QCOMPARE(done.first().first().toBool(), false);
    QVERIFY(readAll(file) == m_big);
    QCOMPARE(download.fileSize(), m_big.size());
    QCOMPARE(download.startedOver(), status == 200);
    QCOMPARE(answer.value(QStringLiteral("sent")).toInt(),
             status == 206 ? m_big.size() - offset : m_big.size());
    // The figures count what was kept.
    QCOMPARE(progress.last().at(0).toLongLong(), m_big.size());
    QCOMPARE(progress.last().at(1).toLongLong(), m_big.size());
    if (status == 206)
        QVERIFY(progress.first().at(0).toLongLong() >= offset);
}

void TestFileDownload::resumeValidator_data()
{
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QString>("validator"); // what may stand in If-Range: etag, date or none
    auto control = [](const char *key) { return QJsonObject{{QLatin1String(key), true}}; };
    QTest::newRow("strong ETag") << QJsonObject() << QStringLiteral("etag");
    // A weak tag may name other bytes; and a client holding one may not use the date either.
    QTest::newRow("weak ETag") << control("weak_etag") << QStringLiteral("none");
    // The file is an hour older than the answer: its date is a strong validator.
    QTest::newRow("Last-Modified only") << control("no_etag") << QStringLiteral("date");
    QTest::newRow("no validator") << control("no_validators") << QStringLiteral("none");
}

// What a cut transfer may be resumed on: only a validator that proves the rest is the same file.
// Without one the next transfer asks for no range at all and takes the whole body.
void TestFileDownload::resumeValidator()
{
    QFETCH(QJsonObject, control);
    QFETCH(QString, validator);
    const QString path = QStringLiteral("/pkgs/dated.deb");
    QVERIFY(m_server->put(path, m_big));
    {
        QFile served(m_server->root() + path);
        QVERIFY(served.open(QIODevice::ReadWrite));
        QVERIFY(served.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                   QFileDevice::FileModificationTime));
    }
    m_server->setControl(path, control);
    const QString file = target(QStringLiteral("dated.deb"));
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    download.start(url(path), file, limits(m_server->port(), 10000));
    QVERIFY(finishedOnce(done));
    QCOMPARE(done.first().first().toBool(), false);
    const QByteArray got = download.validator();
    if (validator == QLatin1String("etag"))
        QVERIFY2(got.startsWith('"'), got.constData());
    else if (validator == QLatin1String("date"))
        QVERIFY2(got.endsWith(" GMT"), got.constData());
    else
        QVERIFY2(got.isEmpty(), got.constData());

    // A cut transfer resumed with what the server gave: a range only on a strong validator. A
    // weak tag handed in (a record of an earlier version) is not sent either.
    const QByteArray handed = got.isEmpty() ? QByteArray("W/\"x\"") : got;
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(m_big.left(1000));
    }
    done.clear();
    download.start(url(path), file, limits(m_server->port(), 10000), {1000, handed}, true);
    QVERIFY(finishedOnce(done));
    QCOMPARE(done.first().first().toBool(), false);
    QVERIFY(readAll(file) == m_big);
    const QJsonObject answer = m_server->transfers().constLast();
    if (got.isEmpty()) {
        QCOMPARE(answer.value(QStringLiteral("range")).toString(), QString());
        QCOMPARE(answer.value(QStringLiteral("if_range")).toString(), QString());
        QCOMPARE(download.httpStatus(), 200);
    } else {
        QCOMPARE(answer.value(QStringLiteral("if_range")).toString(), QString::fromLatin1(got));
        QCOMPARE(download.httpStatus(), 206);
    }
}

// A cut transfer that is to be resumed leaves what it received; so does an abort.
void TestFileDownload::failedResumeKeepsWhatCame()
{
    m_server->setControl(QStringLiteral("/pkgs/big.deb"), {{QStringLiteral("cut"), true}});
    const QString file = target(QStringLiteral("kept.deb"));
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    download.start(url(QStringLiteral("/pkgs/big.deb")), file, limits(m_server->port(), 10000),
                   TransferResume(), true);
    QVERIFY(finishedOnce(done));
    QCOMPARE(done.first().first().toBool(), true);
    QCOMPARE(download.failure(), TransferFailure::ConnectionLost);
    // What came before the cut (up to the half the server sent), counted as it is.
    const QByteArray kept = readAll(file);
    QVERIFY(!kept.isEmpty() && kept.size() <= m_big.size() / 2);
    QVERIFY(kept == m_big.left(kept.size()));
    QCOMPARE(download.fileSize(), kept.size());
}

void TestFileDownload::abortFails()
{
    m_server->setControl(QStringLiteral("/pkgs/big.deb"), {{QStringLiteral("stall"), true}});
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    QSignalSpy answered(&download, &FileDownload::responseStarted);
    const QString file = target(QStringLiteral("abort.deb"));
    download.start(url(QStringLiteral("/pkgs/big.deb")), file, limits(m_server->port(), 0));
    QVERIFY(answered.wait(10000));
    QVERIFY(download.isRunning());
    QVERIFY(QFileInfo::exists(file));
    download.abort();
    QVERIFY(!download.isRunning());
    QCOMPARE(download.failure(), TransferFailure::Cancelled);
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(done.size(), 0);
    QVERIFY(finishedOnce(done));
    QCOMPARE(done.first().first().toBool(), true);
    download.abort(); // idle: nothing more is reported, as a moment shows
    QTest::qWait(100);
    QCOMPARE(done.size(), 1);
}

void TestFileDownload::destroyedWhileRunning()
{
    m_server->setControl(QStringLiteral("/pkgs/big.deb"), {{QStringLiteral("stall"), true}});
    const QString file = target(QStringLiteral("destroyed.deb"));
    {
        FileDownload download;
        QSignalSpy answered(&download, &FileDownload::responseStarted);
        download.start(url(QStringLiteral("/pkgs/big.deb")), file, limits(m_server->port(), 0));
        QVERIFY(answered.wait(10000));
        QVERIFY(download.isRunning());
        QVERIFY(QFileInfo::exists(file));
    }
    QVERIFY(!QFileInfo::exists(file));
}

void TestFileDownload::newStartSupersedesRunningOne()
{
    m_server->setControl(QStringLiteral("/pkgs/big.deb"), {{QStringLiteral("stall"), true}});
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    QSignalSpy answered(&download, &FileDownload::responseStarted);
    const QString first = target(QStringLiteral("first.deb"));
    download.start(url(QStringLiteral("/pkgs/big.deb")), first, limits(m_server->port(), 0));
    QVERIFY(answered.wait(10000));
    const QString second = target(QStringLiteral("second.deb"));
    download.start(url(QStringLiteral("/pkgs/small.deb")), second, limits(m_server->port(), 0));
    QVERIFY(!QFileInfo::exists(first));
    while (done.size() < 2)
        QVERIFY(done.wait(20000));
    // A third end would come at once: a moment passes to show that none does.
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
    download.start(url(QStringLiteral("/pkgs/small.deb")), file, limits(m_server->port(), 10000));
    QVERIFY(finishedOnce(done));
    QCOMPARE(done.first().first().toBool(), false);
    QCOMPARE(readAll(file), QByteArray("small body"));
}

void TestFileDownload::plantedSymlinkIsNotFollowed_data()
{
    QTest::addColumn<bool>("resumed");
    QTest::newRow("new file") << false;
    // A partial kept from a cut transfer, its name taken by a link meanwhile.
    QTest::newRow("partial to resume") << true;
}

void TestFileDownload::plantedSymlinkIsNotFollowed()
{
    QFETCH(bool, resumed);
    const QString victim = target(QStringLiteral("victim"));
    const QString link = target(QStringLiteral("link.deb"));
    QFile::remove(link);
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("precious");
    }
    QVERIFY(QFile::link(victim, link));
    FileDownload download;
    QSignalSpy done(&download, &FileDownload::finished);
    if (resumed)
        download.start(url(QStringLiteral("/pkgs/small.deb")), link,
                       limits(m_server->port(), 10000), {4, "\"kept\""}, true);
    else
        download.start(url(QStringLiteral("/pkgs/small.deb")), link,
                       limits(m_server->port(), 10000));
    QVERIFY(finishedOnce(done));
    QCOMPARE(readAll(victim), QByteArray("precious"));
    if (resumed) {
        // Refused before a byte is asked for; the link is not ours to remove.
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(download.failure(), TransferFailure::LocalFile);
        return;
    }
    QCOMPARE(done.first().first().toBool(), false);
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
    const QString file = target(QStringLiteral("full.deb"));
    download.start(url(QStringLiteral("/pkgs/big.deb")), file, limits(m_server->port(), 10000));
    const bool once = finishedOnce(done);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(once);
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY2(download.errorString().contains(QLatin1String("write")),
             qPrintable(download.errorString()));
    QVERIFY(download.bytesWritten() <= qint64(small.rlim_cur));
    QCOMPARE(download.failure(), TransferFailure::WriteError);
    QVERIFY(!QFileInfo::exists(file));
}

QTEST_GUILESS_MAIN(TestFileDownload)
#include "tst_filedownload.moc"
