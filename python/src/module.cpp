// The Python binding of the public API (include/rivnet/simulation.h): the
// extension module rivnet._rivnet. The Python package (python/rivnet) builds
// its classes on these: it turns stops into exceptions, records into
// xarray datasets, and runs ensembles.
//
// Stepping releases the GIL, so simulations in several Python threads run
// in parallel; a recorder (the program's one recorder, results/recorder.h)
// collects its series in C++ inside the cycle observer and never needs the
// GIL while the run goes on. Every array handed to Python is its own copy,
// and a recorder's series may be read from another thread while the
// simulation steps. A simulation takes one call at a time: a second thread's
// call while it steps raises RuntimeError.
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

#include "api/front_end.h"
#include "model/model.h"
#include "model/names.h"
#include "python/src/summary_file.h"
#include "frontend/outputs.h"
#include "results/layout.h"
#include "results/netcdf_file.h"
#include "rivnet/version.h"
#include "results/outputs.h"
#include "results/recorder.h"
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

// A numpy array of its own holding `data`.
template <class T>
py::array_t<T> owned(const std::vector<T>& data) {
    return py::array_t<T>(static_cast<py::ssize_t>(data.size()), data.data());
}

// The same, read-only: a value of the simulation, not a way to change it.
template <class T>
py::array_t<T> owned_value(const std::vector<T>& data) {
    py::array_t<T> a = owned(data);
    a.attr("setflags")(py::arg("write") = false);
    return a;
}

// What a recorder samples, by the names used in Python.
struct QuantityName {
    const char* name;
    rivnet::Quantity q;
    bool channel;
};
constexpr QuantityName QUANTITIES[] = {
    {"head", rivnet::Q_HEAD, false},         {"volume", rivnet::Q_VOLUME, false},
    {"velocity", rivnet::Q_VELOCITY, true},  {"flow", rivnet::Q_FLOW, true},
    {"area", rivnet::Q_AREA, true},          {"depth", rivnet::Q_DEPTH, true},
};

const std::vector<float>& values_of(const rivnet::RecordedSeries& s, rivnet::Quantity q) {
    switch (q) {
        case rivnet::Q_HEAD: return s.head;
        case rivnet::Q_VOLUME: return s.volume;
        case rivnet::Q_VELOCITY: return s.velocity;
        case rivnet::Q_FLOW: return s.flow;
        case rivnet::Q_AREA: return s.area;
        case rivnet::Q_DEPTH: return s.depth;
        default: break;
    }
    static const std::vector<float> none;
    return none;
}

// Python's record(): a recording of the chosen points and quantities, kept
// in memory (a SeriesSink, readable from any thread).
struct Recorder {
    int every = 1;
    std::vector<std::string> names;   // the quantities, in the order asked
    std::shared_ptr<rivnet::SeriesSink> series;
    std::shared_ptr<rivnet::ComputedSink> computed;   // a quality run's constituents (null: none)
    std::shared_ptr<rivnet::Recording> recording;
    bool active() const { return !recording->recorder().stopped(); }
    py::array values(const rivnet::RecordedSeries& s, const std::string& name) const {
        for (const QuantityName& q : QUANTITIES)
            if (name == q.name && (series->quantities() & q.q)) {
                const std::vector<float>& v = values_of(s, q.q);
                const auto n = static_cast<py::ssize_t>(s.records());
                const auto k = static_cast<py::ssize_t>((q.channel ? s.channels : s.junctions).size());
                py::array_t<float> a({n, k});
                std::copy(v.begin(), v.end(), a.mutable_data());
                return a;
            }
        throw py::key_error(name);
    }
};

// A snapshot with the cycle and time it was taken at.
struct SnapshotHandle {
    std::shared_ptr<const Simulation::Snapshot> snap;
    int cycle = 0;
    float time = 0;
};

// The Python-side simulation.
struct PySimulation {
    Simulation sim;
    std::shared_ptr<const rivnet::ComputedSeries> quality;   // the quality run's constituents (null: none)
    explicit PySimulation(Simulation s) : sim(std::move(s)) {}
};

