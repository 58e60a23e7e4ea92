/*
 * Shows the slides of a show as a row of thumbnail cells in a modal dialog and hands back the
 * index of the chosen one. The caller's show and index are set on the form before it is run;
 * showing it fills the list, and the Go button stores the selection before accepting. To paint a
 * cell, the list calls the delegate, which prepares brush and pen and passes on through the form
 * to DrawSlideItem(), whose boxes come from slideItemLayout(). A list row equals the slide's
 * index, and the items hold plain pointers to the slides, so the show must outlive the dialog and
 * keep its slides meanwhile.
 */
#include "player/GoToSlide.h"

#include "document/SlideShow.h"
#include "render/Background.h"
#include "render/Caption.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRawFont>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr int ThumbSize = 60; // the thumbnails' width and height
// Only decides how many columns fit; the width a cell really gets comes from columnWidth().
constexpr int ColumnUnit = 76; // list width per column
// Lies above 0xFFFF, so it takes two QChars in a QString, while Note fits in one.
constexpr char32_t Speaker = 0x1F508;
constexpr char16_t Note = 0x266A;

// The font that draws the speaker symbol, empty when no installed font has it.
QString speakerFamily()
{
    // The search through the installed fonts runs once; later calls reuse its result, even an
    // empty one.
    static const QString family = [] {
        QStringList families = QFontDatabase::families();
        // Taken out and put back at the front, so that this family is tried first and only once.
        families.removeAll(QStringLiteral("DejaVu Sans"));
        families.prepend(QStringLiteral("DejaVu Sans"));
        for (const QString &name : std::as_const(families)) {
            QFont font(name);
            font.setPixelSize(16);
            const QRawFont raw = QRawFont::fromFont(font);
            // Qt may substitute another font for the one asked for. Comparing the family name
            // makes sure that the named family itself has the symbol, not its substitute.
            if (raw.isValid() && raw.familyName() == name && raw.supportsCharacter(uint(Speaker)))
                return name;
        }
        return QString();
    }();
    return family;
}

// Draws text with its top (the font's cell top) at (x, y).
void drawTextAt(QPainter &canvas, const QFont &font, int x, int y, const QString &text)
{
    canvas.setFont(font);
    canvas.drawText(QPoint(x, y + gdiTextMetrics(font).Ascent), text);
}

// An axis-parallel line of one pixel from 'pos' to 'to', without the end point; 'pos' moves on.
void lineTo(QPainter &canvas, QPoint &pos, QPoint to, const QColor &color)
{
    // The sign of the distance on each axis, so -1, 0 or 1. The loop ends only when it meets 'to'
    // exactly, which is why the line must be parallel to an axis; equal points draw nothing.
    const QPoint step((to.x() > pos.x()) - (to.x() < pos.x()),
                      (to.y() > pos.y()) - (to.y() < pos.y()));
    for (QPoint p = pos; p != to; p += step)
        canvas.fillRect(QRect(p, QSize(1, 1)), color);
    pos = to;
}

// The edge one pixel outside the box (left, top, right, bottom): left and top in 'first', right
// and bottom in 'second'.
void drawEdge(QPainter &canvas,
              int left,
              int top,
              int right,
              int bottom,
              const QColor &first,
              const QColor &second)
{
    // Runs clockwise from the bottom left corner. Each line leaves its end pixel to the next one,
    // so the top right corner gets 'second', while the bottom left corner, where the last line
    // stops short, keeps 'first'.
    QPoint pos(left - 1, bottom + 1);
    lineTo(canvas, pos, QPoint(left - 1, top - 1), first);
    lineTo(canvas, pos, QPoint(right + 1, top - 1), first);
    lineTo(canvas, pos, QPoint(right + 1, bottom + 1), second);
    lineTo(canvas, pos, QPoint(left - 1, bottom + 1), second);
}

// A w x h sample of a background. A texture that cannot be read leaves the texture out.
QImage backgroundSample(const TBackground &background, int w, int h)
{
    QImage sample(w, h, QImage::Format_RGB32);
    sample.fill(Qt::black);
    QPainter painter(&sample);
    try {
        paintBackground(background, painter, w, h);
    } catch (const TextureError &) {
        // An image takes one active painter at a time, so this one ends before the sample is
        // handed on to be drawn again.
        painter.end();
        drawBackground(background, sample, QImage());
    }
    return sample;
}

// Connects the list to the form, which knows the cell size and how to draw a slide. The form is
// also its parent and deletes it.
class SlideItemDelegate : public QStyledItemDelegate
{
public:
    explicit SlideItemDelegate(TGoToSlideForm *form)
        : QStyledItemDelegate(form)
        , m_form(form)
    { }

