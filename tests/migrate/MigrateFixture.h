#pragma once

#include "document/ShowWriter.h"

#include "../launcher/LauncherFixture.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

// Shows of every kind made in the test's folder, and the program run on them.
struct MigrateFixture : LauncherFixture
{
    TestSupport::ProgramResult lumivue(const QStringList &args)
    {
        return TestSupport::runProgram(
            TestSupport::programPath(),
            args,
            TestSupport::headlessEnvironment(tmp, root.filePath(QStringLiteral("runtime"))));
    }

    void picture(const QString &name, Qt::GlobalColor colour = Qt::darkCyan)
    {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(input(name)));
    }

    // A 7.0 show file of slides showing 'pictures' for 'ms' each (or waiting for a key).
    QString show(const QString &name,
                 const QStringList &pictures,
                 int ms = 400,
                 TSlideDurationType duration = sdTimeElapsed)
    {
        ShowWriter::Show s;
        s.RelocateFiles = true;
        for (const QString &p : pictures) {
            ShowWriter::ItemisedSlide slide;
            slide.PictureName = p;
            slide.PictureWidth = 1024; // the design size: the picture fills the screen
            slide.PictureHeight = 768;
            slide.Additional_Time = ms;
            slide.Duration = duration;
            s.Slides.push_back(slide);
        }
        EXPECT_TRUE(ShowWriter::writeFile(input(name), s));
        return input(name);
    }

    // A show archive of a show file and the files beside it.
    QString archive(const QString &zipName, const QString &showFile, const QStringList &media)
    {
        QList<std::pair<QString, QByteArray>> files {
            {QStringLiteral("LMVUFSS.BLD"), TestSupport::readFile(showFile)}};
        for (const QString &m : media)
            files.append({m, TestSupport::readFile(input(m))});
        return makeZip(zipName, files);
    }

    QString pack(const QString &name, const QString &showFile, const QStringList &media)
    {
        QStringList args {QStringLiteral("pack"), QStringLiteral("--show"), showFile};
        for (const QString &m : media)
            args << input(m);
        args << QStringLiteral("-o") << input(name);
        EXPECT_EQ(lumivue(args).code, 0);
        return input(name);
    }

    // The JSON lines of a command's standard output.
    static QList<QJsonObject> lines(const QByteArray &out)
    {
        QList<QJsonObject> objects;
        for (const QByteArray &line : out.split('\n'))
            if (!line.isEmpty())
                objects.append(QJsonDocument::fromJson(line).object());
        return objects;
    }
};
