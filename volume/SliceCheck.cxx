/*
 * Walks the raw bytes of a slice element by element, gathers the few header values it needs into a
 * SliceHeader, and compares them with the file's size and then with the other slices.
 * CheckSliceSeries runs CheckSliceFile on the files in turn, which hands ParseSliceHeader longer
 * and longer prefixes of the file until the verdict no longer depends on unread bytes. A new
 * HeaderParser starts from the first byte on every attempt. It must meet the elements in file
 * order, because the file meta information at the front sets the encoding for the rest. The
 * parser's causes are sentence endings, and CheckSliceFile puts the slice's name in front of them.
 */
#include "SliceCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
// This length means the value is closed by a delimiter instead of being counted, so the walk tests
// for it before adding a length to a position.
constexpr std::uint32_t UndefinedLength = 0xFFFFFFFFu;
constexpr std::uint32_t PixelDataTag = 0x7FE00010u;
constexpr std::uint32_t ItemTag = 0xFFFEE000u;
constexpr std::uint32_t ItemDelimiterTag = 0xFFFEE00Du;
constexpr std::uint32_t SequenceDelimiterTag = 0xFFFEE0DDu;
// Bounds the mutual recursion of SkipSequence and SkipItem, since a file made of nested sequence
// openings could otherwise use up the stack.
constexpr int MaximumNesting = 64;

// These three transfer syntaxes change how the walk proceeds; any other name is read as explicit
// little endian, which also fits the compressed syntaxes.
const char *const ImplicitLittleEndian = "1.2.840.10008.1.2";
const char *const ExplicitBigEndian = "1.2.840.10008.1.2.2";
const char *const DeflatedLittleEndian = "1.2.840.10008.1.2.1.99";

// Value representations whose length field is four bytes long in the explicit encodings.
bool HasLongLength(const char vr[2])
{
  static const char *const longVrs[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char *candidate : longVrs)
    if (vr[0] == candidate[0] && vr[1] == candidate[1])
      return true;
  return false;
}

// Splits a DICOM multi-valued text on '\' and reads the numbers, independent of the C library's locale.
int ParseNumbers(const unsigned char *text, std::size_t length, double *values, int wanted)
{
  // The result counts the leading components that could be read, so callers must compare it with
  // the number they wanted. Reading stops at the first bad or empty component, and values before
  // it have already been written. With wanted 3, "1.5\-2\0 " gives 3, while "1.5\x\0" gives 1.
  // Components beyond the wanted number are ignored.
  const char *p = reinterpret_cast<const char *>(text);
  const char *end = p + length;
  int count = 0;
  while (p < end && count < wanted)
  {
    // The text has no terminating zero, so the search is bounded by the bytes that remain.
    const char *stop = static_cast<const char *>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
    if (!stop)
      stop = end;
    const char *a = p, *b = stop;
    // DICOM pads values to an even length with a space or a zero byte, which from_chars would not
    // accept.
    while (a < b && (*a == ' ' || *a == '\0'))
      ++a;
    while (b > a && (b[-1] == ' ' || b[-1] == '\0'))
      --b;
    // from_chars does not take a leading plus sign, though DICOM decimal strings allow one.
    if (a < b && *a == '+')
      ++a;
    double value = 0.0;
    const auto result = std::from_chars(a, b, value);
    // Requiring the number to end at b refuses text such as "12mm", and the finite test refuses
    // "inf" and "nan", which from_chars does read.
    if (result.ec != std::errc() || result.ptr != b || !std::isfinite(value))
      return count;
    values[count++] = value;
    p = stop + 1;
  }
  return count;
}

// Walks the elements of one slice's bytes without trusting any length it reads.
class HeaderParser
{
public:
  // Only references are kept: the bytes and the header must outlive the parser, and size must not
  // exceed fileSize, which ParseSliceHeader ensures.
  HeaderParser(const unsigned char *data, std::size_t size, std::uint64_t fileSize, SliceHeader &header)
    : data(data), size(size), fileSize(fileSize), header(header)
  {
  }

