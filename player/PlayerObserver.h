#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QJsonObject;
class TSlidePrepForm;

// What happens in a running show, as values. 't' is milliseconds of the Clock since StartShow.
namespace ShowEvent {

enum class Channel { Fore, Back };

// A slide stands on the canvas (its transition has ended).
struct Slide
{
    std::int64_t t = 0;
    int index = 0; // 0-based
    QString file; // the picture's name without its folder
    QString caption; // the slide's own caption as drawn; empty when it shows none
};

struct Pause
{
    std::int64_t t = 0;
    int index = 0; // the slide on screen
};

struct SoundStart
{
    std::int64_t t = 0;
    Channel channel = Channel::Fore;
    QString file;
    std::int32_t position = 0; // ms into the sound
    std::uint16_t volume = 0; // 0..255
    bool loop = false;
};

struct SoundFade
{
    std::int64_t t = 0;
    Channel channel = Channel::Fore;
    QString file;
    bool up = false; // up to 'volume', else down
    std::uint16_t volume = 0;
    std::int32_t ms = 0;
};

struct SoundEnd
{
    std::int64_t t = 0;
    Channel channel = Channel::Fore;
};

// A message shown to the viewer; 't' is -1 before the show window exists.
struct Message
{
    std::int64_t t = -1;
    QString caption;
    QString text;
};

} // namespace ShowEvent

// Receives what happens in a running show. Every handler does nothing unless overridden.
class PlayerObserver
{
public:
    virtual ~PlayerObserver();
    // The show window has been made (before it is shown); it lives until the show has ended.
    virtual void attached(TSlidePrepForm *) { }
    virtual void slideStarted(const ShowEvent::Slide &) { }
    virtual void paused(const ShowEvent::Pause &) { }
    virtual void resumed(std::int64_t /*t*/) { }
    virtual void soundStarted(const ShowEvent::SoundStart &) { }
    virtual void soundFaded(const ShowEvent::SoundFade &) { }
    virtual void soundEnded(const ShowEvent::SoundEnd &) { }
    virtual void message(const ShowEvent::Message &) { }
    // The show waits for the viewer with nothing scripted left (the simulation).
    virtual void waiting(std::int64_t /*t*/) { }
    // The show ran past the simulation's limit and is stopped.
    virtual void limitReached(std::int64_t /*t*/) { }
    // The show window has closed.
    virtual void closed(std::int64_t /*t*/) { }
};

// Hands every event on to each of several observers, in their order.
class ObserverList : public PlayerObserver
{
public:
    explicit ObserverList(std::vector<PlayerObserver *> observers = {})
        : m_observers(std::move(observers))
    { }
    void add(PlayerObserver *observer) { m_observers.push_back(observer); }

    void attached(TSlidePrepForm *form) override;
    void slideStarted(const ShowEvent::Slide &e) override;
    void paused(const ShowEvent::Pause &e) override;
    void resumed(std::int64_t t) override;
    void soundStarted(const ShowEvent::SoundStart &e) override;
    void soundFaded(const ShowEvent::SoundFade &e) override;
    void soundEnded(const ShowEvent::SoundEnd &e) override;
    void message(const ShowEvent::Message &e) override;
    void waiting(std::int64_t t) override;
    void limitReached(std::int64_t t) override;
    void closed(std::int64_t t) override;

private:
    std::vector<PlayerObserver *> m_observers;
};

// Writes each event as one JSON object ({"t": MS, "event": KIND, ...}), the simulation's output.
class JsonEventWriter : public PlayerObserver
{
public:
    explicit JsonEventWriter(std::function<void(const QJsonObject &)> write)
        : m_write(std::move(write))
    { }

    void slideStarted(const ShowEvent::Slide &e) override;
    void paused(const ShowEvent::Pause &e) override;
    void resumed(std::int64_t t) override;
    void soundStarted(const ShowEvent::SoundStart &e) override;
    void soundFaded(const ShowEvent::SoundFade &e) override;
    void soundEnded(const ShowEvent::SoundEnd &e) override;
    void message(const ShowEvent::Message &e) override;
    void waiting(std::int64_t t) override;
    void limitReached(std::int64_t t) override;
    void closed(std::int64_t t) override;

private:
    std::function<void(const QJsonObject &)> m_write;
};
