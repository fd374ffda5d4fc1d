/*
 * Sorts the command-line arguments into the program's own, Qt's and unknown ones. parse walks argv
 * once from left to right, and the first argument that asks for a text or cannot be accepted ends
 * the walk. Only when every argument passes as one of Qt's does it return the default Parsed,
 * which means run. The three name tables tell it whether an option stands alone, carries its value
 * after "=" or takes the next argument with it. Nothing is printed here and argv is left as it is;
 * the texts travel back in Parsed.
 */
#include "CommandLine.h"

#include "Installation.h"
#include "pyro_version.h"

#include <QDir>
#include <QSet>

namespace CommandLine {
namespace {

// Qt's own options (the GUI and widget applications' and the X11 platform's), without their leading dash: those
// whose value follows as the next argument, those that also take it after "=", and those that take it only so.
const QSet<QString>& qtOptionsWithValue()
{
    // Built once, at the first call. "style" and "stylesheet" stand in this table and in the next
    // one, because both "-style NAME" and "-style=NAME" are accepted.
    static const QSet<QString> names{
        QStringLiteral("platform"),   QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),     QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowtitle"),
        QStringLiteral("qwindowicon"), QStringLiteral("geometry"),          QStringLiteral("title"),
        QStringLiteral("icon"),       QStringLiteral("session"),            QStringLiteral("display"),
        QStringLiteral("name"),       QStringLiteral("visual"),             QStringLiteral("style"),
        QStringLiteral("stylesheet")};
    return names;
}

const QSet<QString>& qtOptionsWithValueAfterEquals()
{
    // "qmljsdebugger" is in this table alone, so without "=" it ends in parse as an unknown
    // option.
    static const QSet<QString> names{QStringLiteral("style"), QStringLiteral("stylesheet"),
                                     QStringLiteral("qmljsdebugger")};
    return names;
}

const QSet<QString>& qtFlags()
{
    static const QSet<QString> names{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                     QStringLiteral("testability"), QStringLiteral("sync"),
                                     QStringLiteral("nograb"),  QStringLiteral("dograb")};
    return names;
}

Parsed refuse(const QString& why)
{
    // The reason is put in by a single arg(), so a "%1" typed by the user inside it is printed as
    // typed.
    return {Action::Refuse, QStringLiteral("Pyrosight: %1 (see --help)\n").arg(why)};
}

} // namespace

Parsed parse(int argc, const char* const* argv)
{
    // argv[0] is the program itself. With no further arguments the loop does not run and the
    // answer is Run.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // The program's own options need their exact spelling: "-help" falls through and is
        // refused. Order counts too: "--help --bogus" gives the help, "--bogus --help" a refusal.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return {Action::Help, helpText()};
        if (arg == QLatin1String("--version"))
            return {Action::Version, versionText()};
        // Positional arguments are not taken, and an empty argument counts as one. "-" and "--"
        // need their own tests because they do start with a dash but name no option.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-") || arg == QLatin1String("--"))
            return refuse(QStringLiteral("unexpected argument \"%1\"").arg(arg));
        // Qt reads its options with one dash or two.
        QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        const int equals = name.indexOf(QLatin1Char('='));
        // For "-style=fusion" the "=" is at index 5 and left(5) gives "style", which passes.
        // "-platform=xcb" is refused, since "platform" takes its value only as the next argument.
        if (equals >= 0) {
            if (qtOptionsWithValueAfterEquals().contains(name.left(equals)))
                continue;
        } else if (qtOptionsWithValue().contains(name)) {
            // Steps over the value without looking at it, so in "-title --help" the "--help" is a
            // title and no request for help. An option at the very end has no value left to take.
            if (++i >= argc)
                return refuse(QStringLiteral("%1 needs a value").arg(arg));
            continue;
        } else if (qtFlags().contains(name)) {
            continue;
        }
        return refuse(QStringLiteral("unknown option %1").arg(arg));
    }
    return {};
}

QString helpText()
{
    // Fills the one placeholder in the text below, so any other percent sign added there must not
    // form a place marker.
    const QString here = Installation::installed()
        ? QDir::toNativeSeparators(Installation::dataFolder())
        : QStringLiteral("the folder it is started in (it is not installed)");
    return QStringLiteral(
               "Usage: pyrosight [--help] [--version] [Qt options]\n"
               "\n"
               "Pyrosight screens people's body temperature with networked thermal cameras: live pictures,\n"
               "face temperatures, alarms and records.\n"
               "\n"
               "  -h, --help     this text\n"
               "  --version      the program's version\n"
               "\n"
               "Qt's own options go to Qt, for example -platform NAME, -style NAME, -stylesheet FILE,\n"
               "-display DISPLAY, -geometry GEOMETRY, -reverse.\n"
               "\n"
               "This program works in %1.\n"
               "An installed program works in $XDG_DATA_HOME/pyrosight (~/.local/share/pyrosight by default), one\n"
               "run from its build tree in the folder it is started in. There:\n"
               "  Storage/Local/group_cfg.json  the configuration (settings and devices)\n"
               "  Storage/Local/log.txt         the log\n"
               "  Storage/Data/                 the records database data.db and the snapshots\n"
               "  Storage/Model/M_Detect_Drovak_HeatFace_4_0_2_nxr_4.0.2.model\n"
               "                                the trained face detector (not part of Pyrosight)\n"
               "  Storage/Local/alarm.WAV, alarm2.WAV\n"
               "                                the alarm sounds (installed: the installation's without them)\n"
               "  Storage/Local/dark.css        installed: a style sheet in place of the installation's\n"
               "  bindip.txt, enumip.txt        installed: the camera SDK's address files (BRX_CONFIG_DIR names\n"
               "                                another folder); from the build tree they lie beside the program\n"
               "One program at a time works in a folder: a second start there says so and ends.\n")
        .arg(here);
}

QString versionText()
{
    // The version macro has to be a string literal: it is joined to its neighbours at compile
    // time.
    return QStringLiteral("Pyrosight " PYRO_BUILD_VERSION "\n");
}

} // namespace CommandLine
