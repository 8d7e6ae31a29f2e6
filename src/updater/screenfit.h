#pragma once

#include <QSize>

namespace Ui {
class TorvexUpgrade;
}

// The form on a screen narrower than its minimum sizes add up to (640 × 480): the release
// notes' group box and the installer's output give up the width the screen lacks, and the
// legend's texts take a smaller font until the legend fits in what is left. On wider screens
// nothing changes.
void fitFormToScreen(Ui::TorvexUpgrade &ui, const QSize &screen);

// What the form cannot say: the group boxes' contents sit at the top, the version list paints
// its entries itself and has the internal list's note under it (ListNote); then
// fitFormToScreen().
void completeForm(Ui::TorvexUpgrade &ui, const QSize &screen);
