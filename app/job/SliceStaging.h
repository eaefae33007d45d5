#pragma once

#include <string>
#include <vector>

class RunRequest;

// File-system side of a run: copying the chosen slices into the staging folder, the output folders, and the
// removal of the copies when the run ends. Paths are UTF-8.

// The staging folder's list of the copies this program made there (".castrel-staged", one file name a line).
// Only what it lists is ever removed: files a user put into the folder are left alone.
extern const char *const kStagingManifest;

// Removes the slice copies an earlier run of this program left in the staging folder (an abandoned run), as its
// list names them, and the list. Returns the number of files removed.
int RemoveSliceCopies(const std::string &stagingFolder);

// The "*.dcm" files in the staging folder that this program did not put there, sorted.
std::vector<std::string> ForeignSliceFiles(const std::string &stagingFolder);

// Copies dicomFolder/NNNN.dcm to stagingFolder/NNNN.dcm for every slice of the range; a copy never overwrites and
// never writes through a link. Where the file system allows it, the copy is a second name of the slice file (a hard
// link: the run only reads it), made in no time and without disk space; otherwise the bytes are copied. Each copy is entered in the staging folder's list before it is made.
// A slice counts when its copy succeeded, or, with countExistingTargets, also when its target already existed.
// Missing slices are skipped. Returns the count, or -1 with the cause in *error when a copy could not be written
// whole (a full disk says "no space left on <folder>"); the copy in progress is then removed.
int StageSlices(const RunRequest &request, bool countExistingTargets, std::string *error);

// The first of the folders a run on the scan folder writes into (staging, Sequence and the output folders) that is
// a symbolic link; empty when there is none. A run refuses to write, copy or remove anything through such a link.
std::string LinkedOutputFolder(const std::string &dicomFolder);

// Creates dicomFolder/Sequence and the sequence, crop, remesh and denoise folders, each if absent.
void CreateOutputFolders(const RunRequest &request);

// Deletes the copies this run staged (as the staging folder's list names them) and the list; the folder stays.
void RemoveStagedSlices(const RunRequest &request);

bool FolderExists(const std::string &path);
void CreateFolder(const std::string &path);
// Whether a file can be created in the folder (tried with a short-lived file of this program's own).
bool FolderWritable(const std::string &path);
// Removes the folder only when it is empty.
void RemoveFolderIfEmpty(const std::string &path);
