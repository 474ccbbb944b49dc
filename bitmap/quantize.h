#pragma once
// Colour quantisers: they choose a palette of at most N colours for an RGB
// image and map each colour to an entry of it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/pixelformat.h"

// The NeuQuant neural-network quantiser (A. Dekker, "Kohonen neural networks
// for optimal colour quantization", Network: Computation in Neural Systems 5,
// 1994): a one-dimensional self-organising map of N neurons trained on a
// sample of the pixels, with a frequency bias that keeps rarely winning
// neurons in play. Colours map to the nearest neuron in the sum of absolute
// channel differences.
class TIENeuQuant {
 public:
  // Colors 1..256; SampleFactor 1..30, the share of the pixels given to Learn
  // that trains the network (1: all of them, 10: one in ten).
  TIENeuQuant(int32_t Colors, int32_t SampleFactor);

  // Trains the network on Pixels (not all of them: see SampleFactor) and
  // builds the search index. Count > 0.
  void Learn(const TRGB* Pixels, size_t Count);

  int32_t Colors() const { return fSize; }
  TRGB Color(int32_t Index) const;
  // The index of the colour nearest to c. After Learn only.
  int32_t Map(TRGB c) const;

 private:
  struct Neuron {
    int32_t b, g, r;  // scaled by 16 while learning, bytes afterwards
  };
  int32_t Contest(int32_t b, int32_t g, int32_t r);
  void AlterSingle(int32_t alpha, int32_t i, int32_t b, int32_t g, int32_t r);
  void AlterNeighbours(int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r);
  void BuildIndex();

  int32_t fSize;
  int32_t fSampleFactor;
  std::vector<Neuron> fNet;
  std::vector<int32_t> fFreq, fBias, fRadPower;
  int32_t fGreenIndex[256] = {};  // first neuron whose green is at least the index
};

// Box splitting of a 32 x 32 x 32 colour histogram (five bits per channel):
// starting from one box round every colour present, the box with the largest
// squared error is cut across its axis of largest variance where half of its
// pixels lie on each side, until there are N boxes or none can be cut. A box's
// colour is its mean cell times eight, rounded; a colour maps to the box of
// its cell.
class TIEHistogramQuantizer {
 public:
  TIEHistogramQuantizer();
  void Add(const TRGB* Pixels, size_t Count);
  void Build(int32_t Colors);

  int32_t Colors() const { return static_cast<int32_t>(fPalette.size()); }
  TRGB Color(int32_t Index) const { return fPalette[Index]; }
  int32_t Map(TRGB c) const { return fCellBox[Cell(c)]; }

 private:
  static int32_t Cell(TRGB c) { return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3); }
  struct Box {
    int32_t lo[3], hi[3];  // cell bounds per axis (red, green, blue), inclusive
    uint64_t count = 0;
    double sum[3] = {}, sumSq[3] = {};
    double Error() const;
  };
  void Measure(Box& b) const;

  std::vector<uint64_t> fCount;
  std::vector<uint8_t> fCellBox;
  std::vector<TRGB> fPalette;
};
