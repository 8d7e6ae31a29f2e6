#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringView>

class QIODevice;

// The kind of a release-note entry, set by the section name above it: the icon file of the
// working directory and the icon's alternative text (fixed width, 14 characters). Both are
// empty for an entry before any section name.
struct EntryKind
{
    QLatin1String icon;
    QLatin1String alt;
};

// The most characters of markup one piece of an entry holds, and the most a version or date
// of a banner shows. The text layout of one paragraph grows faster than its length (an unbroken
// line of a megabyte takes minutes), so a longer entry goes on in further pieces, each a row of
// its own without an icon: any entry is shown in time proportional to its length.
constexpr qsizetype entryPieceLimit = 4000;

// Where a piece of at most `room` characters of the markup `text` ends: after the last blank
// in the final quarter of the room if there is one, else at the room; never inside a tag, an
// entity or a surrogate pair. 0 when nothing fits.
qsizetype entryPieceCut(QStringView text, qsizetype room);

// Told, in document order, what the notes of the versions in range are made of. Entry text
// comes as markup: inline emphasis tags as they are written, any other "<" escaped (see
// entryMarkup), in pieces of at most entryPieceLimit characters.
class ReleaseNotesSink
{
public:
    virtual ~ReleaseNotesSink() = default;
    virtual void versionBanner(const QString &version, const QString &date) = 0;
    virtual void entryTableStart() = 0;
    virtual void entryStart(const EntryKind &kind, const QString &text) = 0;
    // A continuation line, glued to the open entry's text as it stands.
    virtual void entryText(const QString &text) = 0;
    // The open entry goes on in a new piece: by default a new row without an icon.
    virtual void entryContinued(const QString &text)
    {
        entryEnd();
        entryStart(EntryKind{}, text);
    }
    virtual void entryEnd() = 0;
    virtual void entryTableEnd() = 0;
};

// Writes what it is told as the HTML of the notes document's body, without the document end.
class ReleaseNotesHtmlSink : public ReleaseNotesSink
{
public:
    explicit ReleaseNotesHtmlSink(QString &body) : m_body(body) {}

    void versionBanner(const QString &version, const QString &date) override;
    void entryTableStart() override;
    void entryStart(const EntryKind &kind, const QString &text) override;
    void entryText(const QString &text) override;
    void entryEnd() override;
    void entryTableEnd() override;

private:
    QString &m_body;
};

// Reads the release-information file one line at a time and tells a sink what the notes of
// the versions from `from` to `to` (both included) show, so that a caller can stop after any
// line and go on later.
class ReleaseNotesReader
{
public:
    ReleaseNotesReader(const QString &from, const QString &to);
    // A reader that starts at a version line of the file where ReleaseNotesIndex found the
    // notes may be taken up: the section kind in force there comes from the index.
    ReleaseNotesReader(const QString &from, const QString &to, const EntryKind &kind);

    // One line of the file, without its line end.
    void readLine(const QString &line, ReleaseNotesSink &sink);
    // The same, but of an entry's text at most `pieces` pieces are told now; the rest waits for
    // readMore(). True while some of the line waits: a line of megabytes is then read in steps
    // of bounded time, and no other line may come before it is done.
    bool readLine(const QString &line, ReleaseNotesSink &sink, int pieces);
    // The same, of the line data[at, at + len) as UTF-8. A long line that can be nothing but an
    // entry's text (as its first bytes show) is turned into text a slice at a time, as its
    // pieces are told, instead of whole at once; data is kept until the line is done.
    bool readLine(const QByteArray &data, qsizetype at, qsizetype len, ReleaseNotesSink &sink,
                  int pieces);
    bool readMore(ReleaseNotesSink &sink, int pieces);
    bool hasMore() const { return m_waiting; }
    // The end of the file: what is still open is closed.
    void finish(ReleaseNotesSink &sink);

private:
    bool readText(const QString &line, ReleaseNotesSink &sink, int pieces);
    // More of m_raw made from the bytes still to come, until it holds `chars` from m_rawAt on.
    void decodeMore(qsizetype chars);
    // Ends the open entry and entry table, if any.
    void closeTable(ReleaseNotesSink &sink);
    // Text for the open entry, starting it when `kind` is given, in pieces: at most `pieces`
    // of them now, the rest kept for readMore().
    void entryPieces(QString text, const EntryKind *kind, ReleaseNotesSink &sink, int pieces);
    bool pendingPieces(ReleaseNotesSink &sink, int pieces);

    QString m_from;
    QString m_to;
    bool m_inRange = false;
    bool m_entryOpen = false;
    bool m_tableOpen = false;
    EntryKind m_kind;
    // Characters in the open entry's last piece.
    qsizetype m_pieceLength = 0;
    // The text of the line being read from m_rawAt on (or what of it has been made yet), and its
    // markup made so far and still to be told from m_pendingAt; m_pendingFresh: it starts a row of
    // its own (an entry's first piece, or a piece after a full one).
    bool m_waiting = false;
    QString m_raw;
    qsizetype m_rawAt = 0;
    // The line's bytes not yet in m_raw, when it is read from bytes: m_bytes[m_bytesAt,
    // m_bytesEnd).
    QByteArray m_bytes;
    qsizetype m_bytesAt = 0;
    qsizetype m_bytesEnd = 0;
    QString m_pending;
    qsizetype m_pendingAt = 0;
    bool m_pendingFresh = false;
    bool m_pendingStarted = false;
    const EntryKind *m_pendingKind = nullptr;
};

// Where the notes of the versions in range begin in the release-information file, found by a
// quick look at the role of each line (as ReleaseNotesReader gives them, without making any
// text), so that the notes can be read from the middle of the file on: a version line in range
// with no entry table left open by the lines before it. Versions in range are counted in file
// order, from 0. Read in steps of bounded time; the file is split into lines as the notes
// filler splits it ("\n", a "\r" before it dropped).
class ReleaseNotesIndex
{
public:
    struct Start
    {
        qsizetype offset; // of the version line
        int version;      // versions in range before it
        EntryKind kind;   // the section kind in force at it
    };

    ReleaseNotesIndex(const QString &from, const QString &to);

    // Reads on from where it stopped, for about budgetNs (negative: to the end). True once the
    // whole file has been read.
    bool scan(const QByteArray &data, qint64 budgetNs);
    bool isComplete() const { return m_complete; }
    // Bytes read so far.
    qsizetype scanned() const { return m_pos; }
    // Versions in range found so far.
    int versions() const { return m_versions; }
    // The last start at or before the version; none before the first version in range is found.
    const Start *startFor(int version) const;

private:
    void line(const QByteArray &data, qsizetype at, qsizetype len);

    QString m_from;
    QString m_to;
    qsizetype m_pos = 0;
    bool m_complete = false;
    bool m_inRange = false;
    bool m_tableOpen = false;
    EntryKind m_kind;
    int m_versions = 0;
    QList<Start> m_starts;
};

// Text of an entry as markup: the file comes from outside, so a few inline emphasis tags pass
// as markup and any other "<" is shown as a character.
QString entryMarkup(const QString &text);

// The release notes of the versions from `from` to `to` (both included) as the two rich-text
// pieces the notes browser receives: the document head (with the optional heading) and the
// body (entries and the document end).
struct ReleaseNotesHtml
{
    QString head;
    QString body;
};

// The head alone, as shown when the release-information file cannot be read.
QString releaseNotesHead(const QString &hdr);

// Renders from the release-information file.
ReleaseNotesHtml renderReleaseNotes(QIODevice &releaseInfo, const QString &from, const QString &to,
                                    const QString &hdr);
