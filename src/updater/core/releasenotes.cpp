#include "releasenotes.h"

#include "textlines.h"

#include "versions.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QIODevice>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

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

// The kind a line stripped of white space names, if it is a section name.
const EntryKind *sectionKind(QStringView stripped)
{
    for (const Section &s : sections) {
        if (stripped == s.name)
            return &s.kind;
    }
    return nullptr;
}

QRegularExpressionMatch matchVersionLine(const QString &line)
{
    static const QRegularExpression versionLine(
        QStringLiteral("^V\\s+(\\d+\\.\\d+-\\d+)\\s+(\\d+/\\d+/\\d+)\\s*$"));
    return versionLine.match(line);
}

bool isSeparatorLine(const QString &line)
{
    static const QRegularExpression separatorLine(QStringLiteral("^\\s*\\*+\\s*$"));
    return separatorLine.match(line).hasMatch();
}

bool isInRange(const QString &v, const QString &from, const QString &to)
{
    return v == from || v == to || (isOlderVersion(from, v) && isOlderVersion(v, to));
}

} // namespace

namespace {

// "</?(b|i|u|em|strong|br ?/?)>" at `at`, case-insensitive, written out: matching an expression
// at each "<" of a long entry would look at the whole entry each time.
bool isInlineTag(const QString &text, qsizetype at)
{
    static const QLatin1String names[] = {
        QLatin1String("strong"), QLatin1String("br /"), QLatin1String("br/"),
        QLatin1String("br "),    QLatin1String("em"),   QLatin1String("br"),
        QLatin1String("b"),      QLatin1String("i"),    QLatin1String("u")};
    qsizetype i = at + 1;
    if (i < text.size() && text.at(i) == QLatin1Char('/'))
        ++i;
    const QStringView rest = QStringView(text).mid(i, 7);
    for (const QLatin1String &name : names) {
        if (rest.size() > name.size() && rest.startsWith(name, Qt::CaseInsensitive) &&
            rest.at(name.size()) == QLatin1Char('>'))
            return true;
    }
    return false;
}

} // namespace

namespace {

// The markup of text[from, to), as entryMarkup makes it of the whole text, appended to out.
void appendMarkup(QString &out, const QString &text, qsizetype from, qsizetype to)
{
    while (from < to) {
        const qsizetype lt = QStringView(text).mid(from, to - from).indexOf(QLatin1Char('<'));
        if (lt < 0) {
            out += QStringView(text).mid(from, to - from);
            return;
        }
        out += QStringView(text).mid(from, lt);
        from += lt;
        out += isInlineTag(text, from) ? QLatin1String("<") : QLatin1String("&lt;");
        ++from;
    }
}

// The bytes of a line turned into text at a time, when the line is longer than longLineBytes
// and can only be an entry's text: decoding megabytes at once would hold the window up.
constexpr qsizetype sliceBytes = 4 * entryPieceLimit;
constexpr qsizetype longLineBytes = 4 * sliceBytes;
// What of the text after a slice appendMarkup looks at (an inline tag's name).
constexpr qsizetype tagLookAhead = 16;

// Where a slice of about `size` of the UTF-8 bytes p[from, end) ends: after an ASCII byte, so
// that the slices turned into text one by one give what the whole gives at once, even where
// the bytes are not valid UTF-8.
qsizetype sliceEnd(const char *p, qsizetype from, qsizetype end, qsizetype size)
{
    const qsizetype target = std::min(end, from + size);
    if (target == end)
        return end;
    for (qsizetype i = target; i > from && i > target - 64; --i) {
        if (uchar(p[i - 1]) < 0x80)
            return i;
    }
    for (qsizetype i = target; i < end; ++i) {
        if (uchar(p[i]) < 0x80)
            return i + 1;
    }
    return end;
}

// Whether a line that begins with `head` can be nothing but an entry's text or its
// continuation, whatever follows: not empty and no section name (more characters between its
// blanks than a name has), no separator nor version line (it has a character neither can).
bool isOnlyText(QStringView head)
{
    qsizetype lead = 0;
    while (lead < head.size() && head.at(lead).isSpace())
        ++lead;
    qsizetype last = head.size();
    while (last > lead && head.at(last - 1).isSpace())
        --last;
    if (last - lead <= 32)
        return false;
    bool notSeparator = false;
    bool notVersion = head.at(0) != QLatin1Char('V');
    for (qsizetype i = 0; i < head.size() && !(notSeparator && notVersion); ++i) {
        const char16_t c = head.at(i).unicode();
        if (c >= 0x80 || isAsciiSpace(QChar(c)))
            continue;
        if (c != u'*')
            notSeparator = true;
        if (i > 0 && !(c >= u'0' && c <= u'9') && c != u'.' && c != u'-' && c != u'/')
            notVersion = true;
    }
    return notSeparator && notVersion;
}

} // namespace

