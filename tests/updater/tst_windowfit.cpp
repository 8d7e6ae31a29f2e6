// The window at each screen size a till has, in each language: every text of the window, its
// message boxes and the access dialog fits where it is shown (measured against its font by the
// probe, on a real X server of that size), and the release notes show several versions.

#include "support/xdisplay.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestWindowFit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textsFit_data();
    void textsFit();
};

void TestWindowFit::textsFit_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("banners"); // at least this many versions' banners and first entries
    const struct
    {
        const char *screen;
        int banners;
    } sizes[] = {{"640x480", 2}, {"800x600", 3}, {"1024x768", 3}, {"1366x768", 3}};
    for (const auto &size : sizes) {
        for (const char *language : {"it", "en"}) {
            QTest::addRow("%s %s", size.screen, language)
                << QString::fromLatin1(size.screen) << QString::fromLatin1(language)
                << size.banners;
        }
    }
}

void TestWindowFit::textsFit()
{
    QFETCH(QString, screen);
    QFETCH(QString, language);
    QFETCH(int, banners);
    XDisplay display;
    QVERIFY(display.start(screen + QStringLiteral("x24")));
    // No wrong access code of another run counts.
    QTemporaryDir cache;
    QProcessEnvironment env = display.environment();
    env.insert(QStringLiteral("TORVEX_CACHE_DIR"), cache.path());
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(WINDOWFIT_PROBE), {language});
    QVERIFY(probe.waitForFinished(90000));
    QCOMPARE(probe.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(QStringLiteral("DONE")), qPrintable(lines.join(QLatin1Char('\n'))));
    const QStringList cuts = lines.filter(QStringLiteral(" CUT "));
    QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join(QLatin1Char('\n'))));
    const QStringList shown = lines.filter(QStringLiteral("BANNERS "));
    QCOMPARE(shown.size(), 1);
    const int inView = shown.constFirst().mid(8).toInt();
    QVERIFY2(inView >= banners, qPrintable(shown.constFirst()));
}

QTEST_GUILESS_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