  // Returns true when the pixel data element was reached; otherwise `cause` is set, or `needMore` when the
  // header goes on past the bytes given.
  bool Parse(std::string &cause, bool &needMore)
  {
    std::uint64_t pos = 0;
    if (this->fileSize == 0)
      return this->Fail(cause, "is empty");
    // A DICOM file starts with 128 free bytes and the letters DICM, so its first element is at
    // 132.
    const bool preamble = this->size >= 132 && std::memcmp(this->data + 128, "DICM", 4) == 0;
    if (preamble)
      pos = 132;
    else if (this->fileSize >= 132 && this->size < 132)
      return this->NeedMore(needMore);
    else
    {
      // A bare data set without the file preamble: tell the encodings apart by the letters of a VR.
      this->explicitVR = this->size >= 6 && std::isupper(this->data[4]) && std::isupper(this->data[5]);
      // There is no meta group to name a transfer syntax here, and bigEndian keeps its false, so a
      // bare data set is read as little endian.
      this->inMeta = false;
    }
    this->preamble = preamble;

    while (true)
    {
      // The last element ended exactly at the end of the file, so the header is complete but no
      // pixel data followed.
      if (pos >= this->fileSize)
        return this->Fail(cause, "has no pixel data");
      if (this->inMeta)
      {
        // Two bytes are enough to see the next group number. This has to be settled before the
        // element head is read, because ReadElementHead depends on the flags changed here.
        if (!this->Available(pos, 2))
          return this->Stop(cause, needMore);
        if (this->Read16(pos, false) != 0x0002)
        {
          // The file meta information ends: the rest follows the transfer syntax it named.
          this->inMeta = false;
          if (this->transferSyntax == DeflatedLittleEndian)
            return this->Fail(cause, "is deflate-compressed, which cannot be checked before reading; convert the "
                                     "slices to uncompressed files first, for example with gdcmconv --raw IN.dcm "
                                     "OUT.dcm");
          this->explicitVR = this->transferSyntax != ImplicitLittleEndian;
          this->bigEndian = this->transferSyntax == ExplicitBigEndian;
        }
      }
      std::uint32_t tag = 0, length = 0;
      char vr[2] = {0, 0};
      std::uint64_t value = 0;
      if (!this->ReadElementHead(pos, tag, vr, length, value))
        return this->Stop(cause, needMore);
      // Pixel data is handled ahead of the general length tests because its value is never needed
      // in memory: its announced length is only compared with the file size.
      if (tag == PixelDataTag)
      {
        if (length == UndefinedLength)
        {
          this->header.encapsulated = true;
          return true;
        }
        this->header.pixelDataLength = length;
        // The sum is formed in 64 bits, so a 32-bit length cannot wrap it. If the value starts at
        // 1000 in a file of 200000 bytes and announces 524288, the message says 199000 of 524288
        // bytes present.
        if (value + length > this->fileSize)
        {
          std::ostringstream text;
          text << "is cut short inside its pixel data (" << (this->fileSize - value) << " of " << length
               << " bytes present)";
          return this->Fail(cause, text.str());
        }
        return true;
      }
      if (length == UndefinedLength)
      {
        // In the explicit encodings only SQ and UN are let through with an undefined length.
        // Implicit elements carry no VR to test, so they go straight to SkipSequence, which
        // reports damage if no item follows.
        if (this->explicitVR && !(vr[0] == 'S' && vr[1] == 'Q') && !(vr[0] == 'U' && vr[1] == 'N'))
          return this->Fail(cause, "has a damaged header (an element of undefined length that is no sequence)");
        if (!this->SkipSequence(value, pos, 0))
          return this->Stop(cause, needMore);
        continue;
      }
      // The order of the two tests matters: a value that passes the end of the file is a final
      // failure, while one that only passes the bytes at hand is a request for more. Without a
      // preamble, an impossible length is taken as a sign that the bytes are not DICOM at all.
      if (value + length > this->fileSize)
        return this->Fail(cause, this->preamble ? "is cut short inside its header" : "is not a DICOM file");
      if (value + length > this->size)
        return this->NeedMore(needMore);
      // Record reads the value without bounds tests of its own, so it is called only once the
      // whole value is in memory.
      this->Record(tag, value, length);
      pos = value + length;
    }
  }

private:
  bool Available(std::uint64_t pos, std::uint64_t n)
  {
    if (pos + n <= this->size)
      return true;
    this->truncated = true;
    return false;
  }

