// The Go To Slide dialog: its cells' geometry and drawing, preselection and the OK/Cancel results.

#include "player/GoToSlide.h"
#include "document/SlideShow.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the Go To Slide dialog in three stages: the geometry of the form and its cells, the
// pixels of a drawn cell, and the result of running it modally. The fixture holds an empty show
// that each test fills with the slides it needs. Its setup first makes sure of the fonts, since
// the expected coordinates depend on the text height. The modal tests go through a helper that
// acts on the open dialog from a timer and closes it if the action did not.
struct GoToSlideTest : ::testing::Test
{
    TSlideList slides;
    TImageList thumbnails;
    // Declared after the two lists because it is built from their addresses; members are created
    // in this order and destroyed in reverse, so the lists outlive the show.
    TSlideShow show {&slides, &thumbnails};

    void SetUp() override
    {
        // The cell metrics below are those of the pinned faces.
        ASSERT_EQ(QFontInfo(slideItemFont()).family(), QStringLiteral("Liberation Sans"));
        // Item height and label boxes are computed from this 12. The check is fatal, and after a
        // fatal failure in SetUp the test's body does not run, so a wrong font gives one clear
        // message and not many wrong coordinates.
        ASSERT_EQ(slideItemTextHeight(), 12);
    }

    TSlide &addSlide(const QString &fileName)
    {
        auto *slide = new TSlide(&show);
        slide->FileName = fileName;
        // The current count as position appends the slide, so slides keep the order in which a
        // test adds them.
        slide->AddToShow(&show, show.SlideCount());
        return *slide;
    }

    void addSlides(int count)
    {
        for (int i = 0; i < count; ++i)
            addSlide(QStringLiteral("C:\\Shows\\Picture%1.jpg").arg(i + 1));
    }
};

// ---- The dialog's geometry ------------------------------------------------------------------

