#pragma once
// Why a thermal camera could not be linked, and what the operator is told about it: the text the camera's cell
// shows over its picture, which the pages and dialogs that need the camera tell in the same words. The hub
// carries a failure as its int value.
#include "CameraConfig.h"

#include <QString>

// It did not answer, or it answered and refused the password given, or it asked for one and none was given, or
// answers in its name contradicted each other and the camera's own did not settle them (another host answers
// for it; the link is tried again soon).
enum class LinkFailure { None, Unreachable, Refused, PasswordNeeded, Contested };

// "Fail to login ir device!" and, on a second line, the camera's address and what it refused; empty for None.
QString linkFailureText(LinkFailure failure, const _CameraConfig& config);
// That text for Contested, the camera at `address` (its own, or that of the platform relaying it).
QString contestedLinkText(const QString& address);
// Why, in a few English words for the log ("no answer", "another host answers in its name"); empty for None.
const char* linkFailureReason(LinkFailure failure);
