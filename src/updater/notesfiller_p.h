#pragma once

// What the release-notes filler's files share.

#include "notesdocument.h"

#include <QList>
#include <QObject>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <utility>

// What an earlier pick leaves behind, freed a part at each turn of the event loop once the new
// notes are up: thousands of items, or a document that has been through many edits, freed at
// once would hold the loop up.
class Leftovers : public QObject
{
public:
    Leftovers(QObject *parent, QList<NotesItem> items, QTextDocument *doc)
        : QObject(parent), m_items(std::move(items)), m_doc(doc)
    {
        if (m_doc)
            m_doc->setParent(this);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &Leftovers::step);
        m_timer.start(0);
    }

private:
    void step()
    {
        if (!m_items.isEmpty()) {
            m_items.resize(std::max<qsizetype>(0, m_items.size() - 4000));
        } else if (m_doc) {
            delete m_doc;
            m_doc = nullptr;
        } else {
            deleteLater();
            return;
        }
        m_timer.start(0);
    }

    QList<NotesItem> m_items;
    QTextDocument *m_doc;
    QTimer m_timer;
};

// Tells the items sink what the reader tells, and notes the version of each item it makes: the
// latest version banner told (versions counted as the index counts them).
class ReleaseNotesFiller::ItemSink : public ReleaseNotesSink
{
public:
    ItemSink(QList<NotesItem> &items, QList<int> &versions, int firstVersion)
        : m_items(items), m_versions(versions), m_sink(items), m_version(firstVersion - 1)
    {
    }

    void versionBanner(const QString &version, const QString &date) override
    {
        ++m_version;
        m_sink.versionBanner(version, date);
        noted();
    }
    void entryTableStart() override { m_sink.entryTableStart(); }
    void entryStart(const EntryKind &kind, const QString &text) override
    {
        m_sink.entryStart(kind, text);
        noted();
    }
    void entryText(const QString &text) override { m_sink.entryText(text); }
    void entryContinued(const QString &text) override
    {
        m_sink.entryContinued(text);
        noted();
    }
    void entryEnd() override { m_sink.entryEnd(); }
    void entryTableEnd() override
    {
        m_sink.entryTableEnd();
        noted();
    }

private:
    void noted()
    {
        while (m_versions.size() < m_items.size())
            m_versions.append(std::max(0, m_version));
    }

    QList<NotesItem> &m_items;
    QList<int> &m_versions;
    NotesItemSink m_sink;
    int m_version;
};

// While the filler edits its document, what the document tells (its size, the browser's bar) is
// not yet what the filler knows of it: the whole bar follows once the edit is over.
class ReleaseNotesFiller::Editing
{
public:
    explicit Editing(ReleaseNotesFiller &filler) : m_filler(filler)
    {
        ++m_filler.m_editing;
        m_filler.m_marksValid = false;
    }
    ~Editing()
    {
        if (--m_filler.m_editing == 0) {
            m_filler.m_marksValid = false;
            m_filler.updateBar();
        }
    }
    Editing(const Editing &) = delete;
    Editing &operator=(const Editing &) = delete;

private:
    ReleaseNotesFiller &m_filler;
};
