// Staged rollouts from the vendor's side to the shops: trees written by scripts/publish with
// rollouts, halts and resumes, their signed index read back with the till's parser, served by
// the real web server and read by the window (and the program itself) of the shops of a fleet,
// each shop its random value in the real configuration store.

#include "support/servedtree.h"
#include "support/signedpackage.h"
#include "support/testdb.h"
#include "support/toolrun.h"
#include "support/updatertest.h"

#include "common/globals.h"
#include "config/configquery.h"
#include "updater/core/rollout.h"
#include "updater/core/updateindex.h"
#include "updater/rolloutshop.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>

#include <memory>

namespace {

const QString database = QStringLiteral("tvx_updater_rollout");
const QString shopVariable = QLatin1String(RolloutShop::valueName);

const QString notes = QStringLiteral("version 3.12-5 01/03/2024\nnew: Funzione 3.12-5\n\n"
                                     "version 3.12-6 10/03/2024\nbugfix: Fix 3.12-6\n\n"
                                     "version 3.13-0 01/04/2024\nnew: Novita' 3.13-0\n\n"
                                     "version 3.13-1 10/04/2024 critical\nbugfix: Fix 3.13-1\n");

// The shop of the configuration store at this moment: its row made by the test.
bool setShop(const QByteArray &value)
{
    return TestDb::exec(
               QStringLiteral("DELETE FROM config WHERE var_name = '%1'").arg(shopVariable)) &&
           (value.isEmpty() ||
            TestDb::exec(QStringLiteral("INSERT INTO config (var_name, host, var_type, var_char) "
                                        "VALUES ('%1', 0, 'string', '%2')")
                             .arg(shopVariable, QString::fromLatin1(value))));
}

QStringList shopRows()
{
    QSqlQuery q(QStringLiteral("SELECT host, var_char FROM config WHERE var_name = '%1'")
                    .arg(shopVariable));
    QStringList out;
    while (q.next())
        out << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
    return out;
}

} // namespace

class TestUpdaterRollout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void publishedFields_data();
    void publishedFields();
    void publishRefused_data();
    void publishRefused();
    void haltFreezesResumeGoesOn();
    void fleet_data();
    void fleet();
    void criticalMode_data();
    void criticalMode();
    void stationsMakeOneValue();

private:
    QString keyId() const;
    ToolRun publish(const QStringList &options, const QString &out, bool sign = true);
    ToolRun refresh(const QStringList &options, const QString &out);
    Result<UpdateIndex> index(const QString &tree) const;
    // The index's Rollout line of version, with its start (or halt) moved back by seconds.
    bool moveBack(const QString &tree, const QString &what, qint64 seconds);
    QString serve(const QString &name, const QStringList &options);
    QStringList offered(const QString &server, int station, bool critical = false,
                        bool *completed = nullptr);

    QTemporaryDir m_work;
    QString m_keys;
    QString m_base;
    QHash<QString, std::shared_ptr<ServedTree>> m_trees;
};

QString TestUpdaterRollout::keyId() const
{
    return signingKeyId(m_keys);
}

ToolRun TestUpdaterRollout::publish(const QStringList &options, const QString &out, bool sign)
{
    const QString notesFile = m_work.filePath(QStringLiteral("notes.txt"));
    writeFile(notesFile, notes.toUtf8());
    const QStringList key =
        sign ? QStringList{QStringLiteral("--sign-key"), keyId(), QStringLiteral("--gnupghome"),
                           m_keys + QStringLiteral("/gnupg")}
             : QStringList{QStringLiteral("--allow-unsigned")};
    return runTool(
        QStringLiteral(TORVEX_SOURCE_DIR "/scripts/publish"),
        key + QStringList{QStringLiteral("--deltas"), QStringLiteral("0")} + options +
            QStringList{m_work.filePath(QStringLiteral("in")), notesFile,
                        m_base.isEmpty() ? QStringLiteral("http://127.0.0.1/pkgs") : m_base, out},
        120000);
}

ToolRun TestUpdaterRollout::refresh(const QStringList &options, const QString &out)
{
    return runTool(QStringLiteral(TORVEX_SOURCE_DIR "/scripts/publish"),
                   QStringList{QStringLiteral("--refresh"), QStringLiteral("--sign-key"), keyId(),
                               QStringLiteral("--gnupghome"), m_keys + QStringLiteral("/gnupg")} +
                       options + QStringList{out},
                   120000);
}

