// What the page keeps of a run beyond the results recorder's records.
//
// SeriesRecorder takes the records (results/recorder.h, one a cycle) and
// keeps many series that share one time axis, thinned as they grow, so that a series never has more than `max_points` points:
// while the run is short every sample is kept; past that the samples are
// grouped into intervals of a whole number of cycles, and each interval
// keeps its lowest and its highest value (in the order they came), at the
// times of the interval's first and last sample. The values kept are always
// values the run produced, never averages.
//
// ExtremesRecorder keeps, at full resolution, what the report's table and
// schematic show: per channel the largest |velocity|, the smallest depth and
// the largest Courant number with their cycles; per junction the lowest,
// highest and mean head.
#pragma once

#include <cstdint>
#include <vector>

#include "results/recorder.h"

namespace rivnet::page {

inline constexpr int MAX_POINTS = 5000;   // points of one series in a page

class SeriesRecorder {
public:
    explicit SeriesRecorder(int max_points = MAX_POINTS);

    // Starts over with `count` series and no samples.
    void reset(int count);
    // One sample of every series at time `x` (values[0..count-1]).
    void add(float x, const float* values);

    int count() const { return count_; }
    long samples() const { return samples_; }
    // Samples per interval: 1 while every sample is kept.
    long interval() const { return width_; }

    // The points: x and, for each series, y of the same length.
    struct Points {
        std::vector<float> x;
        std::vector<std::vector<float>> y;
    };
    Points points() const;

private:
    struct Interval {
        float x_first = 0, x_last = 0;
        long samples = 0;
    };
    // Series i of interval b is at b * count_ + i.
    void merge(int group);

    int max_points_;
    int count_ = 0;
    long samples_ = 0;
    long width_ = 1;
    std::vector<Interval> intervals_;
    std::vector<float> lo_, hi_;
    std::vector<std::uint8_t> lo_first_;   // 1 when the lowest value came before the highest
};

struct ChannelExtremes {
    float vmax = 0;        // largest |velocity|, m/s
    int vmax_cycle = 0;
    float dmin = 0;        // smallest depth (hydraulic radius), m
    int dmin_cycle = 0;
    float courant = 0;     // largest (|v| + sqrt(g d)) dt / L
    int courant_cycle = 0;
};

struct JunctionExtremes {
    float hmin = 0, hmax = 0;   // m
    int hmin_cycle = 0, hmax_cycle = 0;
    double hsum = 0;            // sum of the heads, for the mean
};

class ExtremesRecorder {
public:
    void reset(int nj, int nc);
    // One record of the run (results/recorder.h) of the network `net`.
    void add(const Frame& f, const RecordedNetwork& net);
    long samples() const { return samples_; }
    const std::vector<ChannelExtremes>& channels() const { return channels_; }    // 0-based
    const std::vector<JunctionExtremes>& junctions() const { return junctions_; }  // 0-based
    float mean_head(int j0) const {
        return samples_ ? static_cast<float>(junctions_[j0].hsum / static_cast<double>(samples_)) : 0.0f;
    }

private:
    long samples_ = 0;
    std::vector<ChannelExtremes> channels_;
    std::vector<JunctionExtremes> junctions_;
};

// The Courant number of a channel (hydraulics/stability.h), as the page
// keeps it.
float channel_courant(float velocity, float depth, float delt, float length);

}  // namespace rivnet::page
