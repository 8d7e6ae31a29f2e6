// Where a shop stands in a rollout, and the update list as the shop sees it.

#include "updater/core/rollout.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

const QDateTime start(QDate(2026, 12, 19), QTime(5, 10, 56), Qt::UTC);

Rollout rollout(const QByteArray &value)
{
    const Result<Rollout> r = Rollout::parse(value);
    if (!r)
        qFatal("%s", qPrintable(r.error()));
    return r.value();
}

// A shop value whose position in the rollout of version is below (or not below) percent.
QByteArray shopAt(const QString &version, double percent, bool below)
{
    for (int i = 0; i < 100000; ++i) {
        const QByteArray shop = QByteArray::number(i);
        if ((shopPosition(version, shop) < percent) == below)
            return shop;
    }
    qFatal("no shop value stands there");
}

UpdateListRow row(const QString &version, bool critical = false)
{
    return {version, QStringLiteral("01/03/2024"),
            QStringLiteral("http://h/torvex-bp-%1-i386.deb").arg(version), critical};
}

QStringList versions(const QList<UpdateListRow> &rows)
{
    QStringList out;
    for (const UpdateListRow &r : rows)
        out << r.version;
    return out;
}

} // namespace

class TestRollout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void positionIsTheShops();
    void spread_data();
    void spread();
    void list_data();
    void list();
};

// The same version and shop value give the same place, on every station and every run; another
// version moves the shop, so that the same shops are not always the first.
void TestRollout::positionIsTheShops()
{
    const QByteArray shop = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    const double p = shopPosition(QStringLiteral("3.13-1"), shop);
    QCOMPARE(shopPosition(QStringLiteral("3.13-1"), QByteArray(shop)), p);
    QVERIFY(p >= 0 && p < 100);
    int moved = 0;
    for (int minor = 0; minor < 20; ++minor)
        moved += shopPosition(QStringLiteral("3.%1-1").arg(minor), shop) != p;
    QVERIFY(moved >= 19);
}

// Over many shops the positions are even: the share of shops a rollout at a percentage reaches
// is that percentage, within the spread of a sample this size.
void TestRollout::spread_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<double>("percent");
    QTest::newRow("5 %") << QStringLiteral("3.13-1") << 5.0;
    QTest::newRow("30 %") << QStringLiteral("3.13-1") << 30.0;
    QTest::newRow("50 %, another version") << QStringLiteral("4.0-0") << 50.0;
    QTest::newRow("90 %") << QStringLiteral("3.13-1") << 90.0;
}

void TestRollout::spread()
{
    QFETCH(QString, version);
    QFETCH(double, percent);
    const int shops = 4000;
    QRandomGenerator random(20261219);
    int reached = 0;
    int tenths[10] = {};
    for (int i = 0; i < shops; ++i) {
        QByteArray value(32, '\0');
        random.generate(value.begin(), value.end());
        const double p = shopPosition(version, value.toHex());
        reached += p < percent;
        ++tenths[int(p / 10)];
    }
    // Four standard deviations of the binomial count.
    const double expected = shops * percent / 100;
    const double sd = std::sqrt(expected * (1 - percent / 100));
    QVERIFY2(std::abs(reached - expected) < 4 * sd,
             qPrintable(QStringLiteral("%1 of %2 shops").arg(reached).arg(shops)));
    for (int t : tenths)
        QVERIFY2(std::abs(t - shops / 10) < 4 * std::sqrt(shops * 0.09),
                 qPrintable(QString::number(t)));
}

