// The series computed elsewhere in the run (a quality run's constituents)
// kept in memory at each record, for Python's record(): a record's values
// are put in when the quality run has reached its cycle, NaN until then.
#include <limits>

#include "results/recorder.h"

namespace rivnet {

ComputedSink::ComputedSink(std::vector<int> junctions) { c_.junctions = std::move(junctions); }

void ComputedSink::begin(const RecordedNetwork& net) {
    std::lock_guard<std::mutex> lock(m_);
    if (c_.junctions.empty())
        for (int j = 1; j <= net.junctions; ++j) c_.junctions.push_back(j);
    source_ = net.computed_by;
    if (!source_) return;
    c_.series = net.computed;
    c_.values.assign(c_.series.size(), {});
    scratch_.assign(c_.series.size(), std::vector<float>(static_cast<std::size_t>(net.junctions)));
}

void ComputedSink::record(const Frame& f) {
    if (!source_) return;
    std::lock_guard<std::mutex> lock(m_);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    waiting_.push_back({c_.records(), f.cycle});
    c_.from_cycle.push_back(nan);
    for (auto& v : c_.values) v.resize(v.size() + c_.junctions.size(), nan);
    fill(false);
}

std::string ComputedSink::finish(const std::string&, const Balance&) noexcept {
    if (!source_) return {};
    try {
        std::lock_guard<std::mutex> lock(m_);
        fill(true);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

void ComputedSink::rewind(std::size_t records, const void*) {
    std::lock_guard<std::mutex> lock(m_);
    if (records >= c_.records()) return;
    c_.from_cycle.resize(records);
    for (auto& v : c_.values) v.resize(records * c_.junctions.size());
    while (!waiting_.empty() && waiting_.back().first >= records) waiting_.pop_back();
}

ComputedRecords ComputedSink::copy() const {
    std::lock_guard<std::mutex> lock(m_);
    return c_;
}

// Puts in the values of the records waiting for them, as far as they are
// known (`final`: all); under the lock.
void ComputedSink::fill(bool final) {
    std::size_t done = 0;
    const std::size_t nj = c_.junctions.size();
    for (; done < waiting_.size(); ++done) {
        const auto [record, cycle] = waiting_[done];
        const int from = source_->at(cycle, final, scratch_);
        if (from == ComputedSeries::NOT_YET) break;
        if (from == ComputedSeries::NONE) continue;
        c_.from_cycle[record] = static_cast<float>(from);
        for (std::size_t k = 0; k < c_.values.size(); ++k)
            for (std::size_t i = 0; i < nj; ++i)
                c_.values[k][record * nj + i] = scratch_[k][static_cast<std::size_t>(c_.junctions[i] - 1)];
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(done));
}

}  // namespace rivnet
