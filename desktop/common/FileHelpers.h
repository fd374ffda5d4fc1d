#pragma once
// File and path helpers of the desktop program, the value conversions of its JSON configuration and
// the system's language code.
// They depend on Qt Core only, so every other part of the program may use them.
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace FileHelpers {

// True with the parsed document, or false with "Fail to load config file." (cannot be opened) or
// "Fail to parse config file (%1)." (%1 the parser's error code).
bool loadJsonFile(const QString& path, QJsonDocument& doc, QString& error);
QString joinPath(const QStringList& parts);
// Against the working folder, else beside the program.
QString absolutePath(const QString& path);
// Keeps a file that failed to load as "<path>.damaged-<yyyyMMdd-HHmmss>" beside it: a copy, or the file
// itself moved when it cannot be read. The kept path, or empty when nothing could be kept.
QString keepDamaged(const QString& path);

} // namespace FileHelpers

namespace SystemLocale {
// 0 when the system locale's language is Chinese, else 1 (the settings' language codes).
int language();
} // namespace SystemLocale

// JSON value conversions of the configuration file: whole numbers, true/false, strings, else the default.
namespace JsonValue {
int toInt(const QJsonValue& v, int def);
bool toBool(const QJsonValue& v, bool def);
QString toText(const QJsonValue& v);
} // namespace JsonValue
