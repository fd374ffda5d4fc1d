/*
 * Holds the default visible-camera account in function-local statics handed out by reference, so a
 * changed default reaches only records that makeCameraConfig makes afterwards.
 */
#include "CameraConfig.h"

QString& CameraDefaults::visUserName()
{
    static QString v = QStringLiteral("admin");
    return v;
}

QString& CameraDefaults::visUserPwd()
{
    static QString v = QStringLiteral("xyr60718");
    return v;
}

CameraConfigPtr makeCameraConfig()
{
    auto c = std::make_shared<_CameraConfig>();
    c->visUserName = CameraDefaults::visUserName();
    c->visUserPwd = CameraDefaults::visUserPwd();
    return c;
}
