#include "releasenotes.h"

#include "textlines.h"

#include "versions.h"

#include <QDebug>
#include <QIODevice>
#include <QRegularExpression>

namespace {

struct Section
{
    QLatin1String name;
    QLatin1String icon;
    QLatin1String alt; // fixed width, 14 characters
};

const Section sections[] = {
    {QLatin1String("B U G   F I X E D"), QLatin1String("_bugfix.png"),
     QLatin1String("Bugfix        ")},
    {QLatin1String("I M P R O V E M E N T"), QLatin1String("_change.png"),
     QLatin1String("Miglioramento ")},
    {QLatin1String("N E W   F U N C T I O N"), QLatin1String("_new.png"),
     QLatin1String("Nuova funzione")},
    {QLatin1String("A V V I S O"), QLatin1String("_note.png"), QLatin1String("Avviso        ")},
};

const QLatin1String
    documentHead("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\n<html>\n<head>\n"
                 "<title>Lista dei Aggiornamenti</title>\n</head>\n"
                 "<body bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#0000FF\" vlink=\"#800080\" "
                 "alink=\"#008080\">\n<B>");
const QLatin1String headingStart("<p align=\"center\">\n");
const QLatin1String headingEnd("</p>\n");
const QLatin1String bannerStart("<p><table border=\"0\" cellpadding=\"4\" cellspacing=\"0\" "
                                "width=\"100%\" bgcolor=\"#c0c0ff\"><tr>\n"
                                "<td align=\"left\" width=\"80%\"><B>");
const QLatin1String bannerMiddle("</B></td><td align=\"right\"><B>");
const QLatin1String bannerEnd("</B></td>\n</tr></table>\n");
const QLatin1String tableStart("<p><table border=\"0\" cellpadding=\"4\" cellspacing=\"0\" "
                               "width=\"90%\" bgcolor=\"#ffffff\">\n");
const QLatin1String entryStartIcon("<tr>\n<td width=25 valign=\"center\"><img src=\"");
const QLatin1String entryStartAlt("\" width=19 height=23 border=0 alt=\"");
const QLatin1String entryStartText("\"></td>\n<td align=\"left\" width=\"90%\">");
const QLatin1String entryEnd("</td></tr>\n");
const QLatin1String tableEnd("</table>\n");
const QLatin1String documentEnd("</body>\n</html>\n");

// Text of an entry as it may reach the notes browser. The file comes from outside: a few
// inline emphasis tags pass as markup, any other "<" is shown as a character, so an entry can
// neither open tables (whose nesting Qt lays out in exponential time), nor name images or
// links, nor swallow the document's own tags with an unclosed attribute.
QString safeEntryText(const QString &text)
{
    static const QRegularExpression inlineTag(QStringLiteral("</?(b|i|u|em|strong|br ?/?)>"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!text.contains(QLatin1Char('<')))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('<') && !inlineTag
                                          .match(text, i, QRegularExpression::NormalMatch,
                                                 QRegularExpression::AnchorAtOffsetMatchOption)
                                          .hasMatch())
            out += QLatin1String("&lt;");
        else
            out += c;
    }
    return out;
}

// What \s of the expressions matches at the start of an entry line.
bool isAsciiSpace(QChar c)
{
    return c == QLatin1Char(' ') || (c.unicode() >= 9 && c.unicode() <= 13);
}

} // namespace

QString releaseNotesHead(const QString &hdr)
{
    QString head = documentHead;
    if (!hdr.isEmpty())
        head += headingStart + hdr + headingEnd;
    return head;
}

ReleaseNotesHtml renderReleaseNotes(QIODevice &releaseInfo, const QString &from, const QString &to,
                                    const QString &hdr)
{
    qDebug("#### updateInfo from [%s] to [%s] hdr [%s] ####", qPrintable(from), qPrintable(to),
           qPrintable(hdr));

    ReleaseNotesHtml html{releaseNotesHead(hdr), {}};

    TextLines lines(releaseInfo);
    if (!lines.isReadable())
        return html; // empty body: show the head alone

    static const QRegularExpression versionLine(
        QStringLiteral("^V\\s+(\\d+\\.\\d+-\\d+)\\s+(\\d+/\\d+/\\d+)\\s*$"));
    static const QRegularExpression separatorLine(QStringLiteral("^\\s*\\*+\\s*$"));
    static const QRegularExpression entryLine(QStringLiteral("^\\s+-\\s(.*)$"));

    bool inRange = false;
    bool entryOpen = false;
    bool tableOpen = false;
    QString icon;
    QString alt;
    QString &body = html.body;

    QString line;
    while (lines.next(line)) {
        const QString stripped = line.trimmed();

        for (const Section &s : sections) {
            if (stripped == s.name) {
                icon = s.icon;
                alt = s.alt;
            }
        }

        // Cheap tests first: most lines can match none of the expressions.
        const QChar first = line.isEmpty() ? QChar() : line.at(0);
        if (inRange && line.contains(QLatin1Char('*')) && separatorLine.match(line).hasMatch()) {
            if (entryOpen)
                body += entryEnd;
            entryOpen = false;
            if (tableOpen)
                body += tableEnd;
            tableOpen = false;
        }

        const QRegularExpressionMatch version =
            first == QLatin1Char('V') ? versionLine.match(line) : QRegularExpressionMatch();
        if (version.hasMatch()) {
            const QString v = version.captured(1);
            inRange = v == from || v == to || (isOlderVersion(from, v) && isOlderVersion(v, to));
            // an entry or table left open by the block before stays open
            if (inRange)
                body += bannerStart + v + bannerMiddle + version.captured(2) + bannerEnd;
        }

        if (stripped.isEmpty() && inRange && entryOpen) {
            body += entryEnd;
            entryOpen = false;
        }

        const QRegularExpressionMatch entry =
            isAsciiSpace(first) ? entryLine.match(line) : QRegularExpressionMatch();
        if (entry.hasMatch()) {
            if (inRange) {
                if (!tableOpen) {
                    body += tableStart;
                    tableOpen = true;
                }
                body += entryStartIcon + icon + entryStartAlt + alt + entryStartText +
                        safeEntryText(entry.captured(1)) + QLatin1Char('\n');
                entryOpen = true;
            }
        } else if (inRange && tableOpen && entryOpen) {
            // continuation: glued to the entry's text as it stands
            body += safeEntryText(line);
        }
    }

    if (entryOpen)
        body += entryEnd;
    if (tableOpen)
        body += tableEnd;
    body += documentEnd;
    return html;
}
