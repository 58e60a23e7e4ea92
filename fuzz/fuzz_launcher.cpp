// The attached-show launcher: the input is a program file (a container behind a player, or a
// bare show archive); the whole extraction runs into a private TMPDIR, and afterwards TMPDIR
// must be empty and nothing written beside the program.

#include "fuzz/FuzzSupport.h"

#include "launcher/PlayFreestanding.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString programs = FuzzSupport::freshFolder(QStringLiteral("program"));
    static const QString temp = FuzzSupport::freshFolder(QStringLiteral("tmp"));
    static const bool tmpSet = qputenv("TMPDIR", QFile::encodeName(temp));
    (void)tmpSet;
    const QString program = programs + QStringLiteral("/Show.exe");
    FuzzSupport::writeFile(program, data, size);

    {
        TPlayFreeStandingForm form(program);
        bool played = false;
        form.PlayShow = [&played](const QString &showFile, TZipMaster &) {
            played = QFile::exists(showFile);
        };
        form.PlayAttachedShow(program);
        (void)played;
    }

    const QStringList left = FuzzSupport::entriesIn(temp);
    if (!left.isEmpty())
        FuzzSupport::fail("the launcher left files in TMPDIR", left);
    const QStringList beside = FuzzSupport::entriesIn(programs);
    if (beside != QStringList {QStringLiteral("Show.exe")})
        FuzzSupport::fail("the launcher wrote beside the program", beside);
    return 0;
}
