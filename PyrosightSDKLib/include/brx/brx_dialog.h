/* The save dialog of the file-writing exports. An export given an empty path asks the host for a file name
 * through the hook installed here; without a hook (or when the user cancels) the export fails as a cancelled
 * dialog (BRX_ERR_SOCKET; the video snapshot of BRX_SaveBMP then returns 0 without an error code). */
#ifndef BRX_DIALOG_H
#define BRX_DIALOG_H

#include <wchar.h>

#include "brx_types.h"

/* Shows a save dialog: `defaultExtension` without its dot ("ddt", "bmp", ...), `filter` in the form
 * "Description(*.ext)|*.ext|All Files(*.*)|*.*||", `defaultName` the proposed name or null. The chosen path is
 * written to `chosen` (at most `capacity` wide characters, terminator included). Returns 1 when a path was
 * chosen, 0 when the user cancelled. The SDK completes the chosen name with its extension by its own rules. */
typedef BRX_BOOL (*BRX_SaveDialogHook)(const wchar_t* defaultExtension, const wchar_t* filter,
                                        const wchar_t* defaultName, wchar_t* chosen, uint32_t capacity,
                                        uint64_t userData);

/* Installs (or, with null, removes) the process-wide save dialog hook. */
BRX_API void BRX_SetSaveDialogHook(BRX_SaveDialogHook hook, uint64_t userData);

#endif
