// The toolkit as one system, driven as the fitting program drives it: only
// the component runtime and the toolkit's interfaces are linked; the core,
// the programmers and the product library come through the registry.
//
//   veltaro3_e2e TOOLKIT_DIR PROGRAMMER PROCESSOR TABLE WORK
//     registers the servers of TOOLKIT_DIR into a registry under WORK, reads
//     the processor described by PROCESSOR through PROGRAMMER ("KwoHiPro" or
//     "KwoUSB"), checks its values against TABLE, changes one gain, burns the
//     changed pages and then runs itself again on the processor file the
//     burn left behind, which must read back the changed fitting.
//   veltaro3_e2e TOOLKIT_DIR PROGRAMMER PROCESSOR TABLE WORK --reread
//     that second run: read and compare only.
//   veltaro3_e2e TOOLKIT_DIR KwoHiPro - - WORK --write-fixture DATA_DIR
//     burns the known fitting into a blank processor and writes the processor
//     file and the table of its values into DATA_DIR (made once; checked in).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "com/activation.h"
#include "qel/qel.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A failed step ends the run with its text.
struct Failure {
  std::string what;
};

void Check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    throw Failure{what + " failed (" + code + ") " + com::TakeErrorDescription()};
  }
}
void Expect(bool condition, const std::string& what) {
  if (!condition) throw Failure{what};
}

int Run(const std::vector<std::string>& args) {
  std::fflush(stdout);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Utf8(BSTR text) { return com::ToUtf8(text); }

// "int" or "ext", the parameter's name, its value.
using Table = std::map<std::pair<std::string, std::string>, LONG>;

Table LoadTable(const std::string& path) {
  std::ifstream file(path);
  Expect(bool(file), "cannot open the table " + path);
  Table table;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string set, name, value;
    std::getline(fields, set, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, value);
    table[{set, name}] = std::stol(value);
  }
  return table;
}

void SaveTable(const std::string& path, const Table& table) {
  std::ofstream file(path, std::ios::trunc);
  file << "# The parameter values of the processor beside this file: set, name, value (tab-separated).\n";
  for (const auto& [key, value] : table) file << key.first << '\t' << key.second << '\t' << value << '\n';
  Expect(bool(file.flush()), "cannot write " + path);
}

com::ComPtr<IParameter> Parameter(IParameters* params, const std::string& name) {
  com::Variant key = com::Variant::Str(com::FromUtf8(name));
  com::ComPtr<IParameter> p;
  Check(params->get_Item(&key, p.Out()), "parameter " + name);
  return p;
}

void ReadValues(IParameters* params, const std::string& set, Table& table) {
  LONG n = 0;
  Check(params->get_Count(&n), "Count");
  for (LONG i = 0; i < n; ++i) {
    com::Variant index = com::Variant::I4(i);
    com::ComPtr<IParameter> p;
    Check(params->get_Item(&index, p.Out()), "parameter " + std::to_string(i));
    com::BStr name;
    LONG value = 0;
    Check(p->get_Name(name.Out()), "Name");
    Check(p->get_Value(&value), "Value");
    table[{set, Utf8(name.Get())}] = value;
  }
}

Table Values(IProduct* product) {
  Table table;
  com::ComPtr<IParameters> internal, external;
  Check(product->get_IntParameters(internal.Out()), "IntParameters");
  Check(product->get_ExtParameters(external.Out()), "ExtParameters");
  ReadValues(internal.Get(), "int", table);
  ReadValues(external.Get(), "ext", table);
  return table;
}

void Compare(const Table& got, const Table& want, const std::string& when) {
  int differing = 0;
  for (const auto& [key, value] : want) {
    const auto found = got.find(key);
    if (found == got.end() || found->second != value) {
      std::fprintf(stderr, "%s: %s \"%s\" is %s, the table has %d\n", when.c_str(), key.first.c_str(),
                   key.second.c_str(), found == got.end() ? "missing" : std::to_string(found->second).c_str(),
                   static_cast<int>(value));
      ++differing;
    }
  }
  Expect(differing == 0 && got.size() == want.size(), when + ": the values differ from the table");
}

// A memory's write requests as subaddress -> data.
std::map<LONG, std::vector<BYTE>> Requests(IMemory* memory) {
  com::ComPtr<IMemory2> memory2 = com::ComPtr<IMemory>(memory).As<IMemory2>();
  Expect(bool(memory2), "IMemory2");
  com::ComPtr<IRequests> requests;
  Check(memory2->get_Requests(requests.Out()), "Requests");
  LONG n = 0;
  Check(requests->get_Count(&n), "Requests.Count");
  std::map<LONG, std::vector<BYTE>> out;
  for (LONG i = 0; i < n; ++i) {
    com::ComPtr<IRequest> r;
    Check(requests->get_Item(i, r.Out()), "Requests.Item");
    LONG sub = 0, actual = 0;
    Check(r->get_SubAddress(&sub), "SubAddress");
    std::vector<BYTE> data(256);
    Check(r->GetData(LONG(data.size()), data.data(), &actual), "GetData");
    data.resize(std::size_t(actual));
    out[sub] = data;
  }
  return out;
}