  // Neither this nor Read32 checks bounds; callers make sure beforehand that the bytes are at
  // hand, mostly through Available.
  std::uint32_t Read16(std::uint64_t pos, bool bigEndian) const
  {
    const unsigned char *p = this->data + pos;
    return bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
  }
  std::uint32_t Read32(std::uint64_t pos, bool bigEndian) const
  {
    const unsigned char *p = this->data + pos;
    return bigEndian ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                     : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
  }

  // Reads the tag, VR and length of the element at pos; `value` is where its value starts.
  bool ReadElementHead(std::uint64_t pos, std::uint32_t &tag, char vr[2], std::uint32_t &length,
                       std::uint64_t &value)
  {
    // File meta information is explicit little endian whatever syntax it names, so both flags are
    // overridden while the walk is inside it.
    const bool big = this->bigEndian && !this->inMeta;
    const bool explicitVR = this->explicitVR || this->inMeta;
    if (!this->Available(pos, 8))
      return false;
    // The group goes into the high half: the little endian bytes E0 7F 10 00 give 0x7FE00010, the
    // form the tag constants use.
    tag = this->Read16(pos, big) << 16 | this->Read16(pos + 2, big);
    // Items and delimiters (group FFFE) carry no VR even in the explicit encodings, so like
    // implicit elements they have a four-byte length right after the tag.
    if ((tag >> 16) == 0xFFFE || !explicitVR)
    {
      length = this->Read32(pos + 4, big);
      value = pos + 8;
      return true;
    }
    vr[0] = static_cast<char>(this->data[pos + 4]);
    vr[1] = static_cast<char>(this->data[pos + 5]);
    // Anything but two capital letters means the walk has lost its place or the bytes are damaged.
    // The flag lets Stop tell this from merely running out of bytes.
    if (!std::isupper(static_cast<unsigned char>(vr[0])) || !std::isupper(static_cast<unsigned char>(vr[1])))
    {
      this->damaged = true;
      return false;
    }
    // The long form has two reserved bytes between the VR and the length. For an element at 100,
    // an OW length is read at 108 and its value starts at 112, while a US length is read at 106
    // and its value starts at 108.
    if (HasLongLength(vr))
    {
      if (!this->Available(pos, 12))
        return false;
      length = this->Read32(pos + 8, big);
      value = pos + 12;
    }
    else
    {
      length = this->Read16(pos + 6, big);
      value = pos + 8;
    }
    return true;
  }

  // Skips a sequence of undefined length whose items start at pos; `end` receives the position after it.
  bool SkipSequence(std::uint64_t pos, std::uint64_t &end, int depth)
  {
    if (depth > MaximumNesting)
    {
      this->damaged = true;
      return false;
    }
    const bool big = this->bigEndian && !this->inMeta;
    while (true)
    {
      if (!this->Available(pos, 8))
        return false;
      // Item heads are read directly because they never carry a VR.
      const std::uint32_t tag = this->Read16(pos, big) << 16 | this->Read16(pos + 2, big);
      const std::uint32_t length = this->Read32(pos + 4, big);
      pos += 8;
      if (tag == SequenceDelimiterTag)
      {
        end = pos;
        return true;
      }
      if (tag != ItemTag)
      {
        this->damaged = true;
        return false;
      }
      // An item of known length is jumped over without looking inside, so nesting is followed only
      // through items of undefined length.
      if (length != UndefinedLength)
      {
        if (!this->Available(pos, length))
          return false;
        pos += length;
        continue;
      }
      // The start is passed by value and the end by reference, so the same variable can serve as
      // both.
      if (!this->SkipItem(pos, pos, depth + 1))
        return false;
    }
  }

  // Skips the elements of an item of undefined length up to its delimiter.
  bool SkipItem(std::uint64_t pos, std::uint64_t &end, int depth)
  {
    // Nested elements are passed over without calling Record, so a position or a row count inside
    // a sequence cannot replace the slice's own.
    while (true)
    {
      std::uint32_t tag = 0, length = 0;
      char vr[2] = {0, 0};
      std::uint64_t value = 0;
      if (!this->ReadElementHead(pos, tag, vr, length, value))
        return false;
      // The delimiter has to be recognised before the length is looked at, since it closes the
      // item and its own length plays no part.
      if (tag == ItemDelimiterTag)
      {
        end = value;
        return true;
      }
      if (length == UndefinedLength)
      {
        if (!this->SkipSequence(value, pos, depth))
          return false;
        continue;
      }
      if (!this->Available(value, length))
        return false;
      pos = value + length;
    }
  }

