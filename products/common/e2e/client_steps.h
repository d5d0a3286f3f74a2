// The steps of the toolkit's end-to-end milestone, shared by the programs
// that drive a product library as a client does: only the component runtime
// and the toolkit's interfaces, the servers through the registry.
#pragma once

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

// Strings together what an end-to-end program does with the toolkit: Setup prepares a registry and
// a simulated processor, Connect fills a Session, Read moves device memories into the product, and
// Values, Compare, Requests and Curve look at the result. A failed step throws a Failure through
// Check or Expect, and Guarded turns it into exit code 1. The steps share the Session and the
// process environment, which Setup and RunAgain change and Run hands to child processes. Setup has
// to come before Connect in a fresh work folder, and Release last, once the caller has dropped its
// own interface pointers.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

// A failed step ends the run with its text.
struct Failure {
  std::string what;
};

// Throws only on FAILED codes, so a success code other than S_OK, such as S_FALSE, passes. The
// error description is taken at the moment of the throw.
inline void Check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) {
    char code[16];
    // The cast makes a negative HRESULT print as its usual eight digits: E_FAIL gives 0x80004005,
    // ten characters and a terminator in the sixteen.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    throw Failure{what + " failed (" + code + ") " + com::TakeErrorDescription()};
  }
}
inline void Expect(bool condition, const std::string& what) {
  if (!condition) throw Failure{what};
}

