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
    EntryKind kind;
};

const Section sections[] = {
    {QLatin1String("B U G   F I X E D"),
     {QLatin1String("_bugfix.png"), QLatin1String("Bugfix        ")}},
    {QLatin1String("I M P R O V E M E N T"),
     {QLatin1String("_change.png"), QLatin1String("Miglioramento ")}},
    {QLatin1String("N E W   F U N C T I O N"),
     {QLatin1String("_new.png"), QLatin1String("Nuova funzione")}},
    {QLatin1String("A V V I S O"), {QLatin1String("_note.png"), QLatin1String("Avviso        ")}},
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
const QLatin1String entryEndPiece("</td></tr>\n");
const QLatin1String tableEnd("</table>\n");
const QLatin1String documentEnd("</body>\n</html>\n");

// What \s of the file's expressions matches.
bool isAsciiSpace(QChar c)
{
    return c == QLatin1Char(' ') || (c.unicode() >= 9 && c.unicode() <= 13);
}

// "^\s+-\s(.*)$": the start of the entry's text, or -1.
qsizetype entryTextStart(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && isAsciiSpace(line.at(i)))
        ++i;
    if (i == 0 || i + 1 >= line.size() || line.at(i) != QLatin1Char('-') ||
        !isAsciiSpace(line.at(i + 1)))
        return -1;
    return i + 2;
}

} // namespace

QString entryMarkup(const QString &text)
{
    // An entry can thus neither open tables (whose nesting Qt lays out in exponential time),
    // nor name images or links, nor swallow the document's own tags with an unclosed
    // attribute.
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

void ReleaseNotesHtmlSink::versionBanner(const QString &version, const QString &date)
{
    m_body += bannerStart + version + bannerMiddle + date + bannerEnd;
}

void ReleaseNotesHtmlSink::entryTableStart()
{
    m_body += tableStart;
}

void ReleaseNotesHtmlSink::entryStart(const EntryKind &kind, const QString &text)
{
    m_body += entryStartIcon + kind.icon + entryStartAlt + kind.alt + entryStartText + text +
              QLatin1Char('\n');
}

void ReleaseNotesHtmlSink::entryText(const QString &text)
{
    m_body += text;
}

void ReleaseNotesHtmlSink::entryEnd()
{
    m_body += entryEndPiece;
}

void ReleaseNotesHtmlSink::entryTableEnd()
{
    m_body += tableEnd;
}

ReleaseNotesReader::ReleaseNotesReader(const QString &from, const QString &to)
    : m_from(from), m_to(to)
{
}

void ReleaseNotesReader::readLine(const QString &line, ReleaseNotesSink &sink)
{
    static const QRegularExpression versionLine(
        QStringLiteral("^V\\s+(\\d+\\.\\d+-\\d+)\\s+(\\d+/\\d+/\\d+)\\s*$"));
    static const QRegularExpression separatorLine(QStringLiteral("^\\s*\\*+\\s*$"));

    const QStringView stripped = QStringView(line).trimmed();
    for (const Section &s : sections) {
        if (stripped == s.name)
            m_kind = s.kind;
    }

    // Cheap tests first: most lines can match none of the expressions.
    const QChar first = line.isEmpty() ? QChar() : line.at(0);
    if (m_inRange && line.contains(QLatin1Char('*')) && separatorLine.match(line).hasMatch())
        closeTable(sink);

    if (first == QLatin1Char('V')) {
        const QRegularExpressionMatch version = versionLine.match(line);
        if (version.hasMatch()) {
            const QString v = version.captured(1);
            m_inRange =
                v == m_from || v == m_to || (isOlderVersion(m_from, v) && isOlderVersion(v, m_to));
            // an entry or table left open by the block before stays open
            if (m_inRange)
                sink.versionBanner(v, version.captured(2));
        }
    }

    if (stripped.isEmpty() && m_inRange && m_entryOpen) {
        sink.entryEnd();
        m_entryOpen = false;
    }

    const qsizetype text = isAsciiSpace(first) ? entryTextStart(line) : -1;
    if (text >= 0) {
        if (m_inRange) {
            if (!m_tableOpen) {
                sink.entryTableStart();
                m_tableOpen = true;
            }
            sink.entryStart(m_kind, entryMarkup(line.mid(text)));
            m_entryOpen = true;
        }
    } else if (m_inRange && m_tableOpen && m_entryOpen) {
        // continuation: glued to the entry's text as it stands
        sink.entryText(entryMarkup(line));
    }
}

void ReleaseNotesReader::finish(ReleaseNotesSink &sink)
{
    closeTable(sink);
}

void ReleaseNotesReader::closeTable(ReleaseNotesSink &sink)
{
    if (m_entryOpen)
        sink.entryEnd();
    m_entryOpen = false;
    if (m_tableOpen)
        sink.entryTableEnd();
    m_tableOpen = false;
}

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

    ReleaseNotesReader reader(from, to);
    ReleaseNotesHtmlSink sink(html.body);
    QString line;
    while (lines.next(line))
        reader.readLine(line, sink);
    reader.finish(sink);
    html.body += documentEnd;
    return html;
}