  void Record(std::uint32_t tag, std::uint64_t value, std::uint32_t length)
  {
    const bool big = this->bigEndian && !this->inMeta;
    const unsigned char *text = this->data + value;
    // A value shorter than two bytes becomes -1 instead of keeping the default, and
    // ParseSliceHeader then refuses the slice for rows, columns, bits or samples.
    auto unsignedShort = [&](int &field) { field = length >= 2 ? static_cast<int>(this->Read16(value, big)) : -1; };
    switch (tag)
    {
      case 0x00020010u:
        // Padding has to go because the name is compared for equality: the implicit syntax has 17
        // characters and is stored with one more.
        this->transferSyntax.assign(reinterpret_cast<const char *>(text), length);
        while (!this->transferSyntax.empty() &&
               (this->transferSyntax.back() == '\0' || this->transferSyntax.back() == ' '))
          this->transferSyntax.pop_back();
        break;
      case 0x00280002u: unsignedShort(this->header.samplesPerPixel); break;
      case 0x00280010u: unsignedShort(this->header.rows); break;
      case 0x00280011u: unsignedShort(this->header.columns); break;
      case 0x00280100u: unsignedShort(this->header.bitsAllocated); break;
      case 0x00280103u: unsignedShort(this->header.pixelRepresentation); break;
      case 0x00280008u:
      {
        double frames = 0.0;
        // The number is clamped before the conversion because a double outside the range of long
        // long has no defined result. Unreadable text becomes -1, and both -1 and 1e12 fall
        // outside the frame range accepted later.
        this->header.frames = ParseNumbers(text, length, &frames, 1) == 1 ? static_cast<long long>(
                                                                                std::clamp(frames, -1.0, 1e12))
                                                                          : -1;
        break;
      }
      // The position may be partly overwritten when the text is bad, so it means something only
      // while hasPosition is true.
      case 0x00200032u: this->header.hasPosition = ParseNumbers(text, length, this->header.position, 3) == 3; break;
      case 0x00200037u:
      {
        // Parsing into a local array keeps the default axial orientation whole when fewer than six
        // numbers can be read.
        double orientation[6];
        if (ParseNumbers(text, length, orientation, 6) == 6)
          std::copy(orientation, orientation + 6, this->header.orientation);
        break;
      }
      default: break;
    }
  }

  bool NeedMore(bool &needMore)
  {
    // The return value is the same as for a failure; only the flag tells the caller to try again
    // with more bytes.
    needMore = true;
    return false;
  }
  bool Fail(std::string &cause, const std::string &text)
  {
    cause = text;
    return false;
  }
  // Ends a walk that ran out of bytes or met a malformed element.
  bool Stop(std::string &cause, bool &needMore)
  {
    // Damage is tested first because further bytes would not mend it. Only then does a walk that
    // ran out ask for more, and it fails for good once the whole file is in memory.
    if (this->damaged)
      return this->Fail(cause, this->preamble ? "has a damaged header" : "is not a DICOM file");
    if (this->size < this->fileSize)
      return this->NeedMore(needMore);
    std::ostringstream text;
    if (this->preamble)
      text << "is cut short inside its header (" << this->fileSize << " bytes)";
    else
      text << "is not a DICOM file";
    return this->Fail(cause, text.str());
  }

  const unsigned char *data;
  std::size_t size;
  std::uint64_t fileSize;
  SliceHeader &header;
  // These starting values suit a file with a preamble, whose meta information comes first; Parse
  // changes them for a bare data set and again where the meta information ends.
  bool explicitVR = true;
  bool bigEndian = false;
  bool inMeta = true;
  bool preamble = false;
  bool truncated = false;
  bool damaged = false;
  // Explicit little endian, which holds when the meta information names no transfer syntax.
  std::string transferSyntax = "1.2.840.10008.1.2.1";
};

std::string FileName(const std::string &path)
{
  return std::filesystem::path(path).filename().string();
}

