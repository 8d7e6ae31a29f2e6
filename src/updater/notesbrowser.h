#pragma once

#include <QTextBrowser>

// A text browser for text the updater did not write itself (release notes, installer
// output): it follows no link and loads a resource only when it is named by a plain file name
// of the working directory, such as the release-note icons "_new.png".
class NotesBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit NotesBrowser(QWidget *parent = nullptr);

    // The file of the working directory that a resource name stands for, or "" when the name
    // is anything but a plain relative file name.
    static QString localResourcePath(const QUrl &name);

    QVariant loadResource(int type, const QUrl &name) override;

private:
    static QImage blankImage();
};
