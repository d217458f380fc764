// The report's recorders: thinned series and full-resolution extremes.
#include "report/recorder.h"

#include "state/stability.h"

#include <algorithm>
#include <cmath>

namespace rivnet::page {

SeriesRecorder::SeriesRecorder(int max_points) : max_points_(std::max(max_points, 4)) {}

void SeriesRecorder::reset(int count) {
    count_ = std::max(count, 0);
    samples_ = 0;
    width_ = 1;
    intervals_.clear();
    lo_.clear();
    hi_.clear();
    lo_first_.clear();
}

void SeriesRecorder::add(float x, const float* values) {
    // A full last interval: the next sample opens a new one, after thinning
    // when the page would get too many points. One-sample intervals give one
    // point each, the others two, so the first thinning groups four.
    if (intervals_.empty() || intervals_.back().samples >= width_) {
        const long cap = width_ == 1 ? max_points_ : max_points_ / 2;
        if (static_cast<long>(intervals_.size()) >= cap) merge(width_ == 1 ? 4 : 2);
    }
    if (intervals_.empty() || intervals_.back().samples >= width_) {
        intervals_.push_back({x, x, 1});
        lo_.insert(lo_.end(), values, values + count_);
        hi_.insert(hi_.end(), values, values + count_);
        lo_first_.insert(lo_first_.end(), static_cast<std::size_t>(count_), 1);
    } else {
        Interval& iv = intervals_.back();
        const std::size_t base = (intervals_.size() - 1) * static_cast<std::size_t>(count_);
        for (int i = 0; i < count_; ++i) {
            const float v = values[i];
            if (v < lo_[base + i]) {
                lo_[base + i] = v;
                lo_first_[base + i] = 0;
            } else if (v > hi_[base + i]) {
                hi_[base + i] = v;
                lo_first_[base + i] = 1;
            }
        }
        iv.x_last = x;
        ++iv.samples;
    }
    ++samples_;
}

// Joins every `group` consecutive intervals into one. Ties keep the earlier
// value, so an interval's lowest and highest are the first of their kind.
void SeriesRecorder::merge(int group) {
    const std::size_t n = static_cast<std::size_t>(count_);
    std::vector<Interval> iv;
    std::vector<float> lo, hi;
    std::vector<std::uint8_t> first;
    for (std::size_t b = 0; b < intervals_.size(); b += group) {
        const std::size_t e = std::min(intervals_.size(), b + group);
        Interval m = intervals_[b];
        const std::size_t out = lo.size();
        lo.insert(lo.end(), lo_.begin() + b * n, lo_.begin() + (b + 1) * n);
        hi.insert(hi.end(), hi_.begin() + b * n, hi_.begin() + (b + 1) * n);
        first.insert(first.end(), lo_first_.begin() + b * n, lo_first_.begin() + (b + 1) * n);
        for (std::size_t k = b + 1; k < e; ++k) {
            for (std::size_t i = 0; i < n; ++i) {
                const bool lo_later = lo_[k * n + i] < lo[out + i];
                const bool hi_later = hi_[k * n + i] > hi[out + i];
                if (lo_later) lo[out + i] = lo_[k * n + i];
                if (hi_later) hi[out + i] = hi_[k * n + i];
                if (lo_later && hi_later) first[out + i] = lo_first_[k * n + i];
                else if (lo_later) first[out + i] = 0;
                else if (hi_later) first[out + i] = 1;
            }
            m.x_last = intervals_[k].x_last;
            m.samples += intervals_[k].samples;
        }
        iv.push_back(m);
    }
    intervals_ = std::move(iv);
    lo_ = std::move(lo);
    hi_ = std::move(hi);
    lo_first_ = std::move(first);
    width_ *= group;
}

SeriesRecorder::Points SeriesRecorder::points() const {
    Points p;
    p.y.resize(static_cast<std::size_t>(count_));
    const std::size_t n = static_cast<std::size_t>(count_);
    for (std::size_t b = 0; b < intervals_.size(); ++b) {
        const Interval& iv = intervals_[b];
        p.x.push_back(iv.x_first);
        if (iv.samples > 1) p.x.push_back(iv.x_last);
        for (std::size_t i = 0; i < n; ++i) {
            const float lo = lo_[b * n + i], hi = hi_[b * n + i];
            if (iv.samples == 1) {
                p.y[i].push_back(lo);
            } else if (lo_first_[b * n + i]) {
                p.y[i].push_back(lo);
                p.y[i].push_back(hi);
            } else {
                p.y[i].push_back(hi);
                p.y[i].push_back(lo);
            }
        }
    }
    return p;
}

float channel_courant(float velocity, float depth, float delt, float length) {
    return static_cast<float>(courant_number(velocity, depth, delt, length));
}

void ExtremesRecorder::reset(int nj, int nc) {
    samples_ = 0;
    channels_.assign(static_cast<std::size_t>(std::max(nc, 0)), {});
    junctions_.assign(static_cast<std::size_t>(std::max(nj, 0)), {});
}

void ExtremesRecorder::add(const Frame& f, const RecordedNetwork& net) {
    const bool first = samples_ == 0;
    const int c = f.cycle;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        ChannelExtremes& e = channels_[i];
        const float v = std::fabs(f.velocity[i]);
        const float d = f.depth[i];
        const float cr = channel_courant(f.velocity[i], d, net.time_step, net.length[i]);
        if (first || v > e.vmax) { e.vmax = v; e.vmax_cycle = c; }
        if (first || d < e.dmin) { e.dmin = d; e.dmin_cycle = c; }
        if (first || cr > e.courant) { e.courant = cr; e.courant_cycle = c; }
    }
    for (std::size_t i = 0; i < junctions_.size(); ++i) {
        const float h = f.head[i];
        JunctionExtremes& e = junctions_[i];
        if (first || h < e.hmin) { e.hmin = h; e.hmin_cycle = c; }
        if (first || h > e.hmax) { e.hmax = h; e.hmax_cycle = c; }
        e.hsum += h;
    }
    ++samples_;
}

}  // namespace rivnet::page
