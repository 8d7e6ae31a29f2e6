/*
 * Runs decideAfterList() over a table of cases and checks both fields of the decision it returns.
 * decide_data() lays out the rows, four inputs followed by two expected results, and Qt Test calls
 * decide() once a row, which fetches the columns by name. A column renamed or given another type
 * in one of the two functions must be changed in the other as well.
 */
#include "updater/core/afterlist.h"

#include <QTest>

// What follows the update list, for every combination that matters: the mode, whether an
// installable version was found, and whether a critical one is pending or already handled.
class TestAfterList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decide_data()
    {
        QTest::addColumn<bool>("critical");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("criticalVersion");
        QTest::addColumn<QString>("lastCritical");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("enableInstall");

        const QString v = QStringLiteral("3.13-1");
        const QString none;
        using D = AfterListDecision;
        QTest::newRow("normal, nothing")
            << false << none << none << none << int(D::ShowNoUpdate) << false;
        // Install is enabled in just the rows where a version is selected, whatever the action.
        QTest::newRow("normal, update") << false << v << none << none << int(D::Show) << true;
        QTest::newRow("normal, critical pending")
            << false << v << v << none << int(D::ShowCriticalNotice) << true;
        // Outside critical mode the notice comes even when the critical one was handled.
        QTest::newRow("normal, critical handled")
            << false << v << v << v << int(D::ShowCriticalNotice) << true;
        QTest::newRow("normal, critical but none installable")
            << false << none << v << none << int(D::ShowNoUpdate) << false;
        QTest::newRow("critical, nothing")
            << true << none << none << none << int(D::Close) << false;
        QTest::newRow("critical, plain update")
            << true << v << none << none << int(D::Close) << true;
        // Equal to the last critical version, 3.13-1 counts as handled; in the next row the last
        // one is 3.12-5, so the notice comes.
        QTest::newRow("critical, handled") << true << v << v << v << int(D::Close) << true;
        QTest::newRow("critical, pending")
            << true << v << v << QStringLiteral("3.12-5") << int(D::ShowCriticalNotice) << true;
        // A pending critical version that can't be installed keeps critical mode from closing: the
        // answer is that there is no update.
        QTest::newRow("critical, pending but none installable")
            << true << none << v << none << int(D::ShowNoUpdate) << false;
    }
    void decide()
    {
        QFETCH(bool, critical);
        QFETCH(QString, selected);
        QFETCH(QString, criticalVersion);
        QFETCH(QString, lastCritical);
        QFETCH(int, action);
        QFETCH(bool, enableInstall);
        const AfterListDecision d =
            decideAfterList(critical, selected, criticalVersion, lastCritical);
        QCOMPARE(int(d.action), action);
        QCOMPARE(d.enableInstall, enableInstall);
    }
};

QTEST_APPLESS_MAIN(TestAfterList)
#include "tst_afterlist.moc"