// One system-graph curve at 60 dB: Prepare and 316 points through IGraph.
std::vector<double> Curve(IProduct* product) {
  com::ComPtr<IGraphs> graphs;
  Check(product->get_Graphs(graphs.Out()), "Graphs");
  com::Variant first = com::Variant::I4(0);
  com::ComPtr<IGraph> graph;
  Check(graphs->get_Item(&first, graph.Out()), "Graphs.Item(0)");
  Check(graph->Prepare(), "Prepare");
  std::vector<double> curve;
  for (int i = 0; i < 316; ++i) {
    double value = 0;
    Check(graph->CalcPoint(60.0, 100.0 * std::pow(10.0, 2.0 * i / 315.0), 0, &value), "CalcPoint");
    curve.push_back(value);
  }
  return curve;
}

// Every server this run loaded is gone from the process.
void ExpectUnloaded() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    for (const char* file : {"/Qel.so", "/KwoHiPro.so", "/KwoUSB.so", "/VeltaroLibrary3.so"})
      Expect(line.find(file) == std::string::npos, std::string("still loaded after CoFreeUnusedLibraries: ") + file);
}

struct Session {
  com::ComPtr<ICore> core;
  com::ComPtr<IProgrammer2> programmer;
  com::ComPtr<ILibrary2> library;
  com::ComPtr<IProduct2> product;
  com::ComPtr<IMemory> control;  // what Init read: the part's identity
};

// Steps 1 and 2: the core by its ProgID, the programmer by name, the ear
// identified, and the library whose ids the control memory names.
Session Connect(const std::string& programmerName) {
  Session s;
  CLSID clsid{};
  Check(CLSIDFromProgID(u"Qel.Core2", &clsid), "CLSIDFromProgID(Qel.Core2)");
  Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ICore, s.core.OutVoid()), "creating Qel.Core2");
  com::ComPtr<ICatalog> programmers;
  Check(s.core->get_Programmers(programmers.Out()), "Programmers");
  com::Variant name = com::Variant::Str(com::FromUtf8(programmerName));
  com::ComPtr<ICatalogEntry> entry;
  Check(programmers->get_Item(&name, entry.Out()), "the " + programmerName + " entry");
  com::ComPtr<IDispatch> object;
  Check(entry->CreateObject(object.Out()), "creating " + programmerName);
  s.programmer = object.As<IProgrammer2>();
  Expect(bool(s.programmer), "IProgrammer2");
  Check(s.programmer->Open(0), "Open");

  com::ComPtr<IControllerInfo> info;
  Check(s.programmer->WhichChip(fLeft, nullptr, info.Out()), "WhichChip");
  LONG timing = 0;
  Check(s.programmer->Init(fLeft, s.control.Out(), &timing), "Init");
  com::ComPtr<IParameters> ids;
  Check(s.control->get_Parameters(ids.Out()), "control memory parameters");
  LONG manId = 0, libraryId = 0, productId = 0;
  Check(Parameter(ids.Get(), "ManID")->get_Value(&manId), "ManID");
  Check(Parameter(ids.Get(), "LibraryID")->get_Value(&libraryId), "LibraryID");
  Check(Parameter(ids.Get(), "ProductID")->get_Value(&productId), "ProductID");

  com::ComPtr<ICatalog> libraries;
  Check(s.core->get_Libraries(libraries.Out()), "Libraries");
  LONG count = 0;
  Check(libraries->get_Count(&count), "Libraries.Count");
  for (LONG i = 0; i < count && !s.library; ++i) {
    com::Variant index = com::Variant::I4(i);
    com::ComPtr<ICatalogEntry> libraryEntry;
    Check(libraries->get_Item(&index, libraryEntry.Out()), "Libraries.Item");
    com::ComPtr<IDispatch> created;
    if (FAILED(libraryEntry->CreateObject(created.Out()))) continue;
    auto library = created.As<ILibrary2>();
    SHORT m = -1, l = -1;
    if (library && SUCCEEDED(library->get_ManID(&m)) && SUCCEEDED(library->get_LibraryID(&l)) && m == manId &&
        l == libraryId)
      s.library = library;
  }
  Expect(bool(s.library),
         "no library for manufacturer " + std::to_string(manId) + ", library " + std::to_string(libraryId));
  com::ComPtr<IProducts> products;
  Check(s.library->get_Products(products.Out()), "Products");
  com::Variant productName = com::Variant::Str(u"Orvia2_RCB_T1");
  com::ComPtr<IProduct> product;
  Check(products->get_Item(&productName, product.Out()), "product Orvia2_RCB_T1");
  s.product = product.As<IProduct2>();
  Expect(bool(s.product), "IProduct2");
  std::printf("e2e: %s found the processor (manufacturer %d, library %d, product %d)\n", programmerName.c_str(),
              int(manId), int(libraryId), int(productId));
  return s;
}

