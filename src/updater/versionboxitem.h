#pragma once

#include <QColor>
#include <QListWidgetItem>
#include <QStyledItemDelegate>

// One entry of the version list: a version drawn in its own pen colour on its own background.
// The colours and the drawn text travel as item data, so the delegate below can paint them.
class VersionBoxItem : public QListWidgetItem
{
public:
    enum Role
    {
        TextColorRole = Qt::UserRole + 1,
        BackColorRole,
        VersionTextRole,
    };

    // Black on white, text and version text both empty.
    VersionBoxItem();
    ~VersionBoxItem() override;

    QColor textColor() const;
    void setTextColor(const QColor &color);
    QColor backColor() const;
    void setBackColor(const QColor &color);
    QString versionText() const;
    void setVersionText(const QString &text);
};

// Paints VersionBoxItem entries: the item's background (none for the current item), the
// list's highlight for a selected item, the version at x = 3 on the first text line, and the
// focus frame around the current item. Sized like a plain text entry.
class VersionBoxDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The entry of a version in list, as the list's search of old finds it (see the definition).
QListWidgetItem *findVersionItem(const QListWidget *list, const QString &text);
