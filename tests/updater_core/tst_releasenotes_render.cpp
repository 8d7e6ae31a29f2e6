#include "updater/core/releasenotes.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

namespace {

// The pieces of the notes document, written out here on their own so that the expected
// documents are built independently of the renderer.
const QString documentHead = QStringLiteral(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\n<html>\n<head>\n<title>Lista dei "
    "Aggiornamenti</title>\n</head>\n<body bgcolor=\"#FFFFFF\" text=\"#000000\" "
    "link=\"#0000FF\" vlink=\"#800080\" alink=\"#008080\">\n<B>");
const QString tableStart = QStringLiteral("<p><table border=\"0\" cellpadding=\"4\" "
                                          "cellspacing=\"0\" width=\"90%\" bgcolor=\"#ffffff\">\n");
const QString entryEnd = QStringLiteral("</td></tr>\n");
const QString tableEnd = QStringLiteral("</table>\n");
const QString documentEnd = QStringLiteral("</body>\n</html>\n");

QString banner(const char *version, const char *date)
{
    return QStringLiteral("<p><table border=\"0\" cellpadding=\"4\" cellspacing=\"0\" "
                          "width=\"100%\" bgcolor=\"#c0c0ff\"><tr>\n<td align=\"left\" "
                          "width=\"80%\"><B>") +
           QLatin1String(version) + QStringLiteral("</B></td><td align=\"right\"><B>") +
           QLatin1String(date) + QStringLiteral("</B></td>\n</tr></table>\n");
}

QString entry(const char *icon, const char *alt, const char *text)
{
    return QStringLiteral("<tr>\n<td width=25 valign=\"center\"><img src=\"") +
           QLatin1String(icon) + QStringLiteral("\" width=19 height=23 border=0 alt=\"") +
           QLatin1String(alt) + QStringLiteral("\"></td>\n<td align=\"left\" width=\"90%\">") +
           QString::fromUtf8(text) + QLatin1Char('\n');
}

QString bugfix(const char *text)
{
    return entry("_bugfix.png", "Bugfix        ", text);
}
QString improvement(const char *text)
{
    return entry("_change.png", "Miglioramento ", text);
}
QString newFunction(const char *text)
{
    return entry("_new.png", "Nuova funzione", text);
}
QString notice(const char *text)
{
    return entry("_note.png", "Avviso        ", text);
}

// Three well-formed blocks.
const QByteArray threeBlocks = "**********\n"
                               "V 3.12-5 10/01/2024\n"
                               "B U G   F I X E D\n"
                               "  - Stampa dello scontrino corretta\n"
                               "\n"
                               "  - Totale arrotondato\n"
                               "\n"
                               "I M P R O V E M E N T\n"
                               "  - Avvio più rapido\n"
                               "\n"
                               "**********\n"
                               "V 3.13-0 20/02/2024\n"
                               "N E W   F U N C T I O N\n"
                               "  - Nuovo report\n"
                               "    su due righe\n"
                               "\n"
                               "**********\n"
                               "V 3.14-0 30/03/2024\n"
                               "A V V I S O\n"
                               "  - Riavviare la cassa\n"
                               "\n";

QString block1()
{
    return banner("3.12-5", "10/01/2024") + tableStart + bugfix("Stampa dello scontrino corretta") +
           entryEnd + bugfix("Totale arrotondato") + entryEnd + improvement("Avvio più rapido") +
           entryEnd + tableEnd;
}

QString block2Open()
{
    return banner("3.13-0", "20/02/2024") + tableStart + newFunction("Nuovo report") +
           QStringLiteral("    su due righe") + entryEnd;
}

QString block3Open()
{
    return banner("3.14-0", "30/03/2024") + tableStart + notice("Riavviare la cassa") + entryEnd;
}

} // namespace

class TestReleaseNotesRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void render_data();
    void render();
    void headWithHeading();
    void missingFileGivesHeadOnly();
};

