#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A check of the slice files that runs before the series reader sees them.
//
// The DICOM library behind the series reader trusts the header of a slice: a file cut short inside its header,
// an unusual pixel layout or a few flipped bytes can stop the whole program inside it, and a header that
// announces more pixels than the file holds makes it ask for that memory and fill the rest with a constant.
// The check reads each header with a small parser of its own that never trusts a length, compares what the
// header announces with what the file holds, and compares the slices with each other. Nothing it reads is used
// for the volume itself.

// What a slice header announces, as far as the check needs it.
struct SliceHeader
{
  int rows = 0;                // (0028,0010)
  int columns = 0;             // (0028,0011)
  int bitsAllocated = 0;       // (0028,0100)
  int samplesPerPixel = 0;     // (0028,0002); 0 when absent
  int pixelRepresentation = 0; // (0028,0103)
  long long frames = 1;        // (0028,0008), 1 when absent
  bool hasPosition = false;
  double position[3] = {0, 0, 0};            // (0020,0032)
  double orientation[6] = {1, 0, 0, 0, 1, 0}; // (0020,0037)
  bool encapsulated = false;   // compressed pixel data (its length is not known from the header)
  std::uint64_t pixelDataLength = 0;  // length of the native pixel data element
};

// Parses the header of one slice held in `data` (the first `size` bytes of a file of `fileSize` bytes) up to its
// pixel data. Returns false with the cause in *error when the bytes are not a DICOM slice the reader can take:
// a header cut short or inconsistent, no pixel data, rows or columns missing or 0, BitsAllocated other than
// 8 or 16, more than one sample per pixel, or native pixel data whose length differs from rows x columns x
// frames x samples x bytes per sample or that runs past the end of the file. Sets *needMore (when given) instead
// of failing when the header continues past `size` bytes but the file is longer.
bool ParseSliceHeader(const unsigned char *data, std::size_t size, std::uint64_t fileSize, SliceHeader &header,
                      std::string *error, bool *needMore = nullptr);

// Reads and checks the header of one slice file. The cause in *error names the file by its name.
bool CheckSliceFile(const std::string &path, SliceHeader &header, std::string *error);

// Checks every slice file and then the series as a whole: all slices must share rows, columns, bits, samples
// and pixel representation, and when every slice records its position, the positions along the slice normal
// must be evenly spaced (a missing slice in the middle or two slices at one position are refused). Returns
// false with a cause naming the file(s) at fault.
bool CheckSliceSeries(const std::vector<std::string> &files, std::string *error);