// The index of tree as the till takes it: its signature checked, the text parsed.
Result<UpdateIndex> TestUpdaterRollout::index(const QString &tree) const
{
    const Result<QByteArray> text = signedIndexText(m_keys, tree + indexPath);
    if (!text)
        return Result<UpdateIndex>::failure(text.error());
    return UpdateIndex::parse(*text);
}

// As if time had passed since the last publication: what publish keeps of a rollout between
// two runs is in the index of the tree, and its times go back by seconds there (the start when
// what is "start", the halt's time too when "all"). The signature no longer holds; publish
// signs a new one.
bool TestUpdaterRollout::moveBack(const QString &tree, const QString &what, qint64 seconds)
{
    const QString path = tree + indexPath;
    QString text = QString::fromUtf8(readFile(path));
    static const QRegularExpression utc(QStringLiteral("[0-9-]{10}T[0-9:]{8}Z"));
    const QRegularExpression line(QStringLiteral("^Rollout-[0-9]+: .*$"),
                                  QRegularExpression::MultilineOption);
    QRegularExpressionMatch m = line.match(text);
    if (!m.hasMatch())
        return false;
    QString rollout = m.captured(0);
    QRegularExpressionMatchIterator times = utc.globalMatch(rollout);
    QList<QRegularExpressionMatch> found;
    while (times.hasNext())
        found << times.next();
    // Backwards, so that the positions of the earlier times stay.
    for (qsizetype i = found.size() - 1; i >= 0; --i) {
        if (what == QLatin1String("start") && i != 0)
            continue;
        const QDateTime t = QDateTime::fromString(found[i].captured(0), Qt::ISODate);
        rollout.replace(found[i].capturedStart(), found[i].capturedLength(),
                        t.addSecs(-seconds).toUTC().toString(Qt::ISODate));
    }
    text.replace(m.capturedStart(), m.capturedLength(), rollout);
    return writeFile(path, text.toUtf8());
}

QString TestUpdaterRollout::serve(const QString &name, const QStringList &options)
{
    const QString dir = m_work.filePath(name);
    QDir().mkpath(dir);
    auto served = std::make_shared<ServedTree>(dir);
    if (!served->isRunning())
        return QString();
    m_trees.insert(name, served);
    m_base = served->url(QStringLiteral("/pkgs"));
    const ToolRun run = publish(options, dir);
    m_base.clear();
    if (run.status != 0)
        qWarning("publish: %s", run.output.constData());
    return run.status == 0 ? dir : QString();
}

