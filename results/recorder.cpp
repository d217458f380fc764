// The recorder's schedule, its records and the description of the run.
#include "results/recorder.h"

#include "model/names.h"

#include <algorithm>
#include <filesystem>

#include "rivnet/version.h"

namespace rivnet {

Recorder::Recorder(RecorderOptions opt) : opt_(opt) {
    if (opt_.keep_series) {
        series_ = std::make_shared<SeriesSink>(std::vector<int>{}, std::vector<int>{}, Q_ALL);
        sinks_.push_back(series_);
    }
}

void Recorder::add_sink(std::shared_ptr<RecordSink> sink) { sinks_.push_back(std::move(sink)); }

namespace {
// The last cycle the run computed (before the first, the one before it).
int current_cycle(const State& s) { return std::max(std::min(s.ICYC, s.NCYC + 1), s.ICYC1) - 1; }
}  // namespace

void Recorder::schedule_after(const Run& r, int cycle) {
    if (net_.interval > 0) {
        const long n = net_.interval;
        next_ = static_cast<int>(std::min<long>((cycle / n + 1) * n, 1L << 30));
    } else {
        next_ = r.s.IPRINT;
    }
}

void Recorder::start(const Run& r, RecordedNetwork net) {
    const State& s = r.s;
    net_ = std::move(net);
    const long cycles = std::max(0L, static_cast<long>(s.NCYC) - s.ICYC1 + 1);
    const long limit = std::max(1, opt_.max_records);
    auto widened = [&](const char* why) {
        const long n = std::max(1L, (cycles + limit - 1) / limit);
        net_.interval = static_cast<int>(n);
        net_.schedule = "every " + std::to_string(n) + " cycles (" + why + ")";
    };
    if (opt_.every > 0) {
        net_.interval = opt_.every;
        net_.schedule = "every " + std::to_string(opt_.every) + " cycles";
    } else if (s.IPRINT <= s.NCYC) {
        const long from = std::max(s.IPRINT, s.ICYC1);
        const long prints = s.INTRVL > 0 ? (s.NCYC - from) / s.INTRVL + 1 : s.NCYC - from + 1;
        if (prints <= limit) {
            net_.interval = 0;
            net_.schedule = "the printout schedule";
        } else {
            widened("the printout schedule would exceed the record limit");
        }
    } else {
        // Records of every cycle, or as many as the values allow.
        const long per_record = 2L * std::max(s.NJ, 0) + 4L * std::max(s.NC, 0);
        long by_values = limit;
        if (opt_.max_values > 0 && opt_.steps_per_value > 0 && per_record > 0) {
            const double steps = static_cast<double>(cycles) * (std::max(s.NJ, 0) + std::max(s.NC, 0));
            const double values = std::max(static_cast<double>(opt_.max_values), steps / opt_.steps_per_value);
            by_values = static_cast<long>(std::min<double>(limit, std::max(1.0, values / per_record)));
        }
        if (by_values < limit && by_values < cycles) {
            // The first record, the starting state, is one of them.
            const long after = std::max(1L, by_values - 1);
            const long n = std::max(1L, (cycles + after - 1) / after);
            net_.interval = static_cast<int>(n);
            net_.schedule = "every " + std::to_string(n) + " cycles (the deck prints nothing; at most " +
                            std::to_string(by_values) + " records of " + std::to_string(per_record) +
                            " values: " + std::to_string(opt_.max_values) + " values, or one for every " +
                            std::to_string(opt_.steps_per_value) +
                            " junction or channel steps of the run when that is more)";
        } else {
            widened(cycles > limit ? "the deck prints nothing; limited number of records"
                                   : "the deck prints nothing");
        }
    }
    if (computed_) {
        net_.computed = computed_->describe();
        net_.computed_schedule = computed_->schedule();
        net_.computed_by = computed_;
    }
    const int now = current_cycle(s);
    schedule_after(r, now);
    cycles_.clear();
    for (auto& sink : sinks_) sink->begin(net_);
    started_ = true;
    // The state the recording starts from.
    if (opt_.record_start || (net_.interval > 0 && now % net_.interval == 0)) write(r, now);
}

void Recorder::due(const Run& r) {
    if (!started_) return;
    if (net_.interval > 0) {
        if (r.s.ICYC % net_.interval != 0) {   // joined late: find the next multiple
            next_ = (r.s.ICYC / net_.interval + 1) * net_.interval;
            return;
        }
        next_ = r.s.ICYC + net_.interval;
    } else {
        next_ = r.s.IPRINT;   // the printout of this cycle moved it on
    }
    write(r, r.s.ICYC);
}

void Recorder::write(const Run& r, int cycle) {
    const State& s = r.s;
    Frame f;
    f.cycle = cycle;
    f.time = s.TIME;
    const auto nj = static_cast<std::size_t>(s.NJ), nc = static_cast<std::size_t>(s.NC);
    f.head = {&s.HEAD[1], nj};
    f.volume = {&s.VOL[1], nj};
    f.velocity = {&s.VEL[1], nc};
    f.flow = {&s.FLOW[1], nc};
    f.area = {&s.AREA[1], nc};
    f.depth = {&s.DEPTH[1], nc};
    cycles_.push_back(cycle);
    for (auto& sink : sinks_) sink->record(f);
}

std::string Recorder::finish(const std::string& status, const Balance& balance) noexcept {
    if (finished_) return {};
    finished_ = true;
    std::string failed;
    for (auto& sink : sinks_) {
        std::string why = sink->finish(status, balance);
        if (failed.empty()) failed = std::move(why);
    }
    return failed;
}

namespace {
struct RecorderKept {
    std::vector<std::shared_ptr<const void>> sinks;   // by sink, in order
};
}  // namespace

std::shared_ptr<const void> Recorder::keep() const {
    auto k = std::make_shared<RecorderKept>();
    for (const auto& sink : sinks_) k->sinks.push_back(sink->keep());
    return k;
}

void Recorder::restore(const Run& r, int cycle, const void* kept) {
    if (!started_) return;
    const auto* k = static_cast<const RecorderKept*>(kept);
    std::size_t n = 0;
    while (n < cycles_.size() && cycles_[n] <= cycle) ++n;
    cycles_.resize(n);
    for (std::size_t i = 0; i < sinks_.size(); ++i) {
        const void* mine = k && i < k->sinks.size() ? k->sinks[i].get() : nullptr;
        sinks_[i]->rewind(n, mine);
    }
    schedule_after(r, cycle);
}

RecordedSeries Recorder::series() const { return series_ ? series_->copy() : RecordedSeries{}; }

// ---- The series in memory ----------------------------------------------------------

SeriesSink::SeriesSink(std::vector<int> junctions, std::vector<int> channels, unsigned quantities)
    : quantities_(quantities) {
    s_.junctions = std::move(junctions);
    s_.channels = std::move(channels);
}

void SeriesSink::begin(const RecordedNetwork& net) {
    std::lock_guard lock(m_);
    auto all = [](std::vector<int>& v, int n) {
        if (!v.empty()) return;
        for (int i = 1; i <= n; ++i) v.push_back(i);
    };
    all(s_.junctions, net.junctions);
    all(s_.channels, net.channels);
}

void SeriesSink::record(const Frame& f) {
    std::lock_guard lock(m_);
    s_.cycle.push_back(f.cycle);
    s_.time.push_back(f.time);
    auto add = [](std::vector<float>& v, std::span<const float> x, const std::vector<int>& at) {
        for (int i : at) v.push_back(x[static_cast<std::size_t>(i - 1)]);
    };
    if (quantities_ & Q_HEAD) add(s_.head, f.head, s_.junctions);
    if (quantities_ & Q_VOLUME) add(s_.volume, f.volume, s_.junctions);
    if (quantities_ & Q_VELOCITY) add(s_.velocity, f.velocity, s_.channels);
    if (quantities_ & Q_FLOW) add(s_.flow, f.flow, s_.channels);
    if (quantities_ & Q_AREA) add(s_.area, f.area, s_.channels);
    if (quantities_ & Q_DEPTH) add(s_.depth, f.depth, s_.channels);
}

void SeriesSink::rewind(std::size_t records, const void*) {
    std::lock_guard lock(m_);
    if (records >= s_.cycle.size()) return;
    s_.cycle.resize(records);
    s_.time.resize(records);
    const std::size_t nj = s_.junctions.size(), nc = s_.channels.size();
    for (std::vector<float>* v : {&s_.head, &s_.volume})
        if (!v->empty()) v->resize(records * nj);
    for (std::vector<float>* v : {&s_.velocity, &s_.flow, &s_.area, &s_.depth})
        if (!v->empty()) v->resize(records * nc);
}

RecordedSeries SeriesSink::copy() const {
    std::lock_guard lock(m_);
    return s_;
}

std::size_t SeriesSink::records() const {
    std::lock_guard lock(m_);
    return s_.cycle.size();
}

RecordedNetwork describe_run(const Run& r, const std::string& deck) {
    const State& s = r.s;
    RecordedNetwork net;
    net.deck = std::filesystem::path(deck).filename().string();
    net.title1 = title_text(s.TITLE1);
    net.title2 = title_text(s.TITLE2);
    net.version = version();
    net.junctions = s.NJ;
    net.channels = s.NC;
    net.boundaries = s.NSEA;
    for (int n = 1; n <= s.NC; ++n) {
        net.ends.push_back({s.JEND[n][1], s.JEND[n][2]});
        net.length.push_back(s.CLEN[n]);
        net.width.push_back(s.WIDTH[n]);
        net.roughness.push_back(s.ROUGH[n]);
    }
    for (int j = 1; j <= s.NJ; ++j) {
        net.surface_area.push_back(s.SURF[j]);
        net.base_elevation.push_back(s.YBASE[j]);
    }
    net.layout = schematic_layout(s.NJ, net.ends, net.length, 1);
    net.names = model_names(r);
    model_layout(r, net.layout);
    net.start_seconds = s.TZSEC;
    auto whole = [&](const char* name, int v) { net.run_control.push_back({name, static_cast<double>(v), false}); };
    auto real_value = [&](const char* name, double v) { net.run_control.push_back({name, v, true}); };
    whole("NJ", s.NJ);
    whole("NC", s.NC);
    whole("NCYC", s.NCYC);
    real_value("DELT_seconds", s.DELT);
    real_value("TZERO_hours", static_cast<double>(s.TZERO) / 3600.0);
    real_value("TEND_hours", static_cast<double>(s.TEND) / 3600.0);
    whole("ICYC1", s.ICYC1);
    whole("IPRINT", s.IPRINT);
    whole("INTRVL", s.INTRVL);
    whole("NJPRT", s.NJPRT);
    whole("SUMRY", s.SUMRY);
    whole("ISUMB", s.ISUMB);
    whole("NODYN", s.NODYN);
    whole("NSPAN", s.NSPAN);
    whole("NSKIP", s.NSKIP);
    whole("JCUNIT", s.JCUNIT_CARD);   // as the card says: 0 stays 0
    whole("NSEA", s.NSEA);
    whole("NCF", s.NCF);
    whole("NVF", s.NVF);
    whole("NWIND", s.NWIND);
    net.time_step = s.DELT;
    return net;
}

void observe_cycles(Run& r, std::function<void(const Run&)> f) { r.on_cycle.add(std::move(f)); }

}  // namespace rivnet