// Step 3: a memory of each type read from the device into the product.
com::ComPtr<IMemory> Read(Session& s, MemoryConstants type) {
  com::ComPtr<IMemory> memory;
  Check(s.product->GetFull(type, memory.Out()), "GetFull");
  IMemory* filled = memory.Detach();
  const HRESULT hr = s.programmer->ReadEx(fLeft, 0, &filled);
  memory = com::ComPtr<IMemory>::Attach(filled);
  Check(hr, "ReadEx");
  Check(s.product->SetControllerMemoryEx(memory.Get()), "SetControllerMemoryEx");
  return memory;
}

void Release(Session& s) {
  if (s.programmer) s.programmer->Close();
  s = Session{};
  CoFreeUnusedLibraries();
  ExpectUnloaded();
}

void Setup(const std::string& toolkit, const std::string& processor, const std::string& work) {
  const std::string registry = work + "/registry";
  fs::remove_all(registry);
  fs::create_directories(registry);
  setenv("QEL_REGISTRY_DIR", registry.c_str(), 1);
  unsetenv("QEL_SIMULATED_DRIVERS");
  setenv("QEL_USB_TRANSPORT", "simulated", 1);
  setenv("QEL_SIMULATED_LEFT", processor.c_str(), 1);
  const std::string saved = work + "/processor.txt";
  setenv("QEL_SIMULATED_LEFT_SAVE", saved.c_str(), 1);
  Expect(Run({toolkit + "/regsvr", "-s", "--set-toolkit-folder", toolkit}) == 0, "regsvr --set-toolkit-folder");
  Expect(Run({toolkit + "/regsvr", "-s", toolkit + "/Qel.so", toolkit + "/KwoHiPro.so", toolkit + "/KwoUSB.so",
              toolkit + "/VeltaroLibrary3.so"}) == 0,
         "regsvr");
  Expect(Run({toolkit + "/qel_simulated_drivers", "on"}) == 0, "qel_simulated_drivers on");
}

// The known fitting, and as its table the values a read gives back. A read
// gives the record's defaults to what no page carries, and the pages keep the
// largest channel gain in the wideband gain; so the fitting is burned and
// read until writing what was read changes nothing.
void WriteFixture(const std::string& programmer, const std::string& work, const std::string& data) {
  Session s = Connect(programmer);
  com::ComPtr<IParameters> internal;
  Check(s.product->get_IntParameters(internal.Out()), "IntParameters");
  // Channel gains falling by one step a channel, the first the largest.
  for (int k = 1; k <= 8; ++k) {
    auto gain = Parameter(internal.Get(), "LLGAIN" + std::to_string(k));
    LONG value = 0;
    Check(gain->get_Value(&value), "Value");
    Check(gain->put_Value(value - k), "Value");
  }
  Table read;
  for (int pass = 0; pass < 4; ++pass) {
    const Table written = Values(s.product.Get());
    for (MemoryConstants type : {fResistor, fControl}) {
      // The control pages carry the identity block: the memory that Init
      // read keeps it (a memory without it would write the part's ids as 0).
      IMemory* tracking = nullptr;
      if (type == fControl)
        Check(com::ComPtr<IMemory>(s.control).As<IMemory2>()->Copy(VARIANT_TRUE, &tracking), "Copy");
      com::ComPtr<IMemory> memory;
      const HRESULT hr = s.product->GetControllerMemoryEx(fROM, type, tracking ? &tracking : nullptr, memory.Out());
      if (tracking) tracking->Release();
      Check(hr, "GetControllerMemoryEx");
      Check(s.programmer->Burn(fLeft, 0, memory.Get(), VARIANT_TRUE), "Burn");
    }
    Read(s, fResistor);
    Read(s, fControl);
    read = Values(s.product.Get());
    if (read == written) break;
    Expect(pass < 3, "the fitting does not settle");
  }
  SaveTable(data + "/fitting_table.txt", read);
  internal.Reset();
  Release(s);
  fs::copy_file(work + "/processor.txt", data + "/fitting_left.txt", fs::copy_options::overwrite_existing);
}