QString entryMarkup(const QString &text)
{
    // An entry can thus neither open tables (whose nesting Qt lays out in exponential time),
    // nor name images or links, nor swallow the document's own tags with an unclosed
    // attribute.
    if (!text.contains(QLatin1Char('<')))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    appendMarkup(out, text, 0, text.size());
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

ReleaseNotesReader::ReleaseNotesReader(const QString &from, const QString &to,
                                       const EntryKind &kind)
    : m_from(from), m_to(to), m_kind(kind)
{
}

void ReleaseNotesReader::readLine(const QString &line, ReleaseNotesSink &sink)
{
    readLine(line, sink, INT_MAX);
}

bool ReleaseNotesReader::readLine(const QString &line, ReleaseNotesSink &sink, int pieces)
{
    Q_ASSERT(!hasMore());
    m_bytes = QByteArray();
    m_bytesAt = m_bytesEnd = 0;
    return readText(line, sink, pieces);
}

bool ReleaseNotesReader::readLine(const QByteArray &data, qsizetype at, qsizetype len,
                                  ReleaseNotesSink &sink, int pieces)
{
    const char *p = data.constData() + at;
    if (len > longLineBytes) {
        const qsizetype headEnd = sliceEnd(p, 0, len, 256);
        const QString head = QString::fromUtf8(p, headEnd);
        if (isOnlyText(head)) {
            // What the head is, the whole line is: the rest is only more of its text.
            Q_ASSERT(!hasMore());
            m_bytes = data;
            m_bytesAt = at + headEnd;
            m_bytesEnd = at + len;
            if (!readText(head, sink, pieces)) {
                m_bytes = QByteArray();
                m_bytesAt = m_bytesEnd = 0;
            }
            return hasMore();
        }
    }
    return readLine(QString::fromUtf8(p, len), sink, pieces);
}

bool ReleaseNotesReader::readText(const QString &line, ReleaseNotesSink &sink, int pieces)
{
    const QStringView stripped = QStringView(line).trimmed();
    if (const EntryKind *kind = sectionKind(stripped))
        m_kind = *kind;

    // Cheap tests first: most lines can match none of the expressions.
    const QChar first = line.isEmpty() ? QChar() : line.at(0);
    if (m_inRange && line.contains(QLatin1Char('*')) && isSeparatorLine(line))
        closeTable(sink);

    if (first == QLatin1Char('V')) {
        const QRegularExpressionMatch version = matchVersionLine(line);
        if (version.hasMatch()) {
            const QString v = version.captured(1);
            m_inRange = isInRange(v, m_from, m_to);
            // an entry or table left open by the block before stays open
            if (m_inRange)
                sink.versionBanner(v.left(entryPieceLimit),
                                   version.captured(2).left(entryPieceLimit));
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
            m_entryOpen = true;
            entryPieces(line.mid(text), &m_kind, sink, pieces);
        }
    } else if (m_inRange && m_tableOpen && m_entryOpen) {
        // continuation: glued to the entry's text as it stands
        entryPieces(line, nullptr, sink, pieces);
    }
    return hasMore();
}

bool ReleaseNotesReader::readMore(ReleaseNotesSink &sink, int pieces)
{
    return hasMore() && pendingPieces(sink, pieces);
}

void ReleaseNotesReader::entryPieces(QString text, const EntryKind *kind, ReleaseNotesSink &sink,
                                     int pieces)
{
    m_raw = std::move(text);
    m_rawAt = 0;
    m_pending.clear();
    m_pendingAt = 0;
    m_waiting = true;
    m_pendingFresh = kind != nullptr;
    m_pendingStarted = false;
    m_pendingKind = kind;
    pendingPieces(sink, pieces);
}

bool ReleaseNotesReader::pendingPieces(ReleaseNotesSink &sink, int pieces)
{
    // A piece ends in a line break (the sink adds it after the text that starts a row).
    for (int told = 0; told < pieces; ++told) {
        // The markup is made of the text a few pieces ahead of what is told.
        const bool moreBytes = m_bytesAt < m_bytesEnd;
        if (m_pending.size() - m_pendingAt <= entryPieceLimit &&
            (m_rawAt < m_raw.size() || moreBytes)) {
            m_pending.remove(0, m_pendingAt);
            m_pendingAt = 0;
            // the slice and the text after it that a tag at its end is judged by
            if (moreBytes)
                decodeMore(sliceBytes + tagLookAhead);
            const qsizetype to = std::min(m_raw.size(), m_rawAt + sliceBytes);
            appendMarkup(m_pending, m_raw, m_rawAt, to);
            m_rawAt = to;
        }
        const QStringView markup = QStringView(m_pending).mid(m_pendingAt);
        const qsizetype room =
            m_pendingFresh ? entryPieceLimit - 1 : entryPieceLimit - m_pieceLength;
        const qsizetype cut = entryPieceCut(markup, room);
        const QString piece = markup.left(cut).toString();
        if (m_pendingFresh) {
            if (m_pendingStarted || !m_pendingKind)
                sink.entryContinued(piece);
            else
                sink.entryStart(*m_pendingKind, piece);
            m_pieceLength = 1 + cut;
        } else {
            if (cut > 0)
                sink.entryText(piece);
            m_pieceLength += cut;
        }
        m_pendingAt += cut;
        // (nothing fits a fresh piece only if a tag were thousands long)
        if ((m_pendingAt >= m_pending.size() && m_rawAt >= m_raw.size() &&
             m_bytesAt >= m_bytesEnd) ||
            (m_pendingFresh && cut == 0)) {
            m_raw = QString();
            m_bytes = QByteArray();
            m_bytesAt = m_bytesEnd = 0;
            m_pending = QString();
            m_waiting = false;
            return false;
        }
        m_pendingFresh = true;
        m_pendingStarted = true;
    }
    return true;
}

void ReleaseNotesReader::decodeMore(qsizetype chars)
{
    m_raw.remove(0, m_rawAt);
    m_rawAt = 0;
    while (m_bytesAt < m_bytesEnd && m_raw.size() < chars) {
        const qsizetype end = sliceEnd(m_bytes.constData(), m_bytesAt, m_bytesEnd, sliceBytes);
        m_raw += QString::fromUtf8(m_bytes.constData() + m_bytesAt, end - m_bytesAt);
        m_bytesAt = end;
    }
}

qsizetype entryPieceCut(QStringView text, qsizetype room)
{
    if (room <= 0)
        return 0;
    if (text.size() <= room)
        return text.size();
    qsizetype cut = room;
    for (qsizetype i = room; i > room - room / 4 && i > 0; --i) {
        if (text.at(i - 1) == QLatin1Char(' ')) {
            cut = i;
            break;
        }
    }
    // Inside a tag: before it. Tags that pass are a few characters long, entities too.
    const QStringView head = text.left(cut);
    const qsizetype open = head.lastIndexOf(QLatin1Char('<'));
    if (open >= 0 && head.indexOf(QLatin1Char('>'), open) < 0)
        cut = open;
    for (qsizetype i = cut - 1; i >= 0 && i >= cut - 12; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&')) {
            cut = i;
            break;
        }
        if (!c.isLetterOrNumber() && c != QLatin1Char('#'))
            break;
    }
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return cut;
}

