#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>

class QListWidget;
class QPainter;
class QPushButton;
class TSlide;
class TSlideShow;
class TStyleSheet;

// ---- One cell of the slide list -------------------------------------------------------------

// The font of the cell's texts: Arial, 8 points.
QFont slideItemFont();
// The font and the text of the sound mark (a speaker symbol from a font that has one, else a
// note from DejaVu Sans), at 12 points.
QFont soundMarkFont();
QString soundMarkText();
// The height of "M" in the cell font (the font's cell height).
int slideItemTextHeight();

// Where the parts of a cell go, for the cell Rect. Each rectangle covers the pixels of its box.
struct TSlideItemLayout
{
    int ThumbWidth = 60;
    int ThumbHeight = 60;
    QRect ThumbBox; // the picture's pixels; the sunken frame lies one pixel outside
    QRect NameBox; // the file name, clipped to it
    QRect FrameBox; // the filled face; the raised frame lies one pixel outside
    QRect NumberBox; // the number line, clipped to it
    bool HasSoundMark = false;
    int MarkX = 0; // the sound mark's left edge
    int MarkY = 0; // its top
    int LetterY = 0; // the top of "A" and "B"
    int AX = -1; // left edge of "A"; -1 without a foreground sound
    int BX = -1; // left edge of "B"; -1 without a background sound
};
TSlideItemLayout slideItemLayout(const TSlide &Slide, int Index, const QRect &Rect);

// Label shortened to Width: when wider, "..." is appended and the characters before it are
// removed one by one until it fits (or none is left).
QString shortenLabel(const QFont &Font, const QString &Label, int Width);

// The label a cell shows: the slide's file-name part, or "(blank)" for a slide without picture.
QString slideItemLabel(const TSlide &Slide);

// Draws the cell of Slide (at list position Index) into Rect: the framed thumbnail (or a sample
// of the slide's effective background with the label "(blank)"), the name shortened with "...",
// the number and the sound marks. Canvas arrives prepared for the cell: its brush is the cell's
// colour (the highlight for a selected cell) and its pen the text colour; both are left as they
// came. Selected chooses the lighter edge colour of the raised frame.
void DrawSlideItem(QPainter &Canvas,
                   const TSlide &Slide,
                   int Index,
                   const TStyleSheet &StyleSheet,
                   bool Selected,
                   const QRect &Rect);

// ---- The dialog -----------------------------------------------------------------------------

// Lets the viewer pick the slide the show continues with: every slide of CurrentShow as one cell
// of a horizontally scrolling list, with SelectedIndex preselected.
class TGoToSlideForm : public QDialog
{
    Q_OBJECT
public:
    explicit TGoToSlideForm(QWidget *parent = nullptr);
    ~TGoToSlideForm() override;

    // Components.
    QListWidget *ImageListBox;
    QPushButton *BitBtn1; // "&Go": default button, OK
    QPushButton *BitBtn2; // "Cancel": Escape, Cancel

    // Fields.
    const TSlideShow *CurrentShow = nullptr; // not owned
    std::int32_t SelectedIndex = 0; // in: preselected; out with OK: the choice, -1 for none

    // Sizes the list to one row of cells (runs when the dialog gets its size).
    void FormResize();
    // Fills the list with the show's slides and selects SelectedIndex.
    void FormShow();
    void BitBtn1Click();
    // Draws item Index into Rect; the canvas arrives prepared by the list.
    void ImageListBoxDrawItem(QPainter &Canvas, int Index, const QRect &Rect);

    int itemHeight() const { return m_itemHeight; }
    int columns() const { return m_columns; }
    // Each of the columns takes an equal share of the list's inner width.
    int columnWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int m_itemHeight = 16;
    int m_columns = 1;
};

// Runs the dialog modally over parent for show with selected preselected. Returns true for OK,
// with the chosen slide in selected; OK with nothing chosen leaves selected as it was, so the
// show goes on with the slide that was next. Cancel returns false and leaves selected alone.
bool runGoToSlideDialog(QWidget *parent, const TSlideShow &show, int &selected);