// Starts args[0] with the rest as its arguments and waits for it. The result is the child's exit
// code, or -1 if it could not be started or did not exit normally, so a caller compares with 0.
// args needs at least the program, given as a path, because posix_spawn does not search PATH.
inline int Run(const std::vector<std::string>& args) {
  // Text still buffered here would otherwise appear after the child's output.
  std::fflush(stdout);
  std::vector<char*> argv;
  // The pointers refer into args, which outlives the child's start; the cast only satisfies
  // posix_spawn's signature.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Passing environ gives the child whatever setenv has changed so far, which is how the tools and
  // the second run find the registry and the processor.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Utf8(BSTR text) { return com::ToUtf8(text); }

// "int" or "ext", the parameter's name, its value.
using Table = std::map<std::pair<std::string, std::string>, LONG>;

// Reads what SaveTable writes, skipping empty lines and those starting with #. The line int, tab,
// LLGAIN8, tab, 12 becomes {"int", "LLGAIN8"} -> 12; a repeated key keeps its last value. A value
// that is no number makes std::stol throw, which Guarded reports as a std::exception.
inline Table LoadTable(const std::string& path) {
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

// Replaces the file and writes the entries in the map's key order, so equal tables give equal
// files. The heading starts with # and is therefore skipped by LoadTable.
inline void SaveTable(const std::string& path, const Table& table) {
  std::ofstream file(path, std::ios::trunc);
  file << "# The parameter values of the processor beside this file: set, name, value (tab-separated).\n";
  for (const auto& [key, value] : table) file << key.first << '\t' << key.second << '\t' << value << '\n';
  // The explicit flush brings out errors of buffered writes, which the destructor would swallow; a
  // file that never opened fails here too.
  Expect(bool(file.flush()), "cannot write " + path);
}

// Looks the parameter up by a string key; ReadValues uses the same get_Item with a number instead.
// An unknown name that get_Item refuses ends the run with that name in the text.
inline com::ComPtr<IParameter> Parameter(IParameters* params, const std::string& name) {
  com::Variant key = com::Variant::Str(com::FromUtf8(name));
  com::ComPtr<IParameter> p;
  Check(params->get_Item(&key, p.Out()), "parameter " + name);
  return p;
}

// Adds to the table rather than replacing it. The set is part of the key, so an internal and an
// external parameter of the same name stay apart.
inline void ReadValues(IParameters* params, const std::string& set, Table& table) {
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

// Takes the values from the product object, not from the device; they show a device memory only
// after Read has put it into the product.
inline Table Values(IProduct* product) {
  Table table;
  com::ComPtr<IParameters> internal, external;
  Check(product->get_IntParameters(internal.Out()), "IntParameters");
  Check(product->get_ExtParameters(external.Out()), "ExtParameters");
  ReadValues(internal.Get(), "int", table);
  ReadValues(external.Get(), "ext", table);
  return table;
}

// Prints each missing or differing value before it throws, so one run shows all of them.
inline void Compare(const Table& got, const Table& want, const std::string& when) {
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
  // The size comparison finds values the table lacks. With two wanted entries both matching and
  // three present, differing is 0 but 3 is not 2, so the check fails without a printed line.
  Expect(differing == 0 && got.size() == want.size(), when + ": the values differ from the table");
}

// A memory's write requests as subaddress -> data.
inline std::map<LONG, std::vector<BYTE>> Requests(IMemory* memory) {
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
    // The buffer is cut to the length GetData reports, so that comparing two requests compares the
    // bytes they carry and not the unused rest.
    std::vector<BYTE> data(256);
    Check(r->GetData(LONG(data.size()), data.data(), &actual), "GetData");
    data.resize(std::size_t(actual));
    out[sub] = data;
  }
  return out;
}

// One system-graph curve at 60 dB: Prepare and 316 points through IGraph.
inline std::vector<double> Curve(IProduct* product) {
  com::ComPtr<IGraphs> graphs;
  Check(product->get_Graphs(graphs.Out()), "Graphs");
  com::Variant first = com::Variant::I4(0);
  com::ComPtr<IGraph> graph;
  Check(graphs->get_Item(&first, graph.Out()), "Graphs.Item(0)");
  // Each curve is prepared anew, so one taken after a parameter change does not rest on the
  // preparation of the one before.
  Check(graph->Prepare(), "Prepare");
  std::vector<double> curve;
  for (int i = 0; i < 316; ++i) {
    double value = 0;
    // The points are evenly spaced on a logarithmic scale: i = 0 gives 100, i = 315 gives 100 *
    // 10^2 = 10000, and each is about 1.5 % above the last.
    Check(graph->CalcPoint(60.0, 100.0 * std::pow(10.0, 2.0 * i / 315.0), 0, &value), "CalcPoint");
    curve.push_back(value);
  }
  return curve;
}

// Every server this run loaded is gone from the process.
inline void ExpectUnloaded(const std::vector<std::string>& servers) {
  // Linux lists each mapped file with its path here. The slash put before the name keeps a library
  // whose name merely ends in the same letters from matching.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    for (const std::string& file : servers)
      Expect(line.find("/" + file) == std::string::npos, "still loaded after CoFreeUnusedLibraries: " + file);
}

// Owns a reference to each object of one connection. If a step throws, the members are released in
// reverse order of declaration, the core last.
struct Session {
  com::ComPtr<ICore> core;
  com::ComPtr<IProgrammer2> programmer;
  com::ComPtr<ILibrary2> library;
  com::ComPtr<IProduct2> product;
  com::ComPtr<IMemory> control;  // what Init read: the part's identity
  std::string controller;        // what WhichChip named
};

// Steps 1 and 2: the core by its ProgID, the programmer by name, the ear
// identified, and the library whose ids the control memory names; its
// product by name or, for an empty name, the first.
inline Session Connect(const std::string& programmerName, const std::string& productName) {
  // Filled as the steps succeed; a throw on the way releases what it already holds.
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
  // The catalog creates objects as IDispatch. As leaves the pointer empty if the object lacks the
  // interface, hence the check after it.
  s.programmer = object.As<IProgrammer2>();
  Expect(bool(s.programmer), "IProgrammer2");
  Check(s.programmer->Open(0), "Open");

  com::ComPtr<IControllerInfo> info;
  Check(s.programmer->WhichChip(fLeft, nullptr, info.Out()), "WhichChip");
  com::BStr chip;
  Check(info->get_Name(chip.Out()), "ControllerInfo.Name");
  s.controller = Utf8(chip.Get());
  LONG timing = 0;
  // The control memory is kept in the session because the ids below come from its parameters, and
  // a caller can use it later as the memory that carries the part's identity.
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
  // Stops at the first library whose two ids match. For manufacturer 0 and library 9 that is the
  // first entry reporting 0 and 9.
  for (LONG i = 0; i < count && !s.library; ++i) {
    com::Variant index = com::Variant::I4(i);
    com::ComPtr<ICatalogEntry> libraryEntry;
    Check(libraries->get_Item(&index, libraryEntry.Out()), "Libraries.Item");
    com::ComPtr<IDispatch> created;
    // A library that cannot be created is passed over, since a later entry may be the one wanted.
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
  // The product is chosen by name or as item 0; the product id read from the processor is only
  // printed.
  com::Variant key = productName.empty() ? com::Variant::I4(0) : com::Variant::Str(com::FromUtf8(productName));
  com::ComPtr<IProduct> product;
  Check(products->get_Item(&key, product.Out()), "product " + (productName.empty() ? "0" : productName));
  s.product = product.As<IProduct2>();
  Expect(bool(s.product), "IProduct2");
  std::printf("e2e: %s found the processor (manufacturer %d, library %d, product %d)\n", programmerName.c_str(),
              int(manId), int(libraryId), int(productId));
  return s;
}

// Step 3: a memory of each type read from the device into the product (the
// control memory under its own memory number).
inline com::ComPtr<IMemory> Read(Session& s, MemoryConstants type, SHORT controlNumber = 0) {
  com::ComPtr<IMemory> memory;
  Check(s.product->GetFull(type, memory.Out()), "GetFull");
  // ReadEx takes the address of the pointer and may put another memory there, so ownership is
  // given up before the call and taken back right after it.
  IMemory* filled = memory.Detach();
  const HRESULT hr = s.programmer->ReadEx(fLeft, type == fControl ? controlNumber : 0, &filled);
  // Attached before the result is checked, so that a failed read does not leak the memory.
  memory = com::ComPtr<IMemory>::Attach(filled);
  Check(hr, "ReadEx");
  // Until this call the product does not have the data read. The same memory is returned, and can
  // serve later as the tracking memory for GetControllerMemoryEx.
  Check(s.product->SetControllerMemoryEx(memory.Get()), "SetControllerMemoryEx");
  return memory;
}

inline void Release(Session& s, const std::vector<std::string>& servers) {
  // The programmer is missing if the session was never connected.
  if (s.programmer) s.programmer->Close();
  // Assigning an empty session drops its references. Any interface pointer the caller still holds
  // would keep its server loaded, and ExpectUnloaded would then fail the run.
  s = Session{};
  CoFreeUnusedLibraries();
  ExpectUnloaded(servers);
}

// A registry under WORK with the servers of TOOLKIT registered, the simulated
// drivers on, and the left ear's processor from PROCESSOR, saved after each
// change into WORK/processor.txt.
inline void Setup(const std::string& toolkit, const std::vector<std::string>& servers, const std::string& processor,
                  const std::string& work) {
  // Deleted first, so that no registration of an earlier run in the same folder remains.
  const std::string registry = work + "/registry";
  fs::remove_all(registry);
  fs::create_directories(registry);
  // Set before the tools run: they inherit it, and so work on this registry.
  setenv("QEL_REGISTRY_DIR", registry.c_str(), 1);
  // Cleared so that a value inherited from the caller plays no part; the tool at the end switches
  // the drivers on.
  unsetenv("QEL_SIMULATED_DRIVERS");
  setenv("QEL_USB_TRANSPORT", "simulated", 1);
  setenv("QEL_SIMULATED_LEFT", processor.c_str(), 1);
  const std::string saved = work + "/processor.txt";
  setenv("QEL_SIMULATED_LEFT_SAVE", saved.c_str(), 1);
  Expect(Run({toolkit + "/regsvr", "-s", "--set-toolkit-folder", toolkit}) == 0, "regsvr --set-toolkit-folder");
  std::vector<std::string> regsvr{toolkit + "/regsvr", "-s"};
  // The servers are registered by a single call, whose exit code stands for the whole list.
  for (const std::string& file : servers) regsvr.push_back(toolkit + "/" + file);
  Expect(Run(regsvr) == 0, "regsvr");
  Expect(Run({toolkit + "/qel_simulated_drivers", "on"}) == 0, "qel_simulated_drivers on");
}

// The second run: the expected values saved under WORK and this program run
// again on the processor file the first run left, with --reread.
inline void RunAgain(const char* self, const std::string& toolkit, const std::string& which, const std::string& work,
                     const Table& expected) {
  // The expected values travel by file because the second run is a separate process.
  const std::string expectedPath = work + "/expected_table.txt";
  SaveTable(expectedPath, expected);
  const std::string saved = work + "/processor.txt";
  // The second run starts from the file the first saved and saves to another, so its own changes
  // do not overwrite its input.
  setenv("QEL_SIMULATED_LEFT", saved.c_str(), 1);
  setenv("QEL_SIMULATED_LEFT_SAVE", (work + "/processor_after_restart.txt").c_str(), 1);
  // The order is that of the program's command line: toolkit folder, programmer, processor, table,
  // work folder, mode. The registry set by Setup is inherited through the environment.
  Expect(Run({self, toolkit, which, saved, expectedPath, work, "--reread"}) == 0, "the second run failed");
}

// The body's exit code; a failed step ends the program with its text.
template <class Body>
int Guarded(Body&& body) {
  try {
    return body();
  } catch (const Failure& failure) {
    // Failure does not derive from std::exception, so it needs a handler of its own.
    std::fprintf(stderr, "e2e: %s\n", failure.what.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "e2e: %s\n", e.what());
    return 1;
  }
}

}  // namespace e2e