// A refusal of the one-call-at-a-time guard becomes a RuntimeError.
template <class F>
auto one_call(F f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::logic_error& e) {
        if (dynamic_cast<const std::invalid_argument*>(&e)) throw;
        throw std::runtime_error(e.what());
    }
}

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
    const int nj = p.sim.junctions(), nc = p.sim.channels();
    unsigned mask = 0;
    for (const std::string& name : quantities) {
        const QuantityName* found = nullptr;
        for (const QuantityName& q : QUANTITIES)
            if (name == q.name) found = &q;
        if (!found)
            throw py::value_error("unknown quantity \"" + name +
                                  "\" (head, volume, velocity, flow, area, depth)");
        if (!(mask & found->q)) rec->names.push_back(found->name);
        mask |= found->q;
    }
    rec->series = std::make_shared<rivnet::SeriesSink>(
        junctions ? checked_numbers(*junctions, nj, "junction") : all_numbers(nj),
        channels ? checked_numbers(*channels, nc, "channel") : all_numbers(nc), mask);
    rivnet::RecorderOptions ro;
    ro.every = every;
    ro.record_start = false;   // the current cycle only when it is a multiple of `every`
    ro.max_records = 1 << 30;
    rec->recording = std::make_shared<rivnet::Recording>(ro);
    rec->recording->add_sink(rec->series);
    if (p.quality) {
        // The constituents of the quality run at the same junctions.
        rec->recording->add_computed(p.quality);
        rec->computed = std::make_shared<rivnet::ComputedSink>(
            junctions ? checked_numbers(*junctions, nj, "junction") : all_numbers(nj));
        rec->recording->add_sink(rec->computed);
    }
    one_call([&] { rivnet::FrontEnd::attach(p.sim, rec->recording); });
    return rec;
}

// Stops a recorder: safe while the simulation steps in another thread (the
// recorder takes nothing more, and its observer leaves at the next cycle).
void stop_recorder(PySimulation&, Recorder& rec) { rec.recording->stop(); }

