#pragma once

#include <functional>
#include <string>

#include "StepResult.h"

// Every file a run writes goes through here, whichever format writer fills it: the final name holds either what
// it held before or the whole new file, never a part of one, and never a file reached through a link.
//
// The temporary file is created exclusively (O_CREAT | O_EXCL, a random name) in the target's folder, with the
// target's extension so that writers choosing their format by the name choose the same one ("a.stl" is written as
// "a.k3J9aZ.part.stl"). `fill` writes it by that name and returns false when it could not. The file must then
// still be the one created (a regular file, the same inode: not a link put in its place), pass `verify` (which
// returns the problem it finds, e.g. a size that does not match the header), and reach the disk (fsync); only then
// is it renamed over the final name (which replaces a link there rather than writing through it). On any failure
// the temporary is removed and the final name is left as it was; the cause says "no space left on <folder>" when
// the file system is full.
using FileFiller = std::function<bool(const std::string &temporaryPath)>;
using FileVerifier = std::function<std::string(const std::string &temporaryPath)>;
StepResult WriteFileAtomically(const std::string &path, const FileFiller &fill, const FileVerifier &verify = nullptr);

// The same for bytes the caller has: every byte is written and checked through the descriptor that created the
// temporary file.
StepResult WriteBytesAtomically(const std::string &path, const std::string &bytes);

// For binary STL files: the problem with the file's size against its header's triangle count (84 + 50 per
// triangle), or empty when they match.
std::string BinaryStlSizeProblem(const std::string &path);
