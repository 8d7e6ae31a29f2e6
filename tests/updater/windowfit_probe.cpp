// The real window on the display it is given (an Xvfb of one of the tills' screen sizes), as a
// till shows it: the Torvex style, the catalogue of the language asked for, an update list of
// several versions with their notes. It goes through the status page, the download page, every
// message box of the updater and the technician's access dialog, and prints one line for each
// text that does not fit where it is shown:
//
//   CUT <where> <object> "<text>" <why>
//
// then "BANNERS <n>", the version banners whose first entry is in view of the notes at the
// start, and "DONE". Exit status 0 when it got that far.
//
//   windowfit_probe it|en

#include "common/globals.h"
#include "startup/catalogue.h"
#include "support/httpserver.h"
#include "support/serverpaths.h"
#include "support/updatertest.h"
#include "updater/failurereasons.h"
#include "updater/installpage.h"
#include "updater/messageboxes.h"
#include "updater/torvexupgrade.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextTable>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace {

// Each check adds its findings here through cut() and nothing is printed as it goes: main walks
// the window through its pages and boxes, checkTexts and checkNotes look at what is up at that
// moment, and the list is written out at the very end. A run that stops early therefore reports
// none of what it had found.
QStringList problems;

// `where` names the page or box being checked. The object name identifies the widget, and one
// without a name goes by its class, so "QLabel" alone means an unnamed label.
void cut(const QString &where, const QWidget *w, const QString &text, const QString &why)
{
    // Line breaks in the text become a visible \n because the test splits the output at newlines:
    // a two-line label must still give one report line.
    problems << QStringLiteral("CUT %1 %2 \"%3\" %4")
                    .arg(where,
                         w->objectName().isEmpty() ? QLatin1String(w->metaObject()->className())
                                                   : w->objectName(),
                         QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n")), why);
}

QString plain(QString text)
{
    // "&&" is an ampersand shown, a single one marks the shortcut and is not drawn.
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    // This must come after "&&" has been set aside, or both of its characters would go. "Save &&
    // &Quit" becomes "Save \x01 Quit" here and "Save & Quit" below.
    text.remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// Measures the text with the label's own font against the contents rectangle. Rich text is
// skipped, since font metrics would measure its tags as if they were shown.
void checkLabel(const QString &where, const QLabel *label)
{
    const QString text = label->text();
    if (text.isEmpty() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(text))
        return;
    // An ellipsis is reported wherever it stands in the text: one written on purpose counts as a
    // cut too.
    if (text.contains(QChar(0x2026)))
        cut(where, label, text, QStringLiteral("elided"));
    const QFontMetrics fm(label->font());
    // An indent of -1 (the automatic one) counts as 0 here. A positive one is taken off both
    // sides, whichever edge the alignment uses, so the room is rather too small than too large.
    const int inset = label->margin() + qMax(0, label->indent());
    const QRect room =
        label->contentsRect().adjusted(inset, label->margin(), -inset, -label->margin());
    if (label->wordWrap()) {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        for (const QString &word : text.split(blanks, Qt::SkipEmptyParts)) {
            // Wrapping happens at blanks, so a word wider than the room is not helped by more
            // lines. Each such word gives a report of its own.
            if (fm.horizontalAdvance(word) > room.width())
                cut(where, label, text,
                    QStringLiteral("breaks inside \"%1\" (%2 > %3 px)")
                        .arg(word)
                        .arg(fm.horizontalAdvance(word))
                        .arg(room.width()));
        }
        // The wrapped text is laid out at the room's width and may come out taller than the room;
        // that extra height is what shows as a cut last line.
        const int height =
            fm.boundingRect(room, int(Qt::TextWordWrap | label->alignment()), text).height();
        if (height > room.height())
            cut(where, label, text,
                QStringLiteral("needs %1 px of height, has %2").arg(height).arg(room.height()));
        return;
    }
    // Without word wrap the lines are the ones in the text, so each must fit the width by itself
    // and all together the height.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (fm.horizontalAdvance(line) > room.width())
            cut(where, label, text,
                QStringLiteral("line \"%1\" needs %2 px, has %3")
                    .arg(line)
                    .arg(fm.horizontalAdvance(line))
                    .arg(room.width()));
    }
    // The leading is allowed for because the last line needs no gap below it. With a height of 15
    // and a leading of 1, two lines need 30 px and pass in 29, but not in 28.
    if (lines.size() * fm.height() > room.height() + fm.leading())
        cut(where, label, text,
            QStringLiteral("%1 lines need %2 px of height, has %3")
                .arg(lines.size())
                .arg(lines.size() * fm.height())
                .arg(room.height()));
}

// Compares the drawn text, without its shortcut mark, to the space the style leaves for a button's
// contents.
void checkButton(const QString &where, const QAbstractButton *button)
{
    const QString text = plain(button->text());
    if (text.isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The style is asked rather than the button's size, so that frame and padding are already
    // taken off. The option needs the button's state and raw text first, as a style may work from
    // them.
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int need = QFontMetrics(button->font()).horizontalAdvance(text);
    if (need > room.width())
        cut(where, button, text, QStringLiteral("needs %1 px, has %2").arg(need).arg(room.width()));
}

// The title's place is computed by the style from the same option a group box is drawn with, then
// checked against the box itself.
void checkGroupBox(const QString &where, const QGroupBox *box)
{
    const QString text = plain(box->title());
    if (text.isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const int need = QFontMetrics(box->font()).horizontalAdvance(text);
    // Three ways to lose part of a title: the style gives it less than the text needs, or the
    // place it gives runs over the right or the left edge of the box.
    if (need > label.width() || label.right() > box->rect().right() || label.left() < 0)
        cut(where, box, text,
            QStringLiteral("needs %1 px, the title has %2 of the box's %3")
                .arg(need)
                .arg(label.width())
                .arg(box->width()));
}

// Every text of `top` in view: labels, buttons, group box titles, each also inside its window
// and the window inside the screen.
void checkTexts(const QString &where, QWidget *top)
{
    // Layout changes wait in the event queue; without this the geometry read below could still be
    // that of the previous text or page.
    QApplication::processEvents();
    const QRect screen = top->screen()->geometry();
    if (!screen.contains(top->frameGeometry()))
        cut(where, top, top->windowTitle(),
            QStringLiteral("the window %1x%2 is larger than the screen")
                .arg(top->frameGeometry().width())
                .arg(top->frameGeometry().height()));
    // findChildren goes down through all levels, so widgets nested in frames and pages are reached
    // without recursion here.
    for (const QWidget *w : top->findChildren<const QWidget *>()) {
        // Pages of the stack that are not current are hidden and are left out, and so is a dialog
        // that is a child of the window: it is a window of its own and gets its own call.
        if (!w->isVisibleTo(top) || w->window() != top)
            continue;
        // Geometry is relative to the parent; mapped to the top window, a deeply nested widget can
        // be compared with the window's edges.
        const QRect inTop(w->mapTo(top, QPoint(0, 0)), w->size());
        const bool hasText = (qobject_cast<const QLabel *>(w) &&
                              !static_cast<const QLabel *>(w)->text().isEmpty()) ||
                             (qobject_cast<const QAbstractButton *>(w) &&
                              !static_cast<const QAbstractButton *>(w)->text().isEmpty());
        if (hasText && !top->rect().contains(inTop))
            cut(where, w, QString(), QStringLiteral("lies outside its window"));
        // A layout short of its minimum sizes pushes widgets over the parent's edge or over
        // each other: what lies there is not seen.
        const QWidget *parent = w->parentWidget();
        // The content of a scroll area is the exception: its parent is the viewport, whose parent
        // is the scroll area, and it may well be larger than what is in view.
        if (w != top && parent && !parent->rect().contains(w->geometry()) &&
            !qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()))
            cut(where, w, QString(),
                QStringLiteral("reaches over the edge of %1").arg(parent->objectName()));
        if (parent && !w->isWindow()) {
            for (const QWidget *sibling :
                 parent->findChildren<const QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                // Each pair of siblings comes by twice, once from either side. Comparing the
                // pointers lets one of the two through, so an overlap is reported once; which of
                // the pair is named first depends on where they lie in memory.
                if (sibling != w && sibling->isVisibleTo(top) && !sibling->isWindow() &&
                    sibling->geometry().intersects(w->geometry()) && sibling < w)
                    cut(where, w, QString(),
                        QStringLiteral("overlaps %1").arg(sibling->objectName()));
            }
        }
        if (const auto *label = qobject_cast<const QLabel *>(w))
            checkLabel(where, label);
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            checkButton(where, button);
        else if (const auto *box = qobject_cast<const QGroupBox *>(w))
            checkGroupBox(where, box);
    }
}

// The release notes: no banner's version or date broken over lines; returns how many banners
// are in view, each with the first line of its first entry, at the top of the view.
int checkNotes(const QString &where, QTextBrowser *browser)
{
    QApplication::processEvents();
    QTextDocument *doc = browser->document();
    int inView = 0;
    // Set while a banner waits for its first entry; it pairs each banner with the entry table that
    // follows it.
    QTextTable *banner = nullptr;
    const QList<QTextFrame *> frames = doc->rootFrame()->childFrames();
    for (QTextFrame *frame : frames) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        // A version banner is recognised by shape and colour: one row, two columns, this
        // background. If the notes are ever given another banner colour, this must change with it,
        // or the count falls to 0.
        if (table->rows() == 1 && table->columns() == 2 &&
            table->format().background().color() == QColor(0xc0, 0xc0, 0xff)) {
            banner = table;
            for (int column = 0; column < 2; ++column) {
                const QTextTableCell cell = table->cellAt(0, column);
                const QTextBlock block = cell.firstCursorPosition().block();
                // Each cell holds one short text, so more than one laid-out line in its first
                // block means the text was wrapped.
                if (block.layout() && block.layout()->lineCount() > 1)
                    cut(where, browser, block.text(),
                        QStringLiteral("broken over %1 lines").arg(block.layout()->lineCount()));
            }
            continue;
        }
        if (banner && table->rows() > 0 && table->columns() == 2) {
            QTextCursor firstLine = table->cellAt(0, 1).firstCursorPosition();
            // cursorRect is in viewport coordinates and only the lower edge is tested below, so
            // the count holds while the notes are scrolled to the top.
            const QRect line = browser->cursorRect(firstLine);
            if (line.bottom() <= browser->viewport()->height())
                ++inView;
            // Cleared whether or not the entry was in view, so that later entries of the same
            // version do not count again.
            banner = nullptr;
        }
    }
    return inView;
}

// Checks the next modal widget once it is up, then closes it with its default (or first) button.
void checkNextModal(const QString &where, const std::function<void(QWidget *)> &close = {})
{
    // Armed before the box is opened: the box runs its own event loop, in which this timer still
    // fires. The timer ends itself when a modal comes up; if none does, it goes on and takes a
    // later box under the wrong name, so each call needs a modal to follow.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, where, close] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        // Stopped at once, because the box stays up for another 150 ms and the next ticks, 30 ms
        // apart, would each start a further check of it.
        poll->stop();
        poll->deleteLater();
        // Shown and laid out by the window manager first.
        QTimer::singleShot(150, w, [w, where, close] {
            checkTexts(where, w);
            // With WINDOWFIT_SHOT=fit.png the box "older" goes to fit-older.png. The access dialog
            // comes up twice under one name, so its second picture replaces the first.
            if (const QString shot = qEnvironmentVariable("WINDOWFIT_SHOT"); !shot.isEmpty())
                w->grab().save(QString(shot).replace(
                    QLatin1String(".png"), QLatin1Char('-') + where + QLatin1String(".png")));
            // A given `close` takes over the closing entirely: it must end the dialog itself, or
            // the caller stays blocked in it.
            if (close) {
                close(w);
            } else if (auto *box = qobject_cast<QMessageBox *>(w)) {
                QAbstractButton *press = box->defaultButton();
                if (!press)
                    press = box->buttons().value(0);
                press->click();
            } else if (auto *dialog = qobject_cast<QDialog *>(w)) {
                dialog->reject();
            }
        });
    });
    poll->start(30);
}

} // namespace

