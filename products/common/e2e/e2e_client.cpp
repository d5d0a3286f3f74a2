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
#include "client_steps.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const std::vector<std::string> kServers = {"Qel.so", "KwoHiPro.so", "KwoUSB.so", "VeltaroLibrary3.so"};
constexpr char kProduct[] = "Orvia2_RCB_T1";

// The known fitting, and as its table the values a read gives back. A read
// gives the record's defaults to what no page carries, and the pages keep the
// largest channel gain in the wideband gain; so the fitting is burned and
// read until writing what was read changes nothing.
void WriteFixture(const std::string& programmer, const std::string& work, const std::string& data) {
  Session s = Connect(programmer, kProduct);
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
  Release(s, kServers);
  fs::copy_file(work + "/processor.txt", data + "/fitting_left.txt", fs::copy_options::overwrite_existing);
}

// Steps 1 to 6 of the first run; returns the values the second must find.
Table FirstRun(const std::string& programmer, const Table& table) {
  Session s = Connect(programmer, kProduct);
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
  Release(s, kServers);
  return expected;
}

void SecondRun(const std::string& programmer, const Table& expected) {
  Session s = Connect(programmer, kProduct);
  Read(s, fResistor);
  Read(s, fControl);
  Compare(Values(s.product.Get()), expected, "after the restart");
  Release(s, kServers);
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
  return Guarded([&] {
    fs::create_directories(work);
    if (mode == "--write-fixture") {
      Expect(argc == 8, "--write-fixture needs the data folder");
      const std::string blank = work + "/blank.txt";
      std::ofstream(blank) << "controller KC101\nhybrid 1\nmanufacturer 0\nlibrary 9\nproduct 1\nserial 20161107\n"
                              "chip-version 1 0 5\n";
      Setup(toolkit, kServers, blank, work);
      WriteFixture(programmer, work, argv[7]);
      return 0;
    }
    if (mode == "--reread") {
      // The registry and the processor file are the first run's.
      SecondRun(programmer, LoadTable(table));
      std::printf("e2e: %s read the changed fitting back after the restart\n", programmer.c_str());
      return 0;
    }
    Setup(toolkit, kServers, processor, work);
    const Table expected = FirstRun(programmer, LoadTable(table));
    RunAgain(argv[0], toolkit, programmer, work, expected);
    return 0;
  });
}