void TestReleaseNotesRender::render_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("body");

    QTest::newRow("from equals to") << threeBlocks << "3.13-0"
                                    << "3.13-0" << block2Open() + tableEnd + documentEnd;

    QTest::newRow("whole range") << threeBlocks << "3.12-5"
                                 << "3.14-0"
                                 << block1() + block2Open() + tableEnd + block3Open() + tableEnd +
                                        documentEnd;

    QByteArray crlf = threeBlocks;
    crlf.replace("\n", "\r\n");
    QTest::newRow("CRLF line ends")
        << crlf << "3.12-5"
        << "3.14-0" << block1() + block2Open() + tableEnd + block3Open() + tableEnd + documentEnd;

    // nothing lies strictly between, and the middle block's continuation adds nothing
    QTest::newRow("picked older than installed")
        << threeBlocks << "3.14-0"
        << "3.12-5" << block1() + block3Open() + tableEnd + documentEnd;

    QTest::newRow("consecutive entries and continuations")
        << QByteArray("*****\n"
                      "V 3.12-5 10/01/2024\n"
                      "B U G   F I X E D\n"
                      "  - uno\n"
                      "\t- due\n"
                      "      prima riga\n"
                      "\tseconda riga\n"
                      "\n")
        << "3.12-5"
        << "3.12-5"
        << banner("3.12-5", "10/01/2024") + tableStart + bugfix("uno") + bugfix("due") +
               QStringLiteral("      prima riga\tseconda riga") + entryEnd + tableEnd + documentEnd;

    // the table stays open across the out-of-range block, whose section name still counts
    QTest::newRow("table left open at an out-of-range version")
        << QByteArray("*****\n"
                      "V 3.12-5 10/01/2024\n"
                      "B U G   F I X E D\n"
                      "  - a\n"
                      "\n"
                      "V 3.11-0 05/12/2023\n"
                      "A V V I S O\n"
                      "  - b\n"
                      "    continua b\n"
                      "*****\n"
                      "V 3.13-0 20/02/2024\n"
                      "  - c\n"
                      "\n"
                      "*****\n"
                      "V 3.15-0 01/05/2024\n"
                      "  - d\n")
        << "3.12-5"
        << "3.13-0"
        << banner("3.12-5", "10/01/2024") + tableStart + bugfix("a") + entryEnd +
               banner("3.13-0", "20/02/2024") + notice("c") + entryEnd + tableEnd + documentEnd;

    // any non-entry line in range while an entry is open is entry text, the version line too
    QTest::newRow("entry open at a version line, no section yet")
        << QByteArray("V 3.12-5 10/01/2024\n"
                      "  - a\n"
                      "V 3.13-0 20/02/2024\n"
                      "  - b\n")
        << "3.12-5"
        << "3.13-0"
        << banner("3.12-5", "10/01/2024") + tableStart + entry("", "", "a") +
               banner("3.13-0", "20/02/2024") + QStringLiteral("V 3.13-0 20/02/2024") +
               entry("", "", "b") + entryEnd + tableEnd + documentEnd;

    QTest::newRow("malformed version line belongs to the block before")
        << QByteArray("  ***  \n"
                      "V 3.12-5 10/01/2024\n"
                      "   B U G   F I X E D  \n"
                      "  - a\n"
                      "\n"
                      "  ***  \n"
                      "V 3.13 20/02/2024\n"
                      "  - b\n"
                      "\n")
        << "3.12-5"
        << "3.12-5"
        << banner("3.12-5", "10/01/2024") + tableStart + bugfix("a") + entryEnd + tableEnd +
               tableStart + bugfix("b") + entryEnd + tableEnd + documentEnd;

    // Inline emphasis stays markup; anything else that opens a tag is shown as text.
    QTest::newRow("markup in entries")
        << QByteArray("*****\n"
                      "V 3.12-5 10/01/2024\n"
                      "B U G   F I X E D\n"
                      "  - <b>Stampa</b> & <I>cassa</I><br/>\n"
                      "    <table><tr><td>x\n"
                      "  - <img src=\"/dev/zero\n"
                      "\n")
        << "3.12-5"
        << "3.12-5"
        << banner("3.12-5", "10/01/2024") + tableStart +
               bugfix("<b>Stampa</b> & <I>cassa</I><br/>") +
               QStringLiteral("    &lt;table>&lt;tr>&lt;td>x") + bugfix("&lt;img src=\"/dev/zero") +
               entryEnd + tableEnd + documentEnd;

    QTest::newRow("empty file") << QByteArray() << "3.12-5"
                                << "3.13-0" << documentEnd;
}

void TestReleaseNotesRender::render()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, body);

    QBuffer buffer(&file);
    const ReleaseNotesHtml html = renderReleaseNotes(buffer, from, to, {});
    QCOMPARE(html.head, documentHead);
    QCOMPARE(html.body, body);
}

void TestReleaseNotesRender::headWithHeading()
{
    QCOMPARE(releaseNotesHead({}), documentHead);
    const QString withHeading = documentHead + QStringLiteral("<p align=\"center\">\nNote</p>\n");
    QCOMPARE(releaseNotesHead(QStringLiteral("Note")), withHeading);

    QByteArray file = threeBlocks;
    QBuffer buffer(&file);
    QTest::ignoreMessage(QtDebugMsg, "#### updateInfo from [3.12-5] to [3.13-0] hdr [Note] ####");
    const ReleaseNotesHtml html = renderReleaseNotes(
        buffer, QStringLiteral("3.12-5"), QStringLiteral("3.13-0"), QStringLiteral("Note"));
    QCOMPARE(html.head, withHeading);
    QCOMPARE(html.body, block1() + block2Open() + tableEnd + documentEnd);
}

void TestReleaseNotesRender::missingFileGivesHeadOnly()
{
    QFile missing(QStringLiteral("/nonexistent/tvx_release_info"));
    const ReleaseNotesHtml html =
        renderReleaseNotes(missing, QStringLiteral("3.12-5"), QStringLiteral("3.13-0"), {});
    QCOMPARE(html.head, documentHead);
    QVERIFY(html.body.isEmpty());
}

QTEST_GUILESS_MAIN(TestReleaseNotesRender)
#include "tst_releasenotes_render.moc"