// Steps up to n cycles (all when n < 0) with the GIL released, looking at
// Python's signals between chunks. A pending KeyboardInterrupt is raised
// there: the run is left at the end of a cycle and can go on.
void step_checked(PySimulation& p, long n) {
    long left = n;
    for (;;) {
        const long chunk = left < 0 ? SIGNAL_CHUNK : std::min(left, SIGNAL_CHUNK);
        {
            py::gil_scoped_release nogil;
            one_call([&] { return p.sim.step(chunk); });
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
                                              const py::dict& outputs, bool strict, bool write_files) {
    SimulationOptions opt;
    opt.work_dir = work_dir.empty() ? "." : work_dir;
    opt.out_dir = out_dir;
    opt.restart_from = restart_from;
    opt.message_file = message_file;
    opt.quiet = quiet;
    opt.write_restart = write_restart;
    opt.max_junctions = max_junctions;
    opt.max_channels = max_channels;
    opt.strict = strict;
    opt.write_files = write_files;
    // The data outputs and the page attach to the run as the command
    // line's do: the recorder's first record is the starting state.
    // With a quality scenario the quality run comes first, and its
    // constituents go to the data outputs and to every record().
    const std::string quality = outputs.contains("quality") ? outputs["quality"].cast<std::string>() : std::string();
    // The quality run is carried on the summary file and writes its files
    // beside the listing: a run without its own files has neither.
    if (!quality.empty() && !write_files)
        throw py::value_error("quality needs the run's own files (its summary and listing): "
                              "give write_files=True");
    std::shared_ptr<const rivnet::ComputedSeries> series;
    rivnet::Attachments att = rivnet::run_outputs(result_options(outputs), report, quality, &series);
    py::gil_scoped_release nogil;
    auto p = std::make_unique<PySimulation>(
        text ? rivnet::FrontEnd::from_text(*text, deck, std::move(opt), std::move(att))
             : rivnet::FrontEnd::open(deck, std::move(opt), std::move(att)));
    p->quality = std::move(series);
    return p;
}

// The IDs and names of a model description's junctions and channels (empty
// lists for a card deck), 0-based: junction J at element J - 1.
py::dict network_names(const PySimulation& p) {
    const rivnet::NetworkNames n = rivnet::model_names(rivnet::FrontEnd::run(p.sim));
    py::dict d;
    d["junction_id"] = n.junction_id;
    d["junction_name"] = n.junction_name;
    d["channel_id"] = n.channel_id;
    d["channel_name"] = n.channel_name;
    return d;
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
    const auto flows = p.sim.constant_flows();
    const auto n = static_cast<py::ssize_t>(flows.size());
    py::array_t<int> junction(n);
    py::array_t<float> flow(n);
    for (py::ssize_t i = 0; i < n; ++i) {
        junction.mutable_at(i) = flows[static_cast<std::size_t>(i)].junction;
        flow.mutable_at(i) = flows[static_cast<std::size_t>(i)].flow;
    }
    py::dict d;
    d["junction"] = junction;
    d["flow"] = flow;
    return d;
}

py::dict boundary_table(const PySimulation& p) {
    const auto sea = p.sim.sea_boundaries();
    const auto n = static_cast<py::ssize_t>(sea.size());
    py::array_t<int> option(n);
    py::array_t<float> coef({n, static_cast<py::ssize_t>(7)});
    py::array_t<float> period(n);
    for (py::ssize_t i = 0; i < n; ++i) {
        const rivnet::SeawardBoundary& b = sea[static_cast<std::size_t>(i)];
        option.mutable_at(i) = b.option;
        period.mutable_at(i) = b.period;
        for (py::ssize_t k = 0; k < 7; ++k) coef.mutable_at(i, k) = b.coefficients[static_cast<std::size_t>(k)];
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
    rivnet::python::add_summary_reader(m);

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
        .def_property_readonly("junctions", [](const Recorder& r) { return owned(r.series->copy().junctions); })
        .def_property_readonly("channels", [](const Recorder& r) { return owned(r.series->copy().channels); })
        .def_property_readonly("cycles", [](const Recorder& r) { return owned(r.series->copy().cycle); })
        .def_property_readonly("times", [](const Recorder& r) {
            const auto t = r.series->copy().time;
            return owned(std::vector<float>(t.begin(), t.end()));   // TIME is a 32-bit real: exact
        })
        .def_property_readonly("active", &Recorder::active)
        .def("__len__", [](const Recorder& r) { return r.series->records(); })
        .def("quantities", [](const Recorder& r) {
            std::vector<std::pair<std::string, bool>> v;
            for (const std::string& name : r.names)
                for (const QuantityName& q : QUANTITIES)
                    if (name == q.name) v.emplace_back(name, q.channel);
            return v;
        })
        .def("values", [](const Recorder& r, const std::string& name) { return r.values(r.series->copy(), name); })
        // Every array of the recording from one copy, taken at once.
        .def("arrays", [](const Recorder& r) {
            const rivnet::RecordedSeries s = r.series->copy();
            py::dict d;
            d["cycle"] = owned(s.cycle);
            d["time"] = owned(std::vector<float>(s.time.begin(), s.time.end()));
            d["junction"] = owned(s.junctions);
            d["channel"] = owned(s.channels);
            for (const std::string& name : r.names) d[py::str(name)] = r.values(s, name);
            return d;
        })
        // The quality run's constituents at the recorded junctions: a list
        // of (name, attributes, (time, junction) array), and the cycle of
        // each record's quality state (NaN: none); None without quality.
        .def("computed", [](const Recorder& r) -> py::object {
            if (!r.computed) return py::none();
            const rivnet::ComputedRecords c = r.computed->copy();
            py::list series;
            const auto n = static_cast<py::ssize_t>(c.records());
            const auto k = static_cast<py::ssize_t>(c.junctions.size());
            for (std::size_t i = 0; i < c.series.size(); ++i) {
                const rivnet::RecordedNetwork::Computed& s = c.series[i];
                py::dict attrs;
                if (!s.standard_name.empty()) attrs["standard_name"] = s.standard_name;
                attrs["long_name"] = s.long_name;
                attrs["units"] = s.units;
                py::array_t<float> a({n, k});
                std::copy(c.values[i].begin(), c.values[i].end(), a.mutable_data());
                series.append(py::make_tuple(s.name, attrs, a));
            }
            return py::make_tuple(series, owned(c.from_cycle));
        });

    py::class_<PySimulation>(m, "_Simulation")
        .def(py::init(&make_simulation), py::arg("deck"), py::arg("work_dir"), py::arg("out_dir"),
             py::arg("restart_from"), py::arg("message_file"), py::arg("quiet"), py::arg("write_restart"),
             py::arg("text") = py::none(), py::arg("max_junctions") = 0, py::arg("max_channels") = 0,
             py::arg("report") = "", py::arg("outputs") = py::dict(), py::arg("strict") = false,
             py::arg("write_files") = true)
        .def_property_readonly("warnings", [](const PySimulation& p) { return p.sim.warnings(); })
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
        .def_property_readonly("_network_names", &network_names)
        // A model description's [run] reference_date ("" for a deck).
        .def_property_readonly("_reference_date",
                               [](const PySimulation& p) {
                                   const auto& model = rivnet::FrontEnd::run(p.sim).model;
                                   return model ? model->reference_date : std::string();
                               })
        // State and geometry: copies of the current values.
        .def_property_readonly("heads", [](const PySimulation& p) { return owned_value(one_call([&] { return p.sim.heads(); })); })
        .def_property_readonly("volumes", [](const PySimulation& p) { return owned_value(one_call([&] { return p.sim.volumes(); })); })
        .def_property_readonly("velocities", [](const PySimulation& p) { return owned_value(one_call([&] { return p.sim.velocities(); })); })
        .def_property_readonly("flows", [](const PySimulation& p) { return owned_value(one_call([&] { return p.sim.flows(); })); })
        .def_property_readonly("areas", [](const PySimulation& p) { return owned_value(one_call([&] { return p.sim.areas(); })); })
        .def_property_readonly("depths", [](const PySimulation& p) { return owned_value(one_call([&] { return p.sim.depths(); })); })
        .def_property_readonly("surface_areas", [](const PySimulation& p) { return owned_value(one_call([&] { return p.sim.surface_areas(); })); })
        .def_property_readonly("base_elevations", [](const PySimulation& p) { return owned_value(one_call([&] { return p.sim.base_elevations(); })); })
        .def_property_readonly("lengths", [](const PySimulation& p) { return owned_value(one_call([&] { return p.sim.lengths(); })); })
        .def_property_readonly("widths", [](const PySimulation& p) { return owned_value(one_call([&] { return p.sim.widths(); })); })
        .def_property_readonly("roughness", [](const PySimulation& p) { return owned_value(one_call([&] { return p.sim.roughness(); })); })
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
            return one_call([&] { return SnapshotHandle{p.sim.snapshot(), p.sim.cycle(), p.sim.time()}; });
        })
        .def("restore", [](PySimulation& p, const SnapshotHandle& h) {
            py::gil_scoped_release nogil;
            one_call([&] { p.sim.restore(*h.snap); });
        }, py::arg("snapshot"))
        .def("write_restart", [](PySimulation& p, const std::string& path) {
            py::gil_scoped_release nogil;
            one_call([&] { p.sim.write_restart(path); });
        }, py::arg("path"))
        .def("_add_recorder", &add_recorder, py::arg("every"), py::arg("junctions"), py::arg("channels"),
             py::arg("quantities"))
        .def("_stop_recorder", &stop_recorder, py::arg("recorder"));
}
