#include "CtScanner.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <thread>

#include <unsupported/Eigen/FFT>

#include "PhantomRandom.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Fine cells per voxel along each axis (in-plane, across the slice) and fine bins per detector element.
constexpr int kFine = 2;

// The beam: two energies of equal weight. Attenuation in 1/mm; water at the beam's mean energy is 0 HU.
constexpr double kLowWeight = 0.5;
constexpr double kWater = 0.0200;
// Dental stone (type IV gypsum): about +2000 HU in a thin layer, less through long paths.
constexpr CtMaterial kStone = {0.0750, 0.0450};
// Addition silicone impression material: about +550 HU.
constexpr CtMaterial kSilicone = {0.0360, 0.0260};

double Gaussian(std::uint64_t &state)
{
  const double u1 = Uniform(state), u2 = Uniform(state);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

// Photon count of a detector element: Poisson, drawn exactly for small means (Knuth) and as the normal
// approximation rounded to a whole count above.
double PoissonCount(double mean, std::uint64_t &state)
{
  if (mean <= 0.0)
    return 0.0;
  if (mean < 40.0)
  {
    const double limit = std::exp(-mean);
    double product = Uniform(state);
    int count = 0;
    while (product > limit)
    {
      product *= Uniform(state);
      ++count;
    }
    return count;
  }
  return std::max(0.0, std::round(mean + std::sqrt(mean) * Gaussian(state)));
}

std::uint64_t StreamSeed(std::uint64_t seed, int slice, std::uint64_t role)
{
  std::uint64_t state = seed * 0x100000001B3ull + static_cast<std::uint64_t>(slice) * 0x9E3779B97F4A7C15ull + role;
  SplitMix(state);
  return state;
}

// Weights of the fine bins around a detector element's centre: the element's aperture (a box one element
// wide), the detector's Gaussian blur and the focal spot's box penumbra, convolved on a grid of 1/128 element
// and summed per fine bin. Entry m is the weight of the fine bin first + m (fine bins counted from the element's
// own first one).
struct RowKernel
{
  int first = 0;
  std::vector<double> weights;
};

RowKernel MakeRowKernel(const CtSettings &s)
{
  const int perElement = 128;  // samples per detector element
  const double step = 1.0 / perElement;
  std::vector<double> kernel(perElement, 1.0 / perElement);  // aperture: samples at (k + 0.5) * step - 0.5
  auto convolve = [&](const std::vector<double> &other) {
    std::vector<double> out(kernel.size() + other.size() - 1, 0.0);
    for (std::size_t a = 0; a < kernel.size(); ++a)
      for (std::size_t b = 0; b < other.size(); ++b)
        out[a + b] += kernel[a] * other[b];
    kernel.swap(out);
  };
  // Both further parts have an odd number of samples centred on 0, so the kernel's samples stay at half steps.
  if (s.detectorBlur > 0.0)
  {
    const int half = static_cast<int>(std::ceil(4.0 * s.detectorBlur * perElement));
    std::vector<double> g(2 * half + 1);
    double sum = 0.0;
    for (int k = -half; k <= half; ++k)
      sum += g[k + half] = std::exp(-0.5 * std::pow(k * step / s.detectorBlur, 2));
    for (double &v : g)
      v /= sum;
    convolve(g);
  }
  if (s.focalSpotBlur > 0.0)
  {
    const int count = 2 * static_cast<int>(std::round(0.5 * s.focalSpotBlur * perElement)) + 1;
    convolve(std::vector<double>(count, 1.0 / count));
  }
  // Sample k of the kernel lies at (k + 0.5) * step - extent from the element's centre.
  const double extent = 0.5 * (kernel.size() * step);
  // Fine bin m (relative to the element's first) spans [m / kFine - 0.5, (m + 1) / kFine - 0.5] elements.
  RowKernel row;
  row.first = static_cast<int>(std::floor((-extent + 0.5) * kFine));
  const int last = static_cast<int>(std::floor((extent + 0.5) * kFine));
  row.weights.assign(last - row.first + 1, 0.0);
  for (std::size_t k = 0; k < kernel.size(); ++k)
  {
    const double position = (k + 0.5) * step - extent;
    const int m = static_cast<int>(std::floor((position + 0.5) * kFine));
    row.weights[m - row.first] += kernel[k];
  }
  return row;
}

// Weights of the slice profile: a Gaussian of sigma slices integrated over each slice's thickness.
std::vector<double> SliceProfile(double sigma, int &half)
{
  half = sigma > 0.0 ? static_cast<int>(std::ceil(4.0 * sigma)) : 0;
  std::vector<double> w(2 * half + 1, 1.0);
  if (half == 0)
    return w;
  double sum = 0.0;
  for (int j = -half; j <= half; ++j)
  {
    const double a = (j - 0.5) / (sigma * std::sqrt(2.0)), b = (j + 0.5) / (sigma * std::sqrt(2.0));
    sum += w[j + half] = 0.5 * (std::erf(b) - std::erf(a));
  }
  for (double &v : w)
    v /= sum;
  return w;
}

// The discrete ramp filter (the band-limited kernel h(0) = 1 / (4 tau^2), h(n odd) = -1 / (n pi tau)^2, h(n even)
// = 0) as its transform over a padded length, the detector pitch tau and the integration step tau folded in.
std::vector<std::complex<double>> RampFilter(int padded, double pitch)
{
  std::vector<double> h(padded, 0.0);
  h[0] = 1.0 / (4.0 * pitch);
  for (int n = 1; n < padded / 2; n += 2)
  {
    const double v = -1.0 / (n * n * kPi * kPi * pitch);
    h[n] = v;
    h[padded - n] = v;
  }
  Eigen::FFT<double> fft;
  std::vector<std::complex<double>> spectrum;
  fft.fwd(spectrum, h);
  return spectrum;
}

template <typename Work>
void ForEachSlice(int slices, Work work)
{
  const int threads = static_cast<int>(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
  {
    pool.emplace_back([&, t] {
      for (int k = t; k < slices; k += threads)
        work(k);
    });
  }
  for (auto &th : pool)
    th.join();
}
} // namespace

double CtMaterial::Mean() const { return kLowWeight * this->lowEnergy + (1.0 - kLowWeight) * this->highEnergy; }

CtMaterial CtMaterialOf(PhantomKind kind) { return kind == PhantomKind::Stone ? kStone : kSilicone; }
double CtWaterAttenuation() { return kWater; }
double CtLowEnergyWeight() { return kLowWeight; }

CtObject MakeCtObject(const PhantomModel &model)
{
  CtObject object;
  object.signedDistance = [model](double x, double y, double z) { return model.SignedDistance(x, y, z); };
  model.Bounds(object.centre, object.halfExtent);
  object.material = CtMaterialOf(model.Kind());
  return object;
}

CtGeometry MakeCtGeometry(const PhantomGrid &grid, const CtSettings &s)
{
  CtGeometry g;
  g.pitch = grid.voxelSize;
  g.axis[0] = grid.origin[0] + 0.5 * (grid.columns - 1) * grid.voxelSize;
  g.axis[1] = grid.origin[1] + 0.5 * (grid.rows - 1) * grid.voxelSize;
  // The detector covers the grid's diagonal with a few elements to spare on each side (the blur reaches there).
  const double diagonal = std::hypot(static_cast<double>(grid.columns), static_cast<double>(grid.rows));
  g.detectors = static_cast<int>(std::ceil(diagonal)) + 8;
  g.projections = s.projections > 0
                    ? s.projections
                    : static_cast<int>(std::ceil(0.5 * kPi * std::max(grid.columns, grid.rows)));
  return g;
}

std::vector<float> SimulateCtScan(const CtObject &object, const PhantomGrid &grid, const CtSettings &s,
                                  std::uint64_t seed, const std::vector<double> &detectorGains)
{
  const CtGeometry geometry = MakeCtGeometry(grid, s);
  const int angles = geometry.projections, elements = geometry.detectors;
  const int bins = elements * kFine;
  const double voxel = grid.voxelSize, fine = voxel / kFine;
  const std::size_t sliceSize = static_cast<std::size_t>(grid.columns) * grid.rows;
  const std::size_t sinogramSize = static_cast<std::size_t>(angles) * elements;
  std::vector<double> cosines(angles), sines(angles);
  for (int a = 0; a < angles; ++a)
  {
    cosines[a] = std::cos(kPi * a / angles);
    sines[a] = std::sin(kPi * a / angles);
  }
  const RowKernel rowKernel = MakeRowKernel(s);
  const CtMaterial m = object.material;
  const double mean = m.Mean();

  // The transmitted intensity (relative to air) of slice k's projections, before gains and noise, into
  // intensity (which holds 1 everywhere on entry).
  auto project = [&](int k, float *intensity) {
    const double z = grid.origin[2] + k * voxel;
    if (std::fabs(z - object.centre[2]) > object.halfExtent[2] + voxel)
      return;  // no material in this slice
    // The object's cells with material, positions relative to the rotation axis: whole voxels that are full,
    // and the fine cells of the others.
    struct Cell
    {
      double x, y, fill;
    };
    std::vector<Cell> fullVoxels, cells;
    const double reach = 0.5 * voxel;  // the ramp's half width plus the farthest sub-plane's offset
    auto fillAt = [&](double x, double y) {
      const double d = object.signedDistance(x, y, z);
      if (!s.partialVolume)
        return d < 0.0 ? 1.0 : 0.0;
      if (d >= reach)
        return 0.0;
      if (d <= -reach)
        return 1.0;
      // The slice's fine sub-planes, each cell filled by a ramp one fine cell wide.
      double fill = 0.0;
      for (int q = 0; q < kFine; ++q)
      {
        const double dz = ((q + 0.5) / kFine - 0.5) * voxel;
        fill += std::clamp(0.5 - object.signedDistance(x, y, z + dz) / fine, 0.0, 1.0);
      }
      return fill / kFine;
    };
    for (int j = 0; j < grid.rows; ++j)
    {
      const double y = grid.origin[1] + j * voxel;
      if (std::fabs(y - object.centre[1]) > object.halfExtent[1] + voxel)
        continue;
      for (int i = 0; i < grid.columns; ++i)
      {
        const double x = grid.origin[0] + i * voxel;
        if (std::fabs(x - object.centre[0]) > object.halfExtent[0] + voxel)
          continue;
        Cell parts[kFine * kFine];
        bool full = true;
        for (int q = 0; q < kFine * kFine; ++q)
        {
          const double fx = x + ((q % kFine + 0.5) / kFine - 0.5) * voxel;
          const double fy = y + ((q / kFine + 0.5) / kFine - 0.5) * voxel;
          parts[q] = {fx - geometry.axis[0], fy - geometry.axis[1], fillAt(fx, fy)};
          full = full && parts[q].fill == 1.0;
        }
        if (full)
          fullVoxels.push_back({x - geometry.axis[0], y - geometry.axis[1], 1.0});
        else
          for (const Cell &part : parts)
            if (part.fill > 0.0)
              cells.push_back(part);
      }
    }
    if (cells.empty() && fullVoxels.empty())
      return;

    std::vector<double> paths(bins), fineIntensity(bins);
    const double firstEdge = geometry.ElementPosition(0) - 0.5 * voxel;  // left edge of fine bin 0
    for (int a = 0; a < angles; ++a)
    {
      // Line integrals (mm of material, averaged over each fine bin): each cell spread as a box of width
      // side * max(|cos|, |sin|) centred on its projection, holding the cell's area.
      std::fill(paths.begin(), paths.end(), 0.0);
      const double c = cosines[a], sn = sines[a];
      const double widest = std::max(std::fabs(c), std::fabs(sn));
      auto spread = [&](const std::vector<Cell> &list, double side) {
        const double halfBox = 0.5 * widest * side / fine, density = side / widest;
        for (const Cell &cell : list)
        {
          const double u = (cell.x * c + cell.y * sn - firstEdge) / fine;
          const double left = u - halfBox, right = u + halfBox;
          const int first = static_cast<int>(std::floor(left)), last = static_cast<int>(std::floor(right));
          const double amount = cell.fill * density;
          if (first == last)
          {
            paths[first] += amount * (right - left);
            continue;
          }
          paths[first] += amount * (first + 1 - left);
          for (int b = first + 1; b < last; ++b)
            paths[b] += amount;
          paths[last] += amount * (right - last);
        }
      };
      spread(cells, fine);
      spread(fullVoxels, voxel);
      for (int b = 0; b < bins; ++b)
      {
        fineIntensity[b] = s.polychromatic ? kLowWeight * std::exp(-m.lowEnergy * paths[b]) +
                                               (1.0 - kLowWeight) * std::exp(-m.highEnergy * paths[b])
                                           : std::exp(-mean * paths[b]);
      }
      float *out = intensity + static_cast<std::size_t>(a) * elements;
      for (int e = 0; e < elements; ++e)
      {
        double sum = 0.0;
        for (std::size_t w = 0; w < rowKernel.weights.size(); ++w)
        {
          const int b = e * kFine + rowKernel.first + static_cast<int>(w);
          sum += rowKernel.weights[w] * (b >= 0 && b < bins ? fineIntensity[b] : 1.0);
        }
        out[e] = static_cast<float>(sum);
      }
    }
  };

  // Gains, photon noise, log, filter, back-projection of slice k's projections; HU.
  int padded = 1;
  while (padded < 2 * elements)
    padded *= 2;
  const std::vector<std::complex<double>> ramp = RampFilter(padded, geometry.pitch);
  std::vector<float> hu(sliceSize * grid.slices);
  auto reconstruct = [&](int k, const float *in) {
    std::uint64_t gainState = StreamSeed(seed, k, 1), noiseState = StreamSeed(seed, k, 2);
    std::vector<double> gains(elements, 1.0);
    for (int e = 0; e < elements; ++e)
    {
      if (!detectorGains.empty())
        gains[e] = e < static_cast<int>(detectorGains.size()) ? detectorGains[e] : 1.0;
      else if (s.gainSpread > 0.0)
        gains[e] = 1.0 + s.gainSpread * Gaussian(gainState);
    }
    Eigen::FFT<double> fft;
    std::vector<double> row(padded), filteredRow;
    std::vector<std::complex<double>> spectrum;
    std::vector<double> filtered(sinogramSize);
    for (int a = 0; a < angles; ++a)
    {
      std::fill(row.begin(), row.end(), 0.0);
      for (int e = 0; e < elements; ++e)
      {
        const double expected = gains[e] * in[static_cast<std::size_t>(a) * elements + e];
        double measured = expected;
        if (s.photons > 0.0)
          measured = std::max(PoissonCount(s.photons * expected, noiseState), 0.5) / s.photons;
        row[e] = -std::log(measured);
      }
      fft.fwd(spectrum, row);
      for (int f = 0; f < padded; ++f)
        spectrum[f] *= ramp[f];
      fft.inv(filteredRow, spectrum);
      std::copy(filteredRow.begin(), filteredRow.begin() + elements,
                filtered.begin() + static_cast<std::size_t>(a) * elements);
    }
    std::vector<double> mu(sliceSize, 0.0);
    const double centreIndex = 0.5 * (elements - 1);
    for (int a = 0; a < angles; ++a)
    {
      const double *q = filtered.data() + static_cast<std::size_t>(a) * elements;
      const double c = cosines[a], sn = sines[a];
      for (int j = 0; j < grid.rows; ++j)
      {
        const double y = (j - 0.5 * (grid.rows - 1)) * voxel;
        double t = ((-0.5 * (grid.columns - 1)) * voxel * c + y * sn) / geometry.pitch + centreIndex;
        const double dt = voxel * c / geometry.pitch;
        double *out = mu.data() + static_cast<std::size_t>(j) * grid.columns;
        for (int i = 0; i < grid.columns; ++i, t += dt)
        {
          const int e = static_cast<int>(std::floor(t));
          const double w = t - e;
          if (e >= 0 && e + 1 < elements)
            out[i] += (1.0 - w) * q[e] + w * q[e + 1];
        }
      }
    }
    float *out = hu.data() + sliceSize * k;
    const double scale = kPi / angles;
    for (std::size_t n = 0; n < sliceSize; ++n)
      out[n] = static_cast<float>(1000.0 * (scale * mu[n] - kWater) / kWater);
  };

  ForEachSlice(grid.slices, [&](int k) {
    std::vector<float> intensity(sinogramSize, 1.0f);
    project(k, intensity.data());
    reconstruct(k, intensity.data());
  });

  // The slice profile: the reconstruction blurred across the slices (the volume's edge slices repeated).
  int half = 0;
  const std::vector<double> profile = SliceProfile(s.sliceBlur, half);
  if (half == 0)
    return hu;
  std::vector<float> blurred(hu.size());
  ForEachSlice(grid.slices, [&](int k) {
    float *out = blurred.data() + sliceSize * k;
    std::vector<double> sum(sliceSize, 0.0);
    for (int j = -half; j <= half; ++j)
    {
      const float *from = hu.data() + sliceSize * std::clamp(k + j, 0, grid.slices - 1);
      for (std::size_t n = 0; n < sliceSize; ++n)
        sum[n] += profile[j + half] * from[n];
    }
    std::copy(sum.begin(), sum.end(), out);
  });
  return blurred;
}

std::vector<std::int16_t> RenderCtPhantom(const PhantomModel &model, const PhantomGrid &grid,
                                          const CtSettings &settings, std::uint64_t seed)
{
  const std::vector<float> hu = SimulateCtScan(MakeCtObject(model), grid, settings, seed);
  std::vector<std::int16_t> voxels(hu.size());
  for (std::size_t n = 0; n < hu.size(); ++n)
    voxels[n] = static_cast<std::int16_t>(std::lround(std::clamp<double>(hu[n], -32768.0, 32767.0)));
  return voxels;
}
