// The Python binding of the public API (include/rivnet/simulation.h): the
// extension module rivnet._rivnet. The Python package (python/rivnet) builds
// its classes on these: it turns stops into exceptions, records into
// xarray datasets, and runs ensembles.
//
// Stepping releases the GIL, so simulations in several Python threads run
// in parallel; a recorder collects its series in C++ inside the cycle
// observer and never needs the GIL while the run goes on.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/run.h"
#include "network/state.h"
#include "results/layout.h"
#include "results/netcdf.h"
#include "rivnet/version.h"
#include "results/outputs.h"
#include "rivnet/simulation.h"

namespace py = pybind11;
using rivnet::RunResult;
using rivnet::RunStatus;
using rivnet::Simulation;
using rivnet::SimulationOptions;

namespace {

// Cycles stepped between two looks at Python's signals while running: a
// Ctrl-C in the main thread interrupts the call within a few milliseconds.
constexpr long SIGNAL_CHUNK = 2000;

// A read-only numpy view of `data`, which lives as long as `owner`.
template <class T>
py::array view(std::span<const T> data, py::handle owner) {
    static const T empty[1] = {};
    const T* p = data.empty() ? empty : data.data();
    py::array a(py::dtype::of<T>(), {static_cast<py::ssize_t>(data.size())},
                {static_cast<py::ssize_t>(sizeof(T))}, p, owner);
    a.attr("setflags")(py::arg("write") = false);
    return a;
}

// What a recorder samples, by the names used in Python.
enum class Quantity { Head, Volume, Velocity, Flow, Area, Depth };

struct QuantityName {
    const char* name;
    Quantity q;
    bool channel;
};
constexpr QuantityName QUANTITIES[] = {
    {"head", Quantity::Head, false},     {"volume", Quantity::Volume, false},
    {"velocity", Quantity::Velocity, true}, {"flow", Quantity::Flow, true},
    {"area", Quantity::Area, true},      {"depth", Quantity::Depth, true},
};

std::span<const float> quantity_of(const Simulation& s, Quantity q) {
    switch (q) {
        case Quantity::Head: return s.heads();
        case Quantity::Volume: return s.volumes();
        case Quantity::Velocity: return s.velocities();
        case Quantity::Flow: return s.flows();
        case Quantity::Area: return s.areas();
        case Quantity::Depth: return s.depths();
    }
    return {};
}

// Series of chosen junctions and channels, sampled after every cycle whose
// number is a multiple of `every` (and at once when recording starts on
// such a cycle). Filled by the simulation's cycle observer.
struct Recorder {
    struct Series {
        std::string name;
        Quantity q;
        bool channel;
        std::vector<float> values;   // samples x points, row by row
    };
    int every = 1;
    std::vector<int> junctions, channels;   // 1-based deck numbers
    std::vector<Series> series;
    std::vector<int> cycles;
    std::vector<float> times;
    int observer = -1;

    void sample(const Simulation& s) {
        if (s.cycle() % every != 0) return;
        if (!cycles.empty() && cycles.back() == s.cycle()) return;
        cycles.push_back(s.cycle());
        times.push_back(s.time());
        for (Series& x : series) {
            const std::span<const float> v = quantity_of(s, x.q);
            for (int i : x.channel ? channels : junctions) x.values.push_back(v[static_cast<std::size_t>(i - 1)]);
        }
    }
    // Forgets the samples after `cycle` (the simulation went back there).
    void trim_after(int cycle) {
        std::size_t keep = 0;
        while (keep < cycles.size() && cycles[keep] <= cycle) ++keep;
        cycles.resize(keep);
        times.resize(keep);
        for (Series& x : series) x.values.resize(keep * (x.channel ? channels : junctions).size());
    }
    std::size_t points(const Series& x) const { return (x.channel ? channels : junctions).size(); }
};

// A snapshot with the cycle and time it was taken at.
struct SnapshotHandle {
    std::shared_ptr<const Simulation::Snapshot> snap;
    int cycle = 0;
    float time = 0;
};

// The Python-side simulation: the API object and its recorders.
// The recorders are declared first so that they outlive the simulation
// (its observers hold them too).
struct PySimulation {
    std::vector<std::shared_ptr<Recorder>> recorders;
    Simulation sim;