std::string Layout(const SliceHeader &h)
{
  std::ostringstream text;
  text << h.columns << " x " << h.rows << " pixels of " << h.bitsAllocated << " bits"
       << (h.pixelRepresentation ? " signed" : " unsigned");
  if (h.samplesPerPixel > 1)
    text << ", " << h.samplesPerPixel << " samples";
  return text.str();
}

// Position of a slice along the normal of its orientation.
double Height(const SliceHeader &h)
{
  // The normal is the cross product of the row and column directions. The default orientation
  // (1,0,0), (0,1,0) gives (0,0,1), so the height is then simply the z coordinate.
  const double *o = h.orientation;
  double n[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Parallel or zero directions have no normal, so z stands in for it; written as a negation, the
  // test also catches a NaN length.
  if (!(length > 1e-6))
    return h.position[2];
  return (h.position[0] * n[0] + h.position[1] * n[1] + h.position[2] * n[2]) / length;
}
} // namespace

bool ParseSliceHeader(const unsigned char *data, std::size_t size, std::uint64_t fileSize, SliceHeader &header,
                      std::string *error, bool *needMore)
{
  // The header is reset so that a repeated attempt with more bytes does not keep values from the
  // one before.
  header = SliceHeader();
  std::string cause;
  bool more = false;
  HeaderParser parser(data, std::min<std::uint64_t>(size, fileSize), fileSize, header);
  const bool parsed = parser.Parse(cause, more);
  if (needMore)
    *needMore = more && size < fileSize;
  if (!parsed)
  {
    // A caller that passed needMore can read on, so no error is written. Without it the incomplete
    // header counts as a failure, and the empty cause is filled in below.
    if (more && size < fileSize && needMore)
      return false;
    if (cause.empty())
      cause = "is cut short inside its header";
    if (error)
      *error = cause;
    return false;
  }

  std::ostringstream text;
  // An absent element leaves 0, which is taken as one sample, while the -1 of a malformed element
  // stays and is refused.
  if (header.samplesPerPixel == 0)
    header.samplesPerPixel = 1;
  if (header.rows <= 0 || header.columns <= 0)
    text << "announces " << header.columns << " x " << header.rows << " pixels";
  else if (header.bitsAllocated != 8 && header.bitsAllocated != 16)
    text << "has " << header.bitsAllocated << " bits per pixel (8 or 16 can be read)";
  else if (header.samplesPerPixel != 1)
    text << "has " << header.samplesPerPixel << " samples per pixel (a CT slice has one)";
  else if (header.frames < 1 || header.frames > 65535)
    text << "announces " << header.frames << " frames";
  else if (!header.encapsulated)
  {
    // The ranges tested above keep this product well inside 64 bits. A 512 x 512 slice of 16 bits
    // needs 524288 bytes. One byte more is accepted because odd lengths are padded: 511 x 511
    // pixels of 8 bits take 261121 bytes and are stored as 261122.
    const std::uint64_t expected = static_cast<std::uint64_t>(header.rows) * header.columns * header.frames *
                                   header.samplesPerPixel * (header.bitsAllocated / 8);
    if (header.pixelDataLength != expected && header.pixelDataLength != expected + 1)
      text << "holds " << header.pixelDataLength << " bytes of pixel data, but its header announces "
           << header.columns << " x " << header.rows << " pixels of " << header.bitsAllocated << " bits ("
           << expected << " bytes)";
  }
  if (text.tellp() > 0)
  {
    if (error)
      *error = text.str();
    return false;
  }
  return true;
}

bool CheckSliceFile(const std::string &path, SliceHeader &header, std::string *error)
{
  const std::string name = "slice " + FileName(path) + " ";
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  std::error_code ec;
  const std::uintmax_t fileSize = std::filesystem::file_size(std::filesystem::path(path), ec);
  if (!file || ec)
  {
    if (error)
      *error = name + "cannot be opened";
    return false;
  }
  // The header is read in growing pieces; the pixel data itself is never read here.
  std::vector<unsigned char> bytes;
  // The pieces grow from 64 KiB to 256 KiB, 1 MiB and so on, so a usual header takes one read and
  // a long one only a few.
  std::size_t piece = 64 * 1024;
  while (true)
  {
    // The limit at the file size also ends the loop: with the whole file in memory,
    // ParseSliceHeader no longer asks for more.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uintmax_t>(piece, fileSize));
    const std::size_t had = bytes.size();
    bytes.resize(wanted);
    // Earlier bytes stay in place and only the new part is read, though parsing starts over from
    // the beginning.
    file.read(reinterpret_cast<char *>(bytes.data() + had), static_cast<std::streamsize>(wanted - had));
    if (static_cast<std::size_t>(file.gcount()) != wanted - had)
    {
      if (error)
        *error = name + "cannot be read";
      return false;
    }
    std::string cause;
    bool needMore = false;
    if (ParseSliceHeader(bytes.data(), bytes.size(), fileSize, header, &cause, &needMore))
      return true;
    if (!needMore)
    {
      if (error)
        *error = name + cause;
      return false;
    }
    piece *= 4;
  }
}

