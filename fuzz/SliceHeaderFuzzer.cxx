// Feeds arbitrary bytes to the slice header check that guards the DICOM series reader.
#include "SliceCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  SliceHeader header;
  std::string error;
  bool needMore = false;
  ParseSliceHeader(data, size, size, header, &error);
  // The same bytes as the first part of a longer file.
  ParseSliceHeader(data, size / 2, size, header, &error, &needMore);
  return 0;
}