    explicit PySimulation(Simulation s) : sim(std::move(s)) {}
};

std::vector<int> checked_numbers(const std::vector<int>& given, int count, const char* what) {
    for (int n : given)
        if (n < 1 || n > count)
            throw py::value_error(std::string(what) + " " + std::to_string(n) + " is not in 1.." +
                                  std::to_string(count));
    return given;
}

std::vector<int> all_numbers(int count) {
    std::vector<int> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = i + 1;
    return v;
}

std::shared_ptr<Recorder> add_recorder(PySimulation& p, int every, std::optional<std::vector<int>> junctions,
                                       std::optional<std::vector<int>> channels,
                                       const std::vector<std::string>& quantities) {
    if (every < 1) throw py::value_error("every must be 1 or more, not " + std::to_string(every));
    auto rec = std::make_shared<Recorder>();
    rec->every = every;
    rec->junctions = junctions ? checked_numbers(*junctions, p.sim.junctions(), "junction")
                               : all_numbers(p.sim.junctions());
    rec->channels = channels ? checked_numbers(*channels, p.sim.channels(), "channel")
                             : all_numbers(p.sim.channels());
    for (const std::string& name : quantities) {
        const QuantityName* found = nullptr;
        for (const QuantityName& q : QUANTITIES)
            if (name == q.name) found = &q;
        if (!found)
            throw py::value_error("unknown quantity \"" + name +
                                  "\" (head, volume, velocity, flow, area, depth)");
        rec->series.push_back({found->name, found->q, found->channel, {}});
    }
    rec->sample(p.sim);
    rec->observer = p.sim.on_cycle([rec](const Simulation& s) { rec->sample(s); });
    p.recorders.push_back(rec);
    return rec;
}

void stop_recorder(PySimulation& p, Recorder& rec) {
    if (rec.observer < 0) return;
    p.sim.remove_observer(rec.observer);
    rec.observer = -1;
    std::erase_if(p.recorders, [&](const std::shared_ptr<Recorder>& r) { return r.get() == &rec; });
}

// Steps up to n cycles (all when n < 0) with the GIL released, looking at
// Python's signals between chunks. A pending KeyboardInterrupt is raised
// there: the run is left at the end of a cycle and can go on.
void step_checked(PySimulation& p, long n) {
    long left = n;
    for (;;) {
        const long chunk = left < 0 ? SIGNAL_CHUNK : std::min(left, SIGNAL_CHUNK);
        {
            py::gil_scoped_release nogil;
            p.sim.step(chunk);
        }
        if (left > 0) left -= chunk;
        if (left == 0 || p.sim.status() != RunStatus::Running) break;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
}

// The data outputs of the command line (--netcdf, --csv, --record-every,
// --reference-date, --coordinates, --crs), checked as it checks them.
rivnet::ResultOptions result_options(const py::dict& d) {
    rivnet::ResultOptions o;
    auto text = [&](const char* key) { return d.contains(key) ? d[key].cast<std::string>() : std::string(); };
    o.netcdf = text("netcdf");
    o.csv_dir = text("csv");
    o.reference_date = text("reference_date");
    o.coordinates = text("coordinates");
    o.crs = text("crs");
    o.record_every = d.contains("record_every") ? d["record_every"].cast<int>() : 0;
    if (!o.netcdf.empty() && !rivnet::netcdf_available())
        throw py::value_error("netcdf: this rivnet was built without NetCDF (libnetcdf-dev was not found)");
    if (o.record_every < 0) throw py::value_error("record_every must be a whole number of cycles, 1 or more");
    if (!o.reference_date.empty() && !rivnet::parse_reference_date(o.reference_date))
        throw py::value_error("reference_date \"" + o.reference_date + "\" is not a date YYYY-MM-DD or YYYY-MM-DDTHH:MM");
    if (!o.crs.empty() && rivnet::parse_epsg(o.crs) == 0)
        throw py::value_error("crs \"" + o.crs + "\" is not an EPSG code (EPSG:n)");
    return o;
}

std::unique_ptr<PySimulation> make_simulation(const std::string& deck, const std::string& work_dir,
                                              const std::string& out_dir, const std::string& restart_from,
                                              const std::string& message_file, bool quiet,
                                              bool write_restart, std::optional<std::string> text,
                                              int max_junctions, int max_channels, const std::string& report,
                                              const py::dict& outputs, bool strict) {
    SimulationOptions opt;
    opt.work_dir = work_dir.empty() ? "." : work_dir;
    opt.out_dir = out_dir;
    opt.restart_from = restart_from;
    opt.message_file = message_file;
    opt.quiet = quiet;
    opt.write_restart = write_restart;
    opt.max_junctions = max_junctions;
    opt.max_channels = max_channels;
    opt.report = report;
    opt.strict = strict;
    const rivnet::ResultOptions results = result_options(outputs);
    py::gil_scoped_release nogil;
    auto p = std::make_unique<PySimulation>(text ? Simulation::from_text(*text, deck, std::move(opt))
                                                 : Simulation::open(deck, std::move(opt)));
    // The data outputs attach to the set-up run, as the command line's do:
    // the recorder's first record is the starting state.
    if (p->sim.status() == RunStatus::Running) {
        p->sim.engine_run().opt.results = results;
        rivnet::attach_outputs(p->sim);
    }
    return p;
}

// The continuity balance (rivnet/balance.h) as a dict.
py::dict balance_dict(const PySimulation& p) {
    const rivnet::Balance b = p.sim.balance();
    py::dict d;
    d["started"] = b.started;
    d["first_cycle"] = b.first_cycle;
    d["last_cycle"] = b.last_cycle;
    d["seconds"] = b.seconds;
    d["initial_storage"] = b.initial_storage;
    d["final_storage"] = b.final_storage;
    d["constant_inflow"] = b.constant_inflow;
    d["constant_withdrawal"] = b.constant_withdrawal;
    d["variable_inflow"] = b.variable_inflow;
    d["variable_withdrawal"] = b.variable_withdrawal;
    py::dict boundaries;   // junction -> net volume into the network through it
    for (const auto& x : b.boundaries) boundaries[py::int_(x.junction)] = x.inflow;
    d["boundaries"] = boundaries;
    d["net_inflow"] = b.net_inflow();
    d["volume_moved"] = b.volume_moved;
    d["error"] = b.error;
    d["error_percent"] = b.error_percent;
    py::list worst;   // (junction, imbalance), largest magnitude first
    for (const auto& x : b.worst) worst.append(py::make_tuple(x.junction, x.imbalance));
    d["worst"] = worst;
    py::list ends;   // (channel, junction, net volume into the network)
    for (const auto& x : b.list_ends) ends.append(py::make_tuple(x.channel, x.junction, x.inflow));
    d["list_ends"] = ends;
    return d;
}

// Constant flows and boundary coefficients of the deck, as the engine holds
// them (copies).
py::dict constant_flows(const PySimulation& p) {
    const rivnet::State& s = p.sim.state();
    py::array_t<int> junction(s.NCF);
    py::array_t<float> flow(s.NCF);
    for (int i = 1; i <= s.NCF; ++i) {
        junction.mutable_at(i - 1) = s.JCF[i];
        flow.mutable_at(i - 1) = s.QCF[i];
    }
    py::dict d;
    d["junction"] = junction;
    d["flow"] = flow;
    return d;
}

py::dict boundary_table(const PySimulation& p) {
    const rivnet::State& s = p.sim.state();
    py::array_t<int> option(s.NSEA);
    py::array_t<float> coef({s.NSEA, 7});
    py::array_t<float> period(s.NSEA);
    for (int i = 1; i <= s.NSEA; ++i) {
        option.mutable_at(i - 1) = s.ITIDE[i];
        period.mutable_at(i - 1) = s.PERIOD[i];
        for (int k = 1; k <= 7; ++k) coef.mutable_at(i - 1, k - 1) = s.COEF[i][k];
    }
    py::dict d;
    d["option"] = option;   // 1 harmonic, 2 fitted, 3 tabulated
    d["coefficients"] = coef;   // A0, A1..A3, B1..B3, m
    d["period"] = period;   // s
    return d;
}

py::array channel_ends(const PySimulation& p) {
    const auto ends = p.sim.channel_ends();
    py::array_t<int> a({static_cast<py::ssize_t>(ends.size()), static_cast<py::ssize_t>(2)});
    for (std::size_t i = 0; i < ends.size(); ++i) {
        a.mutable_at(i, 0) = ends[i].first;
        a.mutable_at(i, 1) = ends[i].second;
    }
    return a;
}

}  // namespace

PYBIND11_MODULE(_rivnet, m) {
    m.doc() = "RIVNET engine binding (use the rivnet package)";
    m.attr("__version__") = rivnet::version();

    py::enum_<RunStatus>(m, "RunStatus")
        .value("Running", RunStatus::Running)
        .value("Completed", RunStatus::Completed)
        .value("Stopped", RunStatus::Stopped);

    py::class_<SnapshotHandle>(m, "Snapshot", "An exact copy of a simulation's state at one cycle.")
        .def_readonly("cycle", &SnapshotHandle::cycle)
        .def_readonly("time", &SnapshotHandle::time)
        .def("__repr__", [](const SnapshotHandle& h) {
            return "<rivnet.Snapshot at cycle " + std::to_string(h.cycle) + ">";
        });

    py::class_<Recorder, std::shared_ptr<Recorder>>(m, "_Recorder")
        .def_readonly("every", &Recorder::every)
        .def_property_readonly("junctions", [](const Recorder& r) { return py::array_t<int>(r.junctions.size(), r.junctions.data()); })
        .def_property_readonly("channels", [](const Recorder& r) { return py::array_t<int>(r.channels.size(), r.channels.data()); })
        .def_property_readonly("cycles", [](const Recorder& r) { return py::array_t<int>(r.cycles.size(), r.cycles.data()); })
        .def_property_readonly("times", [](const Recorder& r) { return py::array_t<float>(r.times.size(), r.times.data()); })
        .def_property_readonly("active", [](const Recorder& r) { return r.observer >= 0; })
        .def("quantities", [](const Recorder& r) {
            std::vector<std::pair<std::string, bool>> v;
            for (const auto& x : r.series) v.emplace_back(x.name, x.channel);
            return v;
        })
        .def("values", [](const Recorder& r, const std::string& name) {
            for (const auto& x : r.series)
                if (x.name == name) {
                    const auto n = static_cast<py::ssize_t>(r.cycles.size());
                    const auto k = static_cast<py::ssize_t>(r.points(x));
                    py::array_t<float> a({n, k});
                    std::copy(x.values.begin(), x.values.end(), a.mutable_data());
                    return a;
                }
            throw py::key_error(name);
        });

    py::class_<PySimulation>(m, "_Simulation")
        .def(py::init(&make_simulation), py::arg("deck"), py::arg("work_dir"), py::arg("out_dir"),
             py::arg("restart_from"), py::arg("message_file"), py::arg("quiet"), py::arg("write_restart"),
             py::arg("text") = py::none(), py::arg("max_junctions") = 0, py::arg("max_channels") = 0,
             py::arg("report") = "", py::arg("outputs") = py::dict(), py::arg("strict") = false)
        .def_property_readonly("warnings", [](PySimulation& p) { return p.sim.engine_run().warnings; })
        .def("_step", [](PySimulation& p, long n) { step_checked(p, n); }, py::arg("n"))
        .def("_interrupt", [](PySimulation& p, int sig) { p.sim.interrupt(sig); }, py::arg("signal") = 2)
        .def_property_readonly("status", [](const PySimulation& p) { return p.sim.status(); })
        .def_property_readonly("exit_code", [](const PySimulation& p) { return p.sim.result().exit_code; })
        .def_property_readonly("message", [](const PySimulation& p) { return p.sim.result().message; })
        .def_property_readonly("cycle", [](const PySimulation& p) { return p.sim.cycle(); })
        .def_property_readonly("first_cycle", [](const PySimulation& p) { return p.sim.first_cycle(); })
        .def_property_readonly("last_cycle", [](const PySimulation& p) { return p.sim.last_cycle(); })
        .def_property_readonly("time", [](const PySimulation& p) { return p.sim.time(); })
        .def_property_readonly("time_step", [](const PySimulation& p) { return p.sim.time_step(); })
        .def_property_readonly("junctions", [](const PySimulation& p) { return p.sim.junctions(); })
        .def_property_readonly("channels", [](const PySimulation& p) { return p.sim.channels(); })
        .def_property_readonly("boundaries", [](const PySimulation& p) { return p.sim.boundaries(); })
        .def_property_readonly("deck_path", [](const PySimulation& p) { return p.sim.deck_path(); })
        // State and geometry: read-only views that follow the simulation.
        .def_property_readonly("heads", [](py::object self) { return view(self.cast<PySimulation&>().sim.heads(), self); })
        .def_property_readonly("volumes", [](py::object self) { return view(self.cast<PySimulation&>().sim.volumes(), self); })
        .def_property_readonly("velocities", [](py::object self) { return view(self.cast<PySimulation&>().sim.velocities(), self); })
        .def_property_readonly("flows", [](py::object self) { return view(self.cast<PySimulation&>().sim.flows(), self); })
        .def_property_readonly("areas", [](py::object self) { return view(self.cast<PySimulation&>().sim.areas(), self); })
        .def_property_readonly("depths", [](py::object self) { return view(self.cast<PySimulation&>().sim.depths(), self); })
        .def_property_readonly("surface_areas", [](py::object self) { return view(self.cast<PySimulation&>().sim.surface_areas(), self); })
        .def_property_readonly("base_elevations", [](py::object self) { return view(self.cast<PySimulation&>().sim.base_elevations(), self); })
        .def_property_readonly("lengths", [](py::object self) { return view(self.cast<PySimulation&>().sim.lengths(), self); })
        .def_property_readonly("widths", [](py::object self) { return view(self.cast<PySimulation&>().sim.widths(), self); })
        .def_property_readonly("roughness", [](py::object self) { return view(self.cast<PySimulation&>().sim.roughness(), self); })
        .def_property_readonly("channel_ends", &channel_ends)
        .def("_balance", &balance_dict)
        .def_property_readonly("constant_flows", &constant_flows)
        .def_property_readonly("boundary_table", &boundary_table)
        // Parameters (deck numbers); a refused value raises ValueError.
        .def("set_roughness", [](PySimulation& p, int n, float v) { p.sim.set_roughness(n, v); },
             py::arg("channel"), py::arg("n"))
        .def("set_constant_flow", [](PySimulation& p, int i, float q) { p.sim.set_constant_flow(i, q); },
             py::arg("index"), py::arg("q"))
        .def("set_boundary_harmonic",
             [](PySimulation& p, int b, int k, float a, float ph) { p.sim.set_boundary_harmonic(b, k, a, ph); },
             py::arg("boundary"), py::arg("k"), py::arg("amplitude"), py::arg("phase"))
        .def("set_boundary_mean", [](PySimulation& p, int b, float a0) { p.sim.set_boundary_mean(b, a0); },
             py::arg("boundary"), py::arg("a0"))
        .def("snapshot", [](const PySimulation& p) {
            return SnapshotHandle{p.sim.snapshot(), p.sim.cycle(), p.sim.time()};
        })
        .def("restore", [](PySimulation& p, const SnapshotHandle& h) {
            {
                py::gil_scoped_release nogil;
                p.sim.restore(*h.snap);
            }
            for (auto& r : p.recorders) r->trim_after(p.sim.cycle());
        }, py::arg("snapshot"))
        .def("write_restart", [](PySimulation& p, const std::string& path) {
            py::gil_scoped_release nogil;
            p.sim.write_restart(path);
        }, py::arg("path"))
        .def("_add_recorder", &add_recorder, py::arg("every"), py::arg("junctions"), py::arg("channels"),
             py::arg("quantities"))
        .def("_stop_recorder", &stop_recorder, py::arg("recorder"));
}
