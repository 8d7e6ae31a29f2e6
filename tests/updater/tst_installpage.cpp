// The download and installation page: what a person reads beside the progress bar.

#include "updater/installpage.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTextEdit>

class TestInstallPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void downloadDetail_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rateUnit");
        // MB of 10^6 bytes, as a line's speed is counted; under 1 MB/s the rate in kB/s.
        const qint64 mb = 1000 * 1000;
        const QString fast = QStringLiteral(" MB/s");
        QTest::newRow("total known")
            << 3 * mb / 2 << 3 * mb << QStringLiteral("Versione 3.13-1 - 1,5 MB di 3,0 MB") << fast;
        QTest::newRow("total unknown")
            << 5 * mb << qint64(-1) << QStringLiteral("Versione 3.13-1 - 5,0 MB") << fast;
        QTest::newRow("large") << 2000 * mb << 4096 * mb
                               << QStringLiteral("Versione 3.13-1 - 2.000,0 MB di 4.096,0 MB")
                               << fast;
        QTest::newRow("mebibytes are not megabytes")
            << qint64(3 * 1024 * 1024) << qint64(-1) << QStringLiteral("Versione 3.13-1 - 3,1 MB")
            << fast;
        QTest::newRow("slow line")
            << qint64(120000) << 3 * mb << QStringLiteral("Versione 3.13-1 - 0,1 MB di 3,0 MB")
            << QStringLiteral(" kB/s");
    }
    void downloadDetail()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QFETCH(QString, rateUnit);
        QWidget window;
        auto *label = new QLabel(&window);
        auto *bar = new QProgressBar(&window);
        auto *detail = new QLabel(&window);
        auto *output = new QTextEdit(&window);
        InstallPage page(label, bar, detail, output, nullptr);
        page.showDownloading(QStringLiteral("3.13-1"));
        QCOMPARE(label->text(), QStringLiteral("Download in corso"));
        QCOMPARE(detail->text(), QStringLiteral("Versione 3.13-1"));
        page.showProgress(received, total);
        QCOMPARE(detail->text(), text);
        // Once a moment has passed the rate follows, as an average since the start.
        QTest::qWait(600);
        page.showProgress(received, total);
        QVERIFY2(detail->text().startsWith(text + QStringLiteral(" - ")) &&
                     detail->text().endsWith(rateUnit),
                 qPrintable(detail->text()));
        // A slow line reads as a rate that is not zero.
        const QString rate = detail->text().mid(text.size() + 3);
        QVERIFY2(!rate.startsWith(QLatin1String("0,0 ")), qPrintable(rate));
        page.showInstalling();
        QCOMPARE(label->text(), QStringLiteral("Installazione in corso"));
        QVERIFY(detail->text().isEmpty());
    }
};

QTEST_MAIN(TestInstallPage)
#include "tst_installpage.moc"
