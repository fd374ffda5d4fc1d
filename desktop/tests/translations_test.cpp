// Both translation files cover every text the program's sources mark for translation: lupdate runs over the
// desktop sources into a copy of each file, and every text it leaves unfinished (new, or never translated) is
// a text the user would read in the wrong language.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

struct Message {
    QString context;
    QString source;
    QString translation;
    bool unfinished = false;
};

QStringList desktopSources()
{
    QStringList files;
    const QString root = QStringLiteral(PYRO_DESKTOP_DIR);
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        // Tests and the end-to-end driver show nothing to the user.
        if (rel.startsWith(QLatin1String("e2e/")) || rel.contains(QLatin1String("tests/")))
            continue;
        files << path;
    }
    files.sort();
    return files;
}

// Runs lupdate over the sources into a copy of the committed file and reads the result.
std::vector<Message> updatedCopy(const QString& language, QString& error)
{
    static QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("tr_%1.ts").arg(language));
    QFile::remove(copy);
    if (!QFile::copy(QStringLiteral(PYRO_DESKTOP_DIR "/res/language/tr_%1.ts").arg(language), copy)) {
        error = QStringLiteral("cannot copy tr_%1.ts").arg(language);
        return {};
    }
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-no-obsolete")};
    args << desktopSources() << QStringLiteral("-ts") << copy;
    lupdate.start(QStringLiteral(PYRO_LUPDATE), args);
    if (!lupdate.waitForFinished(120000) || lupdate.exitCode() != 0) {
        error = QStringLiteral("lupdate failed: ") + QString::fromLocal8Bit(lupdate.readAll());
        return {};
    }
    QFile file(copy);
    file.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&file);
    std::vector<Message> out;
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            out.push_back({context, {}, {}, false});
        } else if (xml.name() == QLatin1String("source") && !out.empty()) {
            out.back().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation") && !out.empty()) {
            out.back().unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            out.back().translation = xml.readElementText();
        }
    }
    return out;
}

QString where(const Message& m) { return m.context + QStringLiteral(" / \"") + m.source + QLatin1Char('"'); }

class Translations : public ::testing::TestWithParam<const char*> {};

TEST_P(Translations, EverySourceTextIsTranslated)
{
    QString error;
    const std::vector<Message> messages = updatedCopy(QLatin1String(GetParam()), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The contexts the pages use: a missing one would mean a page whose texts lupdate cannot see.
    QStringList contexts;
    for (const auto& m : messages)
        contexts << m.context;
    for (const char* c : {"MainWindow", "SettingWidget", "UserDialog", "UserManagerWidget", "UserRanks",
                          "AddEditDeviceDialog", "AddEditRoi", "OnlineDevicesWidget", "PaletteDialog"})
        EXPECT_TRUE(contexts.contains(QLatin1String(c))) << "no context " << c;
    int unfinished = 0;
    for (const auto& m : messages)
        if (m.unfinished || m.translation.isEmpty()) {
            ++unfinished;
            ADD_FAILURE() << GetParam() << ": untranslated " << where(m).toStdString();
        }
    EXPECT_EQ(unfinished, 0);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Translations, ::testing::Values("zh", "en"));

// A translation key ("nameError") is no English: the English file gives the text the user reads.
TEST(Translations, EnglishReplacesEveryKey)
{
    QString error;
    const std::vector<Message> messages = updatedCopy(QStringLiteral("en"), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QRegularExpression key(QStringLiteral("^[a-z]+[A-Z][A-Za-z]*$"));
    for (const auto& m : messages)
        if (key.match(m.translation).hasMatch())
            ADD_FAILURE() << "key shown as text: " << where(m).toStdString() << " -> " << m.translation.toStdString();
}

// The Chinese interface reads Chinese: a translation without a Chinese character is English left over, except
// for proper names, codes and numbers.
TEST(Translations, ChineseHasNoEnglishLeftOver)
{
    QString error;
    const std::vector<Message> messages = updatedCopy(QStringLiteral("zh"), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QStringList names{QStringLiteral("Brennix1"), QStringLiteral("Valtrix"), QStringLiteral("English"),
                            QStringLiteral("MAC"), QStringLiteral("IP"), QStringLiteral("DDE")};
    const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    for (const auto& m : messages) {
        if (names.contains(m.translation) || chinese.match(m.translation).hasMatch())
            continue;
        if (word.match(m.translation).hasMatch())
            ADD_FAILURE() << "English in the Chinese file: " << where(m).toStdString() << " -> "
                          << m.translation.toStdString();
    }
}

// A Chinese sentence ends in Chinese punctuation: an ASCII question or exclamation mark after a Chinese
// character is a half-width mark left in.
TEST(Translations, ChineseSentencesEndInFullWidthMarks)
{
    QString error;
    const std::vector<Message> messages = updatedCopy(QStringLiteral("zh"), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QRegularExpression halfWidth(QStringLiteral("[\\x{4e00}-\\x{9fff}][?!]"));
    for (const auto& m : messages)
        if (halfWidth.match(m.translation).hasMatch())
            ADD_FAILURE() << "half-width mark: " << where(m).toStdString() << " -> " << m.translation.toStdString();
}

} // namespace
