#pragma once
// Why a thermal camera could not be linked, and what the operator is told about it: the text the camera's cell
// shows over its picture, which the pages and dialogs that need the camera tell in the same words. The hub
// carries a failure as its int value.
#include "CameraConfig.h"

#include <QString>

// It did not answer, or it answered and refused the password given, or it asked for one and none was given.
enum class LinkFailure { None, Unreachable, Refused, PasswordNeeded };

// "Fail to login ir device!" and, on a second line, the camera's address and what it refused; empty for None.
QString linkFailureText(LinkFailure failure, const _CameraConfig& config);