bool CheckSliceSeries(const std::vector<std::string> &files, std::string *error)
{
  std::vector<SliceHeader> headers(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
  {
    if (!CheckSliceFile(files[i], headers[i], error))
      return false;
    // Every slice is compared with the first, which is enough because equality carries over; the
    // first is compared with itself.
    const SliceHeader &first = headers[0], &h = headers[i];
    if (h.rows != first.rows || h.columns != first.columns || h.bitsAllocated != first.bitsAllocated ||
        h.samplesPerPixel != first.samplesPerPixel || h.pixelRepresentation != first.pixelRepresentation)
    {
      if (error)
        *error = "slice " + FileName(files[i]) + " has " + Layout(h) + ", slice " + FileName(files[0]) + " has " +
                 Layout(first) + ": they are not of one series";
      return false;
    }
  }

  // A multi-frame file holds a whole stack: several of them, or one among single slices, cannot be stacked.
  if (files.size() > 1)
    for (std::size_t i = 0; i < files.size(); ++i)
      if (headers[i].frames > 1)
      {
        if (error)
          *error = "slice " + FileName(files[i]) + " holds " + std::to_string(headers[i].frames) +
                   " frames, and the folder holds other slice files: a multi-frame file must be the scan's only "
                   "slice file";
        return false;
      }

  // Evenly spaced positions: a missing slice would otherwise be closed up and the model would lose height.
  if (files.size() < 3 ||
      !std::all_of(headers.begin(), headers.end(), [](const SliceHeader &h) { return h.hasPosition; }))
    return true;
  // The index travels with the height so that messages can name the files after sorting; the order
  // of the given list plays no part in this check.
  std::vector<std::pair<double, std::size_t>> heights;
  for (std::size_t i = 0; i < headers.size(); ++i)
    heights.emplace_back(Height(headers[i]), i);
  std::sort(heights.begin(), heights.end());
  std::vector<double> spacings;
  for (std::size_t i = 1; i < heights.size(); ++i)
    spacings.push_back(heights[i].first - heights[i - 1].first);
  std::vector<double> sorted = spacings;
  std::sort(sorted.begin(), sorted.end());
  // The lower median keeps a few gaps from shifting the typical spacing. Spacings of 0.5, 0.5 and
  // 1.0 give 0.5, and with only two spacings the smaller one is used.
  const double typical = sorted[(sorted.size() - 1) / 2];
  for (std::size_t i = 0; i < spacings.size(); ++i)
  {
    const std::string a = FileName(files[heights[i].second]), b = FileName(files[heights[i + 1].second]);
    std::ostringstream text;
    // The first test catches coinciding slices even when the typical spacing is itself 0, where
    // the comparison with half of it would not. For a typical spacing of 0.5 mm, gaps under 0.25
    // mm count as duplicates and gaps over 0.75 mm as missing slices.
    if (spacings[i] <= 1e-6 * std::max(1.0, std::abs(heights[i].first)) || spacings[i] < 0.5 * typical)
      text << "slices " << a << " and " << b << " lie " << spacings[i] << " mm apart where the series' spacing is "
           << typical << " mm: a slice is duplicated or out of place";
    else if (spacings[i] > 1.5 * typical)
      text << "slices are missing between " << a << " and " << b << ": they lie " << spacings[i]
           << " mm apart where the series' spacing is " << typical << " mm";
    if (text.tellp() > 0)
    {
      if (error)
        *error = text.str();
      return false;
    }
  }
  return true;
}