TEST_F(GoToSlideTest, SevenColumnsOfCellsAtTheDesignSize)
{
    addSlides(10);
    TGoToSlideForm form;
    form.CurrentShow = &show;
    // Show and index are set before the form is shown, which is when the tests expect the list to
    // be filled and the slide preselected.
    form.SelectedIndex = 4;
    form.show();

    EXPECT_EQ(form.size(), QSize(594, 193));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Go To Slide..."));
    EXPECT_EQ(form.BitBtn1->text(), QStringLiteral("&Go"));
    EXPECT_EQ(form.BitBtn1->geometry(), QRect(187, 144, 75, 25));
    EXPECT_TRUE(form.BitBtn1->isDefault());
    EXPECT_EQ(form.BitBtn2->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(form.BitBtn2->geometry(), QRect(331, 144, 75, 25));

    // Item height 2 x 12 + 82; the list is 8 higher, 12 narrower than the dialog.
    EXPECT_EQ(form.itemHeight(), 106);
    EXPECT_EQ(form.ImageListBox->geometry(), QRect(10, 16, 582, 114));
    EXPECT_EQ(form.columns(), 7); // 582 div 76
    // 578 / 7 is 82.57, rounded down to 82; the remaining 4 pixels stay empty at the right.
    EXPECT_EQ(form.columnWidth(), 82); // the inner 578 pixels shared by 7
    EXPECT_EQ(form.ImageListBox->count(), 10);

    // The preselected item is scrolled into view; cells lie side by side in one row.
    QListWidget &list = *form.ImageListBox;
    // Slide 4 was preselected and may have moved the view, so the list goes back to the first cell
    // before positions are compared with multiples of 82.
    list.scrollToItem(list.item(0));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(list.visualItemRect(list.item(i)), QRect(i * 82, 0, 82, 106)) << i;
    // Cell 6 ends at 7 * 82 - 1 = 573, so all seven columns fit without a cut edge.
    EXPECT_LE(list.visualItemRect(list.item(6)).right(), list.viewport()->width() - 1);

    // The list draws through DrawSlideItem: the face of cell 4 in the highlight, cell 3 in the
    // list colour (the dialog's face).
    const QImage shot = list.viewport()->grab().toImage();
    const QPalette palette = list.palette();
    // Row 70 lies below the picture, which ends at row 64 of a cell, so the samples hit the cell's
    // face: x = 4 * 82 + 40 = 368 for the selected cell and 286 for its neighbour.
    EXPECT_EQ(shot.pixel(4 * 82 + 40, 70), palette.color(QPalette::Highlight).rgb());
    EXPECT_EQ(shot.pixel(3 * 82 + 40, 70), palette.color(QPalette::Window).rgb());
}

// ---- One cell -------------------------------------------------------------------------------

TEST_F(GoToSlideTest, CellLayout)
{
    TSlide &slide = addSlide(QStringLiteral("a.jpg"));
    // The cell starts at (4, 3) and not at the origin, so a box computed without the cell's offset
    // is found out. Its right edge R is 4 + 82 = 86 and its bottom B is 3 + 106 = 109.
    const TSlideItemLayout l = slideItemLayout(slide, 0, QRect(4, 3, 82, 106));
    // Left is 4 + (82 - 60) / 2 = 15 and top is 3 + (70 - 60) / 2 = 8.
    EXPECT_EQ(l.ThumbBox, QRect(15, 8, 60, 60)); // centred in the cell and in its top 70 rows
    EXPECT_EQ(l.FrameBox, QRect(6, 5, 76, 100)); // (L+2, T+2, R-4, B-4)
    EXPECT_EQ(l.NameBox, QRect(10, 69, 70, 34)); // (L+6, T+66, R-6, B-6)
    EXPECT_EQ(l.NumberBox, QRect(10, 83, 70, 22)); // (L+6, T+68+12, R-6, B-4)
    EXPECT_FALSE(l.HasSoundMark);
}

TEST_F(GoToSlideTest, SoundMarksFollowTheNumber)
{
    const QFont font = slideItemFont();
    // Mark and letter widths are measured with the fonts in use, so the expected positions follow
    // from them instead of being fixed numbers.
    const int mark = QFontMetrics(soundMarkFont()).horizontalAdvance(soundMarkText());
    const int a = QFontMetrics(font).horizontalAdvance(QStringLiteral("A"));
    // Slide index 11 is shown as number 12. The mark follows the number and two spaces, counted
    // from the number box's left edge at 10.
    const int markX = 10 + QFontMetrics(font).horizontalAdvance(QStringLiteral("12  "));
    struct Case
    {
        bool fore, back;
        int ax, bx;
    };
    // With both sounds the B comes after the A; alone it takes the A's place, and -1 stands for a
    // letter that is not drawn. A slide without sounds has no mark, as the layout test above
    // shows.
    for (const Case &c : {Case {true, true, markX + mark, markX + mark + a},
                          Case {true, false, markX + mark, -1},
                          Case {false, true, -1, markX + mark}}) {
        // Not added to the show: the layout is asked for with an explicit index, so the slide
        // needs no position of its own.
        TSlide slide(&show);
        slide.ForeSound.Play_Sound = c.fore;
        slide.BackSound.Play_Sound = c.back;
        const TSlideItemLayout l = slideItemLayout(slide, 11, QRect(4, 3, 82, 106));
        ASSERT_TRUE(l.HasSoundMark);
        EXPECT_EQ(l.MarkX, markX);
        // The number box begins at 83; the mark is raised by 4 pixels and the letters by 2.
        EXPECT_EQ(l.MarkY, 83 - 4);
        EXPECT_EQ(l.LetterY, 83 - 2);
        EXPECT_EQ(l.AX, c.ax) << c.fore << c.back;
        EXPECT_EQ(l.BX, c.bx) << c.fore << c.back;
    }
}

TEST_F(GoToSlideTest, LongNamesAreShortenedToTheNameBox)
{
    const QFont font = slideItemFont();
    const QFontMetrics fm(font);
    for (const char *name :
         {"a.jpg", "holiday.jpg", "averyveryverylongname.jpg", "wwwwwwwwwwwwww"}) {
        const QString label = QString::fromLatin1(name);
        const QString shown = shortenLabel(font, label, 70);
        // A label that fits must come back unchanged, without dots. 70 is the width of the name
        // box.
        if (fm.horizontalAdvance(label) <= 70) {
            EXPECT_EQ(shown, label);
            continue;
        }
        // As many characters as fit, then "...": one more would not fit.
        ASSERT_TRUE(shown.endsWith(QStringLiteral("..."))) << name;
        // Without the dots, what is left must be the beginning of the label. The two width checks
        // then pin the cut from both sides: the result fits, and with one more character it would
        // not.
        const QString kept = shown.chopped(3);
        EXPECT_TRUE(label.startsWith(kept)) << name;
        EXPECT_LE(fm.horizontalAdvance(shown), 70) << name;
        EXPECT_GT(fm.horizontalAdvance(label.left(kept.size() + 1) + QStringLiteral("...")), 70)
            << name;
    }
    // A box too narrow even for "..." keeps the dots alone.
    EXPECT_EQ(shortenLabel(font, QStringLiteral("name.jpg"), 2), QStringLiteral("..."));
}

// The cell drawn into an image: frames, picture or background sample, and the label's ink.
TEST_F(GoToSlideTest, DrawsTheCell)
{
    // Exactly the size of the thumbnail box, so one plain colour is expected up to its corners.
    QImage picture(60, 60, QImage::Format_RGB32);
    picture.fill(qRgb(0, 200, 0));
    TSlide &withPicture = addSlide(QStringLiteral("C:\\Shows\\averyveryverylongname.jpg"));
    withPicture.ThumbnailIndex = std::int16_t(thumbnails.Add(picture));
    TSlide &blank = addSlide(QString());
    blank.Background.Color = 0x00C80000; // blue (the colour is 0x00BBGGRR)
    blank.Background.Brush_Style = bsClear;

    const QPalette palette = QGuiApplication::palette();
    const QRgb face = qRgb(200, 60, 60);
    const QRgb ink = qRgb(255, 255, 255);
    // A colour that neither the cell nor its label is drawn with, so pixels outside the cell's
    // edges can be seen to be left alone.
    const QRgb untouched = qRgb(255, 0, 255);
    const QRgb black = qRgb(0, 0, 0);
    const QRgb shadow = palette.color(QPalette::Dark).rgb();
    struct Pixel
    {
        int x, y;
        QRgb color; // "light": the light edge colour
    };
    constexpr QRgb light = 0x00000001u; // no opaque colour has this value
    // Cell (4, 3, 82, 106): FB (6, 5)-(82, 105), TB (15, 8)-(74, 67).
    const Pixel common[] = {
        {6, 5, face},    {81, 104, face},  {4, 3, untouched}, {82, 50, untouched},
        {5, 4, light},   {5, 50, light},   {50, 4, light},    {5, 106, light},
        {83, 4, shadow}, {83, 50, shadow}, {50, 106, shadow}, {83, 106, shadow},
        {14, 68, black}, {14, 7, black},   {40, 7, black},    {74, 7, black},
        {75, 7, light},  {75, 40, light},  {40, 68, light},   {75, 68, light},
    };
    struct Case
    {
        const TSlide *slide;
        bool selected;
        QRgb picture;
    };
    for (const Case &c : {Case {&withPicture, false, qRgb(0, 200, 0)},
                          Case {&withPicture, true, qRgb(0, 200, 0)},
                          Case {&blank, false, qRgb(0, 0, 200)}}) {
        // Larger than the cell, which spans x 4 to 85 and y 3 to 108, so that a margin remains on
        // all sides.
        QImage cell(100, 120, QImage::Format_RGB32);
        cell.fill(untouched);
        {
            // The inner block ends the painter before the image's pixels are read.
            QPainter painter(&cell);
            // The cell is drawn in the painter's brush as face and its pen as ink; both are set to
            // colours that are easy to tell apart.
            painter.setBrush(QColor(face));
            painter.setPen(QColor(ink));
            DrawSlideItem(painter, *c.slide, 1, show.StyleSheet, c.selected, QRect(4, 3, 82, 106));
            // The painter comes back as it went in.
            EXPECT_EQ(painter.brush().color().rgb(), face);
            EXPECT_EQ(painter.pen().color().rgb(), ink);
        }
        // The light edge is brighter on a selected cell. The placeholder in the pixel table is
        // replaced by this colour for each case.
        const QRgb lightColor
            = palette.color(c.selected ? QPalette::Light : QPalette::Midlight).rgb();
        for (const Pixel &p : common)
            EXPECT_EQ(cell.pixel(p.x, p.y), p.color == light ? lightColor : p.color)
                << p.x << "," << p.y << " selected " << c.selected;
        // Opposite corners of the 60 x 60 box, so a picture that is shifted or too small is
        // noticed. For the blank slide the colour is its background sample.
        EXPECT_EQ(cell.pixel(15, 8), c.picture);
        EXPECT_EQ(cell.pixel(74, 67), c.picture);

        // The label's ink lies inside the name box (x 10..79), centred.
        int left = 100, right = -1;
        // Rows 69 to 82 hold the name; the number begins at 83. Ink is whatever has none of the
        // four known colours, which includes the smoothed edges of letters. The scan covers the
        // full width of the image, so text outside the name box is caught as well.
        for (int y = 69; y < 83; ++y)
            for (int x = 0; x < 100; ++x)
                if (cell.pixel(x, y) != face && cell.pixel(x, y) != untouched
                    && cell.pixel(x, y) != shadow && cell.pixel(x, y) != lightColor) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Without ink, left stays 100 and right stays -1, so an empty label fails here and not
        // with a confusing margin below.
        ASSERT_LE(left, right) << "no label drawn";
        EXPECT_GE(left, 10);
        EXPECT_LE(right, 79);
        // Compares the free space on both sides of the label; up to 3 pixels of difference are
        // allowed for rounding and the letters' own side spacing.
        EXPECT_LE(std::abs((left - 10) - (79 - right)), 3);
    }
    EXPECT_EQ(slideItemLabel(blank), QStringLiteral("(blank)"));
    // The label is the last part of the Windows path, at full length: shortening is a separate
    // step.
    EXPECT_EQ(slideItemLabel(withPicture), QStringLiteral("averyveryverylongname.jpg"));
}

// ---- Running the dialog ---------------------------------------------------------------------

// Runs the dialog; 'act' gets it once it is open. It is closed afterwards in any case.
bool runDialog(const TSlideShow &show,
               int &selected,
               const std::function<void(TGoToSlideForm &)> &act)
{
    // Queued before the dialog opens and run by the dialog's own event loop, since the call at the
    // end does not return until it closes. For the same reason 'act' can be captured by reference.
    QTimer::singleShot(0, [&act] {
        // The guarded pointer turns null if the dialog is destroyed while 'act' runs, so the check
        // afterwards does not touch a dead object.
        QPointer<TGoToSlideForm> form
            = qobject_cast<TGoToSlideForm *>(QApplication::activeModalWidget());
        if (!form) {
            // The dialog need not be the active modal widget, so a visible one among the top-level
            // widgets is accepted too.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *f = qobject_cast<TGoToSlideForm *>(w); f && f->isVisible())
                    form = f;
        }
        if (!form) {
            ADD_FAILURE() << "the dialog is not open";
            return;
        }
        act(*form);
        // If the action did not close the dialog, the failure is recorded and it is rejected here;
        // otherwise the modal call would not return and the test would hang.
        if (form && form->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            form->reject();
        }
    });
    return runGoToSlideDialog(nullptr, show, selected);
}

// sendEvent delivers the key at once, so the dialog has reacted by the time this returns. The
// press alone is sent, without a release.
void pressKey(QWidget *target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

TEST_F(GoToSlideTest, PreselectsAndReturnsTheChoice)
{
    addSlides(10);
    enum Action { Go, Enter, Cancel, Escape };
    // 'preselect' goes in as the slide that was next, 'preselected' is the row found selected on
    // opening, and 'result' is the value after the dialog has closed.
    struct Case
    {
        const char *what;
        int preselect;
        int pick; // -1: leave the selection as it is; -2: clear it
        Action action;
        int preselected; // -1: none
        bool ok;
        int result;
    };
    // The ten slides have indexes 0 to 9, so 10 is past the end: nothing is selected then, and an
    // OK without a choice hands back 10 unchanged. Cancel and Escape drop the pick of row 7 and
    // keep 4.
    const Case cases[] = {
        {"Go on the preselected slide", 4, -1, Go, 4, true, 4},
        {"Go on another slide", 4, 7, Go, 4, true, 7},
        {"Enter on another slide", 4, 7, Enter, 4, true, 7},
        {"Cancel keeps the slide that was next", 4, 7, Cancel, 4, false, 4},
        {"Escape cancels", 4, 7, Escape, 4, false, 4},
        {"past the last slide nothing is preselected", 10, -1, Go, -1, true, 10},
        {"OK with nothing selected keeps the slide that was next", 3, -2, Go, 3, true, 3},
        {"choosing from nothing", 10, 2, Go, -1, true, 2},
    };
    for (const Case &c : cases) {
        int selected = c.preselect;
        // Starts at -2, which no row expects, so an action that never ran is not mistaken for
        // "nothing selected", which is -1.
        int preselected = -2;
        const bool ok = runDialog(show, selected, [&](TGoToSlideForm &form) {
            // Read before the pick and the action, as both may change the selection.
            const QList<QListWidgetItem *> items = form.ImageListBox->selectedItems();
            preselected = items.isEmpty() ? -1 : form.ImageListBox->row(items.first());
            if (c.pick >= 0)
                form.ImageListBox->setCurrentRow(c.pick);
            else if (c.pick == -2)
                form.ImageListBox->clearSelection();
            switch (c.action) {
            case Go:
                form.BitBtn1->click();
                break;
            case Enter:
                // Sent to the list and not to the form, so this tests that Enter confirms, and
                // Escape cancels, while the list receives the keys.
                pressKey(form.ImageListBox, Qt::Key_Return);
                break;
            case Cancel:
                form.BitBtn2->click();
                break;
            case Escape:
                pressKey(form.ImageListBox, Qt::Key_Escape);
                break;
            }
        });
        EXPECT_EQ(preselected, c.preselected) << c.what;
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(selected, c.result) << c.what;
    }
}

// The form itself reports -1 for OK with nothing selected, and leaves SelectedIndex on Cancel.
TEST_F(GoToSlideTest, FormResultWithoutSelection)
{
    addSlides(3);
    for (bool ok : {true, false}) {
        TGoToSlideForm form;
        form.CurrentShow = &show;
        // With three slides, index 5 matches no row, so the form opens with nothing selected.
        form.SelectedIndex = 5;
        // Shown without a modal loop; a click closes the form directly, and result and index can
        // be read from it right away.
        form.show();
        ASSERT_TRUE(form.ImageListBox->selectedItems().isEmpty());
        (ok ? form.BitBtn1 : form.BitBtn2)->click();
        EXPECT_EQ(form.result(), ok ? QDialog::Accepted : QDialog::Rejected);
        // The -1 is the form's own answer. The function that runs the dialog keeps the caller's
        // index in that case, as the row "OK with nothing selected" above expects.
        EXPECT_EQ(form.SelectedIndex, ok ? -1 : 5);
    }
}

} // namespace
