// What observers of a show are told, and the engine settings a run takes.

#include "AddSlide.h"
#include "player/PlayerObserver.h"
#include "player/ShowWindow.h"
#include "player/Simulation.h"
#include "player/SlideCanvas.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Keeps the slide starts and the close as they are told.
struct Recorder : PlayerObserver
{
    std::vector<ShowEvent::Slide> slides;
    std::int64_t closedAt = -1;
    std::vector<QString> messages;

    void slideStarted(const ShowEvent::Slide &e) override { slides.push_back(e); }
    void closed(std::int64_t t) override { closedAt = t; }
    void message(const ShowEvent::Message &e) override { messages.push_back(e.text); }
};

struct ObserverTest : ::testing::Test
{
    TSlideShow show;

    ObserverTest()
    {
        show.DesignWidth = 800;
        show.DesignHeight = 600;
    }
};

} // namespace

TEST_F(ObserverTest, SlideStartsAndTheCloseArriveTypedAndAsTheirJson)
{
    addSlide(show, sdTimeElapsed, 2000).FileName = QStringLiteral("C:\\Show\\first.jpg");
    TSlide &second = addSlide(show, sdTimeElapsed, 3000);
    second.FileName = QStringLiteral("C:\\Show\\second.jpg");
    second.Show_Caption = true;
    second.Caption.Lines = {QStringLiteral("Slide \u00ABs\u00BB of the show")};

    Recorder recorder;
    std::vector<QJsonObject> json;
    JsonEventWriter writer([&](const QJsonObject &e) { json.push_back(e); });
    Simulation::Settings settings;
    settings.start.noLoop = true;
    settings.observers = {&recorder, &writer};
    Simulation::run(show, nullptr, {}, settings);

    std::vector<QJsonObject> slides;
    QJsonObject close;
    for (const QJsonObject &e : json) {
        if (e.value(QStringLiteral("event")) == QStringLiteral("slide"))
            slides.push_back(e);
        else if (e.value(QStringLiteral("event")) == QStringLiteral("close"))
            close = e;
    }
    ASSERT_EQ(recorder.slides.size(), 2u);
    ASSERT_EQ(slides.size(), 2u);
    const QString files[] = {QStringLiteral("first.jpg"), QStringLiteral("second.jpg")};
    // The caption as drawn: its token replaced by the slide's number.
    const QString captions[] = {QString(), QStringLiteral("Slide 2 of the show")};
    for (int i = 0; i < 2; ++i) {
        const ShowEvent::Slide &typed = recorder.slides[std::size_t(i)];
        EXPECT_EQ(typed.index, i);
        EXPECT_EQ(typed.file, files[i]);
        EXPECT_EQ(typed.caption, captions[i]);
        EXPECT_EQ(typed.t, slides[std::size_t(i)].value(QStringLiteral("t")).toInteger());
        EXPECT_EQ(typed.index, slides[std::size_t(i)].value(QStringLiteral("index")).toInt());
        EXPECT_EQ(typed.file, slides[std::size_t(i)].value(QStringLiteral("file")).toString());
        // The JSON keeps its fields: no caption there.
        EXPECT_FALSE(slides[std::size_t(i)].contains(QStringLiteral("caption")));
    }
    EXPECT_GT(recorder.closedAt, recorder.slides[1].t);
    EXPECT_EQ(recorder.closedAt, close.value(QStringLiteral("t")).toInteger());
    // A missing picture is reported to both.
    EXPECT_EQ(recorder.messages.size(),
              std::size_t(std::count_if(json.begin(), json.end(), [](const QJsonObject &e) {
                  return e.value(QStringLiteral("event")) == QStringLiteral("message");
              })));
}

// A transition's frames fall where the run's frame schedule puts them, for that run only.
TEST_F(ObserverTest, TheFrameScheduleHoldsForItsRunOnly)
{
    addSlide(show, sdTimeElapsed, 1000, 0, 1000); // a one-second blend

    const auto framesOfTransitions = [&](TTransitionEffect::FrameSchedule schedule) {
        int frames = 0;
        Simulation::Settings settings;
        settings.start.noLoop = true;
        settings.engine.frameSchedule = std::move(schedule);
        settings.attached = [&](TSlidePrepForm *form) {
            form->SlideCanvas->onPresented = [&frames, canvas = form->SlideCanvas] {
                frames += canvas->presentingFrame() ? 1 : 0;
            };
        };
        Simulation::run(show, nullptr, {}, settings);
        return frames;
    };

    // Every 250 ms of the clock: the start's fade and the slide's blend take four frames
    // each at most.
    const int scheduled
        = framesOfTransitions([](std::int64_t now) { return (now / 250 + 1) * 250; });
    EXPECT_GE(scheduled, 2);
    EXPECT_LE(scheduled, 8);
    // The next run has the default grid again: a frame every 16 ms of the one-second blend.
    EXPECT_GE(framesOfTransitions({}), 1000 / TTransitionEffect::FrameInterval);
}
