/*
 * Shrinks the form to a small screen by lowering minimum widths first and the legend's font after
 * that. fitFormToScreen() takes the margins and the versions' box off the screen width and leaves
 * the rest to the notes, while rowWidth() measures whether the legend fits. completeForm() needs a
 * form already built by setupUi() and does the fitting last.
 */
#include "screenfit.h"

#include "listnote.h"
#include "ui_torvexupgrade.h"
#include "versionboxitem.h"

#include <QLabel>

namespace {

int horizontalMargins(const QLayout *layout)
{
    const QMargins m = layout->contentsMargins();
    return m.left() + m.right();
}

// The width a row of labels and spacers needs with every label whole and every spacer gone.
int rowWidth(QLayout *row)
{
    // Nested rows are measured by recursion, with their own margins. Three items at spacing 6 add
    // 12 between them, and an empty row adds no spacing.
    int width = 0;
    int items = 0;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem *item = row->itemAt(i);
        if (item->spacerItem())
            continue;
        ++items;
        if (item->layout())
            width += rowWidth(item->layout());
        else if (item->widget())
            width += item->widget()->sizeHint().width();
    }
    return width + qMax(0, items - 1) * row->spacing() + horizontalMargins(row);
}

} // namespace

void fitFormToScreen(Ui::TorvexUpgrade &ui, const QSize &screen)
{
    // What the window and a page of its stack keep for their margins.
    const int room = screen.width() - horizontalMargins(ui.TorvexUpgradeLayout) -
                     horizontalMargins(ui.statusPageLayout);
    if (room <= 0)
        return;
    // The installer's page has margins of its own, hence a second room.
    const int installRoom = screen.width() - horizontalMargins(ui.TorvexUpgradeLayout) -
                            horizontalMargins(ui.installPageLayout);
    if (ui.installBrowser->minimumWidth() > installRoom)
        ui.installBrowser->setMinimumWidth(installRoom);

    // The versions' box keeps its minimum, and its title whole.
    const int titleWidth =
        QFontMetrics(ui.versionGroupBox->font()).horizontalAdvance(ui.versionGroupBox->title()) +
        horizontalMargins(ui.versionGroupBoxLayout) + 8;
    const int versionsWidth = qMax(ui.versionGroupBox->minimumWidth(), titleWidth);
    const int notesRoom = room - ui.layout25->spacing() - versionsWidth;
    // Wide enough as it is: neither the two boxes' widths nor the legend's font are touched.
    if (ui.groupBox4->minimumWidth() <= notesRoom)
        return;
    ui.groupBox4->setMinimumWidth(notesRoom);
    ui.versionGroupBox->setMinimumWidth(versionsWidth);
    // Inside the box's frame, a few pixels a side.
    const int legendRoom = notesRoom - horizontalMargins(ui.groupBox4Layout) - 8;
    QLabel *const legend[] = {ui.textLabel1_2, ui.textLabel2_2, ui.textLabel3_2, ui.textLabel4_2,
                              ui.textLabel5_2};
    // Each pass sets every label to the next smaller size and measures again: from 10 points it
    // tries 9, 8 and 7, then stops even if the row is still too wide. A font set in pixels has a
    // point size of -1, so the loop is not entered.
    for (int size = ui.textLabel1_2->font().pointSize() - 1;
         size >= 7 && rowWidth(ui.layout7_2) > legendRoom; --size) {
        for (QLabel *label : legend) {
            QFont font = label->font();
            font.setPointSize(size);
            label->setFont(font);
        }
    }
}

void completeForm(Ui::TorvexUpgrade &ui, const QSize &screen)
{
    ui.groupBox4Layout->setAlignment(Qt::AlignTop);
    ui.versionGroupBoxLayout->setAlignment(Qt::AlignTop);
    ui.VersionList->setItemDelegate(new VersionBoxDelegate(ui.VersionList));
    ListNote::add(ui);
    fitFormToScreen(ui, screen);
}
