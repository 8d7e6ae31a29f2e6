// The download and installation page: what a person reads beside the progress bar.

#include "updater/installpage.h"

#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QProgressBar>
#include <QTest>
#include <QTextEdit>

namespace {

// Counts the paints of a widget: a busy bar that moves is painted again and again.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class TestInstallPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    void downloadDetail_data()
    {
        QTest::addColumn<QString>("locale"); // the default locale: the catalogue's, at start-up
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rateUnit");
        // MB of 10^6 bytes, as a line's speed is counted; under 1 MB/s the rate in kB/s.
        const qint64 mb = 1000 * 1000;
        const QString fast = QStringLiteral(" MB/s");
        const QString it = QStringLiteral("it_IT");
        QTest::newRow("total known")
            << it << 3 * mb / 2 << 3 * mb << QStringLiteral("Versione 3.13-1 - 1,5 MB di 3,0 MB")
            << fast;
        QTest::newRow("total unknown")
            << it << 5 * mb << qint64(-1) << QStringLiteral("Versione 3.13-1 - 5,0 MB") << fast;
        QTest::newRow("large") << it << 2000 * mb << 4096 * mb
                               << QStringLiteral("Versione 3.13-1 - 2.000,0 MB di 4.096,0 MB")
                               << fast;
        QTest::newRow("mebibytes are not megabytes")
            << it << qint64(3 * 1024 * 1024) << qint64(-1)
            << QStringLiteral("Versione 3.13-1 - 3,1 MB") << fast;
        QTest::newRow("slow line")
            << it << qint64(120000) << 3 * mb
            << QStringLiteral("Versione 3.13-1 - 0,1 MB di 3,0 MB") << QStringLiteral(" kB/s");
        // Under an English catalogue the figures are English (the words here stay Italian:
        // no catalogue is loaded).
        const QString en = QStringLiteral("en_US");
        QTest::newRow("English figures")
            << en << 2000 * mb << 4096 * mb
            << QStringLiteral("Versione 3.13-1 - 2,000.0 MB di 4,096.0 MB") << fast;
        QTest::newRow("English slow line")
            << en << qint64(120000) << 3 * mb
            << QStringLiteral("Versione 3.13-1 - 0.1 MB di 3.0 MB") << QStringLiteral(" kB/s");
    }
    void downloadDetail()
    {
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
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
        QVERIFY2(!rate.startsWith(QLocale().toString(0.0, 'f', 1) + QLatin1Char(' ')),
                 qPrintable(rate));
        QVERIFY2(rate.contains(QLocale().decimalPoint()), qPrintable(rate));
        page.showInstalling();
        QCOMPARE(label->text(), QStringLiteral("Installazione in corso"));
        QVERIFY(detail->text().isEmpty());
    }

    // Every phase without figures of its own keeps the bar moving and says how long it has
    // lasted, however long the step takes and whatever else happens on the page.
    void busyPhasesMove_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("label");
        QTest::newRow("rebuild") << 0 << QStringLiteral("Ricostruzione del pacchetto in corso");
        QTest::newRow("check") << 1 << QStringLiteral("Verifica del pacchetto in corso");
        QTest::newRow("installation") << 2 << QStringLiteral("Installazione in corso");
    }
    void busyPhasesMove()
    {
        QFETCH(int, phase);
        QFETCH(QString, label);
        QWidget window;
        window.resize(400, 300);
        auto *text = new QLabel(&window);
        auto *bar = new QProgressBar(&window);
        bar->setGeometry(0, 0, 300, 30);
        auto *detail = new QLabel(&window);
        auto *output = new QTextEdit(&window);
        InstallPage page(text, bar, detail, output, nullptr);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        page.showDownloading(QStringLiteral("3.13-1"));
        page.showProgress(1000, 1000);
        if (phase == 0)
            page.showRebuilding();
        else if (phase == 1)
            page.showChecking();
        else
            page.showInstalling();
        QCOMPARE(text->text(), label);
        PaintCounter counter(bar);
        // A few frames a second, for as long as the phase lasts: not the first frame alone.
        QVERIFY2(QTest::qWaitFor([&] { return counter.paints >= 6; }, 5000),
                 qPrintable(QString::number(counter.paints)));
        // And each of them shows the bar further on: painted again but standing still would
        // read as a hang.
        QList<QImage> frames;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage frame = bar->grab().toImage();
                         if (!frames.contains(frame))
                             frames << frame;
                         return frames.size() >= 3;
                     },
                     5000),
                 qPrintable(QString::number(frames.size())));
        if (phase < 2)
            QVERIFY2(
                QTest::qWaitFor([&] { return detail->text().contains(QLatin1String(" s")); }, 3000),
                qPrintable(detail->text()));
    }
};

QTEST_MAIN(TestInstallPage)
#include "tst_installpage.moc"
