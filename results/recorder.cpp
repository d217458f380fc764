// The recorder's schedule, its records and the description of the run.
#include "results/recorder.h"

#include "model/names.h"

#include <algorithm>
#include <filesystem>

#include "rivnet/version.h"

namespace rivnet {

Recorder::Recorder(RecorderOptions opt) : opt_(opt) {}

void Recorder::add_sink(std::unique_ptr<RecordSink> sink) { sinks_.push_back(std::move(sink)); }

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
        widened(cycles > limit ? "the deck prints nothing; limited number of records"
                               : "the deck prints nothing");
    }
    if (net_.interval > 0) {
        const long n = net_.interval;
        next_ = static_cast<int>(std::min<long>((s.ICYC1 + n - 1) / n * n, 1L << 30));
    } else {
        next_ = s.IPRINT;
    }
    series_ = Series{};
    series_.junctions = s.NJ;
    series_.channels = s.NC;
    for (auto& sink : sinks_) sink->begin(net_);
    started_ = true;
    write(r, s.ICYC1 - 1);   // the starting state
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
    f.velocity = {&s.VEL[1], nc};
    f.flow = {&s.FLOW[1], nc};
    f.area = {&s.AREA[1], nc};
    f.depth = {&s.DEPTH[1], nc};
    if (opt_.keep_series) {
        series_.cycle.push_back(f.cycle);
        series_.time.push_back(f.time);
        auto add = [](std::vector<float>& v, std::span<const float> x) { v.insert(v.end(), x.begin(), x.end()); };
        add(series_.head, f.head);
        add(series_.velocity, f.velocity);
        add(series_.flow, f.flow);
        add(series_.area, f.area);
        add(series_.depth, f.depth);
    }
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
    return net;
}

void observe_cycles(Run& r, std::function<void(const Run&)> f) { r.on_cycle.add(std::move(f)); }

}  // namespace rivnet