// The rows of a list the shop is offered, and the critical version that stays pending.
void TestRollout::list_data()
{
    QTest::addColumn<QList<UpdateListRow>>("rows");
    QTest::addColumn<QByteArray>("rollout"); // of 3.13-1, "" none
    QTest::addColumn<qint64>("after");       // seconds after its start
    QTest::addColumn<int>("shop");           // -1 below the rollout's percentage, 1 above, 0 none
    QTest::addColumn<bool>("internal");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("critical");

    const QList<UpdateListRow> rows{row(QStringLiteral("3.12-5")),
                                    row(QStringLiteral("3.13-1"), true)};
    const QByteArray linear = "3.13-1 2026-12-19T05:10:56Z linear 0@0,100@432000";
    const QStringList both{QStringLiteral("3.12-5"), QStringLiteral("3.13-1")};
    const QStringList older{QStringLiteral("3.12-5")};
    const QString critical = QStringLiteral("3.13-1");
    const qint64 day = 86400;
    QTest::newRow("no rollout: as today")
        << rows << QByteArray() << day << 0 << false << both << critical;
    QTest::newRow("reached") << rows << linear << 2 * day << -1 << false << both << critical;
    QTest::newRow("not yet reached: held back, not critical")
        << rows << linear << 2 * day << 1 << false << older << QString();
    QTest::newRow("not yet reached, internal list: listed, not critical")
        << rows << linear << 2 * day << 1 << true << both << QString();
    QTest::newRow("at 0 % no shop")
        << rows << linear << qint64(0) << 1 << false << older << QString();
    QTest::newRow("no position: held back before 100 %")
        << rows << linear << 4 * day << 0 << false << older << QString();
    QTest::newRow("no position: reached at 100 %")
        << rows << linear << 5 * day << 0 << false << both << critical;
    QTest::newRow("halted: as far as it came")
        << rows << QByteArray(linear + " halted-at 40 2026-12-21T05:10:56Z") << 30 * day << 1
        << false << older << QString();
    QTest::newRow("immediate and critical: every shop at once")
        << rows << QByteArray(linear + " immediate") << qint64(0) << 1 << false << both << critical;
    QTest::newRow("immediate but not critical: the rollout holds")
        << QList<UpdateListRow>{row(QStringLiteral("3.12-5")), row(QStringLiteral("3.13-1"))}
        << QByteArray(linear + " immediate") << day << 1 << false << older << QString();
    QTest::newRow("a critical version held back leaves the older one pending")
        << QList<UpdateListRow>{row(QStringLiteral("3.12-6"), true),
                                row(QStringLiteral("3.13-1"), true)}
        << linear << day << 1 << false << QStringList{QStringLiteral("3.12-6")}
        << QStringLiteral("3.12-6");
}

void TestRollout::list()
{
    QFETCH(QList<UpdateListRow>, rows);
    QFETCH(QByteArray, rollout);
    QFETCH(qint64, after);
    QFETCH(int, shop);
    QFETCH(bool, internal);
    QFETCH(QStringList, offered);
    QFETCH(QString, critical);
    QHash<QString, Rollout> rollouts;
    if (!rollout.isEmpty())
        rollouts.insert(QStringLiteral("3.13-1"), ::rollout(rollout));
    const QDateTime now = start.addSecs(after);
    const double percent = rollout.isEmpty() ? 0 : rollouts.constBegin()->percentAt(now);
    const QByteArray value =
        shop == 0 ? QByteArray() : shopAt(QStringLiteral("3.13-1"), percent, shop < 0);
    const RolledOutList list = applyRollouts({rows, QString()}, rollouts, value, internal,
                                             QStringLiteral("3.12-5"), QString(), now);
    QCOMPARE(versions(list.rows), offered);
    QCOMPARE(list.criticalVersion, critical);
    // The technician reads the state of a version in a rollout beside it; the shop does not.
    QCOMPARE(list.states.contains(QStringLiteral("3.13-1")), internal && !rollout.isEmpty());
    if (internal)
        QVERIFY2(list.states.value(QStringLiteral("3.13-1"))
                     .startsWith(QStringLiteral("in distribuzione: 40 %, questo negozio a ")),
                 qPrintable(list.states.value(QStringLiteral("3.13-1"))));
}

QTEST_GUILESS_MAIN(TestRollout)
#include "tst_rollout.moc"