void ReleaseNotesReader::finish(ReleaseNotesSink &sink)
{
    readMore(sink, INT_MAX);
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

ReleaseNotesIndex::ReleaseNotesIndex(const QString &from, const QString &to)
    : m_from(from), m_to(to)
{
}

bool ReleaseNotesIndex::scan(const QByteArray &data, qint64 budgetNs)
{
    QElapsedTimer clock;
    clock.start();
    int lines = 0;
    while (m_pos < data.size()) {
        qsizetype end = data.indexOf('\n', m_pos);
        if (end < 0)
            end = data.size();
        qsizetype len = end - m_pos;
        if (len > 0 && data.at(m_pos + len - 1) == '\r')
            --len;
        line(data, m_pos, len);
        m_pos = end + 1;
        if (++lines % 256 == 0 && budgetNs >= 0 && clock.nsecsElapsed() > budgetNs)
            return false;
    }
    m_pos = data.size();
    m_complete = true;
    return true;
}

// What ReleaseNotesReader::readLine does to the state that decides where its reading may be
// taken up, with the bytes looked at first: a line is turned into text only where it may be a
// section name, a separator or a version line.
void ReleaseNotesIndex::line(const QByteArray &data, qsizetype at, qsizetype len)
{
    const char *p = data.constData() + at;
    qsizetype lead = 0;
    while (lead < len && (p[lead] == ' ' || (p[lead] >= 9 && p[lead] <= 13)))
        ++lead;
    // A section name starts with one of these, after blanks (some perhaps not ASCII). A line
    // of ASCII alone is looked at as bytes: its blanks are the ones QString::trimmed() and \s
    // take.
    const bool ascii = std::all_of(p, p + len, [](char b) { return uchar(b) < 0x80; });
    qsizetype tail = len;
    while (ascii && tail > lead && (p[tail - 1] == ' ' || (p[tail - 1] >= 9 && p[tail - 1] <= 13)))
        --tail;
    const uchar c = lead < len ? uchar(p[lead]) : 0;
    if (c == 'B' || c == 'I' || c == 'N' || c == 'A' || c >= 0x80) {
        const QString stripped = ascii ? QString::fromLatin1(p + lead, tail - lead)
                                       : QString::fromUtf8(p, len).trimmed();
        if (const EntryKind *kind = sectionKind(stripped))
            m_kind = *kind;
    }
    if (m_inRange && memchr(p, '*', size_t(len)) &&
        (ascii ? tail > lead && std::all_of(p + lead, p + tail, [](char b) { return b == '*'; })
               : isSeparatorLine(QString::fromUtf8(p, len))))
        m_tableOpen = false;
    if (len > 0 && p[0] == 'V') {
        const QRegularExpressionMatch version = matchVersionLine(QString::fromUtf8(p, len));
        if (version.hasMatch()) {
            m_inRange = isInRange(version.captured(1), m_from, m_to);
            if (m_inRange) {
                if (!m_tableOpen)
                    m_starts.append({at, m_versions, m_kind});
                ++m_versions;
            }
        }
    }
    // "^\s+-\s": an entry, which opens an entry table in range
    if (m_inRange && lead > 0 && lead + 1 < len && p[lead] == '-' &&
        (p[lead + 1] == ' ' || (p[lead + 1] >= 9 && p[lead + 1] <= 13)))
        m_tableOpen = true;
}

const ReleaseNotesIndex::Start *ReleaseNotesIndex::startFor(int version) const
{
    auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), version,
                                  [](int v, const Start &s) { return v < s.version; });
    return after == m_starts.cbegin() ? nullptr : &*(after - 1);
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