// Steps 1 to 6 of the first run; returns the values the second must find.
Table FirstRun(const std::string& programmer, const Table& table) {
  Session s = Connect(programmer);
  com::ComPtr<IMemory> since = Read(s, fResistor);
  Read(s, fControl);
  Compare(Values(s.product.Get()), table, "after the read");
  const std::vector<double> before = Curve(s.product.Get());

  // Step 4: the lowest channel gain one step down.
  com::ComPtr<IMemory> full;
  Check(s.product->GetControllerMemoryEx(fROM, fResistor, nullptr, full.Out()), "GetControllerMemoryEx");
  const auto pagesBefore = Requests(full.Get());
  com::ComPtr<IParameters> internal;
  Check(s.product->get_IntParameters(internal.Out()), "IntParameters");
  auto gain = Parameter(internal.Get(), "LLGAIN8");
  LONG value = 0;
  Check(gain->get_Value(&value), "Value");
  Check(gain->put_Value(value - 1), "Value");
  Check(s.product->GetControllerMemoryEx(fROM, fResistor, nullptr, full.Out()), "GetControllerMemoryEx");
  const auto pagesAfter = Requests(full.Get());
  std::set<LONG> changed;
  for (const auto& [sub, data] : pagesAfter)
    if (pagesBefore.count(sub) == 0 || pagesBefore.at(sub) != data) changed.insert(sub);
  Expect(!changed.empty(), "the changed gain changes no page");
  com::ComPtr<IMemory> tracked;
  IMemory* sinceSlot = since.Detach();
  const HRESULT hr = s.product->GetControllerMemoryEx(fROM, fResistor, &sinceSlot, tracked.Out());
  since = com::ComPtr<IMemory>::Attach(sinceSlot);
  Check(hr, "GetControllerMemoryEx with the tracking memory");
  std::set<LONG> written;
  for (const auto& [sub, data] : Requests(tracked.Get())) {
    written.insert(sub);
    Expect(data == pagesAfter.at(sub), "a tracked page is written with other data");
  }
  Expect(written == changed, "the tracked memory writes " + std::to_string(written.size()) + " pages, " +
                                 std::to_string(changed.size()) + " changed");
  Check(s.programmer->Burn(fLeft, 0, tracked.Get(), VARIANT_TRUE), "Burn with verify");

  // Step 5.
  const std::vector<double> after = Curve(s.product.Get());
  double largest = 0;
  for (std::size_t i = 0; i < before.size(); ++i) largest = std::max(largest, std::fabs(after[i] - before[i]));
  Expect(largest > 0.1, "the system graph did not follow the gain");
  std::printf("e2e: %s wrote %zu changed pages; the response moved by up to %.2f dB\n", programmer.c_str(),
              written.size(), largest);

  Table expected = table;
  expected[{"int", "LLGAIN8"}] = value - 1;
  // Step 6.
  gain.Reset();
  internal.Reset();
  full.Reset();
  tracked.Reset();
  since.Reset();
  Release(s);
  return expected;
}

void SecondRun(const std::string& programmer, const Table& expected) {
  Session s = Connect(programmer);
  Read(s, fResistor);
  Read(s, fControl);
  Compare(Values(s.product.Get()), expected, "after the restart");
  Release(s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: veltaro3_e2e TOOLKIT_DIR PROGRAMMER PROCESSOR TABLE WORK [--reread|--write-fixture DIR]\n");
    return 2;
  }
  const std::string toolkit = argv[1], programmer = argv[2], processor = argv[3], table = argv[4], work = argv[5];
  const std::string mode = argc > 6 ? argv[6] : "";
  try {
    fs::create_directories(work);
    if (mode == "--write-fixture") {
      Expect(argc == 8, "--write-fixture needs the data folder");
      const std::string blank = work + "/blank.txt";
      std::ofstream(blank) << "controller KC101\nhybrid 1\nmanufacturer 0\nlibrary 9\nproduct 1\nserial 20161107\n"
                              "chip-version 1 0 5\n";
      Setup(toolkit, blank, work);
      WriteFixture(programmer, work, argv[7]);
      return 0;
    }
    if (mode == "--reread") {
      // The registry and the processor file are the first run's.
      SecondRun(programmer, LoadTable(table));
      std::printf("e2e: %s read the changed fitting back after the restart\n", programmer.c_str());
      return 0;
    }
    Setup(toolkit, processor, work);
    const Table expected = FirstRun(programmer, LoadTable(table));
    const std::string expectedPath = work + "/expected_table.txt";
    SaveTable(expectedPath, expected);
    const std::string saved = work + "/processor.txt";
    setenv("QEL_SIMULATED_LEFT", saved.c_str(), 1);
    setenv("QEL_SIMULATED_LEFT_SAVE", (work + "/processor_after_restart.txt").c_str(), 1);
    Expect(Run({argv[0], toolkit, programmer, saved, expectedPath, work, "--reread"}) == 0, "the second run failed");
    return 0;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "e2e: %s\n", failure.what.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "e2e: %s\n", e.what());
    return 1;
  }
}
