#pragma once

#include <QStringList>
#include <QtGlobal>

// Keeps every message (debug, warning, ...) written while it lives; they are passed on as
// well, so the test log still shows them. Not nestable.
class MessageCapture
{
public:
    MessageCapture() : m_previous(qInstallMessageHandler(&MessageCapture::handle))
    {
        s_active = this;
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    const QStringList &lines() const { return m_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (!s_active)
            return;
        s_active->m_lines << message;
        if (s_active->m_previous)
            s_active->m_previous(type, context, message);
    }

    static inline MessageCapture *s_active = nullptr;
    QtMessageHandler m_previous;
    QStringList m_lines;
};
