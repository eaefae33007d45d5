#pragma once

#include <string>

class RunRequest;

// File-system side of a run: copying the chosen slices into the staging folder, the output folders, and the
// removal of the copies when the run ends. Paths are UTF-8.

// "/%04d.dcm" with the slice number: "/0007.dcm", "/12345.dcm".
std::string SliceFileName(int slice);

// Removes every slice copy ("*.dcm" file) that the staging folder still holds, for instance from a run that was
// abandoned. Returns the number of files removed.
int RemoveSliceCopies(const std::string &stagingFolder);

// Copies dicomFolder/NNNN.dcm to stagingFolder/NNNN.dcm for every slice of the range; a copy never overwrites.
// A slice counts when its copy succeeded, or, with countExistingTargets, also when its target already existed.
// Missing slices are skipped. Returns the count.
int StageSlices(const RunRequest &request, bool countExistingTargets);

// Creates dicomFolder/Sequence and the sequence, crop, remesh and denoise folders, each if absent.
void CreateOutputFolders(const RunRequest &request);

// Deletes stagingFolder/NNNN.dcm for every slice of the range; the folder itself stays.
void RemoveStagedSlices(const RunRequest &request);

bool FolderExists(const std::string &path);
void CreateFolder(const std::string &path);
// Removes the folder only when it is empty.
void RemoveFolderIfEmpty(const std::string &path);