    // Prepares the canvas as the list does for its items, then lets the form draw the item.
    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // The view uses one painter for its items, so brush and pen must not leak into the next
        // cell. DrawSlideItem() reads them back as the face colour and the text colour.
        painter->save();
        painter->setBrush(selected ? option.palette.highlight() : option.palette.base());
        painter->setPen(selected ? option.palette.highlightedText().color()
                                 : option.palette.text().color());
        m_form->ImageListBoxDrawItem(*painter, index.row(), option.rect);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Asked for again when FormResize() lays out the items, so cells follow the form's current
        // column count and item height.
        return QSize(m_form->columnWidth(), m_form->itemHeight());
    }

private:
    TGoToSlideForm *m_form;
};

// Reads back the pointer that FormShow() stored under Qt::UserRole; null for a null item or one
// without a slide.
const TSlide *slideOf(const QListWidgetItem *item)
{
    return item ? static_cast<const TSlide *>(item->data(Qt::UserRole).value<void *>()) : nullptr;
}

} // namespace

// ---- One cell -------------------------------------------------------------------------------

QFont slideItemFont()
{
    TFont font;
    font.Name = QStringLiteral("Arial");
    font.Size = 8;
    return captionQFont(font, fontHeightOf(font));
}

// Must agree with soundMarkText(): both ask speakerFamily(), so the speaker is drawn only with a
// font that has it, and otherwise the note is drawn with DejaVu Sans.
QFont soundMarkFont()
{
    TFont font;
    const QString family = speakerFamily();
    font.Name = family.isEmpty() ? QStringLiteral("DejaVu Sans") : family;
    font.Size = 12;
    return captionQFont(font, fontHeightOf(font));
}

QString soundMarkText()
{
    if (speakerFamily().isEmpty())
        return QString(QChar(Note));
    const char32_t speaker[] = {Speaker};
    return QString::fromUcs4(speaker, 1);
}

// Used for the place of the number line and for the cell height in FormResize(), so the two grow
// together with the font.
int slideItemTextHeight()
{
    return gdiTextMetrics(slideItemFont()).height();
}

// Computes the boxes of a cell without drawing, in the coordinates of Rect. With a cell of 82 x
// 110 at (0, 0) and a text height of 14, the thumbnail covers x 11 to 70 and y 5 to 64, the name
// starts at y 66 and the number at y 82.
TSlideItemLayout slideItemLayout(const TSlide &Slide, int Index, const QRect &Rect)
{
    TSlideItemLayout l;
    // Thumbnails are always 60 x 60; a slide without one takes the same room.
    l.ThumbWidth = ThumbSize;
    l.ThumbHeight = ThumbSize;
    const int L = Rect.left();
    const int T = Rect.top();
    // R and B lie one past the last pixel, unlike QRect::right() and bottom(). The boxes built
    // from two points include their corners, hence the extra -1 in each.
    const int R = L + Rect.width();
    const int B = T + Rect.height();
    const int w = l.ThumbWidth;
    const int h = l.ThumbHeight;
    l.ThumbBox = QRect(L + (R - L - w) / 2, T + (70 - h) / 2, w, h);
    l.NameBox = QRect(QPoint(L + 6, T + 66), QPoint(R - 6 - 1, B - 6 - 1));
    l.FrameBox = QRect(QPoint(L + 2, T + 2), QPoint(R - 4 - 1, B - 4 - 1));
    l.NumberBox
        = QRect(QPoint(L + 6, T + 68 + slideItemTextHeight()), QPoint(R - 6 - 1, B - 4 - 1));

    l.HasSoundMark = Slide.ForeSound.Play_Sound || Slide.BackSound.Play_Sound;
    if (l.HasSoundMark) {
        const QFont font = slideItemFont();
        // The mark follows the number and two spaces, so it moves right as the number gains
        // digits. 'x' then advances past each part placed: A comes after the mark, and B after A,
        // or in A's place when only the background sound plays.
        int x = l.NumberBox.left()
            + textWidth(font, QString::number(Index + 1) + QStringLiteral("  "));
        l.MarkX = x;
        l.MarkY = l.NumberBox.top() - 4;
        x += textWidth(soundMarkFont(), soundMarkText());
        l.LetterY = l.NumberBox.top() - 2;
        if (Slide.ForeSound.Play_Sound) {
            // AX and BX are set only for a sound that plays; DrawSlideItem() draws a letter only
            // where its position is not negative.
            l.AX = x;
            x += textWidth(font, QStringLiteral("A"));
        }
        if (Slide.BackSound.Play_Sound)
            l.BX = x;
    }
    return l;
}

// Takes characters off the end of the label, just before the dots, until the text fits:
// "abcdef..." becomes "abcde...", then "abcd...". A label that fits gets no dots, and when even
// the dots are too wide they are returned alone.
QString shortenLabel(const QFont &Font, const QString &Label, int Width)
{
    if (textWidth(Font, Label) <= Width)
        return Label;
    const QString dots = QStringLiteral("...");
    QString text = Label + dots;
    while (text.size() > dots.size() && textWidth(Font, text) > Width)
        text.remove(text.size() - dots.size() - 1, 1);
    return text;
}

