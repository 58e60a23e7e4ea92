// Keys, mouse, the pop-up menu and the pause screen of the show window, and the events held back
// while a transition runs.

#include "player/ShowWindow.h"

#include "base/Clock.h"
#include "player/SlideCanvas.h"
#include "sound/Sound.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

// Codes outside the command set start at 0x10000 so that they cannot match one: Qt's key for % is
// 0x25, the same number as VK_LEFT, and comes out as 0x10025.
int TSlidePrepForm::keyCode(const QKeyEvent &event)
{
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_P:
        return VK_P;
    case Qt::Key_1:
        // The two 1 keys differ: FormKeyDown ignores the keypad's outright, while '1' is an
        // ordinary key.
        return keypad ? int(VK_NUMPAD1) : int('1');
    case Qt::Key_F1:
        return VK_F1;
    default:
        // Every other key: no command of its own, but it ends a slide while a request waits.
        return 0x10000 + (event.key() & 0xffff);
    }
}

void TSlidePrepForm::keyPressEvent(QKeyEvent *event)
{
    // The keyboard's way to the menu, for a viewer without a mouse: as a right click.
    if (event->key() == Qt::Key_Menu
        || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        // The position is not used; the menu opens at the canvas centre.
        SlideCanvasMouseDown(Qt::RightButton, QPoint());
        event->accept();
        return;
    }
    int key = keyCode(*event);
    FormKeyDown(key, event->modifiers());
    event->accept();
}

// Works in two steps: pause, stop and help keys leave their request, then a waiting pause or stop
// turns the key into VK_RETURN. Pressing P sets PausePending, so Key becomes 13 and FinishSlide
// ends the slide; Left pressed while a pause is pending does the same instead of going back. The
// caller's Key is overwritten.
void TSlidePrepForm::FormKeyDown(int &Key, Qt::KeyboardModifiers)
{
    if (Key == VK_NUMPAD1)
        return;
    if (Key == VK_PAUSE || Key == VK_SPACE || Key == VK_P)
        PausePending = true;
    else if (Key == VK_ESCAPE)
        StopPending = true;
    else if (Key == VK_F1 && !HelpFile.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(HelpFile));

    // A pause asked for during extraction stays noted although the key only beeps; a stop goes on
    // to FinishSlide.
    if (Extracting && !StopPending) {
        QApplication::beep();
        return;
    }
    if (PausePending || StopPending)
        Key = VK_RETURN;

    switch (Key) {
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_RIGHT:
        FinishSlide();
        break;
    case VK_BACK:
    case VK_LEFT:
        goBack();
        break;
    default:
        break;
    }
}

void TSlidePrepForm::goBack()
{
    // Stopped first so that no tick ends the slide while the previous one is prepared.
    SlideTimer->stop();
    // Wraps round: with 5 slides, index 3 goes to 2 and index 0 to 4.
    NextIndex = CurrentIndex == 0 ? CurrentShow->SlideCount() - 1 : CurrentIndex - 1;
    PrepareNextSlide();
    StopPending = false;
    RestartSounds(NextIndex);
    FinishSlide();
}

void TSlidePrepForm::SlideCanvasMouseDown(Qt::MouseButton Button, QPoint)
{
    if (Button == Qt::LeftButton) {
        int key = VK_RIGHT;
        FormKeyDown(key, Qt::NoModifier);
        return;
    }
    SetCursorVisible(true);
    // The slide's time does not run out while the menu is open.
    SlideTimer->stop();
    const int cx = SlideCanvas->width() / 2;
    const int cy = SlideCanvas->height() / 2;
    const QPoint centre = SlideCanvas->mapToGlobal(QPoint(cx, cy));
    // Wayland lets no client move the pointer.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QCursor::setPos(centre - QPoint(2, 2));
    PopupMenu1->popup(centre);
}

void TSlidePrepForm::SlideCanvasMouseMove(QPoint At)
{
    if (LastMouseX < 0) {
        LastMouseX = At.x();
        LastMouseY = At.y();
    }
}

void TSlidePrepForm::btnResumeClick()
{
    btnResume->hide();
    btnAbort->hide();
    PausePending = false;
    SetCursorVisible(false);
    if (ForeChannel)
        ForeChannel->Resume();
    if (BackChannel)
        BackChannel->Resume();
    if (Observer)
        Observer->resumed(showTime());
    // A paused video goes on where it stood; in any other case the next slide change is posted.
    if (Animate1->mode() == TMediaPlayer::mpPaused) {
        Animate1->Notify = true;
        Animate1->Resume();
    } else {
        postShowSlide();
    }
}

void TSlidePrepForm::btnAbortClick()
{
    StopPending = true;
    PausePending = false;
    FinishSlide();
}

void TSlidePrepForm::GoToSlide1Click()
{
    int selected = NextIndex;
    // Cancel keeps NextIndex, yet the steps below still run, so the slide on screen ends either
    // way.
    if (GoToSlideDialog && GoToSlideDialog(*CurrentShow, selected))
        NextIndex = selected;
    SetCursorVisible(false);
    SlideTimer->stop();
    PrepareNextSlide();
    FinishSlide();
    // The sounds still playing are freed before those belonging to the new position are started.
    FreeSounds();
    RestartSounds(NextIndex);
}

void TSlidePrepForm::CheckAbort(bool &Abort)
{
    // A close request ends the show at once, as Escape does.
    if (m_closeRequested) {
        Abort = true;
        return;
    }
    // Only the first key press held decides: Right followed by Escape gives false. With none held,
    // Abort keeps the caller's value.
    for (const Held &held : m_held) {
        if (held.event && held.event->type() == QEvent::KeyPress) {
            Abort = static_cast<const QKeyEvent *>(held.event.get())->key() == Qt::Key_Escape;
            return;
        }
    }
}

void TSlidePrepForm::holdEvents(bool hold)
{
    if (hold == m_holding)
        return;
    m_holding = hold;
    if (hold) {
        // On the application the filter sees events for every object, not only this window's.
        qApp->installEventFilter(this);
        return;
    }
    qApp->removeEventFilter(this);
    // Everything held is handled now, in the order it arrived.
    std::vector<Held> held = std::move(m_held);
    m_held.clear();
    for (Held &h : held) {
        // A receiver destroyed in the meantime leaves its QPointer null and its event is deleted
        // with the vector; postEvent takes ownership, hence release().
        if (h.receiver)
            QCoreApplication::postEvent(h.receiver, h.event.release());
    }
}

bool TSlidePrepForm::eventFilter(QObject *watched, QEvent *event)
{
    if (m_holding && watched != qApp) {
        const QEvent::Type type = event->type();
        // isAncestorOf counts only widgets in the same window, so the menu and dialogs keep their
        // input.
        bool ours = watched == this;
        if (!ours && watched->isWidgetType())
            ours = isAncestorOf(static_cast<QWidget *>(watched));
        const bool input = type == QEvent::KeyPress || type == QEvent::KeyRelease
            || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
            || type == QEvent::MouseButtonDblClick;
        const bool message = type >= QEvent::User && type <= QEvent::MaxUser;
        if ((ours && (input || message)) || type == TSoundMessage::eventType()) {
            // The original need not outlive this delivery, so a clone is kept; returning true
            // stops the delivery.
            m_held.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
            return true;
        }
    }
    if (watched == SlideCanvas) {
        // Every press of a button counts: the second press of a double click arrives as a
        // double-click event.
        if (event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::MouseButtonDblClick) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            SlideCanvasMouseDown(mouse->button(), mouse->position().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            SlideCanvasMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}
