// The Windows replace's choice between its two ways, from the system's answer alone, so that both
// systems test it.
#pragma once

namespace orlune::os {

// Whether this Windows error number from the rename with POSIX semantics (FileRenameInfoEx) says
// that the system or the volume has no such rename (an older Windows, FAT, exFAT, a network share,
// a volume that gives ERROR_FILE_SYSTEM_LIMITATION): MoveFileExW then does the step.
bool posix_rename_unsupported(unsigned long error);

}  // namespace orlune::os