void TestUpdaterRollout::initTestCase()
{
    m_keys = m_work.filePath(QStringLiteral("keys"));
    const QString in = m_work.filePath(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    for (const char *v : {"3.12-5", "3.12-6", "3.13-0", "3.13-1"}) {
        QVERIFY(makeSignedPackage(m_keys, QString::fromLatin1(v)));
        const QString name = QStringLiteral("torvex-bp-%1-i386.deb").arg(QString::fromLatin1(v));
        QVERIFY(QFile::copy(m_keys + QLatin1Char('/') + name, in + QLatin1Char('/') + name));
    }
    const QString conf = m_work.filePath(QStringLiteral("window.conf"));
    QVERIFY(writeFile(conf, readFile(m_keys + QStringLiteral("/upgrade.conf")) +
                                "\n[update]\nindex=auto\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    qputenv("PATH", QByteArray(TORVEX_SOURCE_DIR "/tests/support/fakebin:") + qgetenv("PATH"));
    qputenv("TORVEX_CACHE_DIR", m_work.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("FAKE_TOOLS_LOG", m_work.filePath(QStringLiteral("tools.log")).toLocal8Bit());
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(database));
    hostId = 7;
}

void TestUpdaterRollout::cleanupTestCase()
{
    runTool(QStringLiteral("gpgconf"),
            {QStringLiteral("--homedir"), m_keys + QStringLiteral("/gnupg"),
             QStringLiteral("--kill"), QStringLiteral("all")});
    for (const auto &tree : std::as_const(m_trees))
        tree->stop();
}

// What a publication with rollout options writes in the index, read as the till reads it, and
// how far the till finds each plan at some times after the publication.
void TestUpdaterRollout::publishedFields_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("tail"); // of the line, after the start
    QTest::addColumn<QList<qint64>>("after");
    QTest::addColumn<QList<double>>("percent");

    const qint64 day = 86400;
    auto rollout = [](const char *plan) {
        return QStringList{QStringLiteral("--rollout"), QString::fromLatin1(plan)};
    };
    QTest::newRow("linear over five days")
        << rollout("3.13-1=5d") << QStringLiteral("linear 0@0,100@432000")
        << QList<qint64>{0, day, 3 * day, 5 * day, 9 * day} << QList<double>{0, 20, 60, 100, 100};
    QTest::newRow("linear over 36 hours")
        << rollout("3.13-1=36h") << QStringLiteral("linear 0@0,100@129600") << QList<qint64>{day}
        << QList<double>{100.0 * 24 / 36};
    QTest::newRow("steps") << rollout("3.13-1=10%,50%@2d,100%@5d")
                           << QStringLiteral("steps 10@0,50@172800,100@432000")
                           << QList<qint64>{0, 2 * day - 1, 2 * day, 5 * day}
                           << QList<double>{10, 10, 50, 100};
    QTest::newRow("every shop at once") << rollout("3.13-1=100%") << QStringLiteral("steps 100@0")
                                        << QList<qint64>{0} << QList<double>{100};
    QTest::newRow("halted where it stands")
        << rollout("3.13-1=30%,100%@5d") +
               QStringList{QStringLiteral("--halt"), QStringLiteral("3.13-1")}
        << QStringLiteral("steps 30@0,100@432000 halted-at 30 <published>")
        << QList<qint64>{0, 9 * day} << QList<double>{30, 30};
    QTest::newRow("immediate when critical")
        << rollout("3.13-1=5d") +
               QStringList{QStringLiteral("--immediate"), QStringLiteral("3.13-1")}
        << QStringLiteral("linear 0@0,100@432000 immediate") << QList<qint64>{day}
        << QList<double>{20};
}

void TestUpdaterRollout::publishedFields()
{
    QFETCH(QStringList, options);
    QFETCH(QString, tail);
    QFETCH(QList<qint64>, after);
    QFETCH(QList<double>, percent);
    QTemporaryDir out;
    const ToolRun run = publish(options, out.path());
    QVERIFY2(run.status == 0, run.output.constData());
    QVERIFY2(run.output.contains("rollout of 3.13-1: "), run.output.constData());
    const Result<UpdateIndex> ix = index(out.path());
    QVERIFY2(ix, qPrintable(ix.error()));
    QCOMPARE(ix->rollouts.size(), 1);
    const Rollout r = ix->rollouts.value(QStringLiteral("3.13-1"));
    QCOMPARE(r.start, ix->published);
    const QString published = ix->published.toString(Qt::ISODate);
    QVERIFY(readFile(out.path() + indexPath)
                .contains((QStringLiteral("\nRollout-1: 3.13-1 ") + published + QLatin1Char(' ') +
                           QString(tail).replace(QStringLiteral("<published>"), published) +
                           QLatin1Char('\n'))
                              .toUtf8()));
    for (qsizetype i = 0; i < after.size(); ++i)
        QCOMPARE(r.percentAt(ix->published.addSecs(after[i])), percent[i]);
}

// A rollout option of a bad form is refused before anything else (exit status 2), one that
// does not fit the tree after the tree is read (1); nothing is published either way.
void TestUpdaterRollout::publishRefused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    auto opts = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    QTest::newRow("no plan") << opts("--rollout 3.13-1") << true << 2
                             << QStringLiteral("expected VERSION=PLAN");
    QTest::newRow("no version") << opts("--rollout 3.13=5d") << true << 2
                                << QStringLiteral("expected VERSION=PLAN");
    QTest::newRow("an unknown unit")
        << opts("--rollout 3.13-1=5w") << true << 2 << QStringLiteral("is not a duration");
    QTest::newRow("over no time") << opts("--rollout 3.13-1=0d") << true << 2
                                  << QStringLiteral("over no time");
    QTest::newRow("a step without its time")
        << opts("--rollout 3.13-1=10%,100%") << true << 2 << QStringLiteral("needs its time");
    QTest::newRow("short of 100 %") << opts("--rollout 3.13-1=10%,50%@2d") << true << 2
                                    << QStringLiteral("the last step is 100%");
    QTest::newRow("steps going down") << opts("--rollout 3.13-1=50%,10%@1d,100%@2d") << true << 2
                                      << QStringLiteral("never go down");
    QTest::newRow("over 100 %") << opts("--rollout 3.13-1=150%") << true << 2
                                << QStringLiteral("from 0% to 100%");
    QTest::newRow("a version given twice") << opts("--rollout 3.13-1=5d --rollout 3.13-1=2d")
                                           << true << 2 << QStringLiteral("given twice");
    QTest::newRow("halted and resumed at once") << opts("--halt 3.13-1 --resume 3.13-1") << true
                                                << 2 << QStringLiteral("--halt and --resume");
    QTest::newRow("a version with no package") << opts("--rollout 3.14-0=5d") << true << 1
                                               << QStringLiteral("no package of version 3.14-0");
    QTest::newRow("a halt of no rollout")
        << opts("--halt 3.13-1") << true << 1 << QStringLiteral("is in no rollout");
    QTest::newRow("a resume of no halt") << opts("--rollout 3.13-1=5d --resume 3.13-1") << true << 1
                                         << QStringLiteral("is not halted");
    QTest::newRow("immediate, no rollout")
        << opts("--immediate 3.13-1") << true << 1 << QStringLiteral("is in no rollout");
    QTest::newRow("a rollout without the signed index")
        << opts("--rollout 3.13-1=5d") << false << 1 << QStringLiteral("need --sign-key");
}

void TestUpdaterRollout::publishRefused()
{
    QFETCH(QStringList, options);
    QFETCH(bool, sign);
    QFETCH(int, status);
    QFETCH(QString, message);
    QTemporaryDir out;
    const ToolRun run = publish(options, out.path() + QStringLiteral("/tree"), sign);
    QCOMPARE(run.status, status);
    QVERIFY2(run.output.contains(message.toUtf8()), run.output.constData());
    QVERIFY(!QFileInfo::exists(out.path() + QStringLiteral("/tree")));
}

// A rollout outlives the publications and refreshes after it; a halt freezes the percentage it
// reached, however long it stays; a resume goes on from there, the halted time not counted.
void TestUpdaterRollout::haltFreezesResumeGoesOn()
{
    QTemporaryDir tmp;
    const QString out = tmp.path();
    const qint64 day = 86400;
    const QStringList halt{QStringLiteral("--halt"), QStringLiteral("3.13-1")};
    ToolRun run = publish({QStringLiteral("--rollout"), QStringLiteral("3.13-1=5d")}, out);
    QVERIFY2(run.status == 0, run.output.constData());
    // A day on, halted: 20 %.
    QVERIFY(moveBack(out, QStringLiteral("start"), day));
    run = refresh(halt, out);
    QVERIFY2(run.status == 0, run.output.constData());
    Result<UpdateIndex> ix = index(out);
    QVERIFY2(ix, qPrintable(ix.error()));
    Rollout r = ix->rollouts.value(QStringLiteral("3.13-1"));
    QVERIFY(r.haltedAt);
    QVERIFY2(*r.haltedAt >= 19.9 && *r.haltedAt <= 20.1, qPrintable(QString::number(*r.haltedAt)));
    const double frozen = *r.haltedAt;
    // Ten days on, through a refresh and a publication of the tree: still where it stood.
    QVERIFY(moveBack(out, QStringLiteral("all"), 10 * day));
    QVERIFY(refresh({}, out).status == 0);
    run = publish({}, out);
    QVERIFY2(run.status == 0, run.output.constData());
    ix = index(out);
    QVERIFY2(ix, qPrintable(ix.error()));
    r = ix->rollouts.value(QStringLiteral("3.13-1"));
    QCOMPARE(r.haltedAt.value_or(-1), frozen);
    QCOMPARE(r.percentAt(QDateTime::currentDateTimeUtc()), frozen);
    // Resumed after two days halted: on from the frozen percentage, a day later 20 % more.
    QVERIFY(moveBack(out, QStringLiteral("all"), 2 * day));
    run = refresh({QStringLiteral("--resume"), QStringLiteral("3.13-1")}, out);
    QVERIFY2(run.status == 0, run.output.constData());
    ix = index(out);
    QVERIFY2(ix, qPrintable(ix.error()));
    r = ix->rollouts.value(QStringLiteral("3.13-1"));
    QVERIFY(!r.haltedAt);
    const double now = r.percentAt(ix->published);
    QVERIFY2(std::abs(now - frozen) < 0.1, qPrintable(QString::number(now)));
    QVERIFY(std::abs(r.percentAt(ix->published.addSecs(day)) - frozen - 20) < 0.1);
    // Complete: dropped from the index at the next refresh, which is then as without rollouts.
    QVERIFY(moveBack(out, QStringLiteral("start"), 30 * day));
    run = refresh({}, out);
    QVERIFY2(run.output.contains("rollout of 3.13-1 complete"), run.output.constData());
    QVERIFY(!readFile(out + indexPath).contains("Rollout-"));
}

// The shops of a fleet, each its own random value, two stations of some of them: a version at
// 0 % reaches none, at 100 % all, at 30 % the shops whose place is below 30, about as many as
// the plan says; a halted rollout reaches only those it had reached, though its plan is long
// past. A version in no rollout is offered everywhere as today.
void TestUpdaterRollout::fleet_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<qint64>("startBack"); // seconds the rollout of 3.13-0 is moved back
    QTest::addColumn<bool>("halt");        // then halted

    auto opts = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    QTest::newRow("0 %, 30 %, 100 %")
        << opts("--rollout 3.12-6=0%,100%@30d --rollout 3.13-0=30%,100%@30d "
                "--rollout 3.13-1=100%")
        << qint64(0) << false;
    QTest::newRow("halted at 30 % for twenty days")
        << opts("--rollout 3.12-6=0%,100%@30d --rollout 3.13-0=30%,100%@10d") << qint64(0) << true;
}