// Texts found cut do not change the exit status: 0 means the walk was completed, 2 that the
// catalogue, server or update list was not there, 3 that time ran out.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Anything but "en", no argument included, runs in Italian, for which no catalogue is loaded.
    const bool english = argc > 1 && qstrcmp(argv[1], "en") == 0;
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Torvex")))
        QApplication::setStyle(style);
    screenWidth = QGuiApplication::primaryScreen()->virtualGeometry().width();
    screenHeight = QGuiApplication::primaryScreen()->virtualGeometry().height();

    QTranslator translator;
    if (english &&
        !loadCatalogue(translator, QStringLiteral("en_US"), QStringLiteral(TORVEX_BINARY_DIR))) {
        std::fputs("no English catalogue\n", stderr);
        return 2;
    }
    // Installed before the window is built, so that texts set during construction are already in
    // the language asked for.
    QCoreApplication::installTranslator(&translator);
    QLocale::setDefault(catalogueLocale(translator));

    // A box nobody closes would hold the probe for ever.
    QTimer::singleShot(120000, &app, [] {
        // Leaves by std::exit because the code below may be deep in a box's own event loop. The
        // test gives up sooner, at 90 seconds; this limit serves a run by hand.
        std::fputs("the probe did not finish: a modal box left open?\n", stderr);
        std::exit(3);
    });
    TestHttpServer server;
    if (!server.isRunning())
        return 2;
    const QStringList versions = {QStringLiteral("3.12-5"), QStringLiteral("3.13-0"),
                                  QStringLiteral("3.13-1"), QStringLiteral("3.14-0"),
                                  QStringLiteral("3.14-2")};
    QByteArray notes;
    // Every version has entries under its heading, so each banner has a first entry for checkNotes
    // to look for.
    for (const QString &v : versions) {
        notes += "********************\nV " + v.toUtf8() + " 10/07/2024\n\n" +
                 "N E W   F U N C T I O N\n\n   - Stampa dello scontrino di cortesia " +
                 v.toUtf8() + " con il nome del negozio\n\n" +
                 "B U G   F I X\n\n   - Il totale del reparto non si azzera piu' a mezzanotte\n\n";
    }
    notes += "********************\n";
    server.put(QStringLiteral("/download/torvex/torvex_release.info"), notes);
    QStringList rows;
    for (const QString &v : versions)
        rows << v + QStringLiteral("|10/07/2024");
    server.put(listPath, Pages::updateList(
                             rows, QStringLiteral("http://%1/pkgs/").arg(server.hostAndPort())));

    // Declared before the window, so the till's directory and the server are still there while the
    // window is destroyed.
    TillDir till;
    TorvexUpgrade w(nullptr, "Booking");
    const QString size = QStringLiteral("%1x%2").arg(screenWidth).arg(screenHeight);
    // The server's address has to be in the till's settings before start_check() asks for the
    // list.
    till.setNetwork(0, server.hostAndPort().toUtf8() + "\n");
    w.showFullScreen();
    // The list arrives through the event loop, so its rows are waited for: all five versions must
    // be there before anything is measured.
    if (!w.start_check() ||
        !QTest::qWaitFor([&] { return form(w).VersionList->count() == versions.size(); }, 15000)) {
        std::fputs("the update list did not come\n", stderr);
        return 2;
    }
    QTest::qWait(300);
    checkTexts(QStringLiteral("status-page"), &w);
    // Counted now, before any step could scroll or replace the notes, and kept until the output at
    // the end.
    const int banners = checkNotes(QStringLiteral("notes"), form(w).detailBrowser);
    // For a look at the window: WINDOWFIT_SHOT=file.png
    if (const QString shot = qEnvironmentVariable("WINDOWFIT_SHOT"); !shot.isEmpty())
        w.grab().save(shot);

    // The download page with its figures.
    form(w).widgetStack->setCurrentIndex(1);
    auto *page = w.findChild<InstallPage *>();
    page->showDownloading(QStringLiteral("3.14-2"));
    // A six-digit and a nine-digit figure, to have wide numbers in the labels. The three states of
    // this page share one name in the reports.
    page->showProgress(123456, 312345678);
    checkTexts(QStringLiteral("download-page"), &w);
    page->showRebuilding();
    checkTexts(QStringLiteral("download-page"), &w);
    page->showChecking();
    checkTexts(QStringLiteral("download-page"), &w);
    // Back to the status page, where the buttons pressed below are and which the wait after the
    // refused download looks for.
    form(w).widgetStack->setCurrentIndex(0);

    // The boxes, with their longest reasons.
    const QList<std::pair<const char *, std::function<void()>>> boxes = {
        {"no-update", [&] { UpdaterBoxes::noUpdate(&w); }},
        {"critical-notice", [&] { UpdaterBoxes::criticalNotice(&w); }},
        {"older", [&] { UpdaterBoxes::olderThanInstalled(&w); }},
        {"reinstall", [&] { UpdaterBoxes::confirmReinstall(&w); }},
        {"download-failed",
         [&] {
             UpdaterBoxes::downloadFailed(
                 &w, FailureReasons::download(TransferFailure::CannotConnect, 0));
         }},
        {"installer-not-started", [&] { UpdaterBoxes::installerNotStarted(&w); }},
        {"install-failed",
         [&] { UpdaterBoxes::installFailed(&w, FailureReasons::installer(false, 100)); }},
        {"installed", [&] { UpdaterBoxes::installed(&w); }},
    };
    for (const auto &[name, show] : boxes) {
        // The check comes first: show() does not return until the box is closed.
        checkNextModal(QLatin1String(name));
        show();
    }

    // A download the server refuses: the box, then the status line beside it.
    form(w).VersionList->setCurrentRow(0);
    w.versionChoice().setSelectedVersion(QStringLiteral("3.14-2"));
    checkNextModal(QStringLiteral("download-refused"));
    // Only the list and the notes were put on the server, no package, so this download ends in the
    // failure box.
    form(w).installBtn->click();
    (void)QTest::qWaitFor([&] { return form(w).widgetStack->currentIndex() == 0; }, 15000);
    QTest::qWait(200);
    checkTexts(QStringLiteral("after-download"), &w);

    // The access dialog, a wrong code, and a challenge too soon.
    checkNextModal(QStringLiteral("access-dialog"), [](QWidget *dialog) {
        auto *input = qobject_cast<MyUserInput *>(dialog);
        // The wrong code is worked out from the dialog itself, as the challenge differs each time.
        input->set_value(wrongAccessCodeFor(input));
        input->accept();
        // The box about the wrong code follows the dialog, so the wait for it is set up as the
        // dialog closes.
        checkNextModal(QStringLiteral("wrong-code"));
    });
    QTest::qWait(600);
    for (int i = 0; i < 6; ++i)
        form(w).preliminaryButton->click();
    checkNextModal(QStringLiteral("too-soon"));
    // Short on purpose: this attempt has to fall within the pause that the wrong code started.
    QTest::qWait(600);
    for (int i = 0; i < 6; ++i)
        form(w).preliminaryButton->click();

    // The right code after the pause: the internal list, with its note under the versions.
    rows.clear();
    for (const QString &v : {QStringLiteral("3.10-2"), QStringLiteral("3.12-5"),
                             QStringLiteral("3.13-0"), QStringLiteral("3.14-0")})
        rows << v + QStringLiteral("|10/07/2024|critical");
    // Replaces the earlier list at the same path, so the next request gets these four versions,
    // all marked critical.
    server.put(listPath, Pages::updateList(
                             rows, QStringLiteral("http://%1/pkgs/").arg(server.hostAndPort())));
    // One wrong code costs a pause of 2000 ms (see pauseGrows in tst_accesscode.cpp), so 2600 ms
    // is past it. A further wrong code above would double the pause and need a longer wait.
    QTest::qWait(2600);
    checkNextModal(QStringLiteral("access-dialog"), [](QWidget *dialog) {
        auto *input = qobject_cast<MyUserInput *>(dialog);
        input->set_value(QString::number(accessCodeFor(input)));
        input->accept();
        checkNextModal(QStringLiteral("internal-critical-notice"));
    });
    for (int i = 0; i < 6; ++i)
        form(w).preliminaryButton->click();
    const auto *note = w.findChild<QLabel *>(QStringLiteral("listNoteLabel"));
    // The note is looked up once, before the wait. If it does not exist or stays hidden, that is
    // reported as a cut, in the form the test looks for.
    if (!QTest::qWaitFor([&] { return note && note->isVisible(); }, 15000))
        problems << QStringLiteral("CUT internal listNoteLabel \"\" not shown");
    QTest::qWait(300);
    checkTexts(QStringLiteral("internal"), &w);
    if (const QString shot = qEnvironmentVariable("WINDOWFIT_SHOT"); !shot.isEmpty())
        w.grab().save(QString(shot).replace(QLatin1String(".png"), QLatin1String("-internal.png")));

    // The screen size and language in front do more than inform: the test filters for " CUT " with
    // a blank before it, which a line starting with CUT would not match. Example: 640x480 it CUT
    // status-page ...
    for (const QString &p : std::as_const(problems))
        std::printf("%s %s %s\n", qPrintable(size), english ? "en" : "it", qPrintable(p));
    // The test reads the number from the ninth character on, just after "BANNERS ", and takes DONE
    // as the sign that the walk was completed.
    std::printf("BANNERS %d\nDONE\n", banners);
    return 0;
}
