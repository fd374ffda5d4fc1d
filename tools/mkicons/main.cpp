// mkicons <folder>: writes the palette and tool icons as PNG files into the folder (desktop/res).
#include "icons.h"
#include "pyro_cli.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

namespace {
const char kUsage[] = "usage: mkicons <folder>\n"
                      "Writes the palette and tool icons of the program as PNG files into the folder (desktop/res).\n";
} // namespace

int main(int argc, char** argv)
{
    // A call the shared command-line helper has already answered ends with 0 before the argument
    // count is looked at.
    if (pyro_cli_answer(argc, argv, "mkicons", kUsage))
        return 0;
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Built only after the argument checks, so a usage error never starts the window platform.
    QGuiApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists()) {
        std::fprintf(stderr, "mkicons: no folder %s\n", argv[1]);
        return 1;
    }
    std::vector<mkicons::Icon> icons = mkicons::paletteIcons();
    // The loop keeps the returned vector alive, so its images can be moved out.
    for (auto& icon : mkicons::toolIcons())
        icons.push_back(std::move(icon));
    // The first failed write ends the run with 1; icons saved before it stay in the folder.
    for (const auto& icon : icons) {
        const QString path = dir.filePath(icon.fileName);
        if (!icon.image.save(path, "PNG")) {
            std::fprintf(stderr, "mkicons: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    std::printf("%zu icons written\n", icons.size());
    return 0;
}