QString slideItemLabel(const TSlide &Slide)
{
    const QString name = Slide.FileNamePart();
    return name.isEmpty() ? QStringLiteral("(blank)") : name;
}

// Expects the painter's brush to hold the face colour and its pen the text colour, as the delegate
// sets them. The painter's state is restored at the end.
void DrawSlideItem(QPainter &Canvas,
                   const TSlide &Slide,
                   int Index,
                   const TStyleSheet &StyleSheet,
                   bool Selected,
                   const QRect &Rect)
{
    const TSlideItemLayout l = slideItemLayout(Slide, Index, Rect);
    QImage thumb;
    if (Slide.ThumbnailIndex >= 0)
        GetSlideThumbnail(Slide, thumb);

    Canvas.save();
    const QPen textPen = Canvas.pen();
    Canvas.fillRect(l.FrameBox, Canvas.brush());
    const QPalette palette = QGuiApplication::palette();
    const QColor light = palette.color(Selected ? QPalette::Light : QPalette::Midlight);
    // The face's box ends where the next pixel begins; the picture's box at its last pixel.
    const QRect &fb = l.FrameBox;
    const QRect &tb = l.ThumbBox;
    // For the 82 x 110 cell, the face fills x 2 to 77 and its edge falls on x 1 and 79; the
    // thumbnail fills 11 to 70 and its edge falls on 10 and 71.
    drawEdge(Canvas,
             fb.left(),
             fb.top(),
             fb.left() + fb.width(),
             fb.top() + fb.height(),
             light,
             palette.color(QPalette::Dark));
    drawEdge(Canvas, tb.left(), tb.top(), tb.right(), tb.bottom(), Qt::black, light);

    // A slide with a file name but no thumbnail keeps the plain face inside its frame. One without
    // a file name shows a sample of its background instead.
    if (!Slide.FileNamePart().isEmpty()) {
        if (!thumb.isNull())
            Canvas.drawImage(l.ThumbBox.topLeft(), thumb);
    } else {
        // The style sheet is applied to a temporary slide, so drawing leaves the show's own slide
        // as it is.
        TSlide effective(Slide.Show);
        ApplyStyleSheet(effective, Slide, StyleSheet, false);
        Canvas.drawImage(l.ThumbBox.topLeft(),
                         backgroundSample(effective.Background, l.ThumbWidth, l.ThumbHeight));
    }

    Canvas.setPen(textPen);
    const QFont font = slideItemFont();
    const QString label = shortenLabel(font, slideItemLabel(Slide), l.NameBox.width());
    // Intersecting keeps whatever clip the view has set. The save and restore pair drops the
    // name's clip again before the number is drawn.
    Canvas.save();
    Canvas.setClipRect(l.NameBox, Qt::IntersectClip);
    drawTextAt(Canvas,
               font,
               l.NameBox.left() + (l.NameBox.width() - textWidth(font, label)) / 2,
               l.NameBox.top(),
               label);
    Canvas.restore();

    Canvas.save();
    Canvas.setClipRect(l.NumberBox, Qt::IntersectClip);
    drawTextAt(Canvas, font, l.NumberBox.left(), l.NumberBox.top(), QString::number(Index + 1));
    Canvas.restore();

    // Drawn after the number's clip is gone, since the mark starts 4 pixels and the letters 2
    // pixels above the number's box and would lose their tops.
    if (l.HasSoundMark) {
        drawTextAt(Canvas, soundMarkFont(), l.MarkX, l.MarkY, soundMarkText());
        if (l.AX >= 0)
            drawTextAt(Canvas, font, l.AX, l.LetterY, QStringLiteral("A"));
        if (l.BX >= 0)
            drawTextAt(Canvas, font, l.BX, l.LetterY, QStringLiteral("B"));
    }
    Canvas.restore();
}

// ---- The dialog -----------------------------------------------------------------------------