void TestUpdaterRollout::fleet()
{
    QFETCH(QStringList, options);
    QFETCH(qint64, startBack);
    QFETCH(bool, halt);
    const QString tree = serve(QStringLiteral("fleet") + QString::number(halt), options);
    QVERIFY(!tree.isEmpty());
    if (halt) {
        QVERIFY(refresh({QStringLiteral("--halt"), QStringLiteral("3.13-0")}, tree).status == 0);
        QVERIFY(moveBack(tree, QStringLiteral("start"), 20 * 86400 + startBack));
        QVERIFY(refresh({}, tree).status == 0);
    }
    const Result<UpdateIndex> ix = index(tree);
    QVERIFY2(ix, qPrintable(ix.error()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QRandomGenerator random(4242);
    int reached30 = 0;
    const int shops = 20;
    for (int shop = 0; shop < shops; ++shop) {
        QByteArray value(32, '\0');
        random.generate(value.begin(), value.end());
        QVERIFY(setShop(value.toHex()));
        QStringList expected{QStringLiteral("3.12-5")};
        for (const QString &v :
             {QStringLiteral("3.12-6"), QStringLiteral("3.13-0"), QStringLiteral("3.13-1")}) {
            const auto r = ix->rollouts.constFind(v);
            if (r == ix->rollouts.constEnd() || shopPosition(v, value.toHex()) < r->percentAt(now))
                expected << v;
        }
        reached30 += expected.contains(QStringLiteral("3.13-0"));
        const QString server =
            m_trees.value(QStringLiteral("fleet") + QString::number(halt))->hostAndPort();
        const QStringList seen = offered(server, 7);
        QCOMPARE(seen, expected);
        QVERIFY(!expected.contains(QStringLiteral("3.12-6")));
        QVERIFY(expected.contains(QStringLiteral("3.13-1")));
        // A second station of the shop, and every few shops a third: the same list.
        if (shop % 4 == 0)
            QCOMPARE(offered(server, 8), expected);
    }
    // 30 % of 20 shops: 6, within three standard deviations of the binomial count.
    QVERIFY2(std::abs(reached30 - 6) <= 6, qPrintable(QString::number(reached30)));
    QVERIFY(
        TestDb::exec(QStringLiteral("DELETE FROM config WHERE var_name = '%1'").arg(shopVariable)));
}

// The versions the window offers at station after its check of the tree served at server; in
// critical mode, whether the run completed (nothing critical for it) on its own.
QStringList TestUpdaterRollout::offered(const QString &server, int station, bool critical,
                                        bool *completed)
{
    QFile::remove(m_work.filePath(QStringLiteral("cache/state/index-serial")));
    hostId = station;
    TillDir till("3.12-5\n");
    till.setNetwork(0, server.toUtf8() + "\n");
    ModalWatcher watcher;
    TorvexUpgrade w;
    w.check_critical(critical);
    QSignalSpy done(w.updateCheck(), &UpdateCheck::finished);
    w.show();
    QStringList out;
    if (w.start_check() && done.wait(30000)) {
        const QListWidget *list = form(w).VersionList;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
    }
    if (completed)
        *completed = w.is_completed();
    hostId = 7;
    return out;
}

// A critical version in a rollout is critical only where the rollout reached; published
// --immediate it is critical at every shop at once.
void TestUpdaterRollout::criticalMode_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("everywhere");
    const QStringList rollout{QStringLiteral("--rollout"), QStringLiteral("3.13-1=0%,100%@30d")};
    QTest::newRow("at 0 %: at no shop") << rollout << false;
    QTest::newRow("at 0 %, immediate: at every shop")
        << rollout + QStringList{QStringLiteral("--immediate"), QStringLiteral("3.13-1")} << true;
}

void TestUpdaterRollout::criticalMode()
{
    QFETCH(QStringList, options);
    QFETCH(bool, everywhere);
    const QString name = everywhere ? QStringLiteral("immediate") : QStringLiteral("critical");
    QVERIFY(!serve(name, options).isEmpty());
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.12-6"));
    QRandomGenerator random(77);
    for (int shop = 0; shop < 5; ++shop) {
        QVERIFY(setShop(QByteArray::number(random.generate64(), 16)));
        bool completed = false;
        const QStringList list = offered(m_trees.value(name)->hostAndPort(), 7, true, &completed);
        QVERIFY(!list.isEmpty());
        // Held back, the run ends as with nothing critical; offered, the window waits.
        QCOMPARE(completed, !everywhere);
        QCOMPARE(list.contains(QStringLiteral("3.13-1")), everywhere);
    }
}

// Two stations of a shop that has no value yet, started at the same moment: they end with one
// value, the shop-wide row, and both stand at the same place.
void TestUpdaterRollout::stationsMakeOneValue()
{
    const QString tree = serve(QStringLiteral("race"), {QStringLiteral("--rollout"),
                                                        QStringLiteral("3.13-0=30%,100%@30d")});
    QVERIFY(!tree.isEmpty());
    QVERIFY(setShop(QByteArray()));
    // Nothing critical pending: each run ends once it has read the list.
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.13-1"));
    TillDir one("3.12-5\n");
    TillDir two("3.12-5\n");
    QList<TillDir *> tills{&one, &two};
    QProcess programs[2];
    for (int i = 0; i < 2; ++i) {
        tills[i]->setNetwork(0,
                             m_trees.value(QStringLiteral("race"))->hostAndPort().toUtf8() + "\n");
        writeFile(tills[i]->filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database));
        QDir().mkpath(tills[i]->filePath(QStringLiteral("tmp")));
        qputenv("TORVEX_TMP_DIR", tills[i]->filePath(QStringLiteral("tmp")).toLocal8Bit());
        qputenv("TORVEX_CACHE_DIR", tills[i]->filePath(QStringLiteral("cache")).toLocal8Bit());
        tills[i]->startCriticalRun(programs[i], TestDb::port(), true);
    }
    qputenv("TORVEX_CACHE_DIR", m_work.filePath(QStringLiteral("cache")).toLocal8Bit());
    qunsetenv("TORVEX_TMP_DIR");
    static const QRegularExpression place(QStringLiteral("3\\.13-0 [^\n]* this shop at ([0-9.]+)"));
    QStringList places;
    for (QProcess &p : programs) {
        QVERIFY(p.waitForFinished(60000));
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        const QRegularExpressionMatch m = place.match(errors);
        QVERIFY2(m.hasMatch(), qPrintable(errors));
        places << m.captured(1);
    }
    QCOMPARE(places.at(0), places.at(1));
    const QStringList rows = shopRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows.first().startsWith(QStringLiteral("0:")), qPrintable(rows.first()));
    QCOMPARE(rows.first().size(), 2 + 64);
    // A new station joins its shop's value.
    hostId = 9;
    QCOMPARE(RolloutShop::value(), rows.first().mid(2).toLatin1());
    hostId = 7;
}

QTEST_MAIN(TestUpdaterRollout)
#include "tst_updaterrollout.moc"
