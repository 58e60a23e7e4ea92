/*
 * Passes the events of a running show to several receivers and turns them into JSON objects.
 * ObserverList forwards a call to its observers one after the other, on the caller's stack, so a
 * slow handler delays those behind it. JsonEventWriter builds one object per event, mostly from
 * the time and kind that timed() supplies plus the event's own fields, and hands it to m_write.
 * That function must be set, because calling an empty std::function throws. The writer does not
 * override attached, so the making of the window leaves no output.
 */
#include "player/PlayerObserver.h"

#include <QJsonObject>

PlayerObserver::~PlayerObserver() = default;

void ObserverList::attached(TSlidePrepForm *form)
{
    // The list holds plain pointers and does not delete them, so the observers must outlive it. A
    // handler must not call add on this list: growing the vector would invalidate the iterators of
    // the running loop.
    for (PlayerObserver *o : m_observers)
        o->attached(form);
}

void ObserverList::slideStarted(const ShowEvent::Slide &e)
{
    for (PlayerObserver *o : m_observers)
        o->slideStarted(e);
}

void ObserverList::paused(const ShowEvent::Pause &e)
{
    for (PlayerObserver *o : m_observers)
        o->paused(e);
}

void ObserverList::resumed(std::int64_t t)
{
    for (PlayerObserver *o : m_observers)
        o->resumed(t);
}

void ObserverList::soundStarted(const ShowEvent::SoundStart &e)
{
    for (PlayerObserver *o : m_observers)
        o->soundStarted(e);
}

void ObserverList::soundFaded(const ShowEvent::SoundFade &e)
{
    for (PlayerObserver *o : m_observers)
        o->soundFaded(e);
}

void ObserverList::soundEnded(const ShowEvent::SoundEnd &e)
{
    for (PlayerObserver *o : m_observers)
        o->soundEnded(e);
}

void ObserverList::message(const ShowEvent::Message &e)
{
    for (PlayerObserver *o : m_observers)
        o->message(e);
}

void ObserverList::waiting(std::int64_t t)
{
    for (PlayerObserver *o : m_observers)
        o->waiting(t);
}

void ObserverList::limitReached(std::int64_t t)
{
    for (PlayerObserver *o : m_observers)
        o->limitReached(t);
}

void ObserverList::closed(std::int64_t t)
{
    for (PlayerObserver *o : m_observers)
        o->closed(t);
}

namespace {

// Gives the members shared by the timed events: timed(1500, "resume") yields t 1500 and event
// "resume". QJsonObject keeps its keys sorted, so the order of later inserts does not affect the
// output.
QJsonObject timed(std::int64_t t, const char *kind)
{
    // The cast selects the qint64 constructor of QJsonValue; where std::int64_t is long, the call
    // would otherwise be ambiguous.
    return {{QStringLiteral("t"), static_cast<qint64>(t)},
            {QStringLiteral("event"), QLatin1String(kind)}};
}

QString channelName(ShowEvent::Channel channel)
{
    return channel == ShowEvent::Channel::Fore ? QStringLiteral("fore") : QStringLiteral("back");
}

} // namespace

void JsonEventWriter::slideStarted(const ShowEvent::Slide &e)
{
    QJsonObject o = timed(e.t, "slide");
    // The index goes out 0-based, as it arrives, and the slide's caption is not written.
    o.insert(QStringLiteral("index"), e.index);
    o.insert(QStringLiteral("file"), e.file);
    m_write(o);
}

void JsonEventWriter::paused(const ShowEvent::Pause &e)
{
    QJsonObject o = timed(e.t, "pause");
    o.insert(QStringLiteral("index"), e.index);
    m_write(o);
}

void JsonEventWriter::resumed(std::int64_t t)
{
    m_write(timed(t, "resume"));
}

void JsonEventWriter::soundStarted(const ShowEvent::SoundStart &e)
{
    QJsonObject o = timed(e.t, "sound-start");
    o.insert(QStringLiteral("channel"), channelName(e.channel));
    o.insert(QStringLiteral("file"), e.file);
    o.insert(QStringLiteral("position"), e.position);
    o.insert(QStringLiteral("volume"), e.volume);
    o.insert(QStringLiteral("loop"), e.loop);
    m_write(o);
}

void JsonEventWriter::soundFaded(const ShowEvent::SoundFade &e)
{
    QJsonObject o = timed(e.t, "sound-fade");
    o.insert(QStringLiteral("channel"), channelName(e.channel));
    o.insert(QStringLiteral("file"), e.file);
    // The direction becomes a word, while volume and ms are written for both: a rise to 200 over
    // 500 ms gives "up", 200 and 500.
    o.insert(QStringLiteral("fade"), e.up ? QStringLiteral("up") : QStringLiteral("down"));
    o.insert(QStringLiteral("volume"), e.volume);
    o.insert(QStringLiteral("ms"), e.ms);
    m_write(o);
}

// Carries no file name, so a reader has to match it to its sound-start by channel.
void JsonEventWriter::soundEnded(const ShowEvent::SoundEnd &e)
{
    QJsonObject o = timed(e.t, "sound-end");
    o.insert(QStringLiteral("channel"), channelName(e.channel));
    m_write(o);
}

void JsonEventWriter::message(const ShowEvent::Message &e)
{
    // A message before the show window has no show time.
    QJsonObject o {{QStringLiteral("event"), QStringLiteral("message")},
                   {QStringLiteral("caption"), e.caption},
                   {QStringLiteral("text"), e.text}};
    // The default time of -1 leaves "t" out altogether, while 0, the start of the show, is
    // written. Readers must therefore accept a message without "t".
    if (e.t >= 0)
        o.insert(QStringLiteral("t"), static_cast<qint64>(e.t));
    m_write(o);
}

void JsonEventWriter::waiting(std::int64_t t)
{
    m_write(timed(t, "waiting"));
}

void JsonEventWriter::limitReached(std::int64_t t)
{
    // The kind written is "limit", not the method's name; closed likewise writes "close".
    m_write(timed(t, "limit"));
}

void JsonEventWriter::closed(std::int64_t t)
{
    m_write(timed(t, "close"));
}