TGoToSlideForm::TGoToSlideForm(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint
                  | Qt::MSWindowsFixedSizeDialogHint)
    , ImageListBox(new QListWidget(this))
    , BitBtn1(new QPushButton(QStringLiteral("&Go"), this))
    , BitBtn2(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Go To Slide..."));
    QFont dialogFont(QStringLiteral("MS Sans Serif"));
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    setFixedSize(594, 193);
    move(206, 206);

    // A single row of owner-drawn cells on the dialog's face colour, scrolling sideways.
    ImageListBox->setGeometry(16, 16, 569, 97);
    QPalette listPalette = ImageListBox->palette();
    // The delegate fills unselected cells with the Base colour, so giving Base the Window brush in
    // each group makes them match the dialog, whether it is active or not.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        listPalette.setBrush(group, QPalette::Base, listPalette.brush(group, QPalette::Window));
    ImageListBox->setPalette(listPalette);
    ImageListBox->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    ImageListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ImageListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ImageListBox->setFlow(QListView::LeftToRight);
    ImageListBox->setWrapping(false);
    ImageListBox->setMovement(QListView::Static);
    ImageListBox->setSpacing(0);
    ImageListBox->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    ImageListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ImageListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The view does not take ownership of a delegate; the form given here as parent does.
    ImageListBox->setItemDelegate(new SlideItemDelegate(this));

    BitBtn1->setGeometry(187, 144, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn2->setGeometry(331, 144, 75, 25);
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(BitBtn1, &QPushButton::clicked, this, &TGoToSlideForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Qt holds back the resize event of a hidden widget until it is shown, so the cell size and
    // column count are worked out here once already.
    FormResize();
}

TGoToSlideForm::~TGoToSlideForm() = default;

int TGoToSlideForm::columnWidth() const
{
    // The columns share the width inside the frame: 582 pixels with a frame of 2 on each side
    // leave 578, and 7 columns get 82 each, with the rest of the division left over.
    const int inner = ImageListBox->width() - 2 * ImageListBox->frameWidth();
    return std::max(1, inner / m_columns);
}

// The order matters: the item height sets the list's height, the list's new width sets the column
// count, and only then can the items be laid out with both. At the dialog's width of 594 the list
// is 582 wide, and 582 / 76 gives 7 columns.
void TGoToSlideForm::FormResize()
{
    m_itemHeight = 2 * slideItemTextHeight() + 82;
    ImageListBox->setGeometry(10, ImageListBox->y(), width() - 12, m_itemHeight + 8);
    m_columns = std::max(1, ImageListBox->width() / ColumnUnit);
    ImageListBox->doItemsLayout();
}

// Rebuilds the list from CurrentShow and then selects SelectedIndex, so both must be set before
// the dialog is shown. Without a show or slides the list stays empty.
void TGoToSlideForm::FormShow()
{
    ImageListBox->clear();
    if (CurrentShow && CurrentShow->Slides) {
        for (const TSlideList::Entry &entry : *CurrentShow->Slides) {
            auto *item = new QListWidgetItem(entry.Name);
            // Stores the pointer only; the item does not own the slide. The item's text is not
            // what is painted, as the delegate draws from the slide.
            item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(entry.Slide)));
            ImageListBox->addItem(item);
        }
    }
    if (SelectedIndex >= 0 && SelectedIndex < ImageListBox->count()) {
        ImageListBox->setCurrentRow(SelectedIndex);
        ImageListBox->scrollToItem(ImageListBox->item(SelectedIndex));
    } else {
        // An index outside the list, such as -1, leaves no cell chosen, which BitBtn1Click() then
        // reports as -1.
        ImageListBox->setCurrentRow(-1);
        ImageListBox->clearSelection();
    }
    ImageListBox->setFocus();
}

void TGoToSlideForm::BitBtn1Click()
{
    // Reads the selection, not the current row, because a list can have a current item that is not
    // selected.
    const QModelIndexList rows = ImageListBox->selectionModel()->selectedIndexes();
    SelectedIndex = rows.isEmpty() ? -1 : rows.first().row();
    accept();
}

void TGoToSlideForm::ImageListBoxDrawItem(QPainter &Canvas, int Index, const QRect &Rect)
{
    const QListWidgetItem *item = ImageListBox->item(Index);
    const TSlide *slide = slideOf(item);
    // Leaves the cell undrawn when there is no slide or show. A slide that was found also means
    // that 'item' is not null, which the call below needs.
    if (!slide || !CurrentShow)
        return;
    DrawSlideItem(Canvas, *slide, Index, CurrentShow->StyleSheet, item->isSelected(), Rect);
}

// Resizes only the list inside the dialog, never the dialog itself, so it does not trigger itself
// again.
void TGoToSlideForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TGoToSlideForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Filling the list then would throw away the choice made so far.
    if (!event->spontaneous())
        FormShow();
}

// Returns true when the dialog was accepted, even if 'selected' did not change; on cancel
// 'selected' is left alone. On entry it names the cell to preselect, or none when it is out of
// range.
bool runGoToSlideDialog(QWidget *parent, const TSlideShow &show, int &selected)
{
    TGoToSlideForm form(parent);
    form.CurrentShow = &show;
    form.SelectedIndex = selected;
    if (form.exec() != QDialog::Accepted)
        return false;
    // OK with no cell chosen keeps the slide that was next.
    if (form.SelectedIndex >= 0 && form.SelectedIndex < show.SlideCount())
        selected = form.SelectedIndex;
    return true;
}
