/*
 * Keeps a version entry's colours and drawn text as item data, paints entries from that data, and
 * finds the entry of a given version. The setters write under the item's roles and paint() reads
 * them back through the model index, so the delegate needs no access to the item itself. The drawn
 * text is separate from the item's own text, which sizeHint() and findVersionItem() go by, so an
 * entry needs both set to be drawn, sized and found.
 */
#include "versionboxitem.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QStyle>

VersionBoxItem::VersionBoxItem()
{
    setTextColor(Qt::black);
    setBackColor(Qt::white);
    setVersionText(QString());
}

VersionBoxItem::~VersionBoxItem() = default;

QColor VersionBoxItem::textColor() const
{
    return data(TextColorRole).value<QColor>();
}
void VersionBoxItem::setTextColor(const QColor &color)
{
    setData(TextColorRole, color);
}
QColor VersionBoxItem::backColor() const
{
    return data(BackColorRole).value<QColor>();
}
void VersionBoxItem::setBackColor(const QColor &color)
{
    setData(BackColorRole, color);
}
QString VersionBoxItem::versionText() const
{
    return data(VersionTextRole).toString();
}
void VersionBoxItem::setVersionText(const QString &text)
{
    setData(VersionTextRole, text);
}

void VersionBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    // The cast gives null when there is no widget or it is not an item view; the entry then counts
    // as neither current nor selected.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const bool onList = view != nullptr;
    const bool current = onList && view->currentIndex() == index;
    const bool selected = onList && (option.state & QStyle::State_Selected);
    const QRect r = option.rect;

    const QVariant textData = index.data(VersionBoxItem::TextColorRole);
    const QVariant backData = index.data(VersionBoxItem::BackColorRole);
    // The fallbacks serve entries whose colour roles were never set, such as a plain
    // QListWidgetItem.
    const QColor textColor = textData.isValid() ? textData.value<QColor>() : QColor(Qt::black);
    const QColor backColor = backData.isValid() ? backData.value<QColor>() : QColor(Qt::white);

    painter->save();
    if (current) {
        painter->setBackgroundMode(Qt::TransparentMode);
    } else {
        painter->setBackground(backColor);
        painter->setBackgroundMode(Qt::OpaqueMode);
        painter->fillRect(r, backColor);
    }
    // Comes after the background step so that the highlight covers the item's own colour, and a
    // current item that is selected is filled too.
    if (selected) {
        const QColor highlight = option.palette.color(QPalette::Highlight);
        painter->setBackground(highlight);
        painter->fillRect(r, highlight);
        painter->setPen(option.palette.color(QPalette::HighlightedText));
    } else {
        painter->setPen(textColor);
    }

    painter->setFont(option.font);
    const QFontMetrics fm(option.font);
    // drawText() takes the baseline, not the top, hence the ascent: with y = 20, ascent 12 and
    // leading 3 the text sits at 20 + 12 + 1 = 33.
    painter->drawText(r.x() + 3, r.y() + fm.ascent() + fm.leading() / 2,
                      index.data(VersionBoxItem::VersionTextRole).toString());

    if (current) {
        QStyleOptionFocusRect focus;
        // initFrom() fills in the whole widget's rectangle and palette, so the entry's own values
        // have to be set after it.
        focus.initFrom(option.widget);
        focus.rect = r;
        focus.palette = option.palette;
        focus.backgroundColor = option.palette.color(QPalette::Base);
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    }
    painter->restore();
}

QSize VersionBoxDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    // A plain text entry: the text's width plus 3 pixels on each side, one line plus 2.
    const QFontMetrics fm(option.font);
    const QString text = index.data(Qt::DisplayRole).toString();
    return {fm.horizontalAdvance(text) + 6, fm.lineSpacing() + 2};
}

// The entry of a version: the list's own search of old (case-insensitive, the first entry that
// begins with the text, looking from the current entry on and wrapping round), except that an
// entry that is exactly the version wins over one that merely begins with it ("3.13-1" must
// not land on "3.13-10").
QListWidgetItem *findVersionItem(const QListWidget *list, const QString &text)
{
    const int count = list->count();
    if (count == 0)
        return nullptr;
    // currentRow() is -1 when no entry is current; the search then starts at row 0.
    const int start = qMax(0, list->currentRow());
    QListWidgetItem *beginsWith = nullptr;
    for (int i = 0; i < count; ++i) {
        // With 5 entries and row 3 current, the order is 3, 4, 0, 1, 2.
        QListWidgetItem *item = list->item((start + i) % count);
        if (item->text() == text)
            return item;
        // Only remembered, as an exact match may still follow. An empty text begins every entry,
        // so it yields the starting one unless some entry's text is itself empty.
        if (!beginsWith && item->text().startsWith(text, Qt::CaseInsensitive))
            beginsWith = item;
    }
    return beginsWith;
}
